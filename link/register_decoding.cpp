/*
 * Rebuilds a channel's settings from the words in its registers. Each decoder names a register
 * through the map, fetches its word with the caller's read function and converts it to the code or
 * frequency the settings use. DecodeChannel runs the decoders block by block and fills in the
 * switches that have no register. The phase is not part of that result, so a caller that needs it
 * has to call DecodePhase as well.
 */
#include "link/register_decoding.h"

#include "model/crossover.h"
#include "model/device_words.h"

namespace orvan {

namespace {

// Read-back switches every band on; the amplifier does not tell which bands the user had.
constexpr std::uint16_t kAllBandsOn = 0x00FF;

}  // namespace

ToneSettings DecodeTone(const RegisterReader& read, int channel) {
    using Item = reg::ToneItem;
    ToneSettings tone;
    tone.Bass_Freq = ToneFreqFromWord(read(reg::Tone(channel, Item::BassFrequency)));
    tone.Bass_Gain =
        static_cast<std::uint8_t>(ToneGainFromWord(read(reg::Tone(channel, Item::BassGain))));
    tone.Treble_Freq = ToneFreqFromWord(read(reg::Tone(channel, Item::TrebleFrequency)));
    tone.Treble_Gain =
        static_cast<std::uint8_t>(ToneGainFromWord(read(reg::Tone(channel, Item::TrebleGain))));
    return tone;
}

void DecodeSection(const RegisterReader& read, int channel, reg::Pass pass,
                   ChannelSettings& settings) {
    using Item = reg::SectionItem;
    const auto at = [channel, pass](Item item) { return reg::Section(channel, pass, item); };
    CrossoverSectionWords words;
    // One statement per read fixes the order in which the registers are asked for; as arguments of
    // a single call they could be read in any order.
    words.Stage1Type = read(at(Item::Stage1Type));
    words.Stage1Damping = read(at(Item::Stage1Damping));
    words.Stage2Type = read(at(Item::Stage2Type));
    words.Stage2Damping = read(at(Item::Stage2Damping));
    // The mode can be decoded only once the types and dampings of both stages are in, which is why
    // the frequencies wait until after it.
    const std::uint8_t mode = DecodeMode(words, channel);
    const std::uint16_t stage1Hz = FrequencyFromWord(read(at(Item::Stage1Frequency)));
    const std::uint16_t stage2Hz = FrequencyFromWord(read(at(Item::Stage2Frequency)));
    if (pass == reg::Pass::HighPass) {
        settings.HP_Mode_B3 = settings.HP_Mode_B4 = mode;
        settings.HP_Freq_B3 = stage1Hz;
        settings.HP_Freq_B4 = stage2Hz;
    } else {
        settings.LP_Mode_B1 = settings.LP_Mode_B2 = mode;
        settings.LP_Freq_B1 = stage1Hz;
        settings.LP_Freq_B2 = stage2Hz;
    }
}

EqBand DecodeEqBand(const RegisterReader& read, int channel, int band) {
    using Item = reg::EqItem;
    EqBand eq;
    eq.EQ_Freq = FrequencyFromWord(read(reg::EqBand(channel, band, Item::Frequency)));
    eq.EQ_Q = static_cast<std::uint8_t>(EqQFromWord(read(reg::EqBand(channel, band, Item::Q))));
    eq.EQ_Gain =
        static_cast<std::uint8_t>(EqGainFromWord(read(reg::EqBand(channel, band, Item::Gain))));
    return eq;
}

std::uint8_t DecodeLevel(const RegisterReader& read, int channel) {
    return static_cast<std::uint8_t>(LevelFromWord(read(reg::Level(channel))));
}

std::uint8_t DecodeDelay(const RegisterReader& read, int channel) {
    return static_cast<std::uint8_t>(DelayFromByte(read(reg::Delay(channel))));
}

std::uint16_t DecodePhase(const RegisterReader& read) {
    return static_cast<std::uint16_t>(PhaseFromWord(read(reg::kPhase)));
}

ChannelSettings DecodeChannel(const RegisterReader& read, int channel) {
    ChannelSettings settings;
    // The blocks follow the register numbers upwards: for channel 1 the tone starts at 18,
    // low-pass at 34, high-pass at 40, EQ at 82, delay is 178 and level 209.
    settings.Tone = DecodeTone(read, channel);
    DecodeSection(read, channel, reg::Pass::LowPass, settings);
    DecodeSection(read, channel, reg::Pass::HighPass, settings);
    for (int band = 1; band <= kEqBandCount; ++band) {
        settings.Band(band) = DecodeEqBand(read, channel, band);
    }
    // The test keeps channel 5 away from the delay formula, which would give 178 + 4 = 182, a
    // register of the main processor.
    settings.Delay_Time = IsSubChannel(channel) ? 0 : DecodeDelay(read, channel);
    settings.Gain = DecodeLevel(read, channel);
    settings.EQ_Status = kAllBandsOn;
    settings.EqBypass = false;
    return settings;
}

}  // namespace orvan
