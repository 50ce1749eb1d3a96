/*
 * Checks which register frames the functions that build setting writes produce, in what order, and
 * when the link sends them. A test sets values in the model, has a function turn them into writes,
 * hands those to the link and compares the recorded frames with ones built by WriteFrame.
 * Transfers() shows the frames as they crossed the wire, while RegisterWrites() gives one entry
 * per write although the link sends it twice. A second step in the same test needs ClearTrace()
 * first if it looks at entries by position.
 */
#include "link/bulk_operations.h"
#include "link/register_writes.h"

#include <gtest/gtest.h>

#include "model/crossover.h"
#include "model/device_words.h"
#include "model/scales.h"
#include "tests/support/bus_fixture.h"

namespace orvan::testing {
namespace {

// The writes of single settings, sent to the amplifier at address 1.
class WriteCommandsTest : public BusFixture {
  protected:
    void SetUp() override { StartWithAmplifier(1, AmpKind::FiveChannel); }
    AmpTarget Amp() const { return TargetAt(model, 1); }
    void Send(const orvan::RegisterWrites& writes) { link.WriteRegisters(writes); }
};

// Two equal writes make four frames: 0 and 1 belong to the first write, 2 and 3 to the second. The
// gap from 1 to 2 is the wait after a write; nothing follows frame 3, so its wait shows only on
// the clock.
TEST_F(WriteCommandsTest, RegisterWriteIsSentTwiceFiveMsApartThenWaitsFiveMs) {
    Send(LevelWrites(Amp(), 1, 20));
    Send(LevelWrites(Amp(), 1, 20));
    const auto lines = Transfers();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].bytes, WriteFrame(0x12, 1, 209, 0xFE2663));
    EXPECT_EQ(lines[1].bytes, lines[0].bytes);
    EXPECT_DOUBLE_EQ(lines[1].ms - lines[0].ms, 5.0);
    EXPECT_DOUBLE_EQ(lines[2].ms - lines[1].ms, 5.0);
    EXPECT_DOUBLE_EQ(clock.Now() - lines[3].ms, 5.0);
}

// Tries both ends of the ranges: channels 1 to 5 for levels, 1 to 4 for delays, bands 1 to 8, and
// an address above 10. A bad argument gives no write at all; it is not moved to the nearest valid
// one.
TEST_F(WriteCommandsTest, ChannelArgumentsOutOfRangeSendNothing) {
    CrossoverPanelState page = model.Working.Crossover;
    Send(LevelWrites(Amp(), 0, 20));
    Send(LevelWrites(Amp(), 7, 20));
    Send(LevelWrites(Amp(), 6, 20));
    Send(CrossoverTypeWrites(Amp(), 6, page));
    Send(DelayWrites(Amp(), 5, 3));
    Send(EqBandWrites(Amp(), 1, 9, EqBandValue::Gain, 30));
    Send(EqBandWrites(Amp(), 1, 0, EqBandValue::Gain, 30));
    Send(EqBandWrites(Amp(), 0, 1, EqBandValue::Q, 30));
    Send(ShownEqBandWrites(Amp(), model.Working, 0x1F, 6, 1, EqBandValue::Frequency));
    SaveToAmpMemory(link, link.Model(), 11);
    EXPECT_TRUE(Transfers().empty());
}

TEST_F(WriteCommandsTest, EqGainHonoursBandSwitchUnlessForced) {
    model.ChannelMask = 0x01;
    // 0xFB is 1111 1011 in binary; bit 0 belongs to band 1, so the clear bit 2 is band 3.
    model.Working.Channel(1).EQ_Status = 0x00FB;  // band 3 off
    Send(ShownEqBandWrites(Amp(), model.Working, model.ChannelMask, 1, 3, EqBandValue::Gain));
    EXPECT_TRUE(Transfers().empty());
    Send(EqBandWrites(Amp(), 1, 3, EqBandValue::Gain, 30));
    ASSERT_EQ(RegisterWrites().size(), 1u);
    // CH1's bands start at register 82 with three registers each, the gain last: 82 + 2 * 3 + 2 =
    // 90.
    EXPECT_EQ(RegisterWrites()[0], WriteFrame(0x12, 1, 90, 0));
}

