// The rules a fit keeps so that a tuner would send its bands: limits against the EQ's own
// level, with the level change told; bands apart, not needles, inside the range and each
// worth its place; notches left alone; the treble by its average.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "model/response.h"
#include "tests/tuning/fit_test_support.h"
#include "tuning/eq_fit.h"
#include "tuning/eq_grid.h"

namespace orvan {
namespace {

double PeakDb(double hz, double centreHz, double q, double db) {
    return MagnitudeDb(FilterResponse(
        AnalogFilter{FilterKind::Peaking, centreHz, q, std::pow(10.0, db / 20.0)}, hz));
}

// The mean of the new EQ's curve over the fit's frequencies, and of its change.
double EqMean(const FitResult& result, int channel) {
    const ChannelFilters eq(result.Settings, channel, false, false, kEqOnly);
    double mean = 0.0;
    for (const double db : eq.MagnitudesDb(result.Hz)) {
        mean += db / static_cast<double>(result.Hz.size());
    }
    return mean;
}

// The RMS deviation from a flat target of the request's measurement with `settings`.
double RmsWith(const FitRequest& request, const ChannelSettings& settings,
               const std::vector<double>& hz) {
    const ChannelFilters then(request.Current, request.Channel, false, false, kEqOnly);
    const ChannelFilters now(settings, request.Channel, false, false, kEqOnly);
    const std::vector<double> predicted =
        PredictedLevels(request.Measured, then, now, hz, kFitSmoothingOctaves);
    double mean = 0.0;
    for (const double db : predicted) {
        mean += db / static_cast<double>(predicted.size());
    }
    double squares = 0.0;
    for (const double db : predicted) {
        squares += (db - mean) * (db - mean);
    }
    return std::sqrt(squares / static_cast<double>(predicted.size()));
}

std::vector<double> FittedOctaves(const FitResult& result) {
    std::vector<double> octaves;
    for (const EqBand& band : FittedBands(result)) {
        octaves.push_back(std::log2(SentFrequencyHz(band.EQ_Freq)));
    }
    return octaves;
}

double ClosestSpacing(const FitResult& result) {
    const std::vector<double> octaves = FittedOctaves(result);
    double closest = 99.0;
    for (std::size_t a = 0; a < octaves.size(); ++a) {
        for (std::size_t b = a + 1; b < octaves.size(); ++b) {
            closest = std::min(closest, std::fabs(octaves[a] - octaves[b]));
        }
    }
    return closest;
}

// ---- The level ---------------------------------------------------------------------------

struct LevelCase {
    const char* name;
    std::function<double(double)> room;
    double maxBoost;
    double maxCut;
};

// Rooms that a fit could "fix" by turning everything down and boosting the rest: a broad
// hump (a cut lowers the mean), a broad dip (a boost raises it), both at once.
const LevelCase kLevelCases[] = {
    {"BroadBassHump", [](double hz) { return PeakDb(hz, 120, 0.4, 9); }, 3.0, 12.0},
    {"BroadMidDip", [](double hz) { return PeakDb(hz, 1500, 0.5, -7); }, 3.0, 12.0},
    {"HumpAndDip", [](double hz) { return PeakDb(hz, 80, 0.7, 8) + PeakDb(hz, 3000, 0.7, -6); },
     2.0, 6.0},
};

TEST(FitEqLevel, TheLimitsHoldAgainstTheEqsOwnMeanAndItsChangeIsTold) {
    for (const LevelCase& c : kLevelCases) {
        SCOPED_TRACE(c.name);
        FitRequest request = RequestFor(Measured(c.room));
        request.Limits.MaxBoostDb = c.maxBoost;
        request.Limits.MaxCutDb = c.maxCut;
        const FitResult result = FitOrFail(request);
        // On a grid of 768 points per octave, so that no band's peak falls between points.
        ExpectWithinLimits(result, c.maxBoost, c.maxCut);
        EXPECT_LT(result.After.RmsDb, 0.5 * result.Before.RmsDb);
        // The level change is the mean change of the smoothed curve: here, of the EQ alone
        // (the channel was measured flat).
        double change = 0.0;
        for (std::size_t k = 0; k < result.Hz.size(); ++k) {
            change += (result.PredictedDb[k] - result.MeasuredDb[k]) /
                      static_cast<double>(result.Hz.size());
        }
        EXPECT_NEAR(result.LevelChangeDb, change, 1e-9);
        EXPECT_NEAR(result.LevelChangeDb, EqMean(result, 1), 0.1);
        EXPECT_EQ(result.GainCodeBefore, request.Current.Gain);
        EXPECT_EQ(result.GainCodeAfter, request.Current.Gain);
        EXPECT_EQ(result.Settings.Gain, request.Current.Gain);
    }
    // The hump is cut: the channel comes out quieter. A dip the boost can fill is filled:
    // louder.
    EXPECT_LT(FitOrFail(RequestFor(Measured(kLevelCases[0].room))).LevelChangeDb, -1.0);
    const FitResult filled =
        FitOrFail(RequestFor(Measured([](double hz) { return PeakDb(hz, 1500, 0.5, -3); })));
    EXPECT_GT(filled.LevelChangeDb, 0.3);
    EXPECT_LT(filled.After.RmsDb, 0.3 * filled.Before.RmsDb);
}

TEST(FitEqLevel, TheGainTakesUpTheLevelChangeAsFarAsItReaches) {
    struct Case {
        int gainBefore;
        int gainAfter;  // for a level change of about -3 dB
    };
    // A 9 dB hump cut comes to about -3 dB on the whole; the gain code rises by 3 (1 dB a
    // step), but not beyond 30 (0 dB), and a muted channel (0) stays muted.
    const Case cases[] = {{20, 23}, {29, 30}, {30, 30}, {0, 0}};
    FitRequest request = RequestFor(Measured(kLevelCases[0].room));
    const FitResult plain = FitOrFail(request);
    ASSERT_EQ(std::lround(plain.LevelChangeDb), -3) << plain.LevelChangeDb;
    request.Limits.SetGain = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gainBefore);
        request.Current.Gain = static_cast<std::uint8_t>(c.gainBefore);
        const FitResult result = FitOrFail(request);
        EXPECT_EQ(result.GainCodeBefore, c.gainBefore);
        EXPECT_EQ(result.GainCodeAfter, c.gainAfter);
        EXPECT_EQ(result.Settings.Gain, c.gainAfter);
        EXPECT_EQ(result.Settings.Bands, plain.Settings.Bands);
        // The prediction includes the gain; the figures (the shape) do not change.
        const int step = c.gainAfter - c.gainBefore;
        EXPECT_NEAR(result.PredictedDb[100], plain.PredictedDb[100] + step, 1e-9);
        EXPECT_NEAR(result.After.RmsDb, plain.After.RmsDb, 1e-9);
    }
}

