#include "link/dispatcher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "model/device_words.h"
#include "tests/support/bus_fixture.h"

namespace orvan::testing {
namespace {

// Records what the live timer and the EQ writers ask of the panel.
class RecordingHooks : public PanelHooks {
  public:
    bool EqFlatShown() const override { return flatShown; }
    void ClearEqFlat() override {
        flatShown = false;
        ++flatClears;
    }
    void RepaintWindow() override { ++repaints; }

    bool flatShown = false;
    int flatClears = 0;
    int repaints = 0;
};

// (sub-code, register) of each distinct frame; a presence query shows as (0x01, 0).
using Target = std::pair<int, int>;
using Targets = std::vector<Target>;

class DispatcherTest : public BusFixture {
  protected:
    void SetUp() override {
        bus.AddAmplifier(1, AmpKind::FiveChannel);
        for (int a = 1; a <= 10; ++a) {
            model.ResetRecord(a);
        }
        UseAmplifier(1);
        model.LoadWorking(1, true);
        model.Working.Crossover = CrossoverStartState();
        link.SetHooks(&hooks);
        ClearTrace();
    }

    Targets SentTargets() const {
        Targets targets;
        for (const Bytes& frame : RegisterWrites()) {
            targets.emplace_back(frame[2], frame[4]);
        }
        return targets;
    }

    void Ticks(int count) {
        for (int i = 0; i < count; ++i) {
            dispatcher.OnTimer();
        }
    }

