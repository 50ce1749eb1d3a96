/*
 * Checks that GroupsThatDiffer names the control groups whose values an amplifier would hold
 * differently under two sets of settings. The comparison tests start from known settings, edit a
 * copy and compare the returned list with an expected one. The lists are vectors compared whole,
 * so a missing, extra, repeated or misplaced entry fails. The last test puts such a list to use:
 * dispatching its groups must bring one amplifier's registers to those of another that was sent
 * everything.
 */
#include "link/groups.h"

#include <gtest/gtest.h>

#include <vector>

#include "link/bulk_operations.h"
#include "link/dispatcher.h"
#include "model/crossover_mode.h"
#include "tests/support/bus_fixture.h"
#include "tests/support/groups_print.h"

namespace orvan::testing {
namespace {

using Changes = std::vector<GroupChange>;
using G = Group;
constexpr EqPage kCh5 = EqPage::ChannelFive;

// Factory settings with every band gain away from flat, so that switching a band off or
// bypassing a channel changes what the amplifier holds.
AmpRecord Base() {
    AmpRecord record;
    ApplyRecordDefaults(record);
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        for (EqBand& band : record.Channel(channel).Bands) {
            band.EQ_Gain = 24;
        }
    }
    return record;
}

// Only the SettingsBlocks part is copied over. The members WorkingSettings adds, such as the
// master level, keep their initial values, so two results differ only where their records' blocks
// do.
WorkingSettings WorkingFrom(const AmpRecord& record) {
    WorkingSettings working;
    static_cast<SettingsBlocks&>(working) = record;
    return working;
}

// Both variants must agree on everything the blocks hold.
Changes BothVariants(void (*change)(SettingsBlocks&)) {
    // The change runs on a copy, so `a` stays the common starting point. The record result is
    // returned for the caller to check against its expected list, while the working-settings
    // result is checked here against the record one.
    const AmpRecord a = Base();
    AmpRecord b = a;
    change(b);
    const Changes fromRecords = GroupsThatDiffer(a, b);
    EXPECT_EQ(GroupsThatDiffer(WorkingFrom(a), WorkingFrom(b)), fromRecords);
    return fromRecords;
}

// The expected result of bypassing a channel: one gain entry per band, in ascending order, since a
// bypass alters the gains but not frequency or Q. Channel 5 needs its own page passed in, because
// the default is the page of channels 1 to 4.
Changes AllBands(int channel, EqPage page = EqPage::OneToFour) {
    Changes changes;
    for (int band = 1; band <= kEqBandCount; ++band) {
        changes.push_back({G::EqGain, {.Channel = channel, .Band = band, .Page = page}});
    }
    return changes;
}

// `change` is a plain function pointer, so the lambdas in the tables must not capture anything.
// `expected` has to be written in the order GroupsThatDiffer reports.
struct DifferCase {
    const char* name;
    void (*change)(SettingsBlocks&);
    Changes expected;
};

TEST(GroupsThatDifferTest, EachGroupsValuesYieldThatGroupForTheirChannelAndBand) {
    using S = SettingsBlocks&;
    // Each edit has to pick a value other than the one Base() holds, or the row would yield an
    // empty list. For example, the band-off row clears bit 2 of EQ_Status (0x04), which is band 3:
    // band n sits at bit n - 1.
    const DifferCase cases[] = {
        {"level", [](S s) { s.Channel(2).Gain = 12; }, {{G::Level, {.Channel = 2}}}},
        {"level CH5", [](S s) { s.Channel(5).Gain = 0; }, {{G::Level, {.Channel = 5}}}},
        {"high-pass frequency",
         [](S s) { s.Channel(1).HP_Freq_B3 = 80; },
         {{G::HighPassFrequency, {.Channel = 1}}}},
        {"low-pass frequency CH5",
         [](S s) { s.Channel(5).LP_Freq_B1 = 90; },
         {{G::LowPassFrequency, {.Channel = 5}}}},
        // The crossover buttons, families and slopes all send the channel's crossover
        // words; whichever of their values changed, the channel's words are named once.
        {"high-pass on (HighPassButton)",
         [](S s) { s.Channel(3).HP_Mode_B3 &= 0x7F; },
         {{G::CrossoverOnOff, {.Channel = 3}}}},
        {"low-pass on (LowPassButton)",
         [](S s) { s.Channel(1).LP_Mode_B1 &= 0x7F; },
         {{G::CrossoverOnOff, {.Channel = 1}}}},
        {"both sections on (CrossoverOnOff, BandPassButton)",
         [](S s) {
             // Bit 7 of a mode byte means the section is off, so masking with 0x7F switches it on
             // and leaves family and slope alone. Two bytes change here, yet one entry is expected
             // for the channel.
             s.Channel(4).LP_Mode_B1 &= 0x7F;
             s.Channel(4).HP_Mode_B3 &= 0x7F;
         },
         {{G::CrossoverOnOff, {.Channel = 4}}}},
        {"family of a switched-off section (Butterworth)",
         [](S s) { s.Channel(2).HP_Mode_B3 = 0x95; },
         {{G::CrossoverOnOff, {.Channel = 2}}}},
        {"slope (Slope24)",
         [](S s) { s.Channel(1).HP_Mode_B3 = 0x87; },
         {{G::CrossoverOnOff, {.Channel = 1}}}},
        {"subsonic off (Subsonic)",
         [](S s) { s.Channel(5).HP_Mode_B3 |= kModeOff; },
         {{G::CrossoverOnOff, {.Channel = 5}}}},
        {"family CH5 (Bessel)",
         [](S s) { s.Channel(5).HP_Mode_B3 = 0x27; },
         {{G::CrossoverOnOff, {.Channel = 5}}}},
        {"delay", [](S s) { s.Channel(4).Delay_Time = 70; }, {{G::Delay, {.Channel = 4}}}},
        {"phase", [](S s) { s.ChannelFive.Phase = 90; }, {{G::Phase, {.Channel = 5}}}},
        {"bass frequency",
         [](S s) { s.Channel(1).Tone.Bass_Freq = 60; },
         {{G::BassFrequency, {.Channel = 1}}}},
        {"bass gain CH5",
         [](S s) { s.Channel(5).Tone.Bass_Gain = 20; },
         {{G::BassGain, {.Channel = 5}}}},
        {"treble frequency",
         [](S s) { s.Channel(3).Tone.Treble_Freq = 9000; },
         {{G::TrebleFrequency, {.Channel = 3}}}},
        {"treble gain",
         [](S s) { s.Channel(2).Tone.Treble_Gain = 4; },
         {{G::TrebleGain, {.Channel = 2}}}},
        {"band gain of the CH1-4 page",
         [](S s) { s.Channel(2).Band(3).EQ_Gain = 33; },
         {{G::EqGain, {.Channel = 2, .Band = 3}}}},
        {"band gain of the channel-5 page",
         [](S s) { s.Channel(5).Band(8).EQ_Gain = 0; },
         {{G::EqGain, {.Channel = 5, .Band = 8, .Page = kCh5}}}},
        {"band frequency",
         [](S s) { s.Channel(4).Band(1).EQ_Freq = 63; },
         {{G::EqFrequency, {.Channel = 4, .Band = 1}}}},
        {"band Q CH5",
         [](S s) { s.Channel(5).Band(5).EQ_Q = 100; },
         {{G::EqQ, {.Channel = 5, .Band = 5, .Page = kCh5}}}},
        {"band switched off: the amplifier holds it flat",
         [](S s) { s.Channel(1).EQ_Status &= ~0x04; },
         {{G::EqGain, {.Channel = 1, .Band = 3}}}},
        {"one band, three values",
         [](S s) {
             EqBand& band = s.Channel(5).Band(2);
             // All three values of the band are replaced at once. The entries come out as gain,
             // frequency, Q because that is the group order.
             band = {45, 70, 10};
         },
         {{G::EqGain, {.Channel = 5, .Band = 2, .Page = kCh5}},
          {G::EqFrequency, {.Channel = 5, .Band = 2, .Page = kCh5}},
          {G::EqQ, {.Channel = 5, .Band = 2, .Page = kCh5}}}},
        {"in group order, then channel, then band",
         [](S s) {
             // The edits are deliberately out of order, so the result can't match by following
             // them. Levels come first (channel 2, then 3), then the delay, then the Q values by
             // channel and band: 1/2, 1/7, 5/1.
             s.Channel(5).Band(1).EQ_Q = 1;
             s.Channel(1).Band(7).EQ_Q = 1;
             s.Channel(1).Band(2).EQ_Q = 1;
             s.Channel(3).Gain = 1;
             s.Channel(1).Delay_Time = 1;
             s.Channel(2).Gain = 1;
         },
         {{G::Level, {.Channel = 2}},
          {G::Level, {.Channel = 3}},
          {G::Delay, {.Channel = 1}},
          {G::EqQ, {.Channel = 1, .Band = 2}},
          {G::EqQ, {.Channel = 1, .Band = 7}},
          {G::EqQ, {.Channel = 5, .Band = 1, .Page = kCh5}}}},
    };
    for (const DifferCase& c : cases) {
        EXPECT_EQ(BothVariants(c.change), c.expected) << c.name;
    }
}

TEST(GroupsThatDifferTest, ValuesNoGroupSendsYieldNothing) {
    using S = SettingsBlocks&;
    const DifferCase cases[] = {
        {"nothing changed", [](S) {}, {}},
        {"second-stage frequencies",
         [](S s) {
             // The second stage has no group of its own. Sending a crossover frequency group
             // writes both stages, as the write count in the last test shows, so these stored
             // copies must not be reported.
             s.Channel(1).LP_Freq_B2 = 77;
             s.Channel(5).HP_Freq_B4 = 77;
         },
         {}},
        {"second-stage modes",
         [](S s) {
             s.Channel(2).LP_Mode_B2 = 0x13;
             s.Channel(2).HP_Mode_B4 = 0x17;
         },
         {}},
        // The words of both sections follow the high-pass mode's family and slope.
        {"low-pass family and slope bits", [](S s) { s.Channel(1).LP_Mode_B1 = 0xA2; }, {}},
        {"Linkwitz-Riley 6 dB sends its 12 dB words",
         [](S s) { s.Channel(3).HP_Mode_B3 = 0x84; },
         {}},
        {"channel 5's low-pass is always on", [](S s) { s.Channel(5).LP_Mode_B1 |= 0x80; }, {}},
        {"channel 5's delay slot", [](S s) { s.Channel(5).Delay_Time = 50; }, {}},
        {"page words, slope options, spare slots",
         [](S s) {
             // The spare tones and bands have the same fields as the ones in use, so a comparison
             // that walked the whole blocks instead of the numbered channels would report them by
             // mistake.
             s.FourChannel.CrossoverPanelWord = 0;
             s.ChannelFive.CrossoverPanelWord = 0;
             s.FourChannel.SlopeOptions = {10, 10};
             s.FourChannel.SpareGain = 3;
             s.FourChannel.ReservedWord = 3;
             s.ChannelFive.SpareTones[0].Bass_Gain = 3;
             s.ChannelFive.SpareBands[1].EQ_Gain = 3;
             s.ChannelFive.SpareDelays[0] = 3;
         },
         {}},
    };
    for (const DifferCase& c : cases) {
        EXPECT_EQ(BothVariants(c.change), c.expected) << c.name;
    }

    // A band that is off in both: its gain is never heard.
    AmpRecord a = Base();
    // 0x00F7 has bit 3 clear, which switches band 4 off. It is set before the copy so that the
    // band is off on both sides; off on one side only, the band would count as a gain change, flat
    // against 24.
    a.Channel(3).EQ_Status = 0x00F7;
    AmpRecord b = a;
    b.Channel(3).Band(4).EQ_Gain = 36;
    EXPECT_EQ(GroupsThatDiffer(a, b), Changes{});
    EXPECT_EQ(GroupsThatDiffer(WorkingFrom(a), WorkingFrom(b)), Changes{});
}

TEST(GroupsThatDifferTest, WorkingSettingsCountTheLiveBypassAndNothingOnlyThePanelKeeps) {
    const WorkingSettings a = WorkingFrom(Base());
    // A separate case type is needed because these edits reach members that SettingsBlocks does
    // not have.
    struct Case {
        const char* name;
        void (*change)(WorkingSettings&);
        Changes expected;
    };
    // For working settings the live bypass decides what the band gains are, and the flag as loaded
    // is ignored. Records have just the stored flag, which the next test covers.
    const Case cases[] = {
        {"live bypass", [](WorkingSettings& w) { w.LiveEqBypass(2) = true; }, AllBands(2)},
        {"live bypass CH5", [](WorkingSettings& w) { w.LiveEqBypass(5) = true; },
         AllBands(5, kCh5)},
        {"bypass flag as loaded", [](WorkingSettings& w) { w.LoadedEqBypass(2) = true; }, {}},
        {"mute",
         [](WorkingSettings& w) {
             w.IsMuted(1) = true;
             w.PreMute(1) = 12;
         },
         {}},
        {"all-amplifier level control",
         [](WorkingSettings& w) {
             w.MasterLevel = 4;
             w.MasterLevelPresent = true;
         },
         {}},
        {"crossover page and last side",
         [](WorkingSettings& w) {
             w.Crossover = CrossoverStartState();
             w.Crossover.CrossoverOn = true;
             // Inverted rather than set, so the value differs from `a` whatever it started as.
             w.LastPassHp = !w.LastPassHp;
         },
         {}},
    };
    for (const Case& c : cases) {
        // A fresh copy for every row keeps one row's edits from leaking into the next.
        WorkingSettings b = a;
        c.change(b);
        EXPECT_EQ(GroupsThatDiffer(a, b), c.expected) << c.name;
    }

    // Bypassing a channel whose bands are flat changes nothing the amplifier holds.
    WorkingSettings flat = WorkingFrom([] {
        // Base() can't be used here: its gains of 24 would make the bypass a real change. The
        // plain factory defaults leave the bands flat, so bypassed and not bypassed come to the
        // same gains.
        AmpRecord record;
        ApplyRecordDefaults(record);
        return record;
    }());
    WorkingSettings bypassed = flat;
    bypassed.LiveEqBypass(3) = true;
    EXPECT_EQ(GroupsThatDiffer(flat, bypassed), Changes{});
}

TEST(GroupsThatDifferTest, RecordsCountTheirStoredBypassFlag) {
    const AmpRecord a = Base();
    AmpRecord b = a;
    b.Channel(4).EqBypass = true;
    EXPECT_EQ(GroupsThatDiffer(a, b), AllBands(4));
    // Swapping the arguments gives the same list, because an entry says which group differs and
    // not in which direction.
    EXPECT_EQ(GroupsThatDiffer(b, a), AllBands(4));
}

TEST(GroupsThatDifferTest, OnlyTheGivenChannelsAreCompared) {
    AmpRecord a = Base();
    AmpRecord b = a;
    b.Channel(1).Gain = 3;
    b.Channel(4).Tone.Bass_Gain = 3;
    b.ChannelFive.Phase = 3;
    b.Channel(5).Band(1).EQ_Freq = 33;
    // Group order outranks channel order: the phase of channel 5 comes before the bass gain of
    // channel 4.
    const Changes all = {{G::Level, {.Channel = 1}},
                         {G::Phase, {.Channel = 5}},
                         {G::BassGain, {.Channel = 4}},
                         {G::EqFrequency, {.Channel = 5, .Band = 1, .Page = kCh5}}};
    EXPECT_EQ(GroupsThatDiffer(a, b), all);
    // Restricting the channels filters the full list and keeps its order. The two restricted lists
    // together hold the same four entries as `all`, and a selection of 0 compares no channel.
    EXPECT_EQ(GroupsThatDiffer(a, b, kChannelsOneToFour),
              (Changes{{G::Level, {.Channel = 1}}, {G::BassGain, {.Channel = 4}}}));
    EXPECT_EQ(GroupsThatDiffer(a, b, kChannelFiveOnly),
              (Changes{{G::Phase, {.Channel = 5}},
                       {G::EqFrequency, {.Channel = 5, .Band = 1, .Page = kCh5}}}));
    EXPECT_EQ(GroupsThatDiffer(a, b, 0), Changes{});
}

// ---- Sent through the dispatcher ----------------------------------------------------

// Two five-channel amplifiers: one is sent everything of the settings it should end up
// with, the other holds the first settings and is sent only the groups that differ.
class GroupsSentTest : public BusFixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(bus.AddAmplifier(kTarget, AmpKind::FiveChannel));
        ASSERT_TRUE(bus.AddAmplifier(kReference, AmpKind::FiveChannel));
        UseAmplifier(kReference);
        UseAmplifier(kTarget);
        model.ChannelMask = 0x03;
    }

    // Makes `record` the settings of an address and sends all of them.
    void SendAllOf(int address, const AmpRecord& record) {
        // The record must be stored before LoadWorking, which fills the working settings for that
        // address. Afterwards the model is left on this address with these settings, and the test
        // below relies on that.
        model.CurrentAddress = static_cast<std::uint8_t>(address);
        model.Record(address) = record;
        model.LoadWorking(address, true);
        CountingProgressWindow bar;
        SendAll(link, link.Model(), bar);
    }

    // Returns a reference to the amplifier's own registers, so a later call sees what was written
    // in between. The address must be one that SetUp added, as the pointer is not checked.
    const RegisterFiles& Registers(int address) { return bus.AmplifierAt(address)->Registers(); }

    static constexpr int kTarget = 1;
    static constexpr int kReference = 2;
    Dispatcher dispatcher{link};
};