TEST(FitEqLevel, AMeasurementsOwnLevelChangesNothing) {
    const auto room = [](double hz) {
        return PeakDb(hz, 70, 3, 7) + PeakDb(hz, 400, 2, -4) + PeakDb(hz, 2500, 1, 3);
    };
    const FitResult base = FitOrFail(RequestFor(Measured(room)));
    for (const double offset : {-23.7, 0.001, 11.3}) {
        SCOPED_TRACE(offset);
        const FitResult moved =
            FitOrFail(RequestFor(Measured([&](double hz) { return room(hz) + offset; })));
        EXPECT_EQ(moved.Settings.Bands, base.Settings.Bands);
        EXPECT_EQ(moved.Settings.EQ_Status, base.Settings.EQ_Status);
        EXPECT_NEAR(moved.After.RmsDb, base.After.RmsDb, 1e-9);
        EXPECT_NEAR(moved.LevelChangeDb, base.LevelChangeDb, 1e-9);
    }
}

// ---- The bands -------------------------------------------------------------------------

TEST(FitEqBands, KeptApartNeverNeedlesAndEachWorthItsPlace) {
    // Two modes 1/12 octave apart, which two stacked bands would follow best, a narrow
    // peak, and a wide shallow dip.
    const Measurement room = Measured([](double hz) {
        return PeakDb(hz, 200, 5, 6) + PeakDb(hz, 212, 5, 5) + PeakDb(hz, 3000, 12, 5) +
               PeakDb(hz, 800, 0.7, -1.5);
    });
    for (const double spacing : {1.0 / 6.0, 0.5, 0.0}) {
        SCOPED_TRACE(spacing);
        FitRequest request = RequestFor(room);
        request.Limits.MinSpacingOctaves = spacing;
        const FitResult result = FitOrFail(request);
        EXPECT_GE(ClosestSpacing(result), spacing - 1e-9);
        EXPECT_LT(result.After.RmsDb, 0.5 * result.Before.RmsDb);
        for (const EqBand& band : FittedBands(result)) {
            EXPECT_GE(band.EQ_Q, 5) << Text({band});
        }
        // Each band, taken out, leaves the RMS deviation at least 0.05 dB worse.
        for (int band = 1; band <= kEqBandCount; ++band) {
            if (!result.Fitted[static_cast<std::size_t>(band - 1)]) {
                continue;
            }
            ChannelSettings without = result.Settings;
            without.Band(band).EQ_Gain = kFlatEqGainCode;
            EXPECT_GE(RmsWith(request, without, result.Hz) - result.After.RmsDb, 0.05)
                << Text({result.Settings.Band(band)});
        }
    }
}