    RecordingHooks hooks;
    Dispatcher dispatcher{link};
};

// ---- Debounce -----------------------------------------------------------------------

TEST_F(DispatcherTest, ScheduledGroupIsSentOnceTwoTicksLater) {
    model.ChannelMask = 0x01;
    model.Working.Channel(1).Tone.Bass_Freq = 250;
    dispatcher.Schedule(22, 0);
    dispatcher.OnTimer();
    EXPECT_TRUE(Transfers().empty());
    EXPECT_EQ(dispatcher.PendingGroup, 22);
    dispatcher.OnTimer();
    EXPECT_EQ(RegisterWrites(), (std::vector<Bytes>{WriteFrame(0x12, 1, 18, ToneFreqWord(250))}));
    EXPECT_EQ(dispatcher.PendingGroup, 0);
    EXPECT_EQ(dispatcher.PendingArgument, 0);
    EXPECT_EQ(dispatcher.DebounceCountdown, 0);
    Ticks(20);
    EXPECT_EQ(WrittenFrames().size(), 2u);  // one register write, sent twice, and no more
}

TEST_F(DispatcherTest, NewerScheduleReplacesThePendingGroupAndRestartsTheCountdown) {
    model.ChannelMask = 0x01;
    dispatcher.Schedule(3, 0);
    dispatcher.OnTimer();
    dispatcher.Schedule(4, 0);
    dispatcher.OnTimer();
    EXPECT_TRUE(Transfers().empty());  // group 3 would have been due here
    dispatcher.OnTimer();
    EXPECT_EQ(SentTargets(), (Targets{{0x12, 35}, {0x12, 38}}));  // CH1 low-pass only
    Ticks(5);
    EXPECT_EQ(SentTargets().size(), 2u);
}

TEST_F(DispatcherTest, GroupExpiringOnAClosedLinkIsDroppedWithoutItsSideEffects) {
    link.CloseLink();
    model.ChannelMask = 0x02;
    auto& working = model.Working;
    working.IsMuted(2) = true;
    working.PreMute(2) = 20;
    working.Channel(2).Gain = 25;
    dispatcher.RepaintCountdown = 1;
    dispatcher.TickCounter = 8;
    dispatcher.Schedule(2, 2);
    Ticks(2);
    EXPECT_EQ(dispatcher.PendingGroup, 0);
    EXPECT_EQ(dispatcher.PendingArgument, 0);
    EXPECT_TRUE(working.IsMuted(2));  // a sent level would have ended the mute
    EXPECT_EQ(hooks.repaints, 1);     // the timer still counts and repaints
    EXPECT_TRUE(Transfers().empty());

    // Called directly the group runs its model side effects; the link sends nothing.
    dispatcher.Dispatch(2, 2);
    EXPECT_FALSE(working.IsMuted(2));
    EXPECT_TRUE(Transfers().empty());
    EXPECT_DOUBLE_EQ(clock.Now(), 0.0);
}

// ---- Tick counter and repaints ------------------------------------------------------

TEST_F(DispatcherTest, TickCounterWrapsAfter5000AndRepaintsOnMultiplesOfTen) {
    dispatcher.TickCounter = 4998;
    dispatcher.RepaintCountdown = 5;
    struct Step {
        std::uint32_t counter;
        bool repaint;
    };
    const Step steps[] = {{4999, false}, {5000, true}, {0, true}, {1, false}};
    int repaints = 0;
    for (const Step& s : steps) {
        dispatcher.OnTimer();
        repaints += s.repaint ? 1 : 0;
        EXPECT_EQ(dispatcher.TickCounter, s.counter);
        EXPECT_EQ(hooks.repaints, repaints) << "at " << s.counter;
    }
    EXPECT_EQ(dispatcher.RepaintCountdown, 3);
}

TEST_F(DispatcherTest, RepaintCountdownRunsOutAndStaysAtZero) {
    dispatcher.RepaintCountdown = 3;
    Ticks(29);
    EXPECT_EQ(hooks.repaints, 2);  // ticks 10 and 20
    dispatcher.OnTimer();
    EXPECT_EQ(hooks.repaints, 3);
    Ticks(100);
    EXPECT_EQ(hooks.repaints, 3);
    EXPECT_EQ(dispatcher.RepaintCountdown, 0);
    EXPECT_TRUE(Transfers().empty());
}

// ---- Dispatch -----------------------------------------------------------------------

TEST_F(DispatcherTest, ChannelFivePageBandGoesToChannelFiveOnly) {
    model.ChannelMask = 0x1F;
    model.Working.Channel(5).Band(3).EQ_Gain = 24;
    model.Working.Channel(1).Band(3).EQ_Gain = 33;
    dispatcher.Dispatch(26, 0x35);
    EXPECT_EQ(RegisterWrites(), (std::vector<Bytes>{WriteFrame(0x22, 1, 58, EqGainWord(24))}));
}

TEST_F(DispatcherTest, BandOfTheFourChannelPageGoesToTheSelectedChannelsOneToFour) {
    model.ChannelMask = 0x13;
    model.Working.Channel(1).Band(3).EQ_Gain = 33;
    model.Working.Channel(2).Band(3).EQ_Gain = 12;  // editing keeps them equal; CH1 wins
    model.Working.Channel(5).Band(3).EQ_Gain = 24;
    dispatcher.Dispatch(26, 0x30);
    EXPECT_EQ(RegisterWrites(), (std::vector<Bytes>{WriteFrame(0x12, 1, 90, EqGainWord(33)),
                                                    WriteFrame(0x12, 1, 114, EqGainWord(33))}));
}

TEST_F(DispatcherTest, CrossoverOfChannelOneThenChannelFive) {
    model.ChannelMask = 0x11;
    dispatcher.Dispatch(5, 0);
    const Targets expected = {{0x12, 34}, {0x12, 36}, {0x12, 37}, {0x12, 39},
                              {0x12, 40}, {0x12, 42}, {0x12, 43}, {0x12, 45},
                              {0x22, 26}, {0x22, 28}, {0x22, 29}, {0x22, 31},
                              {0x22, 32}, {0x22, 34}, {0x22, 35}, {0x22, 37}};
    EXPECT_EQ(SentTargets(), expected);
}

TEST_F(DispatcherTest, GroupsWithoutAnActionSendNothing) {
    model.ChannelMask = 0x1F;
    const CommandFrame scribbled = {0xAA, 1, 2, 3, 4, 5, 6, 7, 0xAA};
    const CommandFrame cleared = {0xAA, 0, 0, 0, 0, 0, 0, 0, 0xAA};
    for (int paramGroup : {0, 10, 11, 12, 29, 100, -1}) {
        link.Tx() = scribbled;
        dispatcher.Dispatch(paramGroup, 0x15);
        EXPECT_TRUE(Transfers().empty()) << paramGroup;
        // Group 0 leaves the shared frame alone; any other number starts a fresh one.
        EXPECT_EQ(link.Tx(), paramGroup == 0 ? scribbled : cleared) << paramGroup;
    }
    EXPECT_DOUBLE_EQ(clock.Now(), 0.0);
}

// What every group touches: the literal register numbers of the amplifier's map.
struct GroupCase {
    int paramGroup;
    int argument;
    std::uint8_t mask;
    Targets targets;
};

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

Targets Join(std::initializer_list<Targets> parts) {
    Targets all;
    for (const Targets& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

std::vector<GroupCase> GroupCases() {
    std::vector<GroupCase> cases = {
        {1, 0, 0x13, {{0x01, 0}}},
        {2, 1, 0x13, {{0x12, 209}}},
        {2, 0x12, 0x13, {{0x12, 210}}},  // only the low nibble names the channel
        {2, 3, 0x13, {{0x12, 216}}},
        {2, 4, 0x13, {{0x12, 217}}},
        {2, 5, 0x13, {{0x22, 123}, {0x22, 124}, {0x22, 125}}},
        {2,
         6,
         0x13,
         {{0x22, 123},
          {0x22, 124},
          {0x22, 125},
          {0x32, 209},
          {0x32, 210},
          {0x32, 216},
          {0x32, 217}}},
        {2, 7, 0x13, {}},
        {3, 0, 0x13, {{0x12, 41}, {0x12, 44}, {0x12, 53}, {0x12, 56}, {0x22, 33}, {0x22, 36}}},
        {4, 0, 0x13, {{0x12, 35}, {0x12, 38}, {0x12, 47}, {0x12, 50}, {0x22, 27}, {0x22, 30}}},
        {4, 0, 0x0C, {{0x12, 59}, {0x12, 62}, {0x12, 71}, {0x12, 74}}},
        {9, 0, 0x03, kXoCh5},  // the subsonic button acts on channel 5 whatever is selected
        {10, 0, 0x13, {}},
        {11, 0, 0x13, {}},
        {12, 0, 0x13, {}},
        {20, 3, 0x13, {{0x12, 180}}},
        {20, 0x14, 0x13, {{0x12, 181}}},
        {20, 1, 0x13, {{0x12, 178}}},
        {20, 5, 0x13, {}},  // channel 5 has no delay
        {21, 0, 0x03, {{0x22, 99}, {0x22, 98}}},
        {22, 0, 0x13, {{0x12, 18}, {0x12, 22}, {0x22, 14}}},
        {22, 0, 0x0C, {{0x12, 26}, {0x12, 30}}},
        {23, 0, 0x13, {{0x12, 19}, {0x12, 23}, {0x22, 15}}},
        {24, 0, 0x13, {{0x12, 20}, {0x12, 24}, {0x22, 16}}},
        {25, 0, 0x13, {{0x12, 21}, {0x12, 25}, {0x22, 17}}},
        {25, 0, 0x1F, {{0x12, 21}, {0x12, 25}, {0x12, 29}, {0x12, 33}, {0x22, 17}}},
        {26, 0x20, 0x13, {{0x12, 87}, {0x12, 111}}},
        {26, 0x10, 0x1F, {{0x12, 84}, {0x12, 108}, {0x12, 132}, {0x12, 156}}},
        {26, 0x25, 0x13, {{0x22, 55}}},
        {26, 0x85, 0x03, {{0x22, 73}}},  // the channel-5 page, whatever is selected
        {27, 0x20, 0x13, {{0x12, 85}, {0x12, 109}}},
        {27, 0x85, 0x13, {{0x22, 71}}},
        {27, 0x80, 0x0C, {{0x12, 151}, {0x12, 175}}},
        {28, 0x10, 0x13, {{0x12, 83}, {0x12, 107}}},
        {28, 0x45, 0x13, {{0x22, 60}}},
        {28, 0x44, 0x13, {{0x12, 92}, {0x12, 116}}},  // 0x04 alone does not name channel 5
    };
    for (int paramGroup : {5, 6, 7, 8, 13, 14, 15, 16, 17, 18, 19}) {
        cases.push_back({paramGroup, 0, 0x13, Join({kXoCh1, kXoCh2, kXoCh5})});
    }
    cases.push_back({5, 0, 0x1F, Join({kXoCh1, kXoCh2, kXoCh3, kXoCh4, kXoCh5})});
    cases.push_back({16, 0, 0x08, kXoCh4});
    return cases;
}

TEST_F(DispatcherTest, EveryGroupWritesItsRegistersForTheSelectedChannels) {
    link.ProbedAddress = 1;
    for (const GroupCase& c : GroupCases()) {
        model.ChannelMask = c.mask;
        ClearTrace();
        dispatcher.Dispatch(c.paramGroup, c.argument);
        const std::string label = "group " + std::to_string(c.paramGroup) + " arg " +
                                  std::to_string(c.argument) + " mask " + std::to_string(c.mask);
        EXPECT_EQ(SentTargets(), c.targets) << label;
        // Register writes go out twice each, the presence query once.
        const std::size_t sends = c.paramGroup == 1 ? 1 : 2;
        EXPECT_EQ(WrittenFrames().size(), sends * c.targets.size()) << label;
        for (const Bytes& frame : WrittenFrames()) {
            EXPECT_EQ(frame[3], 1) << label;
        }
    }
}

TEST_F(DispatcherTest, PresenceGroupQueriesTheProbedAddressAndExpectsFiveBytes) {
    link.ProbedAddress = 7;
    link.ExpectedPresenceLength = 0;
    dispatcher.Dispatch(1, 0);
    EXPECT_EQ(WrittenFrames(),
              (std::vector<Bytes>{{0xAA, 0x01, 0x01, 0x07, 0x00, 0x00, 0x00, 0x00, 0xAA}}));
    EXPECT_EQ(link.ExpectedPresenceLength, 5);
    EXPECT_TRUE(link.ReplyPending);
    EXPECT_DOUBLE_EQ(clock.Now(), 0.0);
}

// ---- EQ FLAT indicator --------------------------------------------------------------

struct FlatCase {
    const char* name;
    bool lit;
    std::uint8_t mask;
    int argument;
    int channel;  // whose band gain is changed
    int band;
    int gain;
    std::uint16_t status;  // EQ_Status of that channel
    bool cleared;
};

TEST_F(DispatcherTest, EqGainSwitchesOffTheFlatIndicatorOnceABandOfTheLowestChannelIsNotFlat) {
    const FlatCase cases[] = {
        {"changed band", true, 0x03, 0x30, 1, 3, 33, 0xFF, true},
        {"all flat", true, 0x03, 0x30, 1, 3, 30, 0xFF, false},
        {"only a higher channel", true, 0x03, 0x30, 2, 3, 33, 0xFF, false},
        {"band switched off", true, 0x03, 0x30, 1, 3, 33, 0xFB, true},
        {"indicator dark", false, 0x03, 0x30, 1, 3, 33, 0xFF, false},
        {"channel 5 alone", true, 0x10, 0x15, 5, 6, 10, 0xFF, true},
    };
    for (const FlatCase& c : cases) {
        model.LoadWorking(1, true);
        model.ChannelMask = c.mask;
        model.Working.Channel(c.channel).Band(c.band).EQ_Gain = static_cast<std::uint8_t>(c.gain);
        model.Working.Channel(c.channel).EQ_Status = c.status;
        hooks.flatShown = c.lit;
        hooks.flatClears = 0;
        dispatcher.Dispatch(26, c.argument);
        EXPECT_EQ(hooks.flatClears, c.cleared ? 1 : 0) << c.name;
    }
}

}  // namespace
}  // namespace orvan::testing