// Under a bypass the amplifier plays the channel's bands flat: a band value as the panel
// shows it stays back (the panel notes it); a value named outright (the bypass itself, a
// whole amplifier) still goes out.
TEST_F(WriteCommandsTest, EqValuesOfABypassedChannelAreHeldBackUnlessNamed) {
    model.ChannelMask = 0x03;
    // With mask 0x03 the shown values come from CH1, the lowest selected channel, yet CH2's writes
    // are held back. What counts is the bypass of the channel written, not of the one that
    // supplies the value.
    model.Working.LiveEqBypass(2) = true;
    const auto shown = [&](int channel, int band, EqBandValue which) {
        return ShownEqBandWrites(Amp(), model.Working, model.ChannelMask, channel, band, which);
    };
    Send(shown(2, 3, EqBandValue::Gain));
    Send(shown(2, 3, EqBandValue::Frequency));
    Send(shown(2, 4, EqBandValue::Q));
    EXPECT_TRUE(Transfers().empty());
    // CH1 beside it is not bypassed; named values reach CH2.
    Send(shown(1, 4, EqBandValue::Q));
    Send(EqBandWrites(Amp(), 2, 3, EqBandValue::Gain, kFlatEqGainCode));
    Send(EqBandWrites(Amp(), 2, 4, EqBandValue::Q, 100));
    EXPECT_EQ(RegisterWrites(),
              (std::vector<Bytes>{
                  WriteFrame(0x12, 1, 82 + 9 + 1, EqQWord(model.Working.Channel(1).Band(4).EQ_Q)),
                  WriteFrame(0x12, 1, 106 + 6 + 2, EqGainWord(kFlatEqGainCode)),
                  WriteFrame(0x12, 1, 106 + 9 + 1, EqQWord(100))}));
}

TEST_F(WriteCommandsTest, EqValuesComeFromLowestSelectedChannel) {
    model.ChannelMask = 0x0C;  // CH3 + CH4
    model.Working.Channel(3).Band(2).EQ_Q = 100;
    model.Working.Channel(4).Band(2).EQ_Q = 200;
    // CH4 is written, but CH3 is the lowest channel in the mask, so CH4's register 158 gets CH3's
    // 100 and not its own 200. CH5 further down is outside the mask and sends its own value.
    Send(ShownEqBandWrites(Amp(), model.Working, model.ChannelMask, 4, 2, EqBandValue::Q));
    EXPECT_EQ(RegisterWrites()[0], WriteFrame(0x12, 1, 155 + 3, EqQWord(100)));
    ClearTrace();
    model.Working.Channel(5).Band(8).EQ_Freq = 315;
    Send(ShownEqBandWrites(Amp(), model.Working, model.ChannelMask, 5, 8, EqBandValue::Frequency));
    EXPECT_EQ(RegisterWrites()[0], WriteFrame(0x22, 1, 71, FrequencyWord(315)));
}

// The channel decides how a stored frequency becomes a word. CH1's 1000 goes out as the word for
// 1000, while CH5's 100 goes out as the word of scale entry 320, and its 800 is limited to the top
// entry, the word for 20000.
TEST_F(WriteCommandsTest, ToneFrequencyWordsUseTheChannelsScale) {
    model.Working.Channel(1).Tone.Bass_Freq = 1000;
    model.Working.Channel(5).Tone.Bass_Freq = 100;
    model.Working.Channel(5).Tone.Treble_Freq = 800;  // above what channel 5 can take
    const auto tone = [&](int channel) -> const ToneSettings& {
        return model.Working.Channel(channel).Tone;
    };
    Send(ToneFrequencyWrites(Amp(), 1, Shelf::Bass, tone(1).Bass_Freq));
    Send(ToneFrequencyWrites(Amp(), 5, Shelf::Bass, tone(5).Bass_Freq));
    Send(ToneFrequencyWrites(Amp(), 5, Shelf::Treble, tone(5).Treble_Freq));
    const auto writes = RegisterWrites();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0], WriteFrame(0x12, 1, 18, ToneFreqWord(1000)));  // entry 170
    EXPECT_EQ(writes[1], WriteFrame(0x22, 1, 14, ToneFreqWord(FreqFromIndex(320))));
    EXPECT_EQ(writes[2], WriteFrame(0x22, 1, 16, ToneFreqWord(20000)));  // 500 Hz: entry 360
}

