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
    if (channel == 5) {
        return 5;
    }
    const int lowest = LowestChannel(model.ChannelMask & kChannelsOneToFour);
    return lowest != 0 ? lowest : channel;
}

void WriteChannelLevelWord(DeviceLink& link, int channel, std::uint32_t word) {
    if (channel == 5) {
        link.WriteRegister(5, reg::kCh5Level, word);
        link.WriteRegister(5, reg::kCh5LevelCompanionA, kChannel5LevelCompanion);
        link.WriteRegister(5, reg::kCh5LevelCompanionB, kChannel5LevelCompanion);
    } else {
        link.WriteRegister(channel, reg::kLevelRegister[channel], word);
    }
}

// A level was sent for a channel: a mute ends when the level differs from the one the
// channel had when it was muted.
void EndMuteIfLevelChanged(WorkingSettings& working, int channel) {
    if (working.IsMuted(channel) && working.PreMute(channel) != working.Channel(channel).Gain) {
        working.IsMuted(channel) = false;
    }
}

int SectionBase(int channel, bool highPass) {
    if (channel == 5) {
        return highPass ? reg::kCh5HighPassBase : reg::kCh5LowPassBase;
    }
    return highPass ? reg::HighPassBase(channel) : reg::LowPassBase(channel);
}

void WriteSectionType(DeviceLink& link, int channel, bool highPass) {
    AmpModel& model = link.Model();
    const int base = SectionBase(channel, highPass);
    using S = CoefficientSelector;
    const S selectors[4] = {highPass ? S::HpStage1Type : S::LpStage1Type,
                            highPass ? S::HpStage1Damping : S::LpStage1Damping,
                            highPass ? S::HpStage2Type : S::LpStage2Type,
                            highPass ? S::HpStage2Damping : S::LpStage2Damping};
    const int offsets[4] = {0, 2, 3, 5};
    std::uint32_t words[4] = {};
    for (int i = 0; i < 4; ++i) {
        words[i] = Coefficient(model, channel, selectors[i]);
        link.WriteRegister(channel, base + offsets[i], words[i]);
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

// Band k's register of a channel: offset 0 frequency, 1 Q, 2 gain.
int EqRegister(int channel, int band, int offset) {
    return (channel == 5 ? reg::Ch5EqBandBase(band) : reg::EqBandBase(channel, band)) + offset;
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
    if (std::any_of(bands.begin(), bands.end(), [](const EqBand& b) { return b.EQ_Gain != 30; })) {
        hooks.ClearEqFlat();
    }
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
        std::uint8_t subCode = 0x02;
        if (HasChannelFive(kind)) {
            subCode = subcode::kWriteCh5;
            link.WriteRegisterTo(subCode, nibble, reg::kCh5Level,
                                 LevelWord(record.Channel(5).Gain));
            link.WriteRegisterTo(subCode, nibble, reg::kCh5LevelCompanionA,
                                 kChannel5LevelCompanion);
            link.WriteRegisterTo(subCode, nibble, reg::kCh5LevelCompanionB,
                                 kChannel5LevelCompanion);
            EndMuteIfLevelChanged(model.Working, 5);
        }
        if (kind == AmpKind::Subwoofer || kind == AmpKind::None) {
            continue;
        }
        subCode |= 0x10;
        const int pairs[2][2] = {{1, 2}, {3, 4}};
        const std::uint16_t pairBits[2] = {kIdentityPairOneTwo, kIdentityPairThreeFour};
        for (int p = 0; p < 2; ++p) {
            if ((identity & pairBits[p]) == 0) {
                continue;
            }
            for (int channel : pairs[p]) {
                link.WriteRegisterTo(subCode, nibble, reg::kLevelRegister[channel],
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
    WriteSectionType(link, channel, false);
    WriteSectionType(link, channel, true);
}

void WriteCrossoverFrequency(DeviceLink& link, int channel, int side) {
    if (!IsChannel(channel)) {
        return;
    }
    const bool highPass = side == kHighPassSide;
    const ChannelSettings& settings = link.Model().Working.Channel(channel);
    const std::uint32_t word = FrequencyWord(highPass ? settings.HP_Freq_B3 : settings.LP_Freq_B1);
    const int base = SectionBase(channel, highPass);
    link.WriteRegister(channel, base + 1, word);
    link.WriteRegister(channel, base + 4, word);
}

void WriteToneFrequency(DeviceLink& link, int channel, int which) {
    if (!IsChannel(channel)) {
        return;
    }
    const bool bass = which == kBassShelf;
    const ToneSettings& tone = link.Model().Working.Channel(channel).Tone;
    const std::uint32_t hz = bass ? tone.Bass_Freq : tone.Treble_Freq;
    std::uint32_t word = 0;
    if (channel == 5) {
        // Channel 5's tone scale is the top third of the table: 20..500 Hz map to its
        // entries 240..360. Nothing above 500 Hz fits it, so a larger frequency is sent
        // as 500 Hz, the highest the channel can take.
        const int index = 240 + IndexFromFreq(std::min<std::uint32_t>(hz, 500), true);
        word = ToneFreqWord(FreqFromIndex(index));
    } else {
        word = ToneFreqWord(hz);
    }
    const int base = channel == 5 ? reg::kCh5ToneBase : reg::ToneBase(channel);
    link.WriteRegister(channel, base + (bass ? 0 : 2), word);
}

void WriteToneGain(DeviceLink& link, int channel, int which) {
    if (!IsChannel(channel)) {
        return;
    }
    const bool bass = which == kBassShelf;
    const ToneSettings& tone = link.Model().Working.Channel(channel).Tone;
    const int base = channel == 5 ? reg::kCh5ToneBase : reg::ToneBase(channel);
    link.WriteRegister(channel, base + (bass ? 1 : 3),
                       ToneGainWord(bass ? tone.Bass_Gain : tone.Treble_Gain));
}

void WriteDelay(DeviceLink& link, int channel) {
    if (channel < 1 || channel > 4) {
        return;
    }
    link.WriteRegister(channel, reg::DelayRegister(channel),
                       DelayByte(link.Model().Working.Channel(channel).Delay_Time));
}

void WritePhase(DeviceLink& link) {
    link.WriteRegister(5, reg::kCh5Phase, PhaseWord(link.Model().Working.ChannelFive.Phase));
    link.WriteRegister(5, reg::kCh5PhaseCompanion, reg::kPhaseCompanionValue);
}

void WriteEqGain(DeviceLink& link, int channel, int bandByte, bool useModel, int forced) {
    const int band = BandOf(bandByte);
    if (!IsChannel(channel) || band == 0) {
        return;
    }
    AmpModel& model = link.Model();
    const int code =
        useModel ? model.Working.Channel(EqSourceChannel(model, channel)).Band(band).EQ_Gain
                 : forced;
    const bool bandOn = (model.Working.Channel(channel).EQ_Status >> (band - 1) & 1) != 0;
    if (bandOn || !useModel) {
        link.WriteRegister(channel, EqRegister(channel, band, 2), EqGainWord(code));
    }
    UpdateEqFlatIndicator(link);
}

void WriteEqFrequency(DeviceLink& link, int channel, int bandByte, bool useModel, int forced) {
    const int band = BandOf(bandByte);
    if (!IsChannel(channel) || band == 0) {
        return;
    }
    AmpModel& model = link.Model();
    const int hz =
        useModel ? model.Working.Channel(EqSourceChannel(model, channel)).Band(band).EQ_Freq
                 : forced;
    link.WriteRegister(channel, EqRegister(channel, band, 0),
                       FrequencyWord(static_cast<std::uint32_t>(std::max(hz, 0))));
}

void WriteEqQ(DeviceLink& link, int channel, int bandByte, bool useModel, int forced) {
    const int band = BandOf(bandByte);
    if (!IsChannel(channel) || band == 0) {
        return;
    }
    AmpModel& model = link.Model();
    const int code =
        useModel ? model.Working.Channel(EqSourceChannel(model, channel)).Band(band).EQ_Q : forced;
    link.WriteRegister(channel, EqRegister(channel, band, 1), EqQWord(code));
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
    const std::uint8_t low = identity & 0xFF;
    std::uint8_t subCode = 0x02;
    if (low >= 0x70 || (low >= 0x40 && low <= 0x4F)) {
        subCode = subcode::kWriteCh5;
        link.WriteRegisterTo(subCode, nibble, reg::kCh5Store, 0);
    }
    if (low >= 0x70) {
        return;
    }
    subCode |= 0x10;
    link.WriteRegisterTo(subCode, nibble, reg::kMainStore, 0);
}

}  // namespace orvan
