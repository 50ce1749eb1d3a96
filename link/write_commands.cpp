#include "link/write_commands.h"

#include <algorithm>
#include <bit>

#include "link/register_map.h"
#include "model/crossover.h"
#include "model/device_words.h"
#include "model/scales.h"

namespace orvan {
namespace {

bool IsChannel(int channel) {
    return channel >= 1 && channel <= 5;
}

// The lowest channel set in a mask (bit 0 = CH1), 0 for an empty mask.
int LowestChannel(std::uint8_t mask) {
    return mask == 0 ? 0 : std::countr_zero(static_cast<unsigned>(mask)) + 1;
}

// Band 1..8 from a band byte (16 * band); 0 when it names no band.
int BandOf(int bandByte) {
    const int band = bandByte / 16;
    return band >= 1 && band <= kEqBandCount && bandByte % 16 == 0 ? band : 0;
}

// The channel whose working values an EQ write of `channel` sends: channel 5 its own,
// CH1..CH4 the lowest selected of CH1..CH4.
int EqSourceChannel(const AmpModel& model, int channel) {
    if (IsSubChannel(channel)) {
        return 5;
    }
    const int lowest = LowestChannel(model.ChannelMask & kChannelsOneToFour);
    return lowest != 0 ? lowest : channel;
}

void WriteChannelLevelWord(DeviceLink& link, int channel, std::uint32_t word) {
    link.WriteRegister(link.CurrentNibble(), reg::Level(channel), word);
    if (IsSubChannel(channel)) {
        link.WriteRegister(link.CurrentNibble(), reg::kLevelCompanionA, kChannel5LevelCompanion);
        link.WriteRegister(link.CurrentNibble(), reg::kLevelCompanionB, kChannel5LevelCompanion);
    }
}

// A level was sent for a channel: a mute ends when the level differs from the one the
// channel had when it was muted.
void EndMuteIfLevelChanged(WorkingSettings& working, int channel) {
    if (working.IsMuted(channel) && working.PreMute(channel) != working.Channel(channel).Gain) {
        working.IsMuted(channel) = false;
    }
}

void WriteSectionType(DeviceLink& link, int channel, reg::Pass pass) {
    AmpModel& model = link.Model();
    const bool highPass = pass == reg::Pass::HighPass;
    using S = CoefficientSelector;
    using Item = reg::SectionItem;
    const S selectors[4] = {highPass ? S::HpStage1Type : S::LpStage1Type,
                            highPass ? S::HpStage1Damping : S::LpStage1Damping,
                            highPass ? S::HpStage2Type : S::LpStage2Type,
                            highPass ? S::HpStage2Damping : S::LpStage2Damping};
    const Item items[4] = {Item::Stage1Type, Item::Stage1Damping, Item::Stage2Type,
                           Item::Stage2Damping};
    std::uint32_t words[4] = {};
    for (int i = 0; i < 4; ++i) {
        words[i] = Coefficient(model, channel, selectors[i]);
        link.WriteRegister(link.CurrentNibble(), reg::Section(channel, pass, items[i]), words[i]);
    }
    if (model.Working.Crossover.BesselSelected) {
        return;  // Bessel 6 dB subsonic words would decode as Butterworth
    }
    const std::uint8_t mode = DecodeMode(words[0], words[2], words[1], words[3], channel);
    ChannelSettings& settings = model.Working.Channel(channel);
    if (highPass) {
        settings.HP_Mode_B3 = settings.HP_Mode_B4 = mode;
    } else {
        settings.LP_Mode_B1 = settings.LP_Mode_B2 = mode;
    }
}

// After an EQ gain write: the FLAT indicator goes out once any band of the lowest
// selected channel is no longer flat.
void UpdateEqFlatIndicator(DeviceLink& link) {
    PanelHooks& hooks = link.Hooks();
    if (!hooks.EqFlatShown()) {
        return;
    }
    const AmpModel& model = link.Model();
    const int lowest = LowestChannel(model.ChannelMask & kAllChannels);
    if (lowest == 0) {
        return;
    }
    const auto& bands = model.Working.Channel(lowest).Bands;
    if (std::any_of(bands.begin(), bands.end(),
                    [](const EqBand& b) { return b.EQ_Gain != kFlatEqGainCode; })) {
        hooks.ClearEqFlat();
    }
}

// A band value from the working settings for a channel whose EQ is bypassed stays with the
// panel: the amplifier is to play the band flat until the bypass ends.
bool HeldBackWhileBypassed(DeviceLink& link, int channel, int band, bool useModel,
                           EqBandValue value) {
    if (!useModel || !link.Model().Working.LiveEqBypass(channel)) {
        return false;
    }
    link.Hooks().EqBandHeldBack(channel, band, value);
    return true;
}

// Which store commands an amplifier gets: one for the channel-5 processor, one for the
// main processor.
struct StoreTargets {
    bool channelFive = false;
    bool main = false;
};

// Each known kind stores the processors it has. A kind the program does not know (a
// damaged reply, a model it has never seen) is still told to store, as it always was:
// kinds numbered above the subwoofer's are taken for channel-5-only amplifiers and every
// other one, "no kind" included, for an amplifier with the main processor only. Storing
// settings an amplifier may have is harmless; silently not storing them is not.
StoreTargets StoreTargetsFor(AmpKind kind) {
    if (IsAmplifierKind(kind)) {
        return {HasChannelFive(kind), HasChannelsOneTwo(kind)};
    }
    const bool channelFiveOnly = kind > AmpKind::Subwoofer;
    return {channelFiveOnly, !channelFiveOnly};
}

}  // namespace

void WriteLevel(DeviceLink& link, int channel) {
    if (channel == 6) {
        WriteAllLevels(link);
        return;
    }
    if (!IsChannel(channel)) {
        return;
    }
    WorkingSettings& working = link.Model().Working;
    WriteChannelLevelWord(link, channel, LevelWord(working.Channel(channel).Gain));
    EndMuteIfLevelChanged(working, channel);
}

void WriteLevelOrMute(DeviceLink& link, int channel) {
    if (!IsChannel(channel)) {
        return;
    }
    WorkingSettings& working = link.Model().Working;
    if (working.IsMuted(channel)) {
        working.PreMute(channel) = working.Channel(channel).Gain;
        WriteChannelLevelWord(link, channel, LevelWord(0));
    } else {
        WriteChannelLevelWord(link, channel, LevelWord(working.Channel(channel).Gain));
    }
}

void WriteAllLevels(DeviceLink& link) {
    AmpModel& model = link.Model();
    for (int address = 1; address <= kAddressCount; ++address) {
        const std::uint16_t identity = model.AmpTable[address];
        if (identity == 0) {
            continue;
        }
        const auto nibble = static_cast<std::uint8_t>(identity & kIdentityAddressNibble);
        const AmpKind kind = KindFromIdentity(identity);
        const AmpRecord& record = model.Record(address);
        if (HasChannelFive(kind)) {
            link.WriteRegister(nibble, reg::Level(5), LevelWord(record.Channel(kSubChannel).Gain));
            link.WriteRegister(nibble, reg::kLevelCompanionA, kChannel5LevelCompanion);
            link.WriteRegister(nibble, reg::kLevelCompanionB, kChannel5LevelCompanion);
            EndMuteIfLevelChanged(model.Working, 5);
        }
        if (kind == AmpKind::Subwoofer || kind == AmpKind::None) {
            continue;
        }
        // A five-channel amplifier is sent the levels of CH1..CH4 for both processors.
        const bool both = HasChannelFive(kind);
        const int pairs[2][2] = {{1, 2}, {3, 4}};
        const std::uint16_t pairBits[2] = {kIdentityPairOneTwo, kIdentityPairThreeFour};
        for (int p = 0; p < 2; ++p) {
            if ((identity & pairBits[p]) == 0) {
                continue;
            }
            for (int channel : pairs[p]) {
                const reg::Register level = reg::Level(channel);
                link.WriteRegister(nibble, both ? reg::OnBothProcessors(level) : level,
                                   LevelWord(record.Channel(channel).Gain));
            }
            for (int channel : pairs[p]) {
                EndMuteIfLevelChanged(model.Working, channel);
            }
        }
    }
}

void WriteCrossoverType(DeviceLink& link, int channel) {
    if (!IsChannel(channel)) {
        return;
    }
    WriteSectionType(link, channel, reg::Pass::LowPass);
    WriteSectionType(link, channel, reg::Pass::HighPass);
}

void WriteCrossoverFrequency(DeviceLink& link, int channel, int side) {
    if (!IsChannel(channel)) {
        return;
    }
    const bool highPass = side == kHighPassSide;
    const reg::Pass pass = highPass ? reg::Pass::HighPass : reg::Pass::LowPass;
    const ChannelSettings& settings = link.Model().Working.Channel(channel);
    const std::uint32_t word = FrequencyWord(highPass ? settings.HP_Freq_B3 : settings.LP_Freq_B1);
    // Both stages of a section take the one frequency the panel shows.
    link.WriteRegister(link.CurrentNibble(),
                       reg::Section(channel, pass, reg::SectionItem::Stage1Frequency), word);
    link.WriteRegister(link.CurrentNibble(),
                       reg::Section(channel, pass, reg::SectionItem::Stage2Frequency), word);
}

void WriteToneFrequency(DeviceLink& link, int channel, int which) {
    if (!IsChannel(channel)) {
        return;
    }
    const bool bass = which == kBassShelf;
    const ToneSettings& tone = link.Model().Working.Channel(channel).Tone;
    const std::uint32_t hz = bass ? tone.Bass_Freq : tone.Treble_Freq;
    std::uint32_t word = 0;
    if (IsSubChannel(channel)) {
        // Channel 5's tone scale is the top third of the table: 20..500 Hz map to its
        // entries 240..360. Nothing above 500 Hz fits it, so a larger frequency is sent
        // as 500 Hz, the highest the channel can take.
        const int index =
            240 + IndexFromFreq(std::min<std::uint32_t>(hz, kSubwooferCeilingHz), true);
        word = ToneFreqWord(FreqFromIndex(index));
    } else {
        word = ToneFreqWord(hz);
    }
    const reg::ToneItem item = bass ? reg::ToneItem::BassFrequency : reg::ToneItem::TrebleFrequency;
    link.WriteRegister(link.CurrentNibble(), reg::Tone(channel, item), word);
}

void WriteToneGain(DeviceLink& link, int channel, int which) {
    if (!IsChannel(channel)) {
        return;
    }
    const bool bass = which == kBassShelf;
    const ToneSettings& tone = link.Model().Working.Channel(channel).Tone;
    const reg::ToneItem item = bass ? reg::ToneItem::BassGain : reg::ToneItem::TrebleGain;
    link.WriteRegister(link.CurrentNibble(), reg::Tone(channel, item),
                       ToneGainWord(bass ? tone.Bass_Gain : tone.Treble_Gain));
}

void WriteDelay(DeviceLink& link, int channel) {
    if (channel < 1 || channel > 4) {
        return;
    }
    link.WriteRegister(link.CurrentNibble(), reg::Delay(channel),
                       DelayByte(link.Model().Working.Channel(channel).Delay_Time));
}

void WritePhase(DeviceLink& link) {
    link.WriteRegister(link.CurrentNibble(), reg::kPhase,
                       PhaseWord(link.Model().Working.ChannelFive.Phase));
    link.WriteRegister(link.CurrentNibble(), reg::kPhaseCompanion, reg::kPhaseCompanionValue);
}

void WriteEqGain(DeviceLink& link, int channel, int bandByte, bool useModel, int forced) {
    const int band = BandOf(bandByte);
    if (!IsChannel(channel) || band == 0) {
        return;
    }
    AmpModel& model = link.Model();
    if (HeldBackWhileBypassed(link, channel, band, useModel, EqBandValue::Gain)) {
        UpdateEqFlatIndicator(link);  // the gain is set, only not heard
        return;
    }
    const int code = useModel
                         ? model.Working.Channel(EqSourceChannel(model, channel)).Band(band).EQ_Gain
                         : forced;
    const bool bandOn = IsEqBandOn(model.Working.Channel(channel).EQ_Status, band);
    if (bandOn || !useModel) {
        link.WriteRegister(link.CurrentNibble(), reg::EqBand(channel, band, reg::EqItem::Gain),
                           EqGainWord(code));
    }
    UpdateEqFlatIndicator(link);
}

void WriteEqFrequency(DeviceLink& link, int channel, int bandByte, bool useModel, int forced) {
    const int band = BandOf(bandByte);
    if (!IsChannel(channel) || band == 0 ||
        HeldBackWhileBypassed(link, channel, band, useModel, EqBandValue::Frequency)) {
        return;
    }
    AmpModel& model = link.Model();
    const int hz = useModel
                       ? model.Working.Channel(EqSourceChannel(model, channel)).Band(band).EQ_Freq
                       : forced;
    link.WriteRegister(link.CurrentNibble(), reg::EqBand(channel, band, reg::EqItem::Frequency),
                       FrequencyWord(static_cast<std::uint32_t>(std::max(hz, 0))));
}

void WriteEqQ(DeviceLink& link, int channel, int bandByte, bool useModel, int forced) {
    const int band = BandOf(bandByte);
    if (!IsChannel(channel) || band == 0 ||
        HeldBackWhileBypassed(link, channel, band, useModel, EqBandValue::Q)) {
        return;
    }
    AmpModel& model = link.Model();
    const int code =
        useModel ? model.Working.Channel(EqSourceChannel(model, channel)).Band(band).EQ_Q : forced;
    link.WriteRegister(link.CurrentNibble(), reg::EqBand(channel, band, reg::EqItem::Q),
                       EqQWord(code));
}

void WriteAllEqGains(DeviceLink& link) {
    const std::uint8_t mask = link.Model().ChannelMask;
    const int order[5] = {5, 1, 2, 3, 4};
    for (int channel : order) {
        if ((mask & ChannelBit(channel)) == 0) {
            continue;
        }
        for (int band = 1; band <= kEqBandCount; ++band) {
            WriteEqGain(link, channel, 16 * band, true, 0);
        }
    }
}

void SaveToAmpMemory(DeviceLink& link, int address) {
    if (!AmpModel::IsAddress(address)) {
        return;
    }
    const std::uint16_t identity = link.Model().AmpTable[address];
    const auto nibble = static_cast<std::uint8_t>(identity & kIdentityAddressNibble);
    const StoreTargets targets = StoreTargetsFor(KindFromIdentity(identity));
    if (targets.channelFive) {
        link.WriteRegister(nibble, reg::Store(reg::Processor::ChannelFive), 0);
    }
    if (targets.main) {
        // The five-channel amplifier is told to store both processors' settings here.
        const reg::Processor processor =
            targets.channelFive ? reg::Processor::Both : reg::Processor::Main;
        link.WriteRegister(nibble, reg::Store(processor), 0);
    }
}

}  // namespace orvan
