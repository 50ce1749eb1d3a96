#include "sim/factory_registers.h"

#include <cstddef>

#include "model/amp_record.h"
#include "model/crossover.h"
#include "model/device_words.h"

namespace orvan {

namespace {

// A register of the map, in the file of its processor.
void Put(RegisterFiles& files, reg::Register where, std::uint32_t word) {
    const auto index = static_cast<std::size_t>(where.number);
    if (where.processor == reg::Processor::ChannelFive) {
        files.channel5[index] = word;
    } else {
        files.main[index] = word;
    }
}

// Channel 5's tone frequencies are never sent by the program (its tone has no control),
// and the default 1000 Hz lies beyond the channel-5 end of the tone table. The amplifier
// holds the plain scale word of its frequency, so that reading it back gives the
// record's frequency.
void PutTone(RegisterFiles& files, int channel, const ToneSettings& tone) {
    using Item = reg::ToneItem;
    Put(files, reg::Tone(channel, Item::BassFrequency), ToneFreqWord(tone.Bass_Freq));
    Put(files, reg::Tone(channel, Item::BassGain), ToneGainWord(tone.Bass_Gain));
    Put(files, reg::Tone(channel, Item::TrebleFrequency), ToneFreqWord(tone.Treble_Freq));
    Put(files, reg::Tone(channel, Item::TrebleGain), ToneGainWord(tone.Treble_Gain));
}

// A section's four type and damping words around its two frequency registers, which
// both get the stage-1 frequency, as the program sends them.
void PutSection(RegisterFiles& files, int channel, reg::Pass pass, std::uint8_t mode,
                std::uint16_t hz) {
    using Item = reg::SectionItem;
    const auto at = [channel, pass](Item item) { return reg::Section(channel, pass, item); };
    const CrossoverSectionWords words = SectionWordsForMode(mode, channel);
    Put(files, at(Item::Stage1Type), words.Stage1Type);
    Put(files, at(Item::Stage1Frequency), FrequencyWord(hz));
    Put(files, at(Item::Stage1Damping), words.Stage1Damping);
    Put(files, at(Item::Stage2Type), words.Stage2Type);
    Put(files, at(Item::Stage2Frequency), FrequencyWord(hz));
    Put(files, at(Item::Stage2Damping), words.Stage2Damping);
}

// Frequency, Q and gain of each band; a band switched off in EQ_Status is sent flat.
void PutEq(RegisterFiles& files, int channel, const ChannelSettings& settings) {
    using Item = reg::EqItem;
    for (int band = 1; band <= kEqBandCount; ++band) {
        const EqBand& eq = settings.Band(band);
        const bool enabled = IsEqBandOn(settings.EQ_Status, band);
        Put(files, reg::EqBand(channel, band, Item::Frequency), FrequencyWord(eq.EQ_Freq));
        Put(files, reg::EqBand(channel, band, Item::Q), EqQWord(eq.EQ_Q));
        Put(files, reg::EqBand(channel, band, Item::Gain),
            EqGainWord(enabled ? eq.EQ_Gain : kFlatEqGainCode));
    }
}

// What every channel has, on whichever processor serves it.
void PutChannel(RegisterFiles& files, int channel, const ChannelSettings& settings) {
    PutTone(files, channel, settings.Tone);
    PutSection(files, channel, reg::Pass::LowPass, settings.LP_Mode_B1, settings.LP_Freq_B1);
    PutSection(files, channel, reg::Pass::HighPass, settings.HP_Mode_B3, settings.HP_Freq_B3);
    PutEq(files, channel, settings);
    Put(files, reg::Level(channel), LevelWord(settings.Gain));
}

void PutMainChannel(RegisterFiles& files, int channel, const ChannelSettings& settings) {
    PutChannel(files, channel, settings);
    Put(files, reg::Delay(channel), DelayByte(settings.Delay_Time));
}

void PutChannelFive(RegisterFiles& files, const ChannelFiveBlock& block) {
    PutChannel(files, 5, block.Channel);
    Put(files, reg::kPhase, PhaseWord(block.Phase));
    Put(files, reg::kPhaseCompanion, reg::kPhaseCompanionValue);
    Put(files, reg::kLevelCompanionA, kChannel5LevelCompanion);
    Put(files, reg::kLevelCompanionB, kChannel5LevelCompanion);
}

}  // namespace

RegisterFiles FactoryRegisters(AmpKind kind) {
    AmpRecord record;
    ApplyRecordDefaults(record);
    RegisterFiles files;
    for (int channel = 1; channel <= kFourChannelCount; ++channel) {
        const bool fitted = channel <= 2 ? HasChannelsOneTwo(kind) : HasChannelsThreeFour(kind);
        if (fitted) {
            PutMainChannel(files, channel, record.FourChannel.Channels[channel - 1]);
        }
    }
    if (HasChannelFive(kind)) {
        PutChannelFive(files, record.ChannelFive);
    }
    return files;
}

}  // namespace orvan
