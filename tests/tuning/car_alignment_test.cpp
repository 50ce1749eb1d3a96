/*
 * Feeds small hand-made arrivals and measurements to the alignment code and compares delays,
 * notes, polarity flags, seat sums and refusals with figures that can be worked out on paper. A
 * refusal leaves Result empty and puts one line in Error, so Result can be read only when it is
 * set. The seat-sum and crossover tests build their channels with Flat(), whose level, arrival and
 * phase are known at each point.
 */
#include "tuning/car_alignment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tuning/crossover_alignment.h"
#include "tuning/seat_sum.h"

namespace orvan {
namespace {

TEST(AlignByArrival, BadChannelsAndFiguresAreRefusedInOneLine) {
    // A channel is written as address, channel, arrival in ms and the delay in cm it was measured
    // with; the two later fields may be left out.
    const struct {
        std::vector<MeasuredArrival> channels;
        const char* error;
    } cases[] = {
        {{}, "no measured channels given"},
        {{{1, 6, 2.0}}, "AMP-1 CH6: the amplifiers have channels 1 to 5"},
        {{{11, 1, 2.0}}, "AMP-11 CH1: the amplifiers have addresses 1 to 10"},
        {{{1, 2, 2.0}, {3, 2, 2.5}, {1, 2, 3.0}}, "AMP-1 CH2 is given twice"},
        {{{1, 2, -1.0}}, "AMP-1 CH2: arrival -1.000 ms: must be from 0 to 1000 ms"},
        {{{1, 2, NAN}}, "AMP-1 CH2: arrival nan ms: must be from 0 to 1000 ms"},
        {{{1, 2, 2.0, 140.0}}, "AMP-1 CH2: delay 140 cm: the delay reaches 0 to 135 cm"},
    };
    for (const auto& c : cases) {
        const ArrivalAlignmentOutcome outcome = AlignByArrival(c.channels);
        EXPECT_FALSE(outcome.Result);
        EXPECT_EQ(outcome.Error, c.error);
    }
}

TEST(AlignByArrival, TheLatestPathSetsTheDelaysAndChannelFiveIsTold) {
    // AMP-1 CH1 was measured with 20 cm of delay already: its path is 3.0 - 20/34.3 ms.
    const MeasuredArrival channels[] = {
        {1, 1, 3.0, 20.0}, {1, 2, 4.0}, {3, 1, 2.0}, {1, 5, 3.5}, {2, 1, 0.0}};
    // AMP-1 CH2 has the latest path, 4.0 ms, and sets the time the others wait for. AMP-3 CH1
    // waits (4 - 2) * 34.3 = 68.6 cm, code 69. AMP-1 CH5 would need 0.5 * 34.3 = 17.15 cm, but
    // gets a note in place of a code.
    const ArrivalAlignmentOutcome outcome = AlignByArrival(channels);
    ASSERT_TRUE(outcome.Result) << outcome.Error;
    const std::vector<ArrivalDelay>& d = outcome.Result->Delays;
    ASSERT_EQ(d.size(), 5u);
    EXPECT_EQ(d[0].DelayCode, 54);  // (4 - 3) * 34.3 + 20
    EXPECT_EQ(d[1].DelayCode, 0);
    EXPECT_EQ(d[2].DelayCode, 69);
    EXPECT_FALSE(d[3].DelayCode);
    EXPECT_EQ(d[4].DelayCode, 135);
    EXPECT_TRUE(d[4].Clamped);
    // NeededCm keeps the figure from before the clamp: 4.0 * 34.3 = 137.2 cm, though the code
    // stops at 135.
    EXPECT_NEAR(d[4].NeededCm, 137.2, 1e-9);
    // Codes are whole centimetres, so rounding may leave half a centimetre, 0.015 ms. Here 54
    // stands for 54.3 cm, and CH1 arrives at 3.0 + (54 - 20) / 34.3 = 3.991 ms against 4.0.
    EXPECT_NEAR(d[0].AlignedMs, d[1].AlignedMs, 0.5 / 34.3);
    EXPECT_EQ(outcome.Result->Notes,
              (std::vector<std::string>{
                  "AMP-1 CH5 has phase, not delay: it would need 17 cm; set its phase by ear or "
                  "with align --crossover",
                  "AMP-2 CH1 needs 137 cm of delay; it gets the largest, 135 cm (the arrivals "
                  "differ by more than the delay can make up)"}));

    const MeasuredArrival subLast[] = {{1, 1, 3.0}, {4, 5, 4.0}};
    EXPECT_EQ(AlignByArrival(subLast).Result->Notes,
              (std::vector<std::string>{
                  "AMP-4 CH5 has phase, not delay: it arrives last, and the others wait for it"}));
}

TEST(AlignByArrival, PolarityIsJudgedAgainstMostOfTheChannels) {
    const struct {
        std::vector<MeasuredArrival> channels;
        // Names in the order of the flags. The last figure of a channel is true when it pushes
        // inwards.
        std::vector<std::string> flagged;
    } cases[] = {
        {{{1, 1, 2.0, 0, 0, false}, {1, 2, 2.0, 0, 0, true}, {1, 3, 2.0, 0, 0, false}},
         {"AMP-1 CH2"}},
        // Most push inwards: the one that pushes out is the odd one.
        {{{1, 1, 2.0, 0, 0, true}, {1, 2, 2.0, 0, 0, true}, {1, 3, 2.0, 0, 0, false}},
         {"AMP-1 CH3"}},
        // As many each way: those pushing inwards.
        {{{1, 1, 2.0, 0, 0, true}, {4, 5, 2.0, 0, 0, false}}, {"AMP-1 CH1"}},
        {{{4, 5, 2.0, 0, 0, true}}, {"AMP-4 CH5"}},
        {{{4, 5, 2.0, 0, 0, false}}, {}},
    };
    for (const auto& c : cases) {
        const ArrivalAlignmentOutcome outcome = AlignByArrival(c.channels);
        ASSERT_TRUE(outcome.Result);
        std::vector<std::string> flagged;
        for (const PolarityFlag& flag : outcome.Result->Inverted) {
            flagged.push_back(AmpChannelName(flag.Address, flag.Channel));
        }
        EXPECT_EQ(flagged, c.flagged);
    }
    // CH5 has a phase setting, so the advice names 180 degrees.
    const MeasuredArrival alone[] = {{4, 5, 2.0, 0, 0, true}};
    EXPECT_EQ(AlignByArrival(alone).Result->Inverted.front().Advice,
              "AMP-4 CH5 is inverted: set its phase to 180 degrees");
}

// A flat channel whose phase runs on past ±180 degrees, as a late arrival's does.
SeatMeasurement Flat(double arrivalMs, double lowHz, double highHz) {
    SeatMeasurement m;
    // Twelve points an octave. std::min makes the last point highHz itself, which is why the exact
    // comparison below ends the loop.
    for (double hz = lowHz;; hz = std::min(hz * std::exp2(1.0 / 12.0), highHz)) {
        m.Hz.push_back(hz);
        m.Db.push_back(0.0);
        // Wrapped into ±180 degrees: at 8 kHz the phase is -576 degrees and is stored as 144.
        m.PhaseDeg.push_back(std::remainder(-hz * 0.0002 * 360.0, 360.0));  // 0.2 ms past the onset
        if (hz == highHz) {
            break;
        }
    }
    m.ArrivalMs = arrivalMs;
    return m;
}

TEST(SeatSum, MeasuredValuesTakeTheirArrivalBackAndSumAsComplexNumbers) {
    const SeatMeasurement a = Flat(1.0, 100.0, 8000.0);
    // At a point: the level, and the phase of 1.2 ms in all.
    const std::complex<double> at1k = MeasuredAt(a, a.Hz[40]);
    EXPECT_NEAR(std::abs(at1k), 1.0, 1e-9);
    // Dividing by the expected phasor leaves an angle near 0, so a wrap at ±180 degrees cannot
    // upset the comparison.
    EXPECT_NEAR(std::arg(at1k / std::polar(1.0, -2.0 * std::numbers::pi * a.Hz[40] * 0.0012)), 0.0,
                1e-9);
    // Half a millisecond apart, two equal channels cancel where that is half a period.
    const SeatMeasurement b = Flat(1.5, 20.0, 20000.0);
    const SeatMeasurement both[] = {a, b};
    const std::vector<double> common = CommonFrequencies(both);
    EXPECT_EQ(common.front(), 100.0);
    EXPECT_EQ(common.back(), 8000.0);
    const std::vector<double> at = {1000.0, 2000.0};
    const ComplexCurve curves[] = {MeasuredCurve(a, at), MeasuredCurve(b, at)};
    const std::vector<double> db = CurveDb(SeatSum(curves));
    EXPECT_LT(db[0], -40.0);
    // At 2 kHz half a millisecond is a whole period: the two add to twice the amplitude, 6.02 dB.
    EXPECT_NEAR(db[1], 20.0 * std::log10(2.0), 0.05);  // between points, a little less
    // Turned over, they add where they cancelled.
    const ComplexCurve turned[] = {curves[0], Changed(curves[1], {0.0, true}, at)};
    EXPECT_NEAR(CurveDb(SeatSum(turned))[0], 20.0 * std::log10(2.0), 0.01);
    // 17.15 cm more delay on the first: half a period at 1 kHz, and they add there too.
    const ComplexCurve delayed[] = {Changed(curves[0], {17.15, false}, at), curves[1]};
    // 17.15 / 34.3 is 0.5 ms, which moves the first channel from 1.0 ms to the second's 1.5 ms.
    EXPECT_NEAR(CurveDb(SeatSum(delayed))[0], 20.0 * std::log10(2.0), 0.01);
}

TEST(AlignCrossover, ChannelsItCannotAlignAreRefused) {
    const SeatMeasurement low = Flat(1.0, 20.0, 500.0);
    const SeatMeasurement high = Flat(1.0, 1000.0, 20000.0);
    const SeatMeasurement wide = Flat(1.0, 20.0, 20000.0);
    // The optional third figure is the crossover frequency; without it the levels must cross, and
    // two flat channels never do. The common range ends at 479 Hz because that is the last point
    // of `wide` below the 500 Hz where `low` ends: 20 * 2^(55/12) = 479.5, and the next is 508.
    const struct {
        CrossoverRequest request;
        const char* error;
    } cases[] = {
        {{{1, 3, wide}, {1, 3, wide}}, "AMP-1 CH3 and AMP-1 CH3 are the same channel"},
        {{{1, 5, wide}, {4, 5, wide}},
         "AMP-1 CH5 and AMP-4 CH5 both have phase, not delay: nothing to search"},
        {{{1, 1, high}, {1, 3, low}},
         "the measurements of AMP-1 CH1 and AMP-1 CH3 have no frequencies in common"},
        {{{1, 1, wide}, {1, 3, low}, 30000.0},
         "crossover 30000 Hz is outside the measurements' common range, 20..479 Hz"},
        {{{1, 1, wide}, {1, 3, wide}},
         "the levels of AMP-1 CH1 and AMP-1 CH3 do not cross; give the crossover frequency"},
    };
    for (const auto& c : cases) {
        const CrossoverOutcome outcome = AlignCrossover(c.request);
        EXPECT_FALSE(outcome.Result);
        EXPECT_EQ(outcome.Error, c.error);
    }
}

}  // namespace
}  // namespace orvan
