/*
 * Checks the exact bytes that the write commands put on a simulated amplifier bus, and what they
 * leave behind in the model. A test sets values in the model, calls commands through the link and
 * reads the frames back from the bus trace. Expected frames are built from sub-code, amplifier
 * address, register number and data word, in that order. Model, link, clock and trace carry over
 * within a test, so the trace is cleared before a second look at it.
 */
#include "link/write_commands.h"

#include <gtest/gtest.h>

#include "model/crossover.h"
#include "model/device_words.h"
#include "model/scales.h"
#include "tests/support/bus_fixture.h"

namespace orvan::testing {
namespace {

// With a five-channel amplifier at address 1, both sub-codes for single writes occur: 0x12 for
// channels 1, 2 and 4, and 0x22 for channel 5.
class WriteCommandsTest : public BusFixture {
  protected:
    void SetUp() override { StartWithAmplifier(1, AmpKind::FiveChannel); }
};

// Two calls give four transfers: the first call sends at t and t + 5, then waits until t + 10,
// where the second call starts. The last check reads the clock itself, because the wait after the
// final copy leaves no transfer behind. Transfers() shows both copies of a frame, while
// RegisterWrites(), used further down, counts such a pair once.
TEST_F(WriteCommandsTest, RegisterWriteIsSentTwiceFiveMsApartThenWaitsFiveMs) {
    model.Working.Channel(1).Gain = 20;
    WriteLevel(link, 1);
    WriteLevel(link, 1);
    const auto lines = Transfers();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].bytes, WriteFrame(0x12, 1, 209, 0xFE2663));
    EXPECT_EQ(lines[1].bytes, lines[0].bytes);
    EXPECT_DOUBLE_EQ(lines[1].ms - lines[0].ms, 5.0);
    EXPECT_DOUBLE_EQ(lines[2].ms - lines[1].ms, 5.0);
    EXPECT_DOUBLE_EQ(clock.Now() - lines[3].ms, 5.0);
}

// PreMute holds the level from before the mute. With 20 there, a gain of 25 is a change and clears
// the mute flag, while a gain of 20 is none and leaves it set. The level word goes out either way.
TEST_F(WriteCommandsTest, LevelOfMutedChannelEndsMuteOnlyWhenLevelChanged) {
    struct Case {
        int gain;
        bool stillMuted;
    };
    for (const Case c : {Case{25, false}, Case{20, true}}) {
        model.Working.IsMuted(2) = true;
        model.Working.PreMute(2) = 20;
        model.Working.Channel(2).Gain = static_cast<std::uint8_t>(c.gain);
        ClearTrace();
        WriteLevel(link, 2);
        ASSERT_EQ(RegisterWrites().size(), 1u);
        EXPECT_EQ(RegisterWrites()[0], WriteFrame(0x12, 1, 210, LevelWord(c.gain)));
        EXPECT_EQ(model.Working.IsMuted(2), c.stillMuted) << c.gain;
    }
    EXPECT_EQ(LevelWord(25), 0xF6F055u);
}

// Muting leaves Gain alone and copies it to PreMute, here 22, while register 123 gets the silent
// word. Registers 124 and 125 follow with a fixed word, the same one that BulkWritesTest expects
// after an unmuted channel 5 level.
TEST_F(WriteCommandsTest, MuteOfChannelFiveSendsLevelZeroAndCompanions) {
    model.Working.Channel(5).Gain = 22;
    model.Working.IsMuted(5) = true;
    WriteLevelOrMute(link, 5);
    const std::vector<Bytes> expected = {WriteFrame(0x22, 1, 123, 0xFFFF2E),
                                         WriteFrame(0x22, 1, 124, 0xDFFF52),
                                         WriteFrame(0x22, 1, 125, 0xDFFF52)};
    EXPECT_EQ(RegisterWrites(), expected);
    EXPECT_EQ(model.Working.PreMute(5), 22);
    EXPECT_EQ(*bus.Register(1, SimProcessor::Channel5, 123), 0xFFFF2Eu);

    model.Working.IsMuted(5) = false;
    ClearTrace();
    WriteLevelOrMute(link, 5);
    EXPECT_EQ(RegisterWrites()[0], WriteFrame(0x22, 1, 123, LevelWord(22)));
}