// Settings that differ from the base in every group, on several channels, including the
// values that decide what a band gain and a crossover send.
AmpRecord Edited() {
    AmpRecord b = Base();
    b.Channel(1).Gain = 11;
    b.Channel(5).Gain = 5;
    b.Channel(2).HP_Freq_B3 = 160;
    b.Channel(5).LP_Freq_B1 = 80;
    // In a mode byte, bit 7 is off, the upper bits give the family and the low digit the slope. So
    // 0x94 is 0x80 (off) + 0x10 (Butterworth) + 0x04 (6 dB).
    b.Channel(1).HP_Mode_B3 = 0x16;  // Butterworth 18 dB, on
    b.Channel(1).LP_Mode_B1 = 0x12;
    b.Channel(3).LP_Mode_B1 = 0x01;
    b.Channel(4).HP_Mode_B3 = 0x27;  // Bessel 24 dB, on
    b.Channel(5).HP_Mode_B3 = 0x94;  // subsonic off, Butterworth 6 dB
    b.Channel(2).Delay_Time = 35;
    b.Channel(4).Delay_Time = 135;
    b.ChannelFive.Phase = 45;
    b.Channel(1).Tone = {60, 20, 9000, 8};
    b.Channel(4).Tone.Treble_Gain = 24;
    b.Channel(2).Band(1) = {63, 80, 36};
    b.Channel(3).Band(8).EQ_Q = 200;
    // Band 4 of channel 5 is switched off below, so its gain counts among the switched-off bands.
    // Its frequency and Q are still reported and sent.
    b.Channel(5).Band(4) = {100, 10, 0};
    // Bits 0 to 3 are clear, so bands 1 to 4 are off; for channel 5, 0x0001 leaves only band 1 on.
    b.Channel(4).EQ_Status = 0x00F0;
    b.Channel(5).EQ_Status = 0x0001;
    return b;
}

