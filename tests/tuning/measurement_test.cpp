#include "tuning/measurement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/amp_record.h"

namespace orvan {
namespace {

Measurement Curve(std::vector<double> hz, std::vector<double> db) {
    return Measurement{std::move(hz), std::move(db)};
}

// An EQ-only channel: every band flat but `band`, which is switched on.
ChannelFilters EqWith(const EqBand& band) {
    ChannelSettings settings;
    for (int b = 1; b <= kEqBandCount; ++b) {
        settings.Band(b) = {1000, 100, kFlatEqGainCode};
    }
    settings.Band(3) = band;
    settings.EQ_Status = 0xFF;
    return ChannelFilters(settings, 1, false, false, {false, true, false, false});
}

TEST(MeasurementLevel, StraightOnALogAxisAndFlatBeyondTheEnds) {
    const Measurement m = Curve({100, 400, 1600}, {0, 12, 6});
    struct Case {
        double hz;
        double db;
    };
    const Case cases[] = {{100, 0}, {200, 6},  {400, 12},
                          {800, 9}, {1600, 6}, {50, 0},
                          {10, 0},  {5000, 6}, {141.42135623730951, 3}};
    for (const Case& c : cases) {
        EXPECT_NEAR(LevelAt(m, c.hz), c.db, 1e-9) << c.hz << " Hz";
    }
}

TEST(MeasurementSmoothing, LeavesAStraightSlopeAsItIs) {
    // 3 dB per octave: a window centred on any point averages to the point itself.
    Measurement m;
    for (double hz = 20; hz <= 20000; hz *= 1.05) {
        m.Hz.push_back(hz);
        m.Db.push_back(3.0 * std::log2(hz / 100.0));
    }
    const std::vector<double> at = {50, 100, 440, 1000, 5000};
    const std::vector<double> smoothed = SmoothedLevels(m, at, 1.0 / 6.0);
    for (std::size_t i = 0; i < at.size(); ++i) {
        EXPECT_NEAR(smoothed[i], 3.0 * std::log2(at[i] / 100.0), 1e-9) << at[i] << " Hz";
    }
}

TEST(MeasurementSmoothing, AveragesOverTheWindowOnALogAxis) {
    // A 10 dB step at 1 kHz: half the window above it at 1 kHz, three quarters of it a
    // twenty-fourth of an octave higher, none of it a twelfth of an octave below.
    const Measurement m = Curve({100, 1000, 1000.000001, 10000}, {0, 0, 10, 10});
    const double sixth = 1.0 / 6.0;
    const std::vector<double> at = {1000, 1000 * std::exp2(1.0 / 24), 1000 * std::exp2(-1.0 / 12),
                                    1000 * std::exp2(1.0 / 12)};
    const std::vector<double> smoothed = SmoothedLevels(m, at, sixth);
    EXPECT_NEAR(smoothed[0], 5.0, 1e-4);
    EXPECT_NEAR(smoothed[1], 7.5, 1e-4);
    EXPECT_NEAR(smoothed[2], 0.0, 1e-4);
    EXPECT_NEAR(smoothed[3], 10.0, 1e-4);
    // No width: the level itself.
    EXPECT_NEAR(SmoothedLevels(m, at, 0.0)[1], 10.0, 1e-9);
}

TEST(MeasurementSmoothing, TakesOutRippleFinerThanTheWindow) {
    Measurement m;
    int sign = 1;
    for (double hz = 20; hz <= 20000; hz *= std::exp2(1.0 / 192), sign = -sign) {
        m.Hz.push_back(hz);
        m.Db.push_back(80.0 + sign * 1.0);
    }
    for (const double level : SmoothedLevels(m, std::vector<double>{40, 400, 4000}, 1.0 / 6.0)) {
        EXPECT_NEAR(level, 80.0, 0.05);
    }
}

TEST(MeasurementFilters, SampledDenselyEnoughForTheNarrowestBand) {
    const ChannelFilters filters = EqWith({1000, 0, 36});  // 0.01 octave, +6 dB
    const Measurement sampled = SampledMagnitude(filters, 500, 2000);
    ASSERT_GE(sampled.Hz.size(), 2u * 768u);
    for (std::size_t i = 1; i < sampled.Hz.size(); ++i) {
        ASSERT_LE(std::log2(sampled.Hz[i] / sampled.Hz[i - 1]), 1.0 / 768 + 1e-12);
    }
    for (std::size_t i = 0; i < sampled.Hz.size(); i += 97) {
        EXPECT_DOUBLE_EQ(sampled.Db[i], filters.MagnitudeDb(sampled.Hz[i]));
    }
    // The band's peak is caught within a fraction of a decibel.
    double peak = -1.0;
    for (const double db : sampled.Db) {
        peak = std::max(peak, db);
    }
    EXPECT_GT(peak, 5.8);
}

TEST(MeasurementPrediction, TakesTheOldSettingsOutAndPutsTheNewOnesIn) {
    Measurement flat;
    for (double hz = 10; hz <= 24000; hz *= std::exp2(1.0 / 48)) {
        flat.Hz.push_back(hz);
        flat.Db.push_back(80.0);
    }
    const ChannelFilters boosted = EqWith({1000, 100, 36});  // +6 dB, one octave
    const ChannelFilters cut = EqWith({200, 50, 20});        // -10 dB, half an octave
    const std::vector<double> at = {200, 1000, 5000};

    // Measured with the boost on; now the cut replaces it.
    const std::vector<double> plain = PredictedLevels(flat, boosted, cut, at, 0.0);
    for (std::size_t i = 0; i < at.size(); ++i) {
        EXPECT_NEAR(plain[i], 80.0 - boosted.MagnitudeDb(at[i]) + cut.MagnitudeDb(at[i]), 1e-9);
    }
    // Each band reaches a little beyond its own octave.
    EXPECT_NEAR(plain[1], 74.0, 0.2);
    EXPECT_NEAR(plain[0], 70.0, 0.2);

    // Smoothed, each part is smoothed the same way.
    const std::vector<double> smoothed = PredictedLevels(flat, boosted, cut, at, 1.0 / 6.0);
    const std::vector<double> boostSmoothed =
        SmoothedLevels(SampledMagnitude(boosted, 100, 8000), at, 1.0 / 6.0);
    const std::vector<double> cutSmoothed =
        SmoothedLevels(SampledMagnitude(cut, 100, 8000), at, 1.0 / 6.0);
    for (std::size_t i = 0; i < at.size(); ++i) {
        EXPECT_NEAR(smoothed[i], 80.0 - boostSmoothed[i] + cutSmoothed[i], 1e-3) << at[i];
    }
    // A band smoothed over 1/6 octave loses a little of its peak.
    EXPECT_LT(smoothed[0], 80.0);
    EXPECT_GT(smoothed[0], plain[0]);
}

}  // namespace
}  // namespace orvan
