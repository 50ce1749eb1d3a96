/*
 * Checks, byte by byte, which register writes each control group of a five-channel amplifier turns
 * into. The fixture fills the working settings with known values, and one table pairs a group, a
 * target and a channel selection with the expected frames. That table runs twice: first against
 * the functions that only build writes, then through the dispatcher, where the bus trace supplies
 * both frames and times. A last test passes channel, band and address numbers that match nothing.
 * The expected words are worked out from the exact fixture settings, so changing a setting means
 * changing frames too.
 */
#include "link/register_writes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "link/dispatcher.h"
#include "model/crossover.h"
#include "tests/support/bus_fixture.h"
#include "tests/support/groups_print.h"

namespace orvan::testing {
namespace {

// Frames spelled as the wire trace spells them, each register write once.
using Frames = std::vector<std::string>;

// The text must match the literals below exactly, because frames are compared as strings:
// upper-case digits, one space between bytes, none at the ends. An empty frame gives an empty
// string.
std::string Spelled(const Bytes& frame) {
    std::string text;
    for (std::uint8_t byte : frame) {
        // Two hex digits and the terminating zero take three of these four characters.
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", byte);
        // The separator goes before every byte but the first. Making hex a std::string is what
        // lets the + compile, since two character pointers cannot be added.
        text += (text.empty() ? "" : " ") + std::string(hex);
    }
    return text;
}

// Keeps the order in which the writes were built, so comparing the result checks the order of the
// registers as well as their words.
Frames SpelledWrites(const RegisterWrites& writes) {
    Frames frames;
    for (const RegisterWrite& write : writes) {
        // The processor fills the high digit and 2 the low one: 0x10 gives the 12 seen in frames
        // for channels 1 to 4, 0x20 the 22 for channel 5, and 0x30 the 32 in the every-amplifier
        // level frames.
        const auto subCode =
            static_cast<std::uint8_t>(static_cast<int>(write.Where.processor) | 0x02);
        frames.push_back(
            Spelled(WriteFrame(subCode, write.Nibble, write.Where.number, write.Value)));
    }
    return frames;
}

// The five-channel amplifier at address 1 with values that differ from channel to channel
// and band to band, so that a write from the wrong channel or band shows. CH2 has band 3
// switched off, CH3 its EQ bypassed and its own crossover modes, channel 5 its subsonic off.
class RegisterWritesTest : public BusFixture {
  protected:
    void SetUp() override {
        StartWithAmplifier(1, AmpKind::FiveChannel);
        WorkingSettings& w = model.Working;
        // The page holds the start state while channels 3 and 5 get modes of their own below, so a
        // crossover frame tells which of the two sources it was built from.
        w.Crossover = CrossoverStartState();
        for (int c = 1; c <= kChannelCount; ++c) {
            ChannelSettings& s = w.Channel(c);
            s.Gain = static_cast<std::uint8_t>(10 + c);
            // The order is bass frequency, bass gain, treble frequency, treble gain. The gains run
            // in opposite directions, 12 and 18 on channel 2, so swapped shelves show there; on
            // channel 5 both are 15 and give the same word.
            s.Tone = {static_cast<std::uint16_t>(60 * c), static_cast<std::uint8_t>(10 + c),
                      static_cast<std::uint16_t>(2000 + 500 * c),
                      static_cast<std::uint8_t>(20 - c)};
            s.HP_Freq_B3 = static_cast<std::uint16_t>(30 + 10 * c);
            // Channels 1 to 4 get 6000 to 9000 Hz; channel 5 gets 90 Hz, where the formula would
            // give 10000.
            s.LP_Freq_B1 = static_cast<std::uint16_t>(c == 5 ? 90 : 5000 + 1000 * c);
            // Delay frames carry twice this number: channel 3 has 9 and its frame holds 0x12,
            // which is 18.
            s.Delay_Time = static_cast<std::uint16_t>(3 * c);
            for (int b = 1; b <= kEqBandCount; ++b) {
                // Frequency, Q, gain. Channel 1 band 2 becomes 201, 7 and 4; channel 5 band 8
                // becomes 165, 29 and 18, its frequencies rising by 20 Hz a band instead of 100.
                s.Band(b) = {static_cast<std::uint16_t>((c == 5 ? 20 : 100) * b + c),
                             static_cast<std::uint8_t>(b * 3 + c),
                             static_cast<std::uint8_t>(b + 2 * c)};
            }
        }
        // Bit b - 1 belongs to band b, so 0xFB, binary 1111 1011, clears band 3 alone.
        w.Channel(2).EQ_Status = 0x00FB;
        w.Channel(3).HP_Mode_B3 = 0x16;  // Butterworth 18 dB, on
        w.Channel(3).LP_Mode_B1 = 0x92;  // off
        // An EQ change for the whole selection passes channel 3 by while this is set. A gain
        // change that names channel 3 still goes out, with a zero word.
        w.LiveEqBypass(3) = true;
        w.Channel(5).HP_Mode_B3 = 0x87;  // subsonic off; the page has it on
        w.ChannelFive.Phase = 90;
        // The working gains of these two channels are 15 and 12, so an every-amplifier level frame
        // built from Working instead of the record would not match.
        model.Record(1).Channel(5).Gain = 25;
        model.Record(1).Channel(2).Gain = 9;
    }
};

struct Row {
    Group group;
    // A channel named here wins over the selection: high-pass frequency with channel 3 and
    // selection 0x13 writes channel 3 only. Level and Delay depend on the named channel, and Level
    // without one gives no frames.
    GroupTarget target;
    // One bit per channel, channel 1 lowest: 0x13 is channels 1, 2 and 5, 0x0C is 3 and 4, 0x06 is
    // 2 and 3, and 0x1F is all five.
    std::uint8_t selection;
    Frames frames;
};

// Channel 5 comes first with 7B, followed by 7C and 7D, which hold the same word here as for a
// working gain of 15; then come CH1 to CH4 at D1, D2, D8 and D9. Those four use sub-code 32, where
// a single-channel level uses 12.
const Frames kEveryAmplifierLevels = {
    "AA 02 22 01 7B 55 F0 F6 AA", "AA 02 22 01 7C 52 FF DF AA", "AA 02 22 01 7D 52 FF DF AA",
    "AA 02 32 01 D1 00 00 E0 AA", "AA 02 32 01 D2 A2 F1 FF AA", "AA 02 32 01 D8 00 00 E0 AA",
    "AA 02 32 01 D9 00 00 E0 AA",
};
// Low-pass words at 1A, 1C, 1D and 1F, then high-pass words at 20, 22, 23 and 25. The skipped
// numbers 1B, 1E, 21 and 24 hold the cutoff frequencies, which the frequency groups write.
const Frames kSubsonicFromThePage = {
    "AA 02 22 01 1A 01 00 80 AA", "AA 02 22 01 1C FF FF 7F AA", "AA 02 22 01 1D 01 00 80 AA",
    "AA 02 22 01 1F FF FF 7F AA", "AA 02 22 01 20 03 00 80 AA", "AA 02 22 01 22 FF FF 7F AA",
    "AA 02 22 01 23 03 00 80 AA", "AA 02 22 01 25 FF FF 7F AA",
};
// Built from channel 5's stored modes. The high-pass mode 0x87 is off, and its words at 20 and 23
// carry the top bit: 02 00 80 is 0x800002, low byte first.
const Frames kChannelFiveOwnCrossover = {
    "AA 02 22 01 1A 00 00 00 AA", "AA 02 22 01 1C 7A 82 5A AA", "AA 02 22 01 1D 00 00 00 AA",
    "AA 02 22 01 1F 7A 82 5A AA", "AA 02 22 01 20 02 00 80 AA", "AA 02 22 01 22 7A 82 5A AA",
    "AA 02 22 01 23 02 00 80 AA", "AA 02 22 01 25 7A 82 5A AA",
};
// Eight frames a channel: 22 to 2D for CH1, 2E to 39 for CH2, then 1A to 25 on the other processor
// for channel 5. Each channel gets the same words because they come from the one page.
const Frames kPageCrossoverCh1Ch2Ch5 = {
    "AA 02 12 01 22 01 00 80 AA", "AA 02 12 01 24 FF FF 7F AA", "AA 02 12 01 25 01 00 80 AA",
    "AA 02 12 01 27 FF FF 7F AA", "AA 02 12 01 28 03 00 80 AA", "AA 02 12 01 2A FF FF 7F AA",
    "AA 02 12 01 2B 03 00 80 AA", "AA 02 12 01 2D FF FF 7F AA", "AA 02 12 01 2E 01 00 80 AA",
    "AA 02 12 01 30 FF FF 7F AA", "AA 02 12 01 31 01 00 80 AA", "AA 02 12 01 33 FF FF 7F AA",
    "AA 02 12 01 34 03 00 80 AA", "AA 02 12 01 36 FF FF 7F AA", "AA 02 12 01 37 03 00 80 AA",
    "AA 02 12 01 39 FF FF 7F AA", "AA 02 22 01 1A 01 00 80 AA", "AA 02 22 01 1C FF FF 7F AA",
    "AA 02 22 01 1D 01 00 80 AA", "AA 02 22 01 1F FF FF 7F AA", "AA 02 22 01 20 03 00 80 AA",
    "AA 02 22 01 22 FF FF 7F AA", "AA 02 22 01 23 03 00 80 AA", "AA 02 22 01 25 FF FF 7F AA",
};
// Five channels of eight frames make 40. The main registers move up by 12 a channel, so CH3 starts
// at 0x22 + 24 = 0x3A and CH4 at 0x46.
const Frames kPageCrossoverEveryChannel = {
    "AA 02 12 01 22 01 00 80 AA", "AA 02 12 01 24 FF FF 7F AA", "AA 02 12 01 25 01 00 80 AA",
    "AA 02 12 01 27 FF FF 7F AA", "AA 02 12 01 28 03 00 80 AA", "AA 02 12 01 2A FF FF 7F AA",
    "AA 02 12 01 2B 03 00 80 AA", "AA 02 12 01 2D FF FF 7F AA", "AA 02 12 01 2E 01 00 80 AA",
    "AA 02 12 01 30 FF FF 7F AA", "AA 02 12 01 31 01 00 80 AA", "AA 02 12 01 33 FF FF 7F AA",
    "AA 02 12 01 34 03 00 80 AA", "AA 02 12 01 36 FF FF 7F AA", "AA 02 12 01 37 03 00 80 AA",
    "AA 02 12 01 39 FF FF 7F AA", "AA 02 12 01 3A 01 00 80 AA", "AA 02 12 01 3C FF FF 7F AA",
    "AA 02 12 01 3D 01 00 80 AA", "AA 02 12 01 3F FF FF 7F AA", "AA 02 12 01 40 03 00 80 AA",
    "AA 02 12 01 42 FF FF 7F AA", "AA 02 12 01 43 03 00 80 AA", "AA 02 12 01 45 FF FF 7F AA",
    "AA 02 12 01 46 01 00 80 AA", "AA 02 12 01 48 FF FF 7F AA", "AA 02 12 01 49 01 00 80 AA",
    "AA 02 12 01 4B FF FF 7F AA", "AA 02 12 01 4C 03 00 80 AA", "AA 02 12 01 4E FF FF 7F AA",
    "AA 02 12 01 4F 03 00 80 AA", "AA 02 12 01 51 FF FF 7F AA", "AA 02 22 01 1A 01 00 80 AA",
    "AA 02 22 01 1C FF FF 7F AA", "AA 02 22 01 1D 01 00 80 AA", "AA 02 22 01 1F FF FF 7F AA",
    "AA 02 22 01 20 03 00 80 AA", "AA 02 22 01 22 FF FF 7F AA", "AA 02 22 01 23 03 00 80 AA",
    "AA 02 22 01 25 FF FF 7F AA",
};
const Frames kPageCrossoverCh4 = {
    "AA 02 12 01 46 01 00 80 AA", "AA 02 12 01 48 FF FF 7F AA", "AA 02 12 01 49 01 00 80 AA",
    "AA 02 12 01 4B FF FF 7F AA", "AA 02 12 01 4C 03 00 80 AA", "AA 02 12 01 4E FF FF 7F AA",
    "AA 02 12 01 4F 03 00 80 AA", "AA 02 12 01 51 FF FF 7F AA",
};
// Channel 3's stored modes show side by side: the low-pass is off, so 3A and 3D carry the top bit,
// while the high-pass is on and 40 and 43 do not.
const Frames kChannelThreeOwnCrossover = {
    "AA 02 12 01 3A 01 00 80 AA", "AA 02 12 01 3C FF FF 7F AA", "AA 02 12 01 3D 00 00 80 AA",
    "AA 02 12 01 3F 00 00 40 AA", "AA 02 12 01 40 03 00 00 AA", "AA 02 12 01 42 FF FF 7F AA",
    "AA 02 12 01 43 02 00 00 AA", "AA 02 12 01 45 00 00 40 AA",
};

// Frequency, tone and crossover rows write each selected channel. EQ rows without a named channel
// send one shared word: band 2 gain is 4 on channel 1 and 6 on channel 2, yet registers 57 and 6F
// get the same bytes. A band that is switched off drops out of such a gain change but not of a
// frequency change, so selection 0x06 with band 3 gives no gain frame and one frequency frame, for
// channel 2. The crossover buttons all expect the same frames, since the words follow the page and
// not the button.
std::vector<Row> Rows() {
    using G = Group;
    // With this page an EQ change reaches channel 5 alone, and with the default page channels 1 to
    // 4 alone, whatever else is selected. Selection 0x13 and band 2 gain give one frame at 37
    // here, but two on the other page.
    constexpr EqPage kCh5 = EqPage::ChannelFive;
    return {
        {G::Level, {.Channel = 1}, 0x13, {"AA 02 12 01 D1 E0 E4 FF AA"}},
        {G::Level, {.Channel = 2}, 0x13, {"AA 02 12 01 D2 BA DA FF AA"}},
        {G::Level, {.Channel = 3}, 0x13, {"AA 02 12 01 D8 C9 CC FF AA"}},
        {G::Level, {.Channel = 4}, 0x13, {"AA 02 12 01 D9 A0 B9 FF AA"}},
        {G::Level,
         {.Channel = 5},
         0x13,
         {"AA 02 22 01 7B 4D 9F FF AA", "AA 02 22 01 7C 52 FF DF AA",
          "AA 02 22 01 7D 52 FF DF AA"}},
        {G::Level, {.Scope = GroupScope::EveryAmplifier}, 0x13, kEveryAmplifierLevels},
        {G::Level, {.Channel = 7}, 0x13, {}},
        {G::Level, {}, 0x13, {}},
        {G::HighPassFrequency,
         {},
         0x13,
         {"AA 02 12 01 29 F2 28 00 AA", "AA 02 12 01 2C F2 28 00 AA", "AA 02 12 01 35 2E 33 00 AA",
          "AA 02 12 01 38 2E 33 00 AA", "AA 02 22 01 21 E2 51 00 AA",
          "AA 02 22 01 24 E2 51 00 AA"}},
        {G::HighPassFrequency,
         {.Channel = 3},
         0x13,
         {"AA 02 12 01 41 6A 3D 00 AA", "AA 02 12 01 44 6A 3D 00 AA"}},
        {G::LowPassFrequency,
         {},
         0x13,
         {"AA 02 12 01 23 EC FF 17 AA", "AA 02 12 01 26 EC FF 17 AA", "AA 02 12 01 2F E8 FF 1B AA",
          "AA 02 12 01 32 E8 FF 1B AA", "AA 02 22 01 1B 1E 5C 00 AA",
          "AA 02 22 01 1E 1E 5C 00 AA"}},
        {G::LowPassFrequency,
         {},
         0x0C,
         {"AA 02 12 01 3B E4 FF 1F AA", "AA 02 12 01 3E E4 FF 1F AA", "AA 02 12 01 47 E0 FF 23 AA",
          "AA 02 12 01 4A E0 FF 23 AA"}},
        {G::LowPassFrequency,
         {.Channel = 5},
         0x01,
         {"AA 02 22 01 1B 1E 5C 00 AA", "AA 02 22 01 1E 1E 5C 00 AA"}},
        {G::Subsonic, {}, 0x03, kSubsonicFromThePage},
        {G::Subsonic, {.Channel = 2}, 0x03, kChannelFiveOwnCrossover},
        {static_cast<Group>(10), {}, 0x13, {}},
        {static_cast<Group>(11), {}, 0x13, {}},
        {static_cast<Group>(12), {}, 0x13, {}},
        {G::Delay, {.Channel = 3}, 0x13, {"AA 02 12 01 B4 12 00 00 AA"}},
        {G::Delay, {.Channel = 4}, 0x13, {"AA 02 12 01 B5 18 00 00 AA"}},
        {G::Delay, {.Channel = 1}, 0x13, {"AA 02 12 01 B2 06 00 00 AA"}},
        {G::Delay, {.Channel = 5}, 0x13, {}},
        {G::Phase, {}, 0x03, {"AA 02 22 01 63 6D CE 00 AA", "AA 02 22 01 62 05 00 00 AA"}},
        {G::Phase,
         {.Channel = 5},
         0x03,
         {"AA 02 22 01 63 6D CE 00 AA", "AA 02 22 01 62 05 00 00 AA"}},
        {G::BassFrequency,
         {},
         0x13,
         {"AA 02 12 01 12 75 C0 80 AA", "AA 02 12 01 16 C9 7F 81 AA",
          "AA 02 22 01 0E 5D 9B 0C AA"}},
        {G::BassFrequency, {}, 0x0C, {"AA 02 12 01 1A 01 3E 82 AA", "AA 02 12 01 1E 20 FB 82 AA"}},
        {G::BassFrequency, {.Channel = 4}, 0x01, {"AA 02 12 01 1E 20 FB 82 AA"}},
        {G::BassGain,
         {},
         0x13,
         {"AA 02 12 01 13 B4 FE F1 AA", "AA 02 12 01 17 CE 30 F4 AA",
          "AA 02 22 01 0F 21 85 FC AA"}},
        {G::TrebleFrequency,
         {},
         0x13,
         {"AA 02 12 01 14 9B 1B 9C AA", "AA 02 12 01 18 99 11 A1 AA",
          "AA 02 22 01 10 F5 75 19 AA"}},
        {G::TrebleGain,
         {},
         0x13,
         {"AA 02 12 01 15 81 33 0D AA", "AA 02 12 01 19 1D 49 08 AA",
          "AA 02 22 01 11 21 85 FC AA"}},
        {G::TrebleGain,
         {},
         0x1F,
         {"AA 02 12 01 15 81 33 0D AA", "AA 02 12 01 19 1D 49 08 AA", "AA 02 12 01 1D 93 E7 03 AA",
          "AA 02 12 01 21 00 00 00 AA", "AA 02 22 01 11 21 85 FC AA"}},
        {G::TrebleGain, {.Channel = 5}, 0x01, {"AA 02 22 01 11 21 85 FC AA"}},
        {G::EqGain,
         {.Band = 2},
         0x13,
         {"AA 02 12 01 57 4B 6A 86 AA", "AA 02 12 01 6F 4B 6A 86 AA"}},
        {G::EqGain,
         {.Band = 1},
         0x1F,
         {"AA 02 12 01 54 B2 B7 85 AA", "AA 02 12 01 6C B2 B7 85 AA",
          "AA 02 12 01 9C B2 B7 85 AA"}},
        {G::EqGain, {.Band = 3}, 0x06, {}},
        {G::EqGain, {.Band = 2, .Page = kCh5}, 0x13, {"AA 02 22 01 37 40 1D 90 AA"}},
        {G::EqGain, {.Band = 8, .Page = kCh5}, 0x03, {"AA 02 22 01 49 F4 26 A0 AA"}},
        {G::EqGain, {.Band = 9}, 0x13, {}},
        {G::EqGain, {.Channel = 2, .Band = 3}, 0x01, {"AA 02 12 01 72 00 00 00 AA"}},
        {G::EqGain, {.Channel = 3, .Band = 3}, 0x01, {"AA 02 12 01 8A 00 00 00 AA"}},
        {G::EqGain, {.Channel = 5, .Band = 1, .Page = kCh5}, 0x01, {"AA 02 22 01 34 A2 5C 8E AA"}},
        {G::EqFrequency,
         {.Band = 2},
         0x13,
         {"AA 02 12 01 55 BE CC 00 AA", "AA 02 12 01 6D BE CC 00 AA"}},
        {G::EqFrequency, {.Band = 8, .Page = kCh5}, 0x13, {"AA 02 22 01 47 CE A3 00 AA"}},
        {G::EqFrequency, {.Band = 8}, 0x0C, {"AA 02 12 01 AF CE 32 03 AA"}},
        {G::EqFrequency, {.Band = 3}, 0x06, {"AA 02 12 01 70 16 33 01 AA"}},
        {G::EqFrequency, {.Channel = 4, .Band = 6}, 0x01, {"AA 02 12 01 A9 1E 66 02 AA"}},
        {G::EqQ, {.Band = 1}, 0x13, {"AA 02 12 01 53 91 71 00 AA", "AA 02 12 01 6B 91 71 00 AA"}},
        {G::EqQ, {.Band = 4, .Page = kCh5}, 0x13, {"AA 02 22 01 3C 3F A8 06 AA"}},
        {G::EqQ, {.Band = 4}, 0x13, {"AA 02 12 01 5C E1 6F 04 AA", "AA 02 12 01 74 E1 6F 04 AA"}},
        {G::EqQ, {.Page = kCh5}, 0x13, {}},
        {G::EqQ, {.Channel = 1, .Band = 7}, 0x02, {"AA 02 12 01 65 20 E1 08 AA"}},
        {G::CrossoverOnOff, {}, 0x13, kPageCrossoverCh1Ch2Ch5},
        {G::HighPassButton, {}, 0x13, kPageCrossoverCh1Ch2Ch5},
        {G::BandPassButton, {}, 0x13, kPageCrossoverCh1Ch2Ch5},
        {G::LowPassButton, {}, 0x13, kPageCrossoverCh1Ch2Ch5},
        {G::Butterworth, {}, 0x13, kPageCrossoverCh1Ch2Ch5},
        {G::LinkwitzRiley, {}, 0x13, kPageCrossoverCh1Ch2Ch5},
        {G::Bessel, {}, 0x13, kPageCrossoverCh1Ch2Ch5},
        {G::Slope6, {}, 0x13, kPageCrossoverCh1Ch2Ch5},
        {G::Slope12, {}, 0x13, kPageCrossoverCh1Ch2Ch5},
        {G::Slope18, {}, 0x13, kPageCrossoverCh1Ch2Ch5},
        {G::Slope24, {}, 0x13, kPageCrossoverCh1Ch2Ch5},
        {G::CrossoverOnOff, {}, 0x1F, kPageCrossoverEveryChannel},
        {G::Slope6, {}, 0x08, kPageCrossoverCh4},
        {G::CrossoverOnOff, {.Channel = 3}, 0x01, kChannelThreeOwnCrossover},
        {G::Bessel, {.Channel = 5}, 0x01, kChannelFiveOwnCrossover},
    };
}

std::string Label(const Row& row) {
    return ::testing::PrintToString(row.group) + " " + ::testing::PrintToString(row.target) +
           " selection " + std::to_string(row.selection);
}

TEST_F(RegisterWritesTest, EveryGroupBuildsTheFramesOfItsTarget) {
    const AmpTarget target = TargetAt(model, 1);
    EXPECT_EQ(target, (AmpTarget{1, AmpKind::FiveChannel}));
    for (const Row& row : Rows()) {
        // GroupWrites builds for the single amplifier it is handed, so rows with the
        // every-amplifier scope go to the function that takes the whole model.
        const orvan::RegisterWrites writes =
            row.target.Scope == GroupScope::EveryAmplifier
                ? EveryAmplifierLevelWrites(model)
                : GroupWrites({row.group, row.target}, model.Working, row.selection, target);
        EXPECT_EQ(SpelledWrites(writes), row.frames) << Label(row);
    }
}

// The dispatcher sends what the pure writes say, each frame twice, 5 ms apart and 5 ms
// before the next.
TEST_F(RegisterWritesTest, DispatchSendsEachWriteTwiceWithItsWaits) {
    Dispatcher dispatcher{link};
    // Every row starts from this copy, so a change that one dispatch makes to the working settings
    // cannot reach the next row.
    const WorkingSettings start = model.Working;
    for (const Row& row : Rows()) {
        model.Working = start;
        model.ChannelMask = row.selection;
        ClearTrace();
        const double began = clock.Now();
        dispatcher.Dispatch(row.group, row.target);
        const std::vector<TraceLine> lines = Transfers();
        // This has to stop the test on a mismatch, because the loop below indexes row.frames by
        // the number of transfers.
        ASSERT_EQ(lines.size(), 2 * row.frames.size()) << Label(row);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].dir, 'W') << Label(row);
            // Transfers 0 and 1 are both frame 0, 2 and 3 are frame 1, and so on.
            EXPECT_EQ(Spelled(lines[i].bytes), row.frames[i / 2]) << Label(row) << " frame " << i;
            EXPECT_DOUBLE_EQ(lines[i].ms, began + 5.0 * static_cast<double>(i)) << Label(row);
        }
        // The last transfer is followed by its wait too: 24 frames make 48 transfers and 240 ms. A
        // row without frames must leave the clock where it was.
        EXPECT_DOUBLE_EQ(clock.Now(), began + 10.0 * static_cast<double>(row.frames.size()));
    }
}