// Each command has its own range. WriteLevel takes 6 as a request for all levels, so 7 is its
// first bad value above the channels, while WriteLevelOrMute and WriteCrossoverType already refuse
// 6 and WriteDelay refuses channel 5.
TEST_F(WriteCommandsTest, ChannelArgumentsOutOfRangeSendNothing) {
    WriteLevel(link, 0);
    WriteLevel(link, 7);
    WriteLevelOrMute(link, 6);
    WriteCrossoverType(link, 6);
    WriteDelay(link, 5);
    // The band sits in the high hex digit of the third argument, as in 0x30 for band 3. 0x90 would
    // be band 9, and 0x35 has a low digit that is not zero; both are refused.
    WriteEqGain(link, 1, 0x90, false, 30);
    WriteEqGain(link, 1, 0x35, false, 30);
    WriteEqQ(link, 0, 0x10, false, 30);
    SaveToAmpMemory(link, 11);
    EXPECT_TRUE(Transfers().empty());
}

// A true fourth argument takes the value from the working settings and respects the band switch;
// false sends the last argument regardless. In 0x00FB bit 2 is clear, and that bit belongs to band
// 3. Its gain register on CH1 is 82 + 2 * 3 + 2 = 90.
TEST_F(WriteCommandsTest, EqGainHonoursBandSwitchUnlessForced) {
    model.ChannelMask = 0x01;
    model.Working.Channel(1).EQ_Status = 0x00FB;  // band 3 off
    WriteEqGain(link, 1, 0x30, true, 0);
    EXPECT_TRUE(Transfers().empty());
    WriteEqGain(link, 1, 0x30, false, 30);
    ASSERT_EQ(RegisterWrites().size(), 1u);
    EXPECT_EQ(RegisterWrites()[0], WriteFrame(0x12, 1, 90, 0));
}

// Under a bypass the amplifier plays the channel's bands flat: a band value from the working
// settings stays with the panel, which is told; a forced value (the bypass itself, a whole
// amplifier) still goes out.
TEST_F(WriteCommandsTest, EqValuesOfABypassedChannelAreHeldBackUnlessForced) {
    // One call of the hook. The defaulted comparison lets the whole list be checked at once, order
    // included.
    struct Told {
        int channel;
        int band;
        EqBandValue value;
        bool operator==(const Told&) const = default;
    };
    struct Recording : PanelHooks {
        std::vector<Told> told;
        void EqBandHeldBack(int channel, int band, EqBandValue value) override {
            told.push_back({channel, band, value});
        }
    } hooks;
    link.SetHooks(&hooks);
    // Both channels are selected, but the bypass that counts is that of the channel being written:
    // CH2 is held back while CH1 still gets its value.
    model.ChannelMask = 0x03;
    model.Working.LiveEqBypass(2) = true;
    WriteEqGain(link, 2, 0x30, true, 0);
    WriteEqFrequency(link, 2, 0x30, true, 0);
    WriteEqQ(link, 2, 0x40, true, 0);
    EXPECT_TRUE(Transfers().empty());
    EXPECT_EQ(hooks.told, (std::vector<Told>{{2, 3, EqBandValue::Gain},
                                             {2, 3, EqBandValue::Frequency},
                                             {2, 4, EqBandValue::Q}}));
    // CH1 beside it is not bypassed; forced values reach CH2.
    WriteEqQ(link, 1, 0x40, true, 0);
    WriteEqGain(link, 2, 0x30, false, kFlatEqGainCode);
    WriteEqQ(link, 2, 0x40, false, 100);
    // A band takes three registers, counted from 82 on CH1 and 106 on CH2, with Q at + 1 and gain
    // at + 2. Band 4 of CH2 therefore has its Q at 106 + 9 + 1 = 116.
    EXPECT_EQ(RegisterWrites(),
              (std::vector<Bytes>{
                  WriteFrame(0x12, 1, 82 + 9 + 1, EqQWord(model.Working.Channel(1).Band(4).EQ_Q)),
                  WriteFrame(0x12, 1, 106 + 6 + 2, EqGainWord(kFlatEqGainCode)),
                  WriteFrame(0x12, 1, 106 + 9 + 1, EqQWord(100))}));
    EXPECT_EQ(hooks.told.size(), 3u);
    // The link still points at the local hooks object, so the pointer is taken back before that
    // object goes out of scope. The checks above are EXPECTs, which do not leave the test early,
    // so this line is reached even when one fails.
    link.SetHooks(nullptr);
}

