/*
 * Puts settings in the model, has the dispatcher send parameter groups to one simulated amplifier,
 * and compares the traced writes, in sending order, with literal register numbers. A scheduled
 * group waits in a single slot until Flush, while Dispatch sends at once. Where a target names a
 * channel, that channel is used; without one, ChannelMask usually decides, with bit 0 standing for
 * channel 1. The trace grows during a test, so it has to be cleared before a later send can be
 * compared on its own.
 */
#include "link/dispatcher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "model/crossover.h"
#include "model/device_words.h"
#include "tests/support/bus_fixture.h"
#include "tests/support/groups_print.h"

namespace orvan::testing {
namespace {

// (sub-code, register) of each distinct frame.
using Target = std::pair<int, int>;
using Targets = std::vector<Target>;

// Starts every test with a five-channel amplifier at address 1, so the tables below can use
// sub-code 0x12 for channels 1 to 4 and 0x22 for channel 5.
class DispatcherTest : public BusFixture {
  protected:
    void SetUp() override {
        StartWithAmplifier(1, AmpKind::FiveChannel);
        // Assigned after StartWithAmplifier, so the tests begin from this crossover page whatever
        // that call left there.
        model.Working.Crossover = CrossoverStartState();
    }

    // Reduces each write to its sub-code and register and drops the data word. Comparisons through
    // it check which registers are written and in what order, not the values; tests that care
    // about values compare whole frames from RegisterWrites.
    Targets SentTargets() const {
        Targets targets;
        for (const Bytes& frame : RegisterWrites()) {
            targets.emplace_back(frame[2], frame[4]);
        }
        return targets;
    }