// Each call goes straight to one builder, just past what it accepts: channels 0 and 6 for levels,
// channel 5 for delay, bands 0 and one past the last for EQ. The answer is an empty list, so a
// caller can send it without checking first.
TEST_F(RegisterWritesTest, ValuesOutOfRangeGiveNoWrites) {
    const AmpTarget target = TargetAt(model, 1);
    EXPECT_TRUE(LevelWrites(target, 0, 5).empty());
    EXPECT_TRUE(LevelWrites(target, 6, 5).empty());
    EXPECT_TRUE(DelayWrites(target, 5, 3).empty());
    EXPECT_TRUE(EqBandWrites(target, 1, 0, EqBandValue::Gain, 3).empty());
    EXPECT_TRUE(EqBandWrites(target, 1, kEqBandCount + 1, EqBandValue::Q, 3).empty());
    EXPECT_TRUE(ToneGainWrites(target, 7, Shelf::Bass, 3).empty());
    // An address without an amplifier yields the default AmpTarget, the same for numbers outside
    // the range as for address 2, where none was started.
    EXPECT_EQ(TargetAt(model, 0), AmpTarget{});
    EXPECT_EQ(TargetAt(model, 11), AmpTarget{});
    EXPECT_EQ(TargetAt(model, 2), AmpTarget{}) << "nothing answered there";
}

}  // namespace
}  // namespace orvan::testing