TEST_F(WriteCommandsTest, PhaseWritesPhaseThenCompanion) {
    Send(PhaseWrites(Amp(), 90));
    const std::vector<Bytes> expected = {WriteFrame(0x22, 1, 99, PhaseWord(90)),
                                         WriteFrame(0x22, 1, 98, 5)};
    EXPECT_EQ(RegisterWrites(), expected);
}

TEST_F(WriteCommandsTest, CrossoverFrequencyWritesBothStages) {
    Send(CrossoverFrequencyWrites(Amp(), 5, reg::Pass::HighPass, 35));
    const std::vector<Bytes> expected = {WriteFrame(0x22, 1, 33, FrequencyWord(35)),
                                         WriteFrame(0x22, 1, 36, FrequencyWord(35))};
    EXPECT_EQ(RegisterWrites(), expected);
}

// Level and store commands on buses of different kinds: the sub-code tells which
// processor(s) each write is meant for.
struct BulkCase {
    AmpKind kind;
    std::vector<Bytes> levels;  // EveryAmplifierLevelWrites
    std::vector<Bytes> store;   // SaveToAmpMemory
};

class BulkWritesTest : public BusFixture, public ::testing::WithParamInterface<BulkCase> {};

// Resetting all ten records fixes the levels that the expected frames assume, whatever
// UseAmplifier left in the model. The trace is cleared before each operation, so each comparison
// sees the frames of one operation only.
TEST_P(BulkWritesTest, SubCodesFollowTheKind) {
    const BulkCase& c = GetParam();
    bus.AddAmplifier(3, c.kind);
    UseAmplifier(3);
    for (int a = 1; a <= 10; ++a) {
        model.ResetRecord(a);
    }
    ClearTrace();
    link.WriteRegisters(EveryAmplifierLevelWrites(model));
    EXPECT_EQ(RegisterWrites(), c.levels);
    ClearTrace();
    SaveToAmpMemory(link, link.Model(), 3);
    EXPECT_EQ(RegisterWrites(), c.store);
}

const std::uint32_t k0dB = 0xE00000;
// Channel 5's three level registers come first, then CH1 to CH4. The five-channel amplifier gets
// CH1 to CH4 under sub-code 0x32, the four- and two-channel ones get the same registers under
// 0x12, and the subwoofer gets channel 5's frames alone.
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
    const Case cases[] = {
        {0x0003, mainOnly},         // no kind at all
        {0x0313, mainOnly},         // below the five-channel amplifier
        {0x0333, mainOnly},         //
        {0x0083, channelFiveOnly},  // above the subwoofer
        {0x03F3, channelFiveOnly},  //
    };
    for (const Case& c : cases) {
        // The identity goes straight into the table, without adding an amplifier to the bus,
        // because only the frame sent is compared.
        model.AmpTable[3] = c.identity;
        ClearTrace();
        SaveToAmpMemory(link, link.Model(), 3);
        EXPECT_EQ(RegisterWrites(), c.store) << std::hex << c.identity;
    }
}

// The amplifiers are taken into use as 7, then 2, so the order of the writes cannot come from
// there. The subwoofer gives three writes (level and two companions) and the two-channel amplifier
// two, which makes 5. Byte 3 of a frame is the address.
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
    link.WriteRegisters(EveryAmplifierLevelWrites(model));
    const auto writes = RegisterWrites();
    ASSERT_EQ(writes.size(), 5u);
    EXPECT_EQ(writes[0][3], 2);
    EXPECT_EQ(writes[4], WriteFrame(0x12, 7, 210, LevelWord(12)));
    // The trace shows only what was sent; this shows that amplifier 7 took the word.
    EXPECT_EQ(*bus.Register(7, SimProcessor::Main, 210), LevelWord(12));
}

}  // namespace
}  // namespace orvan::testing
