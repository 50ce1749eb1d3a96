/*
 * Moves settings between the stored record of each address and the one working set being edited,
 * and picks what the panel shows. The kind in an address's identity word decides which channel
 * blocks are copied, in both directions. Storing writes to whatever CurrentAddress names, while
 * switching changes that address and then overwrites the working set from the new record, so edits
 * worth keeping must be stored before a switch. WorkingFor runs the same load on a copy, leaving
 * the model as it is.
 */
#include "model/amp_model.h"

#include <bit>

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
    // Without withDelay the destination keeps the delay it already had.
    if (withDelay) {
        to.Delay_Time = from.Delay_Time;
    }
}

void StoreChannel(WorkingSettings& working, AmpRecord& record, int channel) {
    const ChannelSettings& from = working.Channel(channel);
    ChannelSettings& to = record.Channel(channel);
    CopyChannelSettings(from, to, !IsSubChannel(channel));
    // The working set's own B2 and B4 frequencies are neither read here nor refreshed by a load,
    // so they must not be relied on.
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
    // A channel stored while muted comes back with level 0, as the record does not hold its
    // earlier level.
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
    // An unknown kind is returned as found: identity 0x0030 gives 0x30, which has no blocks, so
    // StoreWorking then writes nothing.
    if (found != AmpKind::None || DeviceOpen) {
        return found;
    }
    return AmpKind::FiveChannel;
}

void AmpModel::LoadWorking(int address, bool withEqStatus) {
    LoadInto(Working, address, withEqStatus);
}

void AmpModel::LoadInto(WorkingSettings& working, int address, bool withEqStatus) const {
    // The range test comes first because it guards the table index. Only the low byte counts:
    // 0x0305 is an empty entry despite its pair bits.
    if (!IsAddress(address) || (AmpTable[address] & 0xFF) < kFirstAmplifierIdentity) {
        return;
    }
    const AmpKind kind = KindOf(address);
    const AmpRecord& record = Record(address);
    const auto restorePage = [&](int channel) {
        const ChannelSettings& stored = record.Channel(channel);
        RestorePanelState(working.Crossover, stored.LP_Mode_B1, stored.HP_Mode_B3, channel);
    };
    if (HasChannelFive(kind)) {
        LoadChannel(record, working, 5, withEqStatus);
        working.ChannelFive.Phase = record.ChannelFive.Phase;
        restorePage(5);
    }
    if (HasChannelsOneTwo(kind)) {
        LoadChannel(record, working, 1, withEqStatus);
        LoadChannel(record, working, 2, withEqStatus);
        restorePage(1);
    }
    if (HasChannelsThreeFour(kind)) {
        LoadChannel(record, working, 3, withEqStatus);
        LoadChannel(record, working, 4, withEqStatus);
    }
    working.LastPassHp = true;
}

WorkingSettings AmpModel::WorkingFor(int address) const {
    WorkingSettings working = Working;
    LoadInto(working, address, true);
    // Masking leaves bits 0 to 4, and the zero test below keeps countr_zero from yielding a
    // channel out of range. Mask 0x0C has two trailing zeros, so channel 3 is used.
    const unsigned selected = ChannelMask & kAllChannels;
    if (IsAddress(address) && selected != 0) {
        const ChannelSettings& stored = Record(address).Channel(std::countr_zero(selected) + 1);
        RestorePanelState(working.Crossover, stored.LP_Mode_B1, stored.HP_Mode_B3,
                          std::countr_zero(selected) + 1);
    }
    return working;
}

std::uint8_t AmpModel::CountFound() const {
    std::uint8_t count = 0;
    for (int address = 1; address <= kAddressCount; ++address) {
        // Any nonzero word counts, including one of an unknown kind.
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
    // Address 0 is let through, unlike in IsAddress: CurrentAddress is 0 in a fresh model, and the
    // table has an entry there.
    if (address < 0 || address > kAddressCount) {
        return AmpKind::None;
    }
    return KindFromIdentity(AmpTable[address]);
}

void ShowAmplifierModel(AmpModel& model, int address, bool full) {
    model.LoadWorking(address, full);
    // Set here as well because LoadWorking returns early, without touching it, when the address
    // holds no amplifier.
    model.Working.LastPassHp = true;
    if (!full || !AmpModel::IsAddress(address)) {
        return;
    }
    const unsigned selected = model.ChannelMask & kAllChannels;
    if (selected != 0) {
        RestorePanelState(model, address, std::countr_zero(selected) + 1);
    }
}

void SwitchToAmplifierModel(AmpModel& model, int address) {
    // Checking the address first keeps the shift within 0 to 9; address 3 tests bit 2.
    if (!AmpModel::IsAddress(address) || (model.AddressMask >> (address - 1) & 1) == 0) {
        return;
    }
    model.CurrentAddress = static_cast<std::uint8_t>(address);
    // This also resets ChannelMask, which the full show below reads to choose the crossover page,
    // so it has to run first.
    model.AvailableChannels = model.ChannelsForKind(address);
    ShowAmplifierModel(model, address, true);
}

}  // namespace orvan
