/*
 * Checks how the program works out which amplifiers hold something other than the panel's
 * settings, and the texts it builds from that. HeldSettings turns a model into the records the
 * amplifiers would hold, and AddressesThatDiffer compares a model with such a baseline taken
 * earlier. StoredAmplifiers adds what values alone cannot tell: frames or stores that did not
 * arrive, and amplifiers whose values were not read back. It needs TakeStartUp before it has
 * anything to compare.
 */
#include "panel/stored_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "link/discovery.h"
#include "model/amp_model.h"
#include "tests/support/offline_model.h"

namespace orvan {
namespace {

// A five-channel amplifier at address 1 (being edited) and a two-channel one at address 3;
// address 2 and the others hold records nobody answered for.
AmpModel TwoAmplifiers() {
    AmpModel model;
    // Addresses count from 1, and all of them get a record, including those where no amplifier
    // answers.
    for (int address = 1; address <= kAddressCount; ++address) {
        model.ResetRecord(address);
    }
    PutPanelStartValues(model.Working);
    model.DeviceOpen = true;
    model.AmpTable[1] = 0x0341;
    model.AmpTable[3] = 0x0163;
    // Bit n-1 stands for address n: 0b101 marks addresses 1 and 3.
    model.AddressMask = 0b101;
    model.CurrentAddress = 1;
    model.AvailableChannels = model.ChannelsForKind(1);
    // Comes last, so that the working settings equal the record of address 1 and an unedited model
    // shows no difference.
    model.LoadWorking(1, true);
    return model;
}

struct Case {
    const char* name;
    std::function<void(AmpModel&)> edit;
    std::vector<int> differ;
    // Runs before the baseline is taken, for cases that need a starting point.
    std::function<void(AmpModel&)> before = [](AmpModel&) {};
};

// The model is taken by value, so edits in one case cannot reach another. The baseline has to be
// taken between before and edit; otherwise the starting point itself would count as a difference.
void Expect(AmpModel model, const Case& c) {
    SCOPED_TRACE(c.name);
    c.before(model);
    const HeldRecords baseline = HeldSettings(model);
    c.edit(model);
    const AmpModel edited = model;
    EXPECT_EQ(AddressesThatDiffer(model, baseline), c.differ);
    // Looking must not store the working settings into the records.
    EXPECT_EQ(model.Records, edited.Records);
    EXPECT_EQ(model.Working, edited.Working);
}

TEST(StoredStateTest, OnlyWhatAnAmplifierWouldHoldCounts) {
    // A value counts when the amplifier would hold something else afterwards. Muting a channel at
    // level 0 changes nothing because 0 is held either way. With EQ_Status 0x007F bit 7 is clear,
    // so band 8 is off and its gain of 36 is held as flat; bypassing the same gain while the band
    // is on does count.
    const Case cases[] = {
        {"nothing edited", [](AmpModel&) {}, {}},
        {"the current amplifier's level", [](AmpModel& m) { m.Working.Channel(1).Gain = 20; }, {1}},
        {"channel 5's phase", [](AmpModel& m) { m.Working.ChannelFive.Phase = 90; }, {1}},
        {"another amplifier's record",
         [](AmpModel& m) { m.Record(3).Channel(2).Tone.Bass_Gain = 20; },
         {3}},
        {"both, listed in address order",
         [](AmpModel& m) {
             // Address 3 is edited before address 1, yet the result lists 1 first.
             m.Record(3).Channel(1).Delay_Time = 40;
             m.Working.Channel(4).Bands[2].EQ_Freq = 5000;
         },
         {1, 3}},
        // A muted channel has been sent level 0.
        {"a channel muted", [](AmpModel& m) { m.Working.IsMuted(2) = true; }, {1}},
        {"a channel at level 0 muted",
         [](AmpModel& m) { m.Working.IsMuted(2) = true; },
         {},
         [](AmpModel& m) { m.Working.Channel(2).Gain = 0; }},
        {"channel 3 of the two-channel amplifier",
         [](AmpModel& m) { m.Record(3).Channel(3).Gain = 2; },
         {}},
        {"channel 5 of the two-channel amplifier",
         [](AmpModel& m) { m.Record(3).ChannelFive.Phase = 0; },
         {}},
        {"an address where nothing answered",
         [](AmpModel& m) { m.Record(2).Channel(1).Gain = 2; },
         {}},
        {"the all-amplifier level control", [](AmpModel& m) { m.Working.MasterLevel = 3; }, {}},
        {"the crossover page alone",
         [](AmpModel& m) {
             m.Working.Crossover.HpActive = !m.Working.Crossover.HpActive;
             m.Working.Crossover.First().SetSlope(CrossoverSlope::Db24);
             m.Working.LastPassHp = !m.Working.LastPassHp;
         },
         {}},
        {"the page word and slope options of a record",
         [](AmpModel& m) {
             m.Record(3).FourChannel.CrossoverPanelWord ^= 0xFFu;
             m.Record(3).FourChannel.SlopeOptions[0] = 0x0A;
         },
         {}},
        // The amplifier holds flat for a band that is switched off.
        {"the gain of a band switched off",
         [](AmpModel& m) { m.Working.Channel(1).Band(8).EQ_Gain = 36; },
         {},
         [](AmpModel& m) { m.Working.Channel(1).EQ_Status = 0x007F; }},
        {"a boosted band bypassed",
         [](AmpModel& m) { m.Working.LiveEqBypass(1) = true; },
         {1},
         [](AmpModel& m) { m.Working.Channel(1).Band(8).EQ_Gain = 36; }},
    };
    for (const Case& c : cases) {
        Expect(TwoAmplifiers(), c);
    }
}

// Without any amplifier the program edits address 1 as a five-channel amplifier; those
// edits are not kept anywhere either.
TEST(StoredStateTest, WithoutAmplifiersTheAddressEditedCounts) {
    AmpModel noDevice;
    testing::PrepareOfflineModel(noDevice);
    // The link opened, nothing answered: discovery marks address 1 five-channel.
    AmpModel nothingAnswered = noDevice;
    // The second start is a copy of the first with just these two fields set, and both must give
    // the same results.
    nothingAnswered.DeviceOpen = true;
    nothingAnswered.AmpTable[1] = kOfflineIdentity;

    const Case cases[] = {
        {"nothing edited", [](AmpModel&) {}, {}},
        {"a level", [](AmpModel& m) { m.Working.Channel(5).Gain = 3; }, {1}},
        {"a delay", [](AmpModel& m) { m.Working.Channel(4).Delay_Time = 9; }, {1}},
        {"another address's record", [](AmpModel& m) { m.Record(2).Channel(1).Gain = 2; }, {}},
    };
    for (const AmpModel* start : {&noDevice, &nothingAnswered}) {
        SCOPED_TRACE(start->DeviceOpen ? "nothing answered" : "no device");
        for (const Case& c : cases) {
            Expect(*start, c);
        }
    }
}

TEST(StoredStateTest, HeldSettingsStoreTheWorkingSettingsAsStoringDoes) {
    AmpModel model = TwoAmplifiers();
    model.Working.Channel(1).Gain = 21;
    model.Working.IsMuted(2) = true;
    model.Working.Channel(3).HP_Freq_B3 = 80;
    // Taken before StoreWorking, from a model still holding the edits in its working settings;
    // storing must then arrive at the same records.
    const HeldRecords held = HeldSettings(model);
    model.StoreWorking();
    EXPECT_EQ(held, model.Records);
    // The index counts from 0, so held[0] is address 1. CH2 is muted and therefore held at level
    // 0.
    EXPECT_EQ(held[0].Channel(2).Gain, 0);
}

TEST(StoredStateTest, CaptionNamesTheFileTheLinkAndWhatIsNotStored) {
    // The file name comes first, then the offline note, and the star for unstored values stands at
    // the very end, after whichever part is last.
    const struct {
        CaptionState state;
        const char* caption;
    } cases[] = {
        // file name, offline, not stored
        {{"", false, false}, "Orvan Ver1.3"},
        {{"", true, false}, "Orvan Ver1.3 \u2014 offline"},
        {{"", false, true}, "Orvan Ver1.3*"},
        {{"car1.zov", false, false}, "Orvan Ver1.3 \u2014 car1.zov"},
        {{"car1.zov", false, true}, "Orvan Ver1.3 \u2014 car1.zov*"},
        {{"", true, true}, "Orvan Ver1.3 \u2014 offline*"},
        {{"car1.zov", true, true}, "Orvan Ver1.3 \u2014 car1.zov \u2014 offline*"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WindowCaption("Orvan Ver1.3", c.state), c.caption);
    }
}

TEST(StoredStateTest, NotStoredTextNamesEveryAddress) {
    const struct {
        std::vector<int> addresses;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{1}, "Not stored in the amplifiers: AMP-1"},
        {{1, 3}, "Not stored in the amplifiers: AMP-1, AMP-3"},
        {{2, 9, 10}, "Not stored in the amplifiers: AMP-2, AMP-9, AMP-10"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NotStoredText(c.addresses), c.text);
    }
}

// What did not arrive keeps an amplifier marked although its values on the panel are what
// its memory held: a whole send puts it back in step, and only a store made in step puts
// its memory back.
TEST(StoredAmplifiersTest, WhatDidNotArriveStaysMarkedUntilSentWholeAndStored) {
    // The steps of a case act on one tracker and one model in turn, so notStored and unread
    // describe the state after all steps so far.
    struct Step {
        const char* what;
        std::function<void(StoredAmplifiers&, AmpModel&)> act;
        std::vector<int> notStored;
        std::vector<int> unread = {};
    };
    const auto missed = [](std::vector<int> a) {
        // The list is captured by copy, since the parameter is gone when the returned function
        // runs.
        return [a](StoredAmplifiers& s, AmpModel&) { s.Missed(a); };
    };
    const auto whole = [](std::vector<int> a) {
        return [a](StoredAmplifiers& s, AmpModel&) { s.SentWhole(a); };
    };
    const auto stored = [](std::vector<int> a) {
        return [a](StoredAmplifiers& s, AmpModel& m) { s.Stored(m, a); };
    };
    const auto storeMissed = [](std::vector<int> a) {
        return [a](StoredAmplifiers& s, AmpModel&) { s.StoreMissed(a); };
    };
    // Edits address 1, the current amplifier, which then differs by value, without a missed frame.
    const auto edit = [](StoredAmplifiers&, AmpModel& m) { m.Working.Channel(1).Gain = 20; };
    // The cases tell apart whether an amplifier is in step with the panel and whether its memory
    // is. Missed({3}) breaks the first. Storing then saves unknown values and breaks the second,
    // so SentWhole({3}) alone leaves AMP-3 marked and the Stored after it clears the mark. With no
    // store in between, SentWhole is enough. A missed store leaves AMP-3 unmarked while it is in
    // step and unedited, as its memory already holds the same values. For an amplifier not read
    // back, Replaced ends the unread state but not the mark.
    const struct {
        const char* name;
        std::vector<int> unreadAtStart;
        std::vector<Step> steps;
    } cases[] = {
        {"a send that did not arrive",
         {},
         {{"nothing yet", [](StoredAmplifiers&, AmpModel&) {}, {}},
          {"AMP-3 missed frames", missed({3}), {3}},
          {"an address nobody answered at", missed({2}), {3}},
          {"AMP-3 sent whole", whole({3}), {}}}},
        {"stored while out of step",
         {},
         {{"AMP-3 missed frames", missed({3}), {3}},
          {"both stored", stored({1, 3}), {3}},
          {"AMP-3 sent whole: in step, its memory still unknown", whole({3}), {3}},
          {"both stored again", stored({1, 3}), {}}}},
        {"a store that did not arrive",
         {},
         {{"AMP-1 edited", edit, {1}},
          {"the store missed both", storeMissed({1, 3}), {1}},
          {"stored", stored({1}), {}},
          {"AMP-3 out of step, its store missed", missed({3}), {3}},
          {"", storeMissed({3}), {3}},
          {"AMP-3 sent whole: its memory may hold what it held out of step", whole({3}), {3}}}},
        {"not read back at start",
         {3},
         {{"start-up", [](StoredAmplifiers&, AmpModel&) {}, {3}, {3}},
          {"stored: the amplifier stored its own values, not the panel's", stored({3}), {3}, {3}},
          {"the record replaced by a file",
           [](StoredAmplifiers& s, AmpModel&) { s.Replaced({3}); },
           {3}},
          {"sent whole", whole({3}), {3}},
          {"stored in step", stored({3}), {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AmpModel model = TwoAmplifiers();
        StoredAmplifiers amplifiers;
        EXPECT_FALSE(amplifiers.Known());
        EXPECT_TRUE(amplifiers.NotStored(model).empty()) << "nothing to compare before start-up";
        // Takes the baseline; until then Known() is false and NotStored stays empty.
        amplifiers.TakeStartUp(model, c.unreadAtStart);
        EXPECT_TRUE(amplifiers.Known());
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.what);
            step.act(amplifiers, model);
            EXPECT_EQ(amplifiers.NotStored(model), step.notStored);
            EXPECT_EQ(amplifiers.Unread(), step.unread);
        }
    }
}

TEST(StoredAmplifiersTest, TheQuestionBeforeSavingNamesTheAmplifiersNotReadBack) {
    // One address gives "amplifier" and "it", two give "amplifiers" and "them". The target is put
    // in as passed and stands after the semicolon, so it needs no capital.
    const struct {
        std::vector<int> addresses;
        const char* target;
        const char* question;
    } cases[] = {
        {{2},
         "the file",
         "The values of AMP-2 were not read back from the amplifier; the file would hold the "
         "panel's values for it. Save anyway?"},
        {{1, 3},
         "Config_2.zov and the remote controller",
         "The values of AMP-1, AMP-3 were not read back from the amplifiers; Config_2.zov and the "
         "remote controller would hold the panel's values for them. Save anyway?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NotReadBackQuestion(c.addresses, c.target), c.question);
    }
}

}  // namespace
}  // namespace orvan
