#include "sim/factory_registers.h"

#include <span>

#include "model/amp_record.h"
#include "model/crossover.h"
#include "model/device_words.h"

namespace orvan {

namespace {

using File = std::span<std::uint32_t>;

void Put(File file, int reg, std::uint32_t word) {
    file[static_cast<std::size_t>(reg)] = word;
}

// Channel 5's tone frequencies are never sent by the program (its tone has no control),
// and the default 1000 Hz lies beyond the channel-5 end of the tone table. The amplifier
// holds the plain scale word of its frequency, so that reading it back gives the
// record's frequency.
void PutTone(File file, int base, const ToneSettings& tone) {
    Put(file, base + 0, ToneFreqWord(tone.Bass_Freq));
    Put(file, base + 1, ToneGainWord(tone.Bass_Gain));
    Put(file, base + 2, ToneFreqWord(tone.Treble_Freq));
    Put(file, base + 3, ToneGainWord(tone.Treble_Gain));
}

// A section's four type and damping words around its two frequency registers, which
// both get the stage-1 frequency, as the program sends them.
void PutSection(File file, int base, std::uint8_t mode, std::uint16_t hz, int channel) {
    const CrossoverSectionWords words = SectionWordsForMode(mode, channel);
    Put(file, base + 0, words.Stage1Type);
    Put(file, base + 1, FrequencyWord(hz));
    Put(file, base + 2, words.Stage1Damping);
    Put(file, base + 3, words.Stage2Type);
    Put(file, base + 4, FrequencyWord(hz));
    Put(file, base + 5, words.Stage2Damping);
}

// Frequency, Q and gain of each band; a band switched off in EQ_Status is sent flat.
template <typename BandBase>
void PutEq(File file, const ChannelSettings& channel, BandBase bandBase) {
    constexpr int kFlatGain = 30;
    for (int band = 1; band <= kEqBandCount; ++band) {
        const EqBand& eq = channel.Band(band);
        const bool enabled = (channel.EQ_Status >> (band - 1) & 1) != 0;
        Put(file, bandBase(band) + 0, FrequencyWord(eq.EQ_Freq));
        Put(file, bandBase(band) + 1, EqQWord(eq.EQ_Q));
        Put(file, bandBase(band) + 2, EqGainWord(enabled ? eq.EQ_Gain : kFlatGain));
    }
}

void PutMainChannel(File file, const ChannelSettings& settings, int channel) {
    PutTone(file, reg::ToneBase(channel), settings.Tone);
    PutSection(file, reg::LowPassBase(channel), settings.LP_Mode_B1, settings.LP_Freq_B1, channel);
    PutSection(file, reg::HighPassBase(channel), settings.HP_Mode_B3, settings.HP_Freq_B3, channel);
    PutEq(file, settings, [channel](int band) { return reg::EqBandBase(channel, band); });
    Put(file, reg::DelayRegister(channel), DelayByte(settings.Delay_Time));
    Put(file, reg::kLevelRegister[channel], LevelWord(settings.Gain));
}

void PutChannelFive(File file, const ChannelFiveBlock& block) {
    constexpr int kChannel = 5;
    const ChannelSettings& settings = block.Channel;
    PutTone(file, reg::kCh5ToneBase, settings.Tone);
    PutSection(file, reg::kCh5LowPassBase, settings.LP_Mode_B1, settings.LP_Freq_B1, kChannel);
    PutSection(file, reg::kCh5HighPassBase, settings.HP_Mode_B3, settings.HP_Freq_B3, kChannel);
    PutEq(file, settings, [](int band) { return reg::Ch5EqBandBase(band); });
    Put(file, reg::kCh5Phase, PhaseWord(block.Phase));
    Put(file, reg::kCh5PhaseCompanion, reg::kPhaseCompanionValue);
    Put(file, reg::kCh5Level, LevelWord(settings.Gain));
    Put(file, reg::kCh5LevelCompanionA, kChannel5LevelCompanion);
    Put(file, reg::kCh5LevelCompanionB, kChannel5LevelCompanion);
}

}  // namespace

RegisterFiles FactoryRegisters(AmpKind kind) {
    AmpRecord record;
    ApplyRecordDefaults(record);
    RegisterFiles files;
    for (int channel = 1; channel <= kFourChannelCount; ++channel) {
        const bool fitted = channel <= 2 ? HasChannelsOneTwo(kind) : HasChannelsThreeFour(kind);
        if (fitted) {
            PutMainChannel(files.main, record.FourChannel.Channels[channel - 1], channel);
        }
    }
    if (HasChannelFive(kind)) {
        PutChannelFive(files.channel5, record.ChannelFive);
    }
    return files;
}

}  // namespace orvan
