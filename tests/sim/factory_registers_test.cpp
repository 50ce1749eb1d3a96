/*
 * Checks the register words a simulated amplifier starts with, from several sides. One test
 * decodes them with the model's own functions and expects the default record back, another
 * compares chosen registers with fixed numbers, and a third expects zero in the registers a kind
 * does not use. The last one ties this to the bus: an amplifier just added holds the same words in
 * its registers and in its memory.
 */
#include "sim/factory_registers.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "link/register_map.h"
#include "model/amp_record.h"
#include "model/crossover.h"
#include "model/device_words.h"
#include "sim/simulated_bus.h"

namespace orvan {
namespace {

constexpr AmpKind kAllKinds[] = {AmpKind::FiveChannel, AmpKind::FourChannel, AmpKind::TwoChannel,
                                 AmpKind::Subwoofer};

AmpRecord FactoryRecord() {
    AmpRecord record;
    ApplyRecordDefaults(record);
    return record;
}

// A filter section is six words: type, frequency and damping of stage 1, then the same three for
// stage 2. DecodeMode takes both types first and then both dampings, hence the order 0, 3, 2, 5.
// For the channel 1 low pass at base 34 that means registers 34, 37, 36 and 39.
std::uint8_t SectionMode(std::span<const std::uint32_t> file, int base, int channel) {
    const auto at = [&](int offset) { return file[static_cast<std::size_t>(base + offset)]; };
    return DecodeMode(at(0), at(3), at(2), at(5), channel);
}

// Reads a channel back the way discovery does and checks it against the record.
void ExpectChannelDecodes(std::span<const std::uint32_t> file, const ChannelSettings& expected,
                          int channel) {
    // Channel 5 sits on its own processor with its own register numbers, so the caller must pass
    // the channel 5 file for channel 5 and the main file for channels 1 to 4; nothing here checks
    // the pairing.
    const bool five = channel == 5;
    const int tone = five ? reg::kCh5ToneBase : reg::ToneBase(channel);
    const int lowPass = five ? reg::kCh5LowPassBase : reg::LowPassBase(channel);
    const int highPass = five ? reg::kCh5HighPassBase : reg::HighPassBase(channel);
    const auto at = [&](int reg) { return file[static_cast<std::size_t>(reg)]; };
    SCOPED_TRACE("channel " + std::to_string(channel));

    // Tone frequencies need their own decoder because their scale differs from the filters': 1 kHz
    // is 9174225 here, while 500 Hz in a low pass is 131014.
    EXPECT_EQ(ToneFreqFromWord(at(tone)), expected.Tone.Bass_Freq);
    EXPECT_EQ(ToneGainFromWord(at(tone + 1)), expected.Tone.Bass_Gain);
    EXPECT_EQ(ToneFreqFromWord(at(tone + 2)), expected.Tone.Treble_Freq);
    EXPECT_EQ(ToneGainFromWord(at(tone + 3)), expected.Tone.Treble_Gain);

    EXPECT_EQ(SectionMode(file, lowPass, channel), expected.LP_Mode_B1);
    EXPECT_EQ(FrequencyFromWord(at(lowPass + 1)), expected.LP_Freq_B1);
    EXPECT_EQ(FrequencyFromWord(at(lowPass + 4)), expected.LP_Freq_B2);
    EXPECT_EQ(SectionMode(file, highPass, channel), expected.HP_Mode_B3);
    EXPECT_EQ(FrequencyFromWord(at(highPass + 1)), expected.HP_Freq_B3);
    EXPECT_EQ(FrequencyFromWord(at(highPass + 4)), expected.HP_Freq_B4);

    // Bands count from 1 and take three words: frequency, Q, gain. On channel 1 band 1 starts at
    // 82 and has its gain at 84; on channel 5 band 8 starts at 50 + 7 * 3 = 71.
    for (int band = 1; band <= kEqBandCount; ++band) {
        const int base = five ? reg::Ch5EqBandBase(band) : reg::EqBandBase(channel, band);
        EXPECT_EQ(FrequencyFromWord(at(base)), expected.Band(band).EQ_Freq) << "band " << band;
        EXPECT_EQ(EqQFromWord(at(base + 1)), expected.Band(band).EQ_Q) << "band " << band;
        EXPECT_EQ(EqGainFromWord(at(base + 2)), expected.Band(band).EQ_Gain) << "band " << band;
    }
    // kLevelRegister is indexed by the channel number itself, unlike the record's Channels array,
    // which takes channel - 1.
    const int level = five ? reg::kCh5Level : reg::kLevelRegister[channel];
    EXPECT_EQ(LevelFromWord(at(level)), expected.Gain);
    if (!five) {
        EXPECT_EQ(DelayFromByte(at(reg::DelayRegister(channel))), expected.Delay_Time);
    }
}

TEST(SimFactoryRegisters, ReadBackGivesTheFactoryRecord) {
    const AmpRecord record = FactoryRecord();
    for (AmpKind kind : kAllKinds) {
        SCOPED_TRACE(std::string(KindName(kind)));
        const RegisterFiles files = FactoryRegisters(kind);
        for (int channel = 1; channel <= 4; ++channel) {
            // Channels are fitted in pairs, 1 with 2 and 3 with 4. A pair the kind lacks is
            // skipped here; the test for unmapped registers expects zeros there instead.
            const bool fitted = channel <= 2 ? HasChannelsOneTwo(kind) : HasChannelsThreeFour(kind);
            if (fitted) {
                ExpectChannelDecodes(files.main, record.FourChannel.Channels[channel - 1], channel);
            }
        }
        if (HasChannelFive(kind)) {
            ExpectChannelDecodes(files.channel5, record.ChannelFive.Channel, 5);
            EXPECT_EQ(PhaseFromWord(files.channel5[reg::kCh5Phase]), record.ChannelFive.Phase);
        }
    }
}

// Words worked out by hand from the device tables, independent of the model's code.
TEST(SimFactoryRegisters, KnownWordsOfAFiveChannelAmplifier) {
    // A register number needs its processor to mean something: 37 is a CH1 stage type on the main
    // one and a CH5 damping on the other.
    struct Case {
        SimProcessor processor;
        int reg;
        std::uint32_t word;
        const char* what;
    };
    const Case cases[] = {
        {SimProcessor::Main, 209, 0xE00000, "CH1 level, code 30"},
        {SimProcessor::Main, 217, 0xE00000, "CH4 level, code 30"},
        {SimProcessor::Main, 19, 0, "CH1 bass gain, flat"},
        {SimProcessor::Main, 18, 9174225, "CH1 bass frequency, 1 kHz"},
        {SimProcessor::Main, 34, 0x800001, "CH1 LP stage 1 type, LR 12 off"},
        {SimProcessor::Main, 35, 52414, "CH1 LP frequency, 200 Hz"},
        {SimProcessor::Main, 36, 0x7FFFFF, "CH1 LP stage 1 damping"},
        {SimProcessor::Main, 37, 0x800001, "CH1 LP stage 2 type"},
        {SimProcessor::Main, 40, 0x800003, "CH1 HP stage 1 type, LR 12 off"},
        {SimProcessor::Main, 41, 26214, "CH1 HP frequency, 100 Hz"},
        {SimProcessor::Main, 82, 13102, "CH1 EQ band 1, 50 Hz"},
        {SimProcessor::Main, 84, 0, "CH1 EQ band 1 gain, 0 dB"},
        {SimProcessor::Main, 178, 0, "CH1 delay 0"},
        {SimProcessor::Main, 218, 0, "store register"},
        {SimProcessor::Channel5, 26, 0x000000, "CH5 LP stage 1 type, LR 24 on"},
        {SimProcessor::Channel5, 28, 0x5A827A, "CH5 LP stage 1 damping"},
        {SimProcessor::Channel5, 27, 131014, "CH5 LP frequency, 500 Hz"},
        {SimProcessor::Channel5, 32, 0x000002, "CH5 HP stage 1 type, LR 24 on"},
        {SimProcessor::Channel5, 37, 0x5A827A, "CH5 HP stage 2 damping"},
        {SimProcessor::Channel5, 33, 5242, "CH5 HP frequency, 20 Hz"},
        {SimProcessor::Channel5, 50, 5242, "CH5 EQ band 1, 20 Hz"},
        {SimProcessor::Channel5, 71, 131014, "CH5 EQ band 8, 500 Hz"},
        {SimProcessor::Channel5, 98, 5, "phase companion"},
        {SimProcessor::Channel5, 99, 262144, "phase 180"},
        {SimProcessor::Channel5, 123, 0xE00000, "CH5 level, code 30"},
        {SimProcessor::Channel5, 124, 0xDFFF52, "level companion"},
        {SimProcessor::Channel5, 125, 0xDFFF52, "level companion"},
        {SimProcessor::Channel5, 131, 0, "store register"},
    };
    const RegisterFiles files = FactoryRegisters(AmpKind::FiveChannel);
    for (const Case& c : cases) {
        // Both branches are turned into spans so that the conditional has one type. The spans just
        // view files, which must therefore outlive the loop.
        const auto& file = c.processor == SimProcessor::Main
                               ? std::span<const std::uint32_t>(files.main)
                               : std::span<const std::uint32_t>(files.channel5);
        EXPECT_EQ(file[static_cast<std::size_t>(c.reg)], c.word) << c.what;
    }
}

// Register numbers of the map for the channels of a kind.
std::set<int> MappedMain(AmpKind kind) {
    std::set<int> mapped;
    for (int channel = 1; channel <= 4; ++channel) {
        const bool fitted = channel <= 2 ? HasChannelsOneTwo(kind) : HasChannelsThreeFour(kind);
        if (!fitted) {
            continue;
        }
        for (int i = 0; i < 4; ++i) {
            mapped.insert(reg::ToneBase(channel) + i);
        }
        // Twelve words cover low pass and high pass together, since the high pass follows
        // directly: for channel 1, 34 to 39 and then 40 to 45.
        for (int i = 0; i < 12; ++i) {
            mapped.insert(reg::LowPassBase(channel) + i);
        }
        // Eight bands of three words, so 82 to 105 for channel 1.
        for (int i = 0; i < 24; ++i) {
            mapped.insert(reg::EqBandBase(channel, 1) + i);
        }
        mapped.insert(reg::DelayRegister(channel));
        mapped.insert(reg::kLevelRegister[channel]);
    }
    return mapped;
}

// The numbers are written out instead of taken from the reg constants, so a wrong constant used
// for the factory words can put one outside this set and fail the test. The store register 131 is
// not in the set and must therefore read zero.
std::set<int> MappedChannel5(AmpKind kind) {
    if (!HasChannelFive(kind)) {
        return {};
    }
    std::set<int> mapped = {98, 99, 123, 124, 125};
    for (int reg = 14; reg <= 17; ++reg) {
        mapped.insert(reg);
    }
    for (int reg = 26; reg <= 37; ++reg) {
        mapped.insert(reg);
    }
    for (int reg = 50; reg <= 73; ++reg) {
        mapped.insert(reg);
    }
    return mapped;
}

// A kind without channel 5 gets an empty set, so its whole channel 5 file has to be zero.
// Registers inside the map are not looked at, because a factory word there may also be zero, such
// as a flat tone gain.
TEST(SimFactoryRegisters, RegistersOutsideTheKindsMapHoldZero) {
    for (AmpKind kind : kAllKinds) {
        const RegisterFiles files = FactoryRegisters(kind);
        const std::set<int> main = MappedMain(kind);
        const std::set<int> channel5 = MappedChannel5(kind);
        for (int reg = 0; reg < reg::kMainRegisterCount; ++reg) {
            if (!main.contains(reg)) {
                EXPECT_EQ(files.main[reg], 0u) << KindName(kind) << " main " << reg;
            }
        }
        for (int reg = 0; reg < reg::kCh5RegisterCount; ++reg) {
            if (!channel5.contains(reg)) {
                EXPECT_EQ(files.channel5[reg], 0u) << KindName(kind) << " ch5 " << reg;
            }
        }
    }
}

TEST(SimFactoryRegisters, FreshAmplifierHoldsFactoryWordsInRegistersAndMemory) {
    for (AmpKind kind : kAllKinds) {
        SimulatedBus bus;
        ASSERT_TRUE(bus.AddAmplifier(3, kind));
        EXPECT_EQ(bus.AmplifierAt(3)->Registers(), FactoryRegisters(kind)) << KindName(kind);
        EXPECT_EQ(bus.AmplifierAt(3)->Memory(), FactoryRegisters(kind)) << KindName(kind);
    }
}

}  // namespace
}  // namespace orvan
