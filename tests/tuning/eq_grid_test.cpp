#include "tuning/eq_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "model/amp_record.h"
#include "model/response.h"
#include "model/scales.h"

namespace orvan {
namespace {

// ---- Q and bandwidth -------------------------------------------------------------------

TEST(EqGridBandwidth, QAndOctavesAtTellingValues) {
    struct Case {
        double q;
        double octaves;
    };
    // 1/sqrt(2) is the classic 1.9-octave band, sqrt(2) one octave, 4.32 a third.
    const Case cases[] = {
        {1.0 / std::sqrt(2.0), 1.8998},
        {std::sqrt(2.0), 1.0000},
        {2.8710, 0.5000},
        {4.3185, 0.3333},
        {4.0, 0.3597},
        {0.4, 3.0227},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(BandwidthFromQ(c.q), c.octaves, 5e-4) << "Q " << c.q;
        // The tolerance is relative because the table's octaves are rounded to four decimals, an
        // error that grows with Q when turned back.
        EXPECT_NEAR(QFromBandwidth(c.octaves), c.q, 2e-3 * c.q) << c.octaves << " oct";
    }
}

TEST(EqGridBandwidth, QAndOctavesUndoEachOther) {
    // Growing by a factor spreads the points evenly over the ratio: 22 widths, from 0.01 to about
    // 2.47 octaves.
    for (double octaves = 0.01; octaves <= 2.5; octaves *= 1.3) {
        EXPECT_NEAR(BandwidthFromQ(QFromBandwidth(octaves)), octaves, 1e-12) << octaves;
    }
}

// The smallest Qs stand for the widest bands: finite all the way down to the smallest
// subnormal, where 1/(2q) no longer fits a double, and still growing as q shrinks.
TEST(EqGridBandwidth, TheTiniestQsGiveFiniteEverWiderBands) {
    const double denormMin = std::numeric_limits<double>::denorm_min();
    const double qs[] = {1e-300,   std::numeric_limits<double>::min(), 3e-309, 2e-309, 1e-310,
                         denormMin};
    double wider = 0.0;
    for (const double q : qs) {
        const double octaves = BandwidthFromQ(q);
        ASSERT_TRUE(std::isfinite(octaves)) << "Q " << q;
        // asinh(1/(2q)) is ln(1/q) for such q.
        EXPECT_NEAR(octaves, 2.0 / std::numbers::ln2 * -std::log(q), 1e-9) << "Q " << q;
        EXPECT_GT(octaves, wider) << "Q " << q;
        wider = octaves;
        EXPECT_EQ(NearestBandwidthCode(octaves), kBandwidthCodeMax) << "Q " << q;
    }
}

TEST(EqGridBandwidth, CodesRunTheBandwidthOfTheirWord) {
    struct Case {
        int code;
        double octaves;
    };
    // Code 0 runs the narrowest entry, 0.01 octave; codes between steps of 5 run the step
    // below; 1.70 has always been sent as 1.72.
    const Case cases[] = {{0, 0.01},   {4, 0.01},   {5, 0.05},   {7, 0.05},   {100, 1.00},
                          {165, 1.65}, {170, 1.72}, {175, 1.75}, {250, 2.50}, {300, 2.50}};
    for (const Case& c : cases) {
        EXPECT_NEAR(BandwidthOfCode(c.code), c.octaves, 2e-3) << "code " << c.code;
    }
}

TEST(EqGridBandwidth, BandwidthOfCodeIsWhatTheModelsFilterRuns) {
    // The half-gain points of the filter the model builds for the code lie exactly the
    // code's bandwidth apart.
    for (const int code : {5, 35, 100, 170, 250}) {
        const auto filter = EqBandFilter({1000, static_cast<std::uint8_t>(code), 36});
        ASSERT_TRUE(filter);
        const double half = 3.0;  // +6 dB band
        const double octaves = BandwidthOfCode(code);
        // The edges lie symmetrically on a log axis: for code 100, one octave, they are the centre
        // divided and multiplied by sqrt(2).
        const double low = filter->Hz * std::exp2(-octaves / 2.0);
        const double high = filter->Hz * std::exp2(octaves / 2.0);
        EXPECT_NEAR(MagnitudeDb(FilterResponse(*filter, low)), half, 0.02) << "code " << code;
        EXPECT_NEAR(MagnitudeDb(FilterResponse(*filter, high)), half, 0.02) << "code " << code;
    }
}

TEST(EqGridBandwidth, NearestCodeTable) {
    struct Case {
        double octaves;
        int code;
    };
    const Case cases[] = {
        {0.0, 0},    {0.02, 0},   {0.031, 5},   {0.3597, 35},
        {0.374, 35}, {0.376, 40}, {1.0, 100},   {1.68, 165},
        {1.69, 170}, {1.72, 170}, {1.736, 175}, {2.5, 250},
        {3.2, 250},  {-1.0, 0},   {1e300, 250}, {std::numeric_limits<double>::infinity(), 250},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NearestBandwidthCode(c.octaves), c.code) << c.octaves << " oct";
    }
}

// ---- Frequency and gain ----------------------------------------------------------------

TEST(EqGridFrequency, NearestScalePointOnALogAxis) {
    struct Case {
        double hz;
        int channel;
        int index;
    };
    // 104.9 Hz tells log from linear rounding, which would still pick 100 Hz. Zero has no
    // logarithm, yet must give index 0.
    const Case cases[] = {
        {63.0, 1, 43},
        {62.4, 1, 42},
        {62.6, 1, 43},
        // Between 100 and 110 Hz the log middle is 104.88 Hz.
        {104.8, 1, 80},
        {104.9, 1, 81},
        {1048.0, 1, 170},
        {1049.0, 1, 171},
        {19950.0, 1, 360},
        {25000.0, 1, 360},
        {10.0, 1, 0},
        {0.0, 1, 0},
        // Channel 5's bands end at 500 Hz.
        {499.0, 5, 120},
        {800.0, 5, 120},
        {480.0, 5, 118},
        {800.0, 4, 150},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NearestScaleIndex(c.hz, c.channel), c.index) << c.hz << " Hz on CH" << c.channel;
    }
}

TEST(EqGridGain, RoundedToWholeDecibelsAndHeld) {
    struct Case {
        double db;
        int code;
    };
    // The code is 30 plus the rounded decibels, held to 0..36: -5.4 rounds to -5 and gives 25,
    // while 9 would give 39 and is held at 36.
    const Case cases[] = {{0.0, 30}, {0.49, 30}, {0.5, 31}, {-0.5, 29}, {-5.0, 25}, {-5.4, 25},
                          {5.6, 36}, {6.4, 36},  {9.0, 36}, {-29.6, 0}, {-31.0, 0}, {-300, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(EqGainCode(c.db), c.code) << c.db << " dB";
        // Decoding returns the gain after rounding and holding, not the one asked for: 9 dB comes
        // back as 6.
        EXPECT_EQ(EqGainDb(EqGainCode(c.db)), c.code - kFlatEqGainCode);
    }
}

}  // namespace
}  // namespace orvan
