#include "model/amp_model.h"

#include "model/crossover.h"

namespace orvan {

namespace {

// Identity words whose low byte is below this are empty entries.
constexpr std::uint16_t kFirstAmplifierIdentity = 0x10;

// What StoreWorking and LoadWorking move between a working channel and a record channel,
// apart from the level, bypass and band-enable mask, whose rules differ by direction.
// The B1/B3 frequency stands for both stages of its section.
void CopyChannelSettings(const ChannelSettings& from, ChannelSettings& to, bool withDelay) {
    to.LP_Mode_B1 = from.LP_Mode_B1;
    to.LP_Mode_B2 = from.LP_Mode_B2;
    to.HP_Mode_B3 = from.HP_Mode_B3;
    to.HP_Mode_B4 = from.HP_Mode_B4;
    to.LP_Freq_B1 = from.LP_Freq_B1;
    to.HP_Freq_B3 = from.HP_Freq_B3;
    to.Tone = from.Tone;
    to.Bands = from.Bands;
    if (withDelay) {
        to.Delay_Time = from.Delay_Time;
    }
}

void StoreChannel(WorkingSettings& working, AmpRecord& record, int channel) {
    const ChannelSettings& from = working.Channel(channel);
    ChannelSettings& to = record.Channel(channel);
    CopyChannelSettings(from, to, !IsSubChannel(channel));
    to.LP_Freq_B2 = from.LP_Freq_B1;
    to.HP_Freq_B4 = from.HP_Freq_B3;
    // A muted channel has been sent level 0, so that is what the amplifier holds.
    to.Gain = working.IsMuted(channel) ? 0 : from.Gain;
    to.EQ_Status = from.EQ_Status;
    to.EqBypass = working.LiveEqBypass(channel);
}

void LoadChannel(const AmpRecord& record, WorkingSettings& working, int channel,
                 bool withEqStatus) {
    const ChannelSettings& from = record.Channel(channel);
    ChannelSettings& to = working.Channel(channel);
    CopyChannelSettings(from, to, !IsSubChannel(channel));
    to.Gain = from.Gain;
    if (withEqStatus) {
        to.EQ_Status = from.EQ_Status;
    }
    working.LiveEqBypass(channel) = from.EqBypass;
    working.LoadedEqBypass(channel) = from.EqBypass;
}

}  // namespace

void AmpModel::ResetRecord(int address) {
    if (!IsAddress(address)) {
        return;
    }
    ApplyRecordDefaults(Record(address));
}

void AmpModel::StoreWorking() {
    if (!IsAddress(CurrentAddress)) {
        return;
    }
    const AmpKind kind = EditedKind();
    AmpRecord& record = Record(CurrentAddress);
    if (HasChannelFive(kind)) {
        StoreChannel(Working, record, 5);
        record.ChannelFive.Phase = Working.ChannelFive.Phase;
    }
    if (HasChannelsOneTwo(kind)) {
        StoreChannel(Working, record, 1);
        StoreChannel(Working, record, 2);
    }
    if (HasChannelsThreeFour(kind)) {
        StoreChannel(Working, record, 3);
        StoreChannel(Working, record, 4);
    }
}

AmpKind AmpModel::EditedKind() const {
    const AmpKind found = KindOf(CurrentAddress);
    if (found != AmpKind::None || DeviceOpen) {
        return found;
    }
    return AmpKind::FiveChannel;
}

void AmpModel::LoadWorking(int address, bool withEqStatus) {
    if (!IsAddress(address) || (AmpTable[address] & 0xFF) < kFirstAmplifierIdentity) {
        return;
    }
    const AmpKind kind = KindOf(address);
    const AmpRecord& record = Record(address);
    if (HasChannelFive(kind)) {
        LoadChannel(record, Working, 5, withEqStatus);
        Working.ChannelFive.Phase = record.ChannelFive.Phase;
        RestorePanelState(*this, address, 5);
    }
    if (HasChannelsOneTwo(kind)) {
        LoadChannel(record, Working, 1, withEqStatus);
        LoadChannel(record, Working, 2, withEqStatus);
        RestorePanelState(*this, address, 1);
    }
    if (HasChannelsThreeFour(kind)) {
        LoadChannel(record, Working, 3, withEqStatus);
        LoadChannel(record, Working, 4, withEqStatus);
    }
    Working.LastPassHp = true;
}

std::uint8_t AmpModel::CountFound() const {
    std::uint8_t count = 0;
    for (int address = 1; address <= kAddressCount; ++address) {
        if (AmpTable[address] != 0) {
            ++count;
        }
    }
    return count;
}

std::uint8_t AmpModel::ChannelsForKind(int address) {
    const AmpKind kind = KindOf(address);
    ChannelMask = StartChannelMaskFor(kind);
    return AvailableChannelsFor(kind);
}

AmpKind AmpModel::KindOf(int address) const {
    if (address < 0 || address > kAddressCount) {
        return AmpKind::None;
    }
    return KindFromIdentity(AmpTable[address]);
}

}  // namespace orvan
