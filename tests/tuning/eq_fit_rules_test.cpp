// What makes a fit one a tuner accepts: the EQ is no volume control and its level change is
// told; the limits hold at every frequency; bands are kept apart, off the edges, not sharper
// than they need be, and only where they help; notches are left alone; the treble is set by
// its mean; shelves take a tilt; a measurement's overall level changes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/response.h"
#include "model/scales.h"
#include "tests/tuning/fit_test_support.h"
#include "tuning/eq_fit.h"
#include "tuning/eq_grid.h"

namespace orvan {
namespace {

using namespace fittest;

constexpr ResponseParts kEqAndTone{false, true, true, false};

double Peak(double hz, double centre, double q, double db) {
    const AnalogFilter filter{FilterKind::Peaking, centre, q, std::pow(10.0, db / 20.0)};
    return MagnitudeDb(FilterResponse(filter, hz));
}

double HighPass(double hz, double corner) {
    return MagnitudeDb(FilterResponse({FilterKind::HighPass2, corner, 0.7, 1.0}, hz));
}

// The new EQ curve from the model at `hz`, with the shelves where the fit set them (the
// channel's own shelves are not the fit's otherwise).
std::vector<double> NewEq(const FitResult& result, int channel, const std::vector<double>& hz) {
    return ChannelFilters(
               result.Settings, channel, false, false,
               result.ShelvesFitted ? kEqAndTone : ResponseParts{false, true, false, false})
        .MagnitudesDb(hz);
}

double MeanOf(const std::vector<double>& values) {
    double sum = 0.0;
    for (const double v : values) {
        sum += v;
    }
    return sum / static_cast<double>(values.size());
}

// ---- The level ------------------------------------------------------------------------

struct Room {
    const char* name;
    std::function<double(double)> db;
};

// Rooms where cutting everything and calling the rest a boost would pay: peaks over most of
// the range, a roll-off, a broad hump.
const Room kLevelRooms[] = {
    {"PeaksEverywhere",
     [](double hz) {
         return Peak(hz, 60, 3, 8) + Peak(hz, 200, 2, 7) + Peak(hz, 900, 1.5, 6) +
                Peak(hz, 3000, 2, 6) + Peak(hz, 9000, 1.5, 5);
     }},
    {"RollOff", [](double hz) { return HighPass(hz, 50) + Peak(hz, 400, 2, 3); }},
    {"BroadHump", [](double hz) { return Peak(hz, 300, 0.4, 8) + Peak(hz, 5000, 3, -4); }},
};

TEST(FitEqLevel, TheLimitsHoldAgainstTheEqsOwnLevelAndTheLevelChangeIsTold) {
    for (const Room& room : kLevelRooms) {
        SCOPED_TRACE(room.name);
        const FitResult result = FitOrFail(RequestFor(Measured(room.db)));
        const auto [lowest, highest] = EqExtremes(result.Settings, 1);
        EXPECT_LE(highest, 3.0 + 0.1);
        EXPECT_GE(lowest, -12.0 - 0.1);
        // The level change is the mean change the EQ makes to the smoothed curve.
        double change = 0.0;
        for (std::size_t k = 0; k < result.Hz.size(); ++k) {
            change += (result.PredictedDb[k] - result.MeasuredDb[k]) /
                      static_cast<double>(result.Hz.size());
        }
        EXPECT_NEAR(result.LevelChangeDb, change, 1e-9);
        EXPECT_NEAR(result.LevelChangeDb, MeanOf(NewEq(result, 1, result.Hz)), 0.2);
        EXPECT_EQ(result.GainChangeDb, 0);
        EXPECT_EQ(result.Settings.Gain, RequestFor(Measured(room.db)).Current.Gain);
        EXPECT_LT(result.After.RmsDb, result.Before.RmsDb);
    }
}

TEST(FitEqLevel, TheGainCodeTakesUpTheLevelWhenAsked) {
    // Peaks all over: the new EQ takes the level down, and the gain makes up for it as far as
    // its 0 dB top allows.
    const Measurement room = Measured(kLevelRooms[0].db);
    struct Case {
        int gain;
        int expected;  // the gain code after, -1: the current one plus the rounded level
    };
    for (const Case c : {Case{20, -1}, Case{30, 30}, Case{29, 30}}) {
        SCOPED_TRACE("gain code " + std::to_string(c.gain));
        FitRequest request = RequestFor(room);
        request.Current.Gain = static_cast<std::uint8_t>(c.gain);
        request.Limits.SetGain = true;
        const FitResult result = FitOrFail(request);
        ASSERT_LT(result.LevelChangeDb, -1.0);
        const int wanted = static_cast<int>(std::lround(-result.LevelChangeDb));
        const int expected = c.expected < 0 ? c.gain + wanted : c.expected;
        EXPECT_EQ(result.Settings.Gain, expected);
        EXPECT_EQ(result.GainChangeDb, expected - c.gain);
        // The prediction is the channel's with the new gain; the bands are those of a fit
        // without the gain.
        request.Limits.SetGain = false;
        const FitResult plain = FitOrFail(request);
        EXPECT_EQ(plain.Settings.Bands, result.Settings.Bands);
        for (std::size_t k = 0; k < result.Hz.size(); k += 40) {
            EXPECT_NEAR(result.PredictedDb[k], plain.PredictedDb[k] + result.GainChangeDb, 1e-9);
        }
    }
}

TEST(FitEqLevel, AMeasurementsOverallLevelChangesNothing) {
    const auto room = [](double hz) {
        return Peak(hz, 70, 4, 9) + Peak(hz, 350, 2, -5) + Peak(hz, 2500, 3, 4) + HighPass(hz, 30);
    };
    FitRequest request = RequestFor(Measured(room));
    request.Limits.Shelves = true;
    const FitResult base = FitOrFail(request);
    for (const double offset : {-37.25, 0.001, 12.5, 60.0}) {
        SCOPED_TRACE("offset " + std::to_string(offset));
        FitRequest moved = request;
        for (double& db : moved.Measured.Db) {
            db += offset;
        }
        const FitResult result = FitOrFail(moved);
        EXPECT_EQ(result.Settings, base.Settings);
        EXPECT_NEAR(result.After.RmsDb, base.After.RmsDb, 1e-6);
        EXPECT_NEAR(result.LevelChangeDb, base.LevelChangeDb, 1e-6);
    }
}

// ---- The limits at every frequency ------------------------------------------------------

TEST(FitEqLimits, HoldOnTheModelsCurveBetweenTheFitFrequenciesToo) {
    // Narrow, strong modes close together: the cuts that undo them peak between the fit
    // frequencies, and add up where they overlap.
    const auto room = [](double hz) {
        return Peak(hz, 47, 12, 14) + Peak(hz, 61, 10, 13) + Peak(hz, 1830, 14, 12) +
               Peak(hz, 2390, 12, 13) + Peak(hz, 7100, 9, 11);
    };
    struct Case {
        double boost;
        double cut;
    };
    for (const Case c : {Case{3, 12}, Case{6, 6}, Case{2, 9}}) {
        SCOPED_TRACE("boost " + std::to_string(c.boost) + ", cut " + std::to_string(c.cut));
        FitRequest request = RequestFor(Measured(room));
        request.Limits.MaxBoostDb = c.boost;
        request.Limits.MaxCutDb = c.cut;
        const FitResult result = FitOrFail(request);
        const auto [lowest, highest] = EqExtremes(result.Settings, 1);
        EXPECT_GE(lowest, -c.cut - 0.1);
        EXPECT_LE(highest, c.boost + 0.1);
        EXPECT_LT(result.After.RmsDb, result.Before.RmsDb);
    }
}

// ---- The bands -----------------------------------------------------------------------------

std::vector<double> BandOctaves(const FitResult& result) {
    std::vector<double> octaves;
    for (const EqBand& band : FittedBands(result)) {
        octaves.push_back(std::log2(SentFrequencyHz(band.EQ_Freq)));
    }
    std::ranges::sort(octaves);
    return octaves;
}

TEST(FitEqBands, NoTwoBandsCloserThanTheSpacing) {
    // Two modes a tenth of an octave apart, and two a fifth apart: bands on each would stack.
    const auto room = [](double hz) {
        return Peak(hz, 100, 5, 8) + Peak(hz, 107, 5, 7) + Peak(hz, 1000, 4, 6) +
               Peak(hz, 1150, 4, -5);
    };
    for (const double spacing : {1.0 / 6.0, 1.0 / 3.0, 0.5}) {
        SCOPED_TRACE("spacing " + std::to_string(spacing));
        FitRequest request = RequestFor(Measured(room));
        request.Limits.MinSpacingOctaves = spacing;
        const FitResult result = FitOrFail(request);
        const std::vector<double> octaves = BandOctaves(result);
        ASSERT_FALSE(octaves.empty());
        for (std::size_t i = 1; i < octaves.size(); ++i) {
            EXPECT_GE(octaves[i] - octaves[i - 1], spacing - 1e-9) << Text(FittedBands(result));
        }
        EXPECT_LT(result.After.RmsDb, result.Before.RmsDb / 2.0);
    }
}

TEST(FitEqBands, KeepThreeQuartersOfTheirWidthWithinTheRange) {
    // Deviations right at both ends of the range.
    const auto room = [](double hz) { return Peak(hz, 42, 1.5, 7) + Peak(hz, 15000, 1.2, -6); };
    for (const auto& [low, high] : {std::pair{40.0, 16000.0}, std::pair{30.0, 18000.0}}) {
        SCOPED_TRACE(std::to_string(low) + ".." + std::to_string(high) + " Hz");
        FitRequest request = RequestFor(Measured(room), 1, low, high);
        request.TrebleAverageHz = 20000.0;
        const FitResult result = FitOrFail(request);
        for (const EqBand& band : FittedBands(result)) {
            const double octave = std::log2(SentFrequencyHz(band.EQ_Freq));
            const double width = BandwidthOfCode(band.EQ_Q);
            EXPECT_GE(octave - width / 4.0, std::log2(low) - 1e-9) << Text({band});
            EXPECT_LE(octave + width / 4.0, std::log2(high) + 1e-9) << Text({band});
        }
        EXPECT_LT(result.After.RmsDb, result.Before.RmsDb);
    }
}

TEST(FitEqBands, NoNeedlesAndNoBandThatDoesNotHelp) {
    // A needle-sharp dip (a twentieth of an octave) looks like a small broad dip once
    // smoothed: a band as narrow would do no better than a wider one. A 0.2 dB bump is not
    // worth a band at all.
    struct Case {
        const char* name;
        std::function<double(double)> room;
        std::size_t bands;  // how many bands at most
    };
    const Case cases[] = {
        {"NeedleAndMode", [](double hz) { return Peak(hz, 800, 28, -12) + Peak(hz, 80, 4, 8); }, 8},
        {"TinyBumpAndMode", [](double hz) { return Peak(hz, 3000, 0.7, 0.2) + Peak(hz, 80, 4, 8); },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FitResult result = FitOrFail(RequestFor(Measured(c.room)));
        const std::vector<EqBand> bands = FittedBands(result);
        EXPECT_LE(bands.size(), c.bands) << Text(bands);
        for (const EqBand& band : bands) {
            EXPECT_GE(BandwidthOfCode(band.EQ_Q), 0.15) << Text(bands);
        }
        EXPECT_TRUE(std::ranges::any_of(bands, [](const EqBand& b) {
            return b.EQ_Freq >= 70 && b.EQ_Freq <= 90 && b.EQ_Gain < kFlatEqGainCode;
        })) << Text(bands);
    }
}

// ---- Notches and the treble ---------------------------------------------------------------

TEST(FitEqNotches, AreLeftAloneAndTold) {
    struct Case {
        double hz;
        double q;
        double depth;
    };
    for (const Case c : {Case{190, 12, -20}, Case{700, 15, -25}, Case{2400, 8, -15}}) {
        SCOPED_TRACE(std::to_string(c.hz) + " Hz");
        const auto room = [&](double hz) {
            return Peak(hz, c.hz, c.q, c.depth) + Peak(hz, 60, 4, 8) + Peak(hz, 5000, 2, -3);
        };
        const FitResult result = FitOrFail(RequestFor(Measured(room)));
        ASSERT_EQ(result.NotchesLeft.size(), 1u);
        const FitNotch& notch = result.NotchesLeft[0];
        EXPECT_NEAR(std::log2(notch.Hz / c.hz), 0.0, 1.0 / 24.0);
        EXPECT_GE(notch.DepthDb, 6.0);
        EXPECT_LT(notch.LowHz, c.hz);
        EXPECT_GT(notch.HighHz, c.hz);
        // No boost into it, anywhere in it.
        const std::vector<double> hz = LogFrequencies(notch.LowHz, notch.HighHz, 200);
        for (const double db : NewEq(result, 1, hz)) {
            EXPECT_LE(db, 0.5);
        }
        // What lies around it is still fitted: the mode and the dip.
        EXPECT_LT(result.After.RmsDb, result.Before.RmsDb);
        EXPECT_TRUE(std::ranges::any_of(FittedBands(result), [](const EqBand& b) {
            return b.EQ_Freq >= 50 && b.EQ_Freq <= 72 && b.EQ_Gain < kFlatEqGainCode;
        })) << Text(FittedBands(result));
    }
    // A broad dip is no notch: the EQ may fill it.
    const FitResult broad =
        FitOrFail(RequestFor(Measured([](double hz) { return Peak(hz, 700, 1.0, -5); })));
    EXPECT_TRUE(broad.NotchesLeft.empty());
    EXPECT_GT(NewEq(broad, 1, {700.0})[0], 2.0);
}

TEST(FitEqTreble, AboveTheTrebleFrequencyOnlyTheMeanIsMatched) {
    // A treble 4 dB too loud, with and without a microphone's ripple on it (peaks and dips
    // that cancel out on the whole), and a mode.
    const auto room = [](bool ripple) {
        return [ripple](double hz) {
            double db = 4.0 * std::clamp(std::log2(hz / 8000.0) * 2.0, 0.0, 1.0);
            for (const double f : {11000.0, 13500.0, 16500.0}) {
                db += ripple ? Peak(hz, f, 6, 4) + Peak(hz, f * 1.1, 6, -4) : 0.0;
            }
            return db + Peak(hz, 90, 4, 7);
        };
    };
    const std::vector<double> treble = LogFrequencies(10000.0, 20000.0, 400);
    const auto trebleChange = [&](double averageFromHz) {
        FitRequest smooth = RequestFor(Measured(room(false)));
        FitRequest rippled = RequestFor(Measured(room(true)));
        smooth.TrebleAverageHz = rippled.TrebleAverageHz = averageFromHz;
        const FitResult a = FitOrFail(smooth);
        const FitResult b = FitOrFail(rippled);
        const std::vector<double> ea = NewEq(a, 1, treble);
        const std::vector<double> eb = NewEq(b, 1, treble);
        double squares = 0.0;
        for (std::size_t k = 0; k < treble.size(); ++k) {
            squares += (ea[k] - eb[k]) * (ea[k] - eb[k]);
        }
        return std::pair{b, std::sqrt(squares / static_cast<double>(treble.size()))};
    };
    // Matched by its mean, the treble comes down to the rest, and the ripple changes the EQ
    // there hardly at all.
    const auto [byMean, changeByMean] = trebleChange(10000.0);
    double before = 0.0;
    double after = 0.0;
    int points = 0;
    for (std::size_t k = 0; k < byMean.Hz.size(); ++k) {
        if (byMean.Hz[k] > 10000.0) {
            before += byMean.MeasuredDb[k] - byMean.TargetDb[k];
            after += byMean.PredictedDb[k] - byMean.TargetDb[k];
            ++points;
        }
    }
    EXPECT_GT(before / points, 3.0);
    EXPECT_LT(std::fabs(after / points), 1.0);
    EXPECT_LT(changeByMean, 0.5);
    // Matched point by point, the EQ chases the ripple.
    const auto [pointwise, changePointwise] = trebleChange(20000.0);
    EXPECT_GT(changePointwise, 2.0 * changeByMean) << Text(FittedBands(pointwise));
}

// ---- Shelves -------------------------------------------------------------------------------

TEST(FitEqShelves, ATiltCostsShelvesNotBands) {
    // A treble that rises 6 dB from 3 kHz on and a bass 4 dB shy below 80 Hz, as first-order
    // slopes do it, and a mode.
    const auto room = [](double hz) {
        const AnalogFilter rise{FilterKind::HighShelf, 3000.0, 0.5, std::pow(10.0, 6.0 / 20.0)};
        const AnalogFilter shy{FilterKind::LowShelf, 80.0, 0.5, std::pow(10.0, -4.0 / 20.0)};
        return MagnitudeDb(FilterResponse(rise, hz)) + MagnitudeDb(FilterResponse(shy, hz)) +
               Peak(hz, 150, 4, 7);
    };
    FitRequest request = RequestFor(Measured(room));
    request.TrebleAverageHz = 20000.0;
    // Shelves that start flat: the fitted ones replace them, and undoing shelves already set
    // would be a different job.
    request.Current.Tone = {100, kToneFlatGainCode, 10000, kToneFlatGainCode};
    const FitResult bands = FitOrFail(request);
    request.Limits.Shelves = true;
    const FitResult shelves = FitOrFail(request);
    EXPECT_FALSE(bands.ShelvesFitted);
    EXPECT_EQ(bands.Settings.Tone, request.Current.Tone);
    ASSERT_TRUE(shelves.ShelvesFitted);
    const ToneSettings& tone = shelves.Settings.Tone;
    // On the tone grid: scale frequencies, gain codes of 1 dB within the limits.
    for (const auto& [hz, gain] : {std::pair{tone.Bass_Freq, tone.Bass_Gain},
                                   std::pair{tone.Treble_Freq, tone.Treble_Gain}}) {
        EXPECT_EQ(FreqFromIndex(IndexFromFreq(hz, false)), hz);
        EXPECT_GE(ToneGainDb(gain), -12);
        EXPECT_LE(ToneGainDb(gain), 3);
    }
    // The treble shelf takes the rise.
    EXPECT_LE(ToneGainDb(tone.Treble_Gain), -3);
    EXPECT_LT(FittedBands(shelves).size(), FittedBands(bands).size())
        << Text(FittedBands(shelves)) << " against " << Text(FittedBands(bands));
    EXPECT_LE(shelves.After.RmsDb, bands.After.RmsDb + 0.02);
    // The limits count the shelves with the bands.
    const auto [lowest, highest] = EqExtremes(shelves.Settings, 1, 20.0, 20000.0, kEqAndTone);
    EXPECT_LE(highest, 3.1);
    EXPECT_GE(lowest, -12.1);
}

// Where shelves would do worse than bands (a steady tilt is no shelf), the fit keeps the bands
// and leaves the shelves as they were.
TEST(FitEqShelves, NeverDoWorseThanBandsAlone) {
    const auto room = [](double hz) { return 3.0 * std::log10(hz / 1000.0) + Peak(hz, 150, 4, 7); };
    FitRequest request = RequestFor(Measured(room));
    const FitResult bands = FitOrFail(request);
    request.Limits.Shelves = true;
    const FitResult shelves = FitOrFail(request);
    EXPECT_LE(shelves.After.RmsDb, bands.After.RmsDb + 0.02);
    if (!shelves.ShelvesFitted) {
        EXPECT_EQ(shelves.Settings, bands.Settings);
    }
}

// With shelves the job runs the fit without them too, in the same small steps.
TEST(FitEqShelves, InStepsTheJobGivesTheWholeFitsResultWithRisingProgress) {
    FitRequest request = RequestFor(
        Measured([](double hz) { return 2.0 * std::log10(hz / 1000.0) + Peak(hz, 300, 3, -6); }));
    request.Limits.Shelves = true;
    const FitResult whole = FitOrFail(request);
    EqFitJob job(request);
    double progress = 0.0;
    int steps = 0;
    while (job.Step()) {
        ++steps;
        EXPECT_GE(job.Progress(), progress);
        EXPECT_LT(job.Progress(), 1.0);
        progress = job.Progress();
    }
    EXPECT_EQ(job.Progress(), 1.0);
    EXPECT_GT(steps, 40);
    ASSERT_TRUE(job.Outcome().Result) << job.Outcome().Error;
    EXPECT_EQ(job.Outcome().Result->Settings, whole.Settings);
    EXPECT_EQ(job.Outcome().Result->ShelvesFitted, whole.ShelvesFitted);
}

TEST(FitEqProblems, TheNewOptionsAreCheckedToo) {
    struct Case {
        const char* name;
        std::function<void(FitRequest&)> spoil;
        const char* error;
    };
    const Case cases[] = {
        {"spacing beyond an octave", [](FitRequest& r) { r.Limits.MinSpacingOctaves = 2; },
         "min spacing 2 octaves: must be 0..1 octave"},
        {"negative spacing", [](FitRequest& r) { r.Limits.MinSpacingOctaves = -0.1; },
         "min spacing -0.1 octaves: must be 0..1 octave"},
        {"treble below 20 Hz", [](FitRequest& r) { r.TrebleAverageHz = 5; },
         "treble average from 5 Hz: must be 20..20000 Hz"},
        {"treble NaN", [](FitRequest& r) { r.TrebleAverageHz = std::nan(""); },
         "treble average from nan Hz: must be 20..20000 Hz"},
        {"shelves on CH5",
         [](FitRequest& r) { r.Channel = 5, r.HighHz = 400, r.Limits.Shelves = true; },
         "CH5 has no bass and treble shelves to fit"},
    };
    for (const Case& c : cases) {
        FitRequest request = RequestFor(Measured([](double) { return 0.0; }));
        c.spoil(request);
        EXPECT_EQ(FitRequestProblem(request).value_or("(none)"), c.error) << c.name;
        EXPECT_EQ(FitEq(request).Error, c.error) << c.name;
    }
}

}  // namespace
}  // namespace orvan