// The mask decides whose value is sent, the argument decides where it goes: register 158 belongs
// to CH4, but the Q of 100 is CH3's. Channel 5 is outside this rule and sends its own 315 although
// the mask still names CH3 and CH4.
TEST_F(WriteCommandsTest, EqValuesComeFromLowestSelectedChannel) {
    model.ChannelMask = 0x0C;  // CH3 + CH4
    model.Working.Channel(3).Band(2).EQ_Q = 100;
    model.Working.Channel(4).Band(2).EQ_Q = 200;
    WriteEqQ(link, 4, 0x20, true, 0);
    EXPECT_EQ(RegisterWrites()[0], WriteFrame(0x12, 1, 155 + 3, EqQWord(100)));
    ClearTrace();
    model.Working.Channel(5).Band(8).EQ_Freq = 315;
    WriteEqFrequency(link, 5, 0x80, true, 0);
    EXPECT_EQ(RegisterWrites()[0], WriteFrame(0x22, 1, 71, FrequencyWord(315)));
}

// Channel 1 sends the word of its frequency directly. Channel 5 goes through a shifted scale: 100
// Hz is sent as the word of entry 320, and 800 Hz is first held to 500 Hz, entry 360, whose word
// is that of 20000 Hz.
TEST_F(WriteCommandsTest, ToneFrequencyWordsUseTheChannelsScale) {
    model.Working.Channel(1).Tone.Bass_Freq = 1000;
    model.Working.Channel(5).Tone.Bass_Freq = 100;
    model.Working.Channel(5).Tone.Treble_Freq = 800;  // above what channel 5 can take
    WriteToneFrequency(link, 1, kBassShelf);
    WriteToneFrequency(link, 5, kBassShelf);
    WriteToneFrequency(link, 5, 0);
    const auto writes = RegisterWrites();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0], WriteFrame(0x12, 1, 18, ToneFreqWord(1000)));  // entry 170
    EXPECT_EQ(writes[1], WriteFrame(0x22, 1, 14, ToneFreqWord(FreqFromIndex(320))));
    EXPECT_EQ(writes[2], WriteFrame(0x22, 1, 16, ToneFreqWord(20000)));  // 500 Hz: entry 360
}

// The list comparison fixes the order too: register 99 before register 98.
TEST_F(WriteCommandsTest, PhaseWritesPhaseThenCompanion) {
    model.Working.ChannelFive.Phase = 90;
    WritePhase(link);
    const std::vector<Bytes> expected = {WriteFrame(0x22, 1, 99, PhaseWord(90)),
                                         WriteFrame(0x22, 1, 98, 5)};
    EXPECT_EQ(RegisterWrites(), expected);
}

TEST_F(WriteCommandsTest, CrossoverTypeSendsEightWordsAndStoresDecodedModes) {
    model.ChannelMask = 0x01;
    auto& xo = model.Working.Crossover;
    // The copies are filled alike, so the result does not depend on which of them the command
    // reads. Clearing first leaves exactly one family and one slope set.
    for (auto& copy : xo.Copies) {
        copy.ClearFamilies();
        copy.ClearSlopes();
        copy.FamilyButterworth = true;
        copy.Slope24 = true;
        copy.AllowedSlopes = 15;
    }
    xo.CrossoverOn = xo.LpActive = true;
    xo.HpActive = false;
    xo.BesselSelected = false;
    WriteCrossoverType(link, 1);
    // The frames form four pairs. The second words of the first two pairs return in the last two;
    // only the first words differ, 0x000000 against 0x800002. Registers 35, 38, 41 and 44 in
    // between are left alone.
    const std::vector<Bytes> expected = {
        WriteFrame(0x12, 1, 34, 0x000000), WriteFrame(0x12, 1, 36, 0x7641AF),
        WriteFrame(0x12, 1, 37, 0x000000), WriteFrame(0x12, 1, 39, 0x30FBC5),
        WriteFrame(0x12, 1, 40, 0x800002), WriteFrame(0x12, 1, 42, 0x7641AF),
        WriteFrame(0x12, 1, 43, 0x800002), WriteFrame(0x12, 1, 45, 0x30FBC5)};
    EXPECT_EQ(RegisterWrites(), expected);
    EXPECT_EQ(model.Working.Channel(1).LP_Mode_B1, 0x13);
    EXPECT_EQ(model.Working.Channel(1).LP_Mode_B2, 0x13);
    EXPECT_EQ(model.Working.Channel(1).HP_Mode_B3, 0x97);
    EXPECT_EQ(model.Working.Channel(1).HP_Mode_B4, 0x97);
}