TEST_F(GroupsSentTest, SendingTheGroupsThatDifferMakesAnAmplifierHoldTheOtherSettings) {
    const AmpRecord a = Base();
    const AmpRecord b = Edited();
    // The reference goes first, so that the model ends up on the target with the settings of `a`.
    // The dispatches below carry no address or values of their own and depend on that state.
    SendAllOf(kReference, b);
    SendAllOf(kTarget, a);
    // Without a difference at the start, the final register comparison would pass even if nothing
    // were sent.
    ASSERT_NE(Registers(kTarget), Registers(kReference));
    // Has to be a copy, since LoadWorking replaces model.Working with `b` just below. That load
    // changes the model alone; the target still holds `a` until the groups are dispatched.
    const WorkingSettings workingA = model.Working;
    model.Record(kTarget) = b;
    model.LoadWorking(kTarget, true);
    const Changes changes = GroupsThatDiffer(workingA, model.Working);
    EXPECT_EQ(GroupsThatDiffer(a, b), changes);

    const CrossoverPanelState shown = model.Working.Crossover;
    // Drops the writes of the two full sends, so that RegisterWrites() counts the dispatched
    // groups alone.
    ClearTrace();
    for (const GroupChange& change : changes) {
        dispatcher.Dispatch(change.Group, change.Target);
    }
    EXPECT_EQ(Registers(kTarget), Registers(kReference));
    // Only what differs is sent: 33 changes (among them 12 band gains: CH4's bands 1-4
    // and CH5's bands 2-8 now off, CH2's band 1), each one register write, except the 4
    // crossovers (8 words each), the 2 crossover frequencies (both stages), the channel-5
    // level (3 registers) and the phase (2).
    EXPECT_EQ(changes.size(), 33u);
    // The 8 taken out are 4 crossovers, 2 frequencies, 1 level and 1 phase, which leaves 25 single
    // writes. With 32 + 4 + 3 + 2 added back, the total is 66.
    EXPECT_EQ(RegisterWrites().size(), 33u - 8 + 4 * 8 + 2 * 2 + 3 + 2);
    // The crossover page still shows what it showed.
    EXPECT_EQ(model.Working.Crossover, shown);
}

}  // namespace
}  // namespace orvan::testing