    // Bound to the base fixture's link, which is constructed before this member and destroyed
    // after it.
    Dispatcher dispatcher{link};
};

// ---- Debounce -----------------------------------------------------------------------

// The front end's wait: each Schedule restarts it, and Flush is what runs when it ends.
TEST_F(DispatcherTest, ScheduledGroupWaitsForTheFlushAndOnlyTheLastGoesOut) {
    int restarts = 0;
    dispatcher.SetScheduledHook([&restarts] { ++restarts; });
    model.ChannelMask = 0x01;
    EXPECT_FALSE(dispatcher.Pending());
    dispatcher.Flush();  // nothing pending: nothing sent
    EXPECT_TRUE(Transfers().empty());

    // The second Schedule replaces the first instead of queueing behind it. If both were kept, the
    // high-pass registers 41 and 44 would show up in the trace as well.
    dispatcher.Schedule(Group::HighPassFrequency, {});
    dispatcher.Schedule(Group::LowPassFrequency, {});
    EXPECT_EQ(restarts, 2) << "each change restarts the wait";
    EXPECT_TRUE(dispatcher.Pending());
    EXPECT_TRUE(Transfers().empty()) << "nothing goes out before the wait ends";
    dispatcher.Flush();
    // Channel 1's low-pass section starts at register 34 and its two frequencies sit at offsets 1
    // and 4, hence 35 and 38.
    EXPECT_EQ(SentTargets(), (Targets{{0x12, 35}, {0x12, 38}}));  // CH1 low-pass only
    EXPECT_FALSE(dispatcher.Pending());
    // Flush also resets the target, so no channel or band of a sent group lingers for the next
    // one.
    EXPECT_EQ(dispatcher.PendingTarget, GroupTarget{});
    dispatcher.Flush();
    EXPECT_EQ(SentTargets().size(), 2u) << "sent once";

    model.Working.Channel(1).Tone.Bass_Freq = 250;
    // Without this the low-pass writes from above would still be in the trace and the exact
    // comparison below would fail.
    ClearTrace();
    dispatcher.Schedule(Group::BassFrequency, {});
    dispatcher.Flush();
    EXPECT_EQ(RegisterWrites(), (std::vector<Bytes>{WriteFrame(0x12, 1, 18, ToneFreqWord(250))}));
    EXPECT_EQ(WrittenFrames().size(), 2u);  // one register write, sent twice
}

// A flush on a closed link still empties the slot: the group is not kept for a later reopening,
// and its callback does not run.
TEST_F(DispatcherTest, GroupFlushedOnAClosedLinkIsDroppedWithoutItsSideEffects) {
    link.CloseLink();
    model.ChannelMask = 0x02;
    auto& working = model.Working;
    // Muted, with a gain of 25 that differs from the PreMute value of 20, so unmuting the channel
    // or copying one value over the other during Dispatch would break the comparison with the
    // saved settings.
    working.IsMuted(2) = true;
    working.PreMute(2) = 20;
    working.Channel(2).Gain = 25;
    int sent = 0;
    dispatcher.Schedule(Group::Level, {.Channel = 2}, [&sent] { ++sent; });
    dispatcher.Flush();
    EXPECT_FALSE(dispatcher.Pending());
    EXPECT_EQ(dispatcher.PendingTarget, GroupTarget{});
    EXPECT_EQ(sent, 0) << "what goes with a send stays undone";
    EXPECT_TRUE(Transfers().empty());

    // Called directly the group is built and handed to the link, which sends nothing; the
    // dispatcher itself never touches the model.
    const WorkingSettings before = working;
    dispatcher.Dispatch(Group::Level, {.Channel = 2});
    EXPECT_EQ(working, before);
    EXPECT_TRUE(Transfers().empty());
    // Virtual time has not moved either, so a group sent to a closed link costs none of the waits
    // that follow real frames.
    EXPECT_DOUBLE_EQ(clock.Now(), 0.0);
}

TEST_F(DispatcherTest, WhatGoesWithAScheduledGroupRunsOnceItWentOutAndNotWhenReplaced) {
    model.ChannelMask = 0x01;
    std::vector<int> sent;
    dispatcher.Schedule(Group::Level, {.Channel = 1}, [&sent] { sent.push_back(1); });
    // Same group, other channel: the target and the callback are replaced together, so callback 1
    // must not run for a change that did not go out.
    dispatcher.Schedule(Group::Level, {.Channel = 2}, [&sent] { sent.push_back(2); });
    EXPECT_TRUE(sent.empty());
    dispatcher.Flush();
    EXPECT_EQ(sent, std::vector<int>{2});
    // Register 210 is channel 2's level although the mask selects only channel 1; the named
    // channel wins.
    EXPECT_EQ(SentTargets(), (Targets{{0x12, 210}}));
    dispatcher.Flush();
    EXPECT_EQ(sent, std::vector<int>{2});
}

// ---- Dispatch -----------------------------------------------------------------------

TEST_F(DispatcherTest, ChannelFivePageBandGoesToChannelFiveOnly) {
    model.ChannelMask = 0x1F;
    model.Working.Channel(5).Band(3).EQ_Gain = 24;
    // A different gain on channel 1, so a value taken from the wrong channel would show in the
    // frame.
    model.Working.Channel(1).Band(3).EQ_Gain = 33;
    dispatcher.Dispatch(Group::EqGain, {.Band = 3, .Page = EqPage::ChannelFive});
    EXPECT_EQ(RegisterWrites(), (std::vector<Bytes>{WriteFrame(0x22, 1, 58, EqGainWord(24))}));
}

TEST_F(DispatcherTest, BandOfTheFourChannelPageGoesToTheSelectedChannelsOneToFour) {
    // 0x13 is binary 10011: channels 1, 2 and 5. Channel 5 is selected too, yet this page must
    // leave it out.
    model.ChannelMask = 0x13;
    model.Working.Channel(1).Band(3).EQ_Gain = 33;
    model.Working.Channel(2).Band(3).EQ_Gain = 12;  // editing keeps them equal; CH1 wins
    model.Working.Channel(5).Band(3).EQ_Gain = 24;
    dispatcher.Dispatch(Group::EqGain, {.Band = 3, .Page = EqPage::OneToFour});
    // Both channels get 33, the value of the lowest selected one. Gain registers start at 84 and
    // step by 3 per band and 24 per channel, so band 3 is 84 + 6 = 90 on channel 1 and 114 on
    // channel 2.
    EXPECT_EQ(RegisterWrites(), (std::vector<Bytes>{WriteFrame(0x12, 1, 90, EqGainWord(33)),
                                                    WriteFrame(0x12, 1, 114, EqGainWord(33))}));
}

TEST_F(DispatcherTest, CrossoverOfChannelOneThenChannelFive) {
    model.ChannelMask = 0x11;
    dispatcher.Dispatch(Group::CrossoverOnOff, {});
    // Each channel is finished before the next, low-pass registers ahead of high-pass ones, and
    // the comparison depends on that order.
    const Targets expected = {{0x12, 34}, {0x12, 36}, {0x12, 37}, {0x12, 39},
                              {0x12, 40}, {0x12, 42}, {0x12, 43}, {0x12, 45},
                              {0x22, 26}, {0x22, 28}, {0x22, 29}, {0x22, 31},
                              {0x22, 32}, {0x22, 34}, {0x22, 35}, {0x22, 37}};
    EXPECT_EQ(SentTargets(), expected);
}

TEST_F(DispatcherTest, GroupsWithoutAnActionSendNothing) {
    model.ChannelMask = 0x1F;
    for (int paramGroup : {0, 1, 10, 11, 12, 29, 100, -1}) {
        // The target names a valid channel and band, so an empty trace comes from the group number
        // and not from an incomplete target.
        dispatcher.Dispatch(static_cast<Group>(paramGroup), {.Channel = 5, .Band = 1});
        EXPECT_TRUE(Transfers().empty()) << paramGroup;
    }
    EXPECT_DOUBLE_EQ(clock.Now(), 0.0);
}

// What every group touches: the literal register numbers of the amplifier's map.
struct GroupCase {
    Group group;
    GroupTarget target;
    // Becomes ChannelMask for the case: 0x13 selects channels 1, 2 and 5, 0x0C channels 3 and 4.
    std::uint8_t mask;
    // Expected writes in sending order; an empty list means that nothing may go out.
    Targets targets;
};

// Four low-pass registers, then four high-pass ones. The gaps at 35, 38, 41 and 44 are the
// frequencies, which have groups of their own. Each further channel up to 4 lies 12 registers
// higher.
const Targets kXoCh1 = {{0x12, 34}, {0x12, 36}, {0x12, 37}, {0x12, 39},
                        {0x12, 40}, {0x12, 42}, {0x12, 43}, {0x12, 45}};
const Targets kXoCh2 = {{0x12, 46}, {0x12, 48}, {0x12, 49}, {0x12, 51},
                        {0x12, 52}, {0x12, 54}, {0x12, 55}, {0x12, 57}};
const Targets kXoCh3 = {{0x12, 58}, {0x12, 60}, {0x12, 61}, {0x12, 63},
                        {0x12, 64}, {0x12, 66}, {0x12, 67}, {0x12, 69}};
const Targets kXoCh4 = {{0x12, 70}, {0x12, 72}, {0x12, 73}, {0x12, 75},
                        {0x12, 76}, {0x12, 78}, {0x12, 79}, {0x12, 81}};
const Targets kXoCh5 = {{0x22, 26}, {0x22, 28}, {0x22, 29}, {0x22, 31},
                        {0x22, 32}, {0x22, 34}, {0x22, 35}, {0x22, 37}};

// Appends the lists in the order given, which has to be the sending order because the result is
// compared element by element.
Targets Join(std::initializer_list<Targets> parts) {
    Targets all;
    for (const Targets& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

std::vector<GroupCase> GroupCases() {
    using G = Group;
    constexpr EqPage kCh5 = EqPage::ChannelFive;
    // Within an EQ band the frequency lies two registers below the gain and the Q one below. For
    // band 2 of channel 1 that gives 85, 86 and 87. On the channel 5 page gains start at 52, so
    // band 8 is 52 + 21 = 73. Bands outside 1 to 8 and channels a group does not have expect no
    // writes.
    std::vector<GroupCase> cases = {
        {G::Level, {.Channel = 1}, 0x13, {{0x12, 209}}},
        {G::Level, {.Channel = 2}, 0x13, {{0x12, 210}}},
        {G::Level, {.Channel = 3}, 0x13, {{0x12, 216}}},
        {G::Level, {.Channel = 4}, 0x13, {{0x12, 217}}},
        {G::Level, {.Channel = 5}, 0x13, {{0x22, 123}, {0x22, 124}, {0x22, 125}}},
        {G::Level,
         {.Scope = GroupScope::EveryAmplifier},
         0x13,
         {{0x22, 123},
          {0x22, 124},
          {0x22, 125},
          {0x32, 209},
          {0x32, 210},
          {0x32, 216},
          {0x32, 217}}},
        {G::Level, {.Channel = 7}, 0x13, {}},
        {G::Level, {}, 0x13, {}},  // the level always names its channel
        {G::HighPassFrequency,
         {},
         0x13,
         {{0x12, 41}, {0x12, 44}, {0x12, 53}, {0x12, 56}, {0x22, 33}, {0x22, 36}}},
        {G::LowPassFrequency,
         {},
         0x13,
         {{0x12, 35}, {0x12, 38}, {0x12, 47}, {0x12, 50}, {0x22, 27}, {0x22, 30}}},
        {G::LowPassFrequency, {}, 0x0C, {{0x12, 59}, {0x12, 62}, {0x12, 71}, {0x12, 74}}},
        // The subsonic button acts on channel 5 whatever is selected.
        {G::Subsonic, {}, 0x03, kXoCh5},
        {static_cast<Group>(10), {}, 0x13, {}},
        {static_cast<Group>(11), {}, 0x13, {}},
        {static_cast<Group>(12), {}, 0x13, {}},
        {G::Delay, {.Channel = 3}, 0x13, {{0x12, 180}}},
        {G::Delay, {.Channel = 4}, 0x13, {{0x12, 181}}},
        {G::Delay, {.Channel = 1}, 0x13, {{0x12, 178}}},
        {G::Delay, {.Channel = 5}, 0x13, {}},  // channel 5 has no delay
        {G::Phase, {}, 0x03, {{0x22, 99}, {0x22, 98}}},
        {G::BassFrequency, {}, 0x13, {{0x12, 18}, {0x12, 22}, {0x22, 14}}},
        {G::BassFrequency, {}, 0x0C, {{0x12, 26}, {0x12, 30}}},
        {G::BassGain, {}, 0x13, {{0x12, 19}, {0x12, 23}, {0x22, 15}}},
        {G::TrebleFrequency, {}, 0x13, {{0x12, 20}, {0x12, 24}, {0x22, 16}}},
        {G::TrebleGain, {}, 0x13, {{0x12, 21}, {0x12, 25}, {0x22, 17}}},
        {G::TrebleGain, {}, 0x1F, {{0x12, 21}, {0x12, 25}, {0x12, 29}, {0x12, 33}, {0x22, 17}}},
        {G::EqGain, {.Band = 2}, 0x13, {{0x12, 87}, {0x12, 111}}},
        {G::EqGain, {.Band = 1}, 0x1F, {{0x12, 84}, {0x12, 108}, {0x12, 132}, {0x12, 156}}},
        {G::EqGain, {.Band = 2, .Page = kCh5}, 0x13, {{0x22, 55}}},
        // The channel-5 page, whatever is selected.
        {G::EqGain, {.Band = 8, .Page = kCh5}, 0x03, {{0x22, 73}}},
        {G::EqGain, {.Band = 9}, 0x13, {}},
        {G::EqFrequency, {.Band = 2}, 0x13, {{0x12, 85}, {0x12, 109}}},
        {G::EqFrequency, {.Band = 8, .Page = kCh5}, 0x13, {{0x22, 71}}},
        {G::EqFrequency, {.Band = 8}, 0x0C, {{0x12, 151}, {0x12, 175}}},
        {G::EqQ, {.Band = 1}, 0x13, {{0x12, 83}, {0x12, 107}}},
        {G::EqQ, {.Band = 4, .Page = kCh5}, 0x13, {{0x22, 60}}},
        {G::EqQ, {.Band = 4}, 0x13, {{0x12, 92}, {0x12, 116}}},
        {G::EqQ, {.Band = 0, .Page = kCh5}, 0x13, {}},
    };
    // Changing any one of these settings resends both filter sections of every selected channel,
    // so all of them share one expected list: 8 registers for each of 3 channels, 24 in all.
    for (Group group :
         {G::CrossoverOnOff, G::HighPassButton, G::BandPassButton, G::LowPassButton, G::Butterworth,
          G::LinkwitzRiley, G::Bessel, G::Slope6, G::Slope12, G::Slope18, G::Slope24}) {
        cases.push_back({group, {}, 0x13, Join({kXoCh1, kXoCh2, kXoCh5})});
    }
    cases.push_back({G::CrossoverOnOff, {}, 0x1F, Join({kXoCh1, kXoCh2, kXoCh3, kXoCh4, kXoCh5})});
    // A single high bit shows that the mask is read per channel: 0x08 reaches channel 4 and none
    // below it.
    cases.push_back({G::Slope6, {}, 0x08, kXoCh4});
    return cases;
}

TEST_F(DispatcherTest, EveryGroupWritesItsRegistersForTheSelectedChannels) {
    for (const GroupCase& c : GroupCases()) {
        model.ChannelMask = c.mask;
        ClearTrace();
        // The table is run against one model and one dispatcher, so the mask is set and the trace
        // cleared before each send.
        dispatcher.Dispatch(c.group, c.target);
        const std::string label = ::testing::PrintToString(c.group) + " " +
                                  ::testing::PrintToString(c.target) + " mask " +
                                  std::to_string(c.mask);
        EXPECT_EQ(SentTargets(), c.targets) << label;
        // Register writes go out twice each.
        EXPECT_EQ(WrittenFrames().size(), 2 * c.targets.size()) << label;
        for (const Bytes& frame : WrittenFrames()) {
            // Byte 3 stays 1 in all cases, including the one with EveryAmplifier scope, where the
            // sub-code changes to 0x32 instead.
            EXPECT_EQ(frame[3], 1) << label;
        }
    }
}

// A group named for one channel (what GroupsThatDiffer hands out) is sent from that
// channel's own settings, whatever is selected and whatever the crossover page shows.
TEST_F(DispatcherTest, NamedChannelIsSentFromItsOwnSettingsWhateverIsSelected) {
    // Only channel 1 is selected and no case below names it, so any use of the selection would put
    // channel 1's registers or values in the frames.
    model.ChannelMask = 0x01;
    WorkingSettings& working = model.Working;
    ChannelSettings& three = working.Channel(3);
    three.HP_Mode_B3 = 0x16;  // Butterworth 18 dB, on
    three.LP_Mode_B1 = 0x92;  // off
    three.Gain = 7;
    three.Tone.Bass_Freq = 250;
    // In order: frequency 700, Q 90, gain 12, as the three EQ cases for this band expect.
    three.Band(2) = {700, 90, 12};
    // Band n is bit n - 1, and 0xEF has bit 4 clear. The gain sent for band 5 is therefore the
    // flat value 30.
    three.EQ_Status = 0x00EF;  // band 5 switched off
    working.Channel(1).Band(2) = {100, 20, 33};
    // This gain of 5 must not reach the wire: the bypass set next makes the channel send 30.
    working.Channel(4).Band(2).EQ_Gain = 5;
    working.LiveEqBypass(4) = true;
    working.Channel(5).HP_Mode_B3 = 0x87;  // subsonic off; the page has it on
    // A copy, compared after every case to prove that sending a named channel leaves the page
    // alone.
    const CrossoverPanelState page = working.Crossover;

    // The order of the four words must match the register offsets used below.
    auto words = [](const CrossoverSectionWords& w) {
        return std::vector<std::uint32_t>{w.Stage1Type, w.Stage1Damping, w.Stage2Type,
                                          w.Stage2Damping};
    };
    // Builds the eight expected frames of one channel, low-pass first. For channel 3 the low-pass
    // base 58 gives registers 58, 60, 61 and 63, and the high-pass base 64 gives 64, 66, 67 and
    // 69.
    auto crossover = [&](int nibbleCode, int lpBase, int hpBase, std::vector<std::uint32_t> lp,
                         std::vector<std::uint32_t> hp) {
        std::vector<Bytes> frames;
        // Offsets 1 and 4 are left out because they hold the stage frequencies, which these groups
        // do not send.
        const int offsets[4] = {0, 2, 3, 5};
        for (int i = 0; i < 4; ++i) {
            frames.push_back(WriteFrame(nibbleCode, 1, lpBase + offsets[i], lp[i]));
        }
        for (int i = 0; i < 4; ++i) {
            frames.push_back(WriteFrame(nibbleCode, 1, hpBase + offsets[i], hp[i]));
        }
        return frames;
    };
    using CF = CrossoverFamily;
    using CS = CrossoverSlope;
    struct Case {
        Group group;
        GroupTarget target;
        // Whole frames, data words included, since this test is about where the values come from.
        std::vector<Bytes> frames;
    };
    // In the crossover cases the last SectionWords argument is true for a section that is off:
    // channel 3's low-pass and channel 5's high-pass. The subsonic case would send the opposite if
    // it followed the page.
    const Case cases[] = {
        {Group::CrossoverOnOff,
         {.Channel = 3},
         crossover(0x12, 58, 64, words(SectionWords(CF::Butterworth, CS::Db18, false, 3, true)),
                   words(SectionWords(CF::Butterworth, CS::Db18, true, 3, false)))},
        {Group::Subsonic,
         {.Channel = 5},
         crossover(0x22, 26, 32, words(SectionWords(CF::LinkwitzRiley, CS::Db24, false, 5, false)),
                   words(SectionWords(CF::LinkwitzRiley, CS::Db24, true, 5, true)))},
        {Group::Level, {.Channel = 3}, {WriteFrame(0x12, 1, 216, LevelWord(7))}},
        {Group::BassFrequency, {.Channel = 3}, {WriteFrame(0x12, 1, 26, ToneFreqWord(250))}},
        {Group::EqGain, {.Channel = 3, .Band = 2}, {WriteFrame(0x12, 1, 135, EqGainWord(12))}},
        {Group::EqFrequency,
         {.Channel = 3, .Band = 2},
         {WriteFrame(0x12, 1, 133, FrequencyWord(700))}},
        {Group::EqQ, {.Channel = 3, .Band = 2}, {WriteFrame(0x12, 1, 134, EqQWord(90))}},
        // What the amplifier should hold: flat for a band switched off or a bypassed channel.
        {Group::EqGain, {.Channel = 3, .Band = 5}, {WriteFrame(0x12, 1, 144, EqGainWord(30))}},
        {Group::EqGain, {.Channel = 4, .Band = 2}, {WriteFrame(0x12, 1, 159, EqGainWord(30))}},
        {Group::EqGain, {.Channel = 3, .Band = 9}, {}},
        {Group::BassGain, {.Channel = 6}, {}},
    };
    for (const Case& c : cases) {
        ClearTrace();
        dispatcher.Dispatch(c.group, c.target);
        const std::string label =
            ::testing::PrintToString(c.group) + " " + ::testing::PrintToString(c.target);
        EXPECT_EQ(RegisterWrites(), c.frames) << label;
        EXPECT_EQ(working.Crossover, page) << label;
    }
    // The modes the words decode to are kept, as for any crossover sent.
    EXPECT_EQ(working.Channel(3).HP_Mode_B3, 0x16);
    EXPECT_EQ(working.Channel(3).LP_Mode_B1, 0x92);
}

}  // namespace
}  // namespace orvan::testing