// The eight words go out as for other families, but the modes are not stored back: the 0x24 put in
// beforehand must survive, whereas the Butterworth case above replaces the modes.
TEST_F(WriteCommandsTest, BesselKeepsWorkingModes) {
    auto& xo = model.Working.Crossover;
    for (auto& copy : xo.Copies) {
        copy.ClearFamilies();
        copy.ClearSlopes();
        copy.FamilyBessel = true;
        copy.Slope6 = true;
    }
    xo.BesselSelected = true;
    model.Working.Channel(5).HP_Mode_B3 = 0x24;
    WriteCrossoverType(link, 5);
    EXPECT_EQ(RegisterWrites().size(), 8u);
    EXPECT_EQ(model.Working.Channel(5).HP_Mode_B3, 0x24);
}

// Only HP_Freq_B3 is set, and its 35 is expected in the registers of both high-pass stages.
TEST_F(WriteCommandsTest, CrossoverFrequencyWritesBothStages) {
    model.Working.Channel(5).HP_Freq_B3 = 35;
    WriteCrossoverFrequency(link, 5, kHighPassSide);
    const std::vector<Bytes> expected = {WriteFrame(0x22, 1, 33, FrequencyWord(35)),
                                         WriteFrame(0x22, 1, 36, FrequencyWord(35))};
    EXPECT_EQ(RegisterWrites(), expected);
}

// A closed link skips the waits as well as the bytes, hence the clock still at 0, yet the level is
// remembered for the unmute.
TEST_F(WriteCommandsTest, ClosedLinkSendsNothingButKeepsModelEffects) {
    model.DeviceOpen = false;
    model.Working.IsMuted(3) = true;
    model.Working.Channel(3).Gain = 17;
    WriteLevelOrMute(link, 3);
    EXPECT_EQ(model.Working.PreMute(3), 17);
    EXPECT_TRUE(Transfers().empty());
    EXPECT_DOUBLE_EQ(clock.Now(), 0.0);
}

// Level and store commands on buses of different kinds: the sub-code tells which
// processor(s) each write is meant for.
struct BulkCase {
    AmpKind kind;
    std::vector<Bytes> levels;  // WriteAllLevels
    std::vector<Bytes> store;   // SaveToAmpMemory
};

class BulkWritesTest : public BusFixture, public ::testing::WithParamInterface<BulkCase> {};

TEST_P(BulkWritesTest, SubCodesFollowTheKind) {
    const BulkCase& c = GetParam();
    bus.AddAmplifier(3, c.kind);
    UseAmplifier(3);
    // Reset records give the same level word, k0dB, on each channel, so the expected lists differ
    // only in sub-codes and registers.
    for (int a = 1; a <= 10; ++a) {
        model.ResetRecord(a);
    }
    ClearTrace();
    WriteAllLevels(link);
    EXPECT_EQ(RegisterWrites(), c.levels);
    ClearTrace();
    SaveToAmpMemory(link, 3);
    EXPECT_EQ(RegisterWrites(), c.store);
}

