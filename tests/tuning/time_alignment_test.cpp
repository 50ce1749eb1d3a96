/*
 * Checks how speaker distances become delay codes: each channel waits by its gap to the farthest
 * speaker, in whole centimetres, up to 135. The tests call AlignByDistance and look at one of two
 * outcomes, a Result with delays and notes or an Error text. ExpectDelays compares the delays,
 * while the notes are compared word for word in the tests, so a change of wording in the messages
 * shows up here. Channel 5 takes part in finding the farthest speaker but gets no delay code
 * itself.
 */
#include "tuning/time_alignment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace orvan {
namespace {

// What one channel should get. An empty code means the channel has no delay at all, which is not
// the same as a delay of 0.
struct Expected {
    int channel;
    std::optional<int> code;
    bool clamped;
};

// Delays must come in the order of the expected list, which is the order the speakers were given.
// The size is asserted first because the loop indexes both lists; that assertion leaves this
// helper, not the calling test.
void ExpectDelays(const Alignment& alignment, const std::vector<Expected>& expected) {
    ASSERT_EQ(alignment.Delays.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("CH" + std::to_string(expected[i].channel));
        EXPECT_EQ(alignment.Delays[i].Channel, expected[i].channel);
        EXPECT_EQ(alignment.Delays[i].DelayCode, expected[i].code);
        EXPECT_EQ(alignment.Delays[i].Clamped, expected[i].clamped);
    }
}

TEST(TimeAlignment, DelaysEverySpeakerToTheFarthest) {
    struct Case {
        const char* name;
        std::vector<SpeakerDistance> speakers;
        DistanceUnit unit;
        std::vector<Expected> expected;
    };
    // The gap is rounded, not the distances: 172.5 - 172.2 = 0.3 gives 0, where rounding first
    // would give 173 - 172 = 1. Inches are converted before rounding too, so 152.4 - 101.6 = 50.8
    // gives 51.
    const Case cases[] = {
        {"front pair and rear pair",
         {{1, 95}, {2, 130}, {3, 160}, {4, 172.4}},
         DistanceUnit::Centimetres,
         {{1, 77, false}, {2, 42, false}, {3, 12, false}, {4, 0, false}}},
        // To the nearest centimetre, a half away from zero.
        {"rounding",
         {{1, 172.0}, {2, 172.5}, {3, 172.2}, {4, 170.9}},
         DistanceUnit::Centimetres,
         {{1, 1, false}, {2, 0, false}, {3, 0, false}, {4, 2, false}}},
        {"one speaker", {{3, 120}}, DistanceUnit::Centimetres, {{3, 0, false}}},
        // Inches: 40 in = 101.6 cm, 60 in = 152.4 cm.
        {"inches", {{1, 40}, {2, 60}}, DistanceUnit::Inches, {{1, 51, false}, {2, 0, false}}},
        {"equal distances",
         {{1, 100}, {2, 100}},
         DistanceUnit::Centimetres,
         {{1, 0, false}, {2, 0, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AlignmentOutcome outcome = AlignByDistance(c.speakers, c.unit);
        // The result is dereferenced next, so a refusal has to end the test here, with its error
        // text shown.
        ASSERT_TRUE(outcome.Result) << outcome.Error;
        ExpectDelays(*outcome.Result, c.expected);
        EXPECT_TRUE(outcome.Result->Notes.empty());
    }
}

TEST(TimeAlignment, HoldsTheDelayAt135WithAWarning) {
    const std::vector<SpeakerDistance> speakers = {{1, 40}, {2, 176}, {3, 175}, {4, 200}};
    const AlignmentOutcome outcome = AlignByDistance(speakers, DistanceUnit::Centimetres);
    ASSERT_TRUE(outcome.Result);
    ExpectDelays(*outcome.Result, {{1, 135, true}, {2, 24, false}, {3, 25, false}, {4, 0, false}});
    // NeededCm keeps the full gap, 200 - 40 = 160, although the code is held at 135.
    EXPECT_NEAR(outcome.Result->Delays[0].NeededCm, 160.0, 1e-9);
    EXPECT_EQ(outcome.Result->Notes,
              std::vector<std::string>{
                  "CH1 needs 160 cm of delay; it gets the largest, 135 cm (the distances differ "
                  "by more than the delay can make up)"});
    // Exactly 135 cm is within reach.
    const std::vector<SpeakerDistance> edge = {{1, 65}, {2, 200}};
    // 200 - 65 is exactly 135: the limit itself must raise neither the clamped flag nor a note.
    const AlignmentOutcome atEdge = AlignByDistance(edge, DistanceUnit::Centimetres);
    ASSERT_TRUE(atEdge.Result);
    ExpectDelays(*atEdge.Result, {{1, 135, false}, {2, 0, false}});
    EXPECT_TRUE(atEdge.Result->Notes.empty());
}

TEST(TimeAlignment, ChannelFiveHasPhaseNotDelay) {
    // Nearer than the farthest: the note says how much it would need.
    const std::vector<SpeakerDistance> near = {{1, 120}, {2, 150}, {5, 110}};
    // The farthest speaker is at 150, so CH1 gets 150 - 120 = 30, and the 40 of CH5 appears in the
    // note alone.
    const AlignmentOutcome nearOutcome = AlignByDistance(near, DistanceUnit::Centimetres);
    ASSERT_TRUE(nearOutcome.Result);
    ExpectDelays(*nearOutcome.Result, {{1, 30, false}, {2, 0, false}, {5, std::nullopt, false}});
    EXPECT_EQ(nearOutcome.Result->Notes,
              std::vector<std::string>{"CH5 has phase, not delay: it would need 40 cm; set its "
                                       "phase by ear or by measurement"});
    // The farthest of all: the others are delayed to it.
    const std::vector<SpeakerDistance> far = {{1, 120}, {2, 150}, {5, 230}};
    // Here CH5 sets the reference: 230 - 120 = 110 and 230 - 150 = 80.
    const AlignmentOutcome farOutcome = AlignByDistance(far, DistanceUnit::Centimetres);
    ASSERT_TRUE(farOutcome.Result);
    ExpectDelays(*farOutcome.Result, {{1, 110, false}, {2, 80, false}, {5, std::nullopt, false}});
    EXPECT_EQ(
        farOutcome.Result->Notes,
        std::vector<std::string>{
            "CH5 has phase, not delay: it is the farthest speaker, and the others wait for it"});
}

TEST(TimeAlignment, RefusesDistancesThatMakeNoSense) {
    struct Case {
        std::vector<SpeakerDistance> speakers;
        DistanceUnit unit;
        const char* error;
    };
    // One fault per row, since a single error text comes back. The limit is the same length in
    // both units but is reported in the caller's: 10000 / 2.54 = 3937.01 in, so 4000 in is
    // refused. NaN needs its own row because it compares false with any bound, and a test for too
    // small or too large would let it through.
    const Case cases[] = {
        {{}, DistanceUnit::Centimetres, "no speaker distances given"},
        {{{0, 100}}, DistanceUnit::Centimetres, "CH0: the amplifiers have channels 1 to 5"},
        {{{1, 100}, {6, 100}},
         DistanceUnit::Centimetres,
         "CH6: the amplifiers have channels 1 to 5"},
        {{{2, 100}, {1, 90}, {2, 80}}, DistanceUnit::Centimetres, "CH2 is given twice"},
        {{{1, 100}, {3, -5}},
         DistanceUnit::Centimetres,
         "CH3: distance -5 cm: must be above 0 and at most 10000 cm"},
        {{{1, 0}},
         DistanceUnit::Centimetres,
         "CH1: distance 0 cm: must be above 0 and at most 10000 cm"},
        {{{1, 10001}},
         DistanceUnit::Centimetres,
         "CH1: distance 10001 cm: must be above 0 and at most 10000 cm"},
        {{{4, 4000}},
         DistanceUnit::Inches,
         "CH4: distance 4000 in: must be above 0 and at most 3937.01 in"},
        {{{1, std::nan("")}},
         DistanceUnit::Centimetres,
         "CH1: distance nan cm: must be above 0 and at most 10000 cm"},
    };
    for (const Case& c : cases) {
        const AlignmentOutcome outcome = AlignByDistance(c.speakers, c.unit);
        // A refusal carries no partial result, even when other speakers in the list are valid.
        EXPECT_FALSE(outcome.Result) << c.error;
        EXPECT_EQ(outcome.Error, c.error);
    }
}

}  // namespace
}  // namespace orvan