TEST(FitEqBands, StayMostlyInsideTheRange) {
    // Peaks right at the range's ends: a band there would spend half of itself outside.
    struct Case {
        double lowHz;
        double highHz;
        double peakHz;
    };
    const Case cases[] = {{100, 10000, 100}, {100, 10000, 10000}, {40, 4000, 45}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peakHz);
        const FitResult result =
            FitOrFail(RequestFor(Measured([&](double hz) { return PeakDb(hz, c.peakHz, 1.0, 6); }),
                                 1, c.lowHz, c.highHz));
        ASSERT_FALSE(FittedBands(result).empty());
        for (const EqBand& band : FittedBands(result)) {
            const double octave = std::log2(SentFrequencyHz(band.EQ_Freq));
            const double half = BandwidthOfCode(band.EQ_Q) / 2.0;
            const double inside = std::min(octave + half, std::log2(c.highHz)) -
                                  std::max(octave - half, std::log2(c.lowHz));
            EXPECT_GE(inside / (2.0 * half), 2.0 / 3.0 - 1e-6) << Text({band});
        }
        EXPECT_LT(result.After.RmsDb, result.Before.RmsDb);
    }
}

// ---- Notches and the treble -------------------------------------------------------------

TEST(FitEqNotches, LeftAloneAndTold) {
    struct Case {
        const char* name;
        std::function<double(double)> room;
        std::vector<double> notchesHz;  // where the fit must find one, ±5 %
    };
    const Case cases[] = {
        {"DeepCancellation", [](double hz) { return PeakDb(hz, 300, 8, -18); }, {300}},
        {"TwoOfThemAndAMode",
         [](double hz) {
             return PeakDb(hz, 180, 10, -15) + PeakDb(hz, 2500, 10, -12) + PeakDb(hz, 60, 4, 6);
         },
         {180, 2500}},
        // Broad and 5 dB deep: a dip the EQ can fill, no notch.
        {"BroadDip", [](double hz) { return PeakDb(hz, 500, 0.8, -5); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FitResult result = FitOrFail(RequestFor(Measured(c.room)));
        std::string found;
        for (const FitNotch& notch : result.NotchesLeft) {
            found += std::to_string(notch.Hz) + " Hz " + std::to_string(notch.DepthDb) + " dB; ";
        }
        ASSERT_EQ(result.NotchesLeft.size(), c.notchesHz.size()) << found;
        const ChannelFilters eq(result.Settings, 1, false, false, kEqOnly);
        for (std::size_t n = 0; n < c.notchesHz.size(); ++n) {
            const FitNotch& notch = result.NotchesLeft[n];
            EXPECT_NEAR(notch.Hz, c.notchesHz[n], 0.05 * c.notchesHz[n]);
            EXPECT_LT(notch.LowHz, notch.Hz);
            EXPECT_GT(notch.HighHz, notch.Hz);
            EXPECT_GE(notch.DepthDb, 6.0);
            // No boost into it, wherever in it.
            for (const double hz : LogFrequencies(notch.LowHz, notch.HighHz, 200)) {
                EXPECT_LE(eq.MagnitudeDb(hz), 0.5) << hz;
            }
        }
        if (c.notchesHz.empty()) {
            EXPECT_LT(result.After.RmsDb, 0.3 * result.Before.RmsDb);
        }
    }
}

TEST(FitEqTreble, AboveTheChosenFrequencyOnlyTheAverageCounts) {
    // Ripple of ±3 dB a third of an octave long above 10 kHz, 2 dB up on the whole.
    const Measurement room = Measured([](double hz) {
        return hz < 10000.0 ? 0.0 : 2.0 + 3.0 * std::sin(std::log2(hz / 10000.0) * 3.0 * 6.2832);
    });
    const auto highestBand = [](const FitResult& result) {
        double highest = 0.0;
        for (const EqBand& band : FittedBands(result)) {
            highest = std::max(highest, static_cast<double>(band.EQ_Freq));
        }
        return highest;
    };
    FitRequest request = RequestFor(room);
    const FitResult averaged = FitOrFail(request);
    // No band follows the ripple (that takes bands 1/6 octave wide): at most broad ones
    // take the level down.
    for (const EqBand& band : FittedBands(averaged)) {
        EXPECT_GE(BandwidthOfCode(band.EQ_Q), 0.3) << Text({band});
    }
    request.TrebleAverageHz = 20000.0;
    const FitResult followed = FitOrFail(request);
    EXPECT_GT(highestBand(followed), 9000.0);
    EXPECT_LT(followed.After.RmsDb, averaged.After.RmsDb);
}

// ---- Shelves -----------------------------------------------------------------------------

TEST(FitEqShelves, TakeTheTiltsAndLeaveTheBandsTheRest) {
    const auto shelf = [](FilterKind kind, double hz, double db, double at) {
        return MagnitudeDb(
            FilterResponse(AnalogFilter{kind, hz, 0.5, std::pow(10.0, db / 20.0)}, at));
    };
    struct Case {
        const char* name;
        std::function<double(double)> room;
        int bassDb;  // the shelf the fit sets, ±1 dB
        int trebleDb;
    };
    const Case cases[] = {
        {"BassHeavyDullTreble",
         [&](double hz) {
             return shelf(FilterKind::LowShelf, 120, 6, hz) +
                    shelf(FilterKind::HighShelf, 5000, -2, hz);
         },
         -6, 2},
        {"BrightWithAMode",
         [&](double hz) {
             return shelf(FilterKind::HighShelf, 3000, 5, hz) + PeakDb(hz, 70, 4, 6);
         },
         0, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Measured with the shelves flat, so that the room's tilt is all there is to take out.
        FitRequest request = RequestFor(Measured(c.room));
        request.Current.Tone = {120, 16, 8000, 16};
        const FitResult bands = FitOrFail(request);
        request.Limits.Shelves = true;
        const FitResult shelves = FitOrFail(request);
        const ToneSettings& tone = shelves.Settings.Tone;
        EXPECT_NEAR(tone.Bass_Gain - 16, c.bassDb, 1) << tone.Bass_Freq;
        EXPECT_NEAR(tone.Treble_Gain - 16, c.trebleDb, 1) << tone.Treble_Freq;
        // The shelves do the broad work: fewer bands, and no worse a fit.
        EXPECT_LE(FittedBands(shelves).size(), FittedBands(bands).size());
        EXPECT_TRUE(shelves.ShelvesFitted);
        EXPECT_FALSE(bands.ShelvesFitted);
        EXPECT_LE(shelves.After.RmsDb, bands.After.RmsDb + 0.05);
        // The limits hold for shelves and bands together, against their mean.
        const ChannelFilters both(shelves.Settings, 1, false, false,
                                  ResponseParts{false, true, true, false});
        const std::vector<double> db = both.MagnitudesDb(LogFrequencies(20.0, 20000.0, 7654));
        double mean = 0.0;
        for (const double level : both.MagnitudesDb(shelves.Hz)) {
            mean += level / static_cast<double>(shelves.Hz.size());
        }
        EXPECT_LE(*std::ranges::max_element(db) - mean, 3.1);
        EXPECT_GE(*std::ranges::min_element(db) - mean, -12.1);
        // Without the option the shelves stay as they were.
        EXPECT_EQ(bands.Settings.Tone, request.Current.Tone);
    }
    FitRequest sub = RequestFor(Measured(cases[0].room), 5, 20.0, 500.0);
    sub.Limits.Shelves = true;
    EXPECT_EQ(FitEq(sub).Error, "CH5 has no bass and treble shelves to fit");
}

}  // namespace
}  // namespace orvan