const std::uint32_t k0dB = 0xE00000;
// On the five-channel amplifier the bulk commands address registers 209 to 218 with 0x32, where
// single writes use 0x12, and it needs two store commands, one per processor. The other kinds need
// one.
INSTANTIATE_TEST_SUITE_P(
    Kinds, BulkWritesTest,
    ::testing::Values(BulkCase{AmpKind::FiveChannel,
                               {WriteFrame(0x22, 3, 123, k0dB), WriteFrame(0x22, 3, 124, 0xDFFF52),
                                WriteFrame(0x22, 3, 125, 0xDFFF52), WriteFrame(0x32, 3, 209, k0dB),
                                WriteFrame(0x32, 3, 210, k0dB), WriteFrame(0x32, 3, 216, k0dB),
                                WriteFrame(0x32, 3, 217, k0dB)},
                               {WriteFrame(0x22, 3, 131, 0), WriteFrame(0x32, 3, 218, 0)}},
                      BulkCase{AmpKind::FourChannel,
                               {WriteFrame(0x12, 3, 209, k0dB), WriteFrame(0x12, 3, 210, k0dB),
                                WriteFrame(0x12, 3, 216, k0dB), WriteFrame(0x12, 3, 217, k0dB)},
                               {WriteFrame(0x12, 3, 218, 0)}},
                      BulkCase{AmpKind::TwoChannel,
                               {WriteFrame(0x12, 3, 209, k0dB), WriteFrame(0x12, 3, 210, k0dB)},
                               {WriteFrame(0x12, 3, 218, 0)}},
                      BulkCase{AmpKind::Subwoofer,
                               {WriteFrame(0x22, 3, 123, k0dB), WriteFrame(0x22, 3, 124, 0xDFFF52),
                                WriteFrame(0x22, 3, 125, 0xDFFF52)},
                               {WriteFrame(0x22, 3, 131, 0)}}));

// A kind the program does not know still gets a store command, the one it always got:
// kinds numbered above the subwoofer's are stored like it, any other like a four-channel
// amplifier. The four known kinds are in SubCodesFollowTheKind.
TEST_F(BusFixture, StoreCommandsForIdentitiesOfNoKnownKind) {
    link.OpenLink();
    const std::vector<Bytes> mainOnly = {WriteFrame(0x12, 3, 218, 0)};
    const std::vector<Bytes> channelFiveOnly = {WriteFrame(0x22, 3, 131, 0)};
    struct Case {
        std::uint16_t identity;
        std::vector<Bytes> store;
    };
    // The second hex digit from the right decides: 0x0333 and 0x03F3 differ in nothing else and
    // are stored differently. The last digit matches the table index and the address, 3.
    const Case cases[] = {
        {0x0003, mainOnly},         // no kind at all
        {0x0313, mainOnly},         // below the five-channel amplifier
        {0x0333, mainOnly},         //
        {0x0083, channelFiveOnly},  // above the subwoofer
        {0x03F3, channelFiveOnly},  //
    };
    for (const Case& c : cases) {
        model.AmpTable[3] = c.identity;
        ClearTrace();
        SaveToAmpMemory(link, 3);
        EXPECT_EQ(RegisterWrites(), c.store) << std::hex << c.identity;
    }
}

// WriteLevel with channel 6 writes the levels of the whole bus. The amplifiers are put to use as
// 7, then 2, so address order cannot come from the order of use. The subwoofer gives three frames
// and the two-channel amplifier two, which makes five; byte 3 of a frame is the address. The 12 is
// set in amplifier 7's own record, which is where its level must come from.
TEST_F(BusFixture, AllLevelsVisitsEveryAmplifierInAddressOrder) {
    bus.AddAmplifier(2, AmpKind::Subwoofer);
    bus.AddAmplifier(7, AmpKind::TwoChannel);
    UseAmplifier(7);
    UseAmplifier(2);
    for (int a = 1; a <= 10; ++a) {
        model.ResetRecord(a);
    }
    model.Record(7).Channel(2).Gain = 12;
    ClearTrace();
    WriteLevel(link, 6);
    const auto writes = RegisterWrites();
    ASSERT_EQ(writes.size(), 5u);
    EXPECT_EQ(writes[0][3], 2);
    EXPECT_EQ(writes[4], WriteFrame(0x12, 7, 210, LevelWord(12)));
    EXPECT_EQ(*bus.Register(7, SimProcessor::Main, 210), LevelWord(12));
}

}  // namespace
}  // namespace orvan::testing
