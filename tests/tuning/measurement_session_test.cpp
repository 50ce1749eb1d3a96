/*
 * Checks the path from a measurement to an EQ fit and back onto a channel. StartSession ties a
 * measurement to the channel state it was taken under; the curve functions then draw it, the
 * prediction and the target less one shared level. SessionFitRequest shifts the measurement by
 * whatever the filters have changed since, so the "then" and "now" states decide what the fit
 * sees. One test holds that request against the one RecordFitRequest builds from a stored record.
 * The last two check which parts of a fit PutFittedBands and PutFit write into the working
 * settings.
 */
#include "tuning/measurement_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "model/amp_model.h"
#include "model/response.h"

namespace orvan {
namespace {

// Marks a point where no level is expected. It compares unequal even to itself, so expectations
// holding it are tested with std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The level of a curve, or not-a-number where there is none, compared to 1e-9.
void ExpectLevels(const std::vector<double>& got, const std::vector<double>& want,
                  const char* what) {
    // A size mismatch leaves this helper before got[i] could run past its end, but the calling
    // test goes on.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
        // EXPECT_NEAR fails whenever either side is not-a-number, so the points without a level
        // need their own branch.
        if (std::isnan(want[i])) {
            EXPECT_TRUE(std::isnan(got[i])) << what << " at " << i << ": " << got[i];
        } else {
            EXPECT_NEAR(got[i], want[i], 1e-9) << what << " at " << i;
        }
    }
}

// 10 dB a decade over 100 Hz..10 kHz.
Measurement Slope() {
    // On the log axis the level at f Hz is 10 * log10(f / 100): 3.0103 dB at 200 Hz, 10 dB at 1
    // kHz and 16.9897 dB at 5 kHz.
    return {{100, 1000, 10000}, {0, 10, 20}};
}

TEST(MeasurementSessionLevels, SmoothedWithinTheMeasuredRangeAndItsMeanDrawnAtZero) {
    struct Case {
        const char* name;
        Measurement measured;
        std::vector<double> frequencies;
        std::vector<double> db;  // SmoothedWithin's
        double levelDb;
    };
    // A straight line on the log axis smooths to itself away from the ends.
    const Case cases[] = {
        {"flat", {{100, 1000}, {3, 3}}, {50, 100, 500, 1000, 2000}, {kNaN, 3, 3, 3, kNaN}, 3},
        {"slope", Slope(), {20, 200, 1000, 5000, 20000}, {kNaN, 3.0103, 10, 16.9897, kNaN}, 10},
        {"nothing inside", {{100, 200}, {5, 7}}, {20, 30, 5000}, {kNaN, kNaN, kNaN}, 0},
    };
    for (const Case& c : cases) {
        const LevelledCurve curve = SmoothedWithin(c.measured, c.frequencies);
        ASSERT_EQ(curve.Db.size(), c.db.size()) << c.name;
        for (std::size_t i = 0; i < c.db.size(); ++i) {
            if (std::isnan(c.db[i])) {
                EXPECT_TRUE(std::isnan(curve.Db[i])) << c.name << " at " << i;
            } else {
                // The wanted levels are written to four decimals, hence 1e-4 here rather than the
                // 1e-9 of ExpectLevels.
                EXPECT_NEAR(curve.Db[i], c.db[i], 1e-4) << c.name << " at " << i;
            }
        }
        // For the slope, 3.0103, 10 and 16.9897 average 10. With no frequency inside the measured
        // range there is nothing to average, and the level is 0 rather than not-a-number.
        EXPECT_NEAR(curve.LevelDb, c.levelDb, 1e-4) << c.name;
    }
}

TEST(MeasurementSessionLevels, CurvesLessTheLevelWhereTheMeasurementHasData) {
    const std::vector<double> frequencies = {50, 200, 1000, 5000, 20000};
    const MeasurementSession session = StartSession(1, 2, Slope(), {}, frequencies);
    // The expected curves below have this 10 dB written into them, so the test stops here if the
    // level differs.
    ASSERT_NEAR(session.Smoothed.LevelDb, 10.0, 1e-9);
    // At 5 kHz the slope is one octave below its 20 dB end: 20 - 3.0103 - 10 leaves the 10 - log2
    // expected below.
    const double log2 = std::log10(2.0) * 10;  // 3.0103 dB
    ExpectLevels(MeasuredCurve(session), {kNaN, log2 - 10, 0, 10 - log2, kNaN}, "measured");
    // Nothing changed since: the prediction is the measurement.
    ExpectLevels(PredictedCurve(session, ChannelFilters{}, frequencies),
                 {kNaN, log2 - 10, 0, 10 - log2, kNaN}, "predicted");
    // The target over its own range, which need not be the measurement's.
    const Measurement target{{50, 500}, {0, 10}};
    // 158.11 Hz is sqrt(50 * 500), the middle of the target on a log axis, where it reads 5 dB.
    // Less the session's level of 10 that is -5; the target's own mean plays no part. Both end
    // frequencies still count as inside.
    const std::vector<double> around = {40, 50, 158.11388300841898, 500, 1000};
    ExpectLevels(TargetCurve(session, target, around), {kNaN, -10, -5, 0, kNaN}, "target");
    ExpectLevels(TargetCurve(session, Measurement{}, around), std::vector<double>(5, kNaN),
                 "no target");
}

// A channel with band 1 at 1 kHz, `gainDb` (flat: 0) and switched on.
ChannelSettings WithBand(ChannelSettings settings, int gainDb) {
    // The gain is stored as an offset from the flat code, so gainDb may be negative, but the sum
    // has to stay within the code's range.
    settings.Band(1) = {1000, 100, static_cast<std::uint8_t>(kFlatEqGainCode + gainDb)};
    // Bit 0 switches band 1; the other bands keep their switches.
    settings.EQ_Status |= 1u;
    return settings;
}

// Builds the filters from the same settings, channel and bypass that it stores, so the parts of a
// state can't disagree. The default channel matches the sessions the tests start on channel 2.
ChannelState StateOf(const ChannelSettings& settings, bool bypassed, int channel = 2) {
    return {settings, bypassed, ChannelFilters(settings, channel, bypassed, false)};
}

TEST(MeasurementSessionFitRequest, BringsTheMeasurementToTheSettingsMadeSinceItWasTaken) {
    AmpModel model;
    model.ResetRecord(1);
    const ChannelSettings defaults = model.Record(1).Channel(2);
    const Measurement flat{{20, 1000, 20000}, {0, 0, 0}};
    struct Case {
        const char* name;
        ChannelState then;
        ChannelState now;
        double at1kHz;  // the level the request's measurement has at 1 kHz
        bool unchanged;
    };
    // The expected shift is the response now less the response then at the band's centre. With the
    // EQ bypassed since, that is 0 - 6 = -6 dB; back from bypass, 6 - 0 = 6 dB.
    const Case cases[] = {
        {"nothing changed", StateOf(WithBand(defaults, 6), false),
         StateOf(WithBand(defaults, 6), false), 0.0, true},
        {"a band raised", StateOf(WithBand(defaults, 0), false),
         StateOf(WithBand(defaults, 6), false), 6.0, false},
        {"a band cut", StateOf(WithBand(defaults, 0), false),
         StateOf(WithBand(defaults, -9), false), -9.0, false},
        {"the EQ bypassed since", StateOf(WithBand(defaults, 6), false),
         StateOf(WithBand(defaults, 6), true), -6.0, false},
        {"the EQ back from bypass", StateOf(WithBand(defaults, 6), true),
         StateOf(WithBand(defaults, 6), false), 6.0, false},
    };
    for (const Case& c : cases) {
        const MeasurementSession session = StartSession(1, 2, flat, c.then, {});
        const FitRequest request = SessionFitRequest(session, c.now);
        EXPECT_EQ(request.Channel, 2) << c.name;
        EXPECT_EQ(request.Current, c.now.Settings) << c.name;
        EXPECT_EQ(request.EqBypassed, c.now.EqBypassed) << c.name;
        // Db[1] below is the 1 kHz point only while the frequencies are kept as measured.
        ASSERT_EQ(request.Measured.Hz, flat.Hz) << c.name;
        EXPECT_NEAR(request.Measured.Db[1], c.at1kHz, 0.05) << c.name;
        if (c.unchanged) {
            // Compared exactly: with equal states the levels must come through without even a
            // rounding error.
            EXPECT_EQ(request.Measured.Db, flat.Db) << c.name;
        }
    }
}

TEST(MeasurementSessionFitRequest, KeepsTheRangeTargetAndLimitsChosen) {
    FitRequest choices;
    choices.LowHz = 40;
    choices.HighHz = 9000;
    choices.Target.Shape = TargetShape::Tilt;
    choices.Target.TiltDbPerDecade = -1.5;
    choices.Limits.MaxBoostDb = 2;
    choices.Limits.Bands = 5;
    choices.Limits.KeepEnabledBands = true;
    choices.Channel = 4;  // the session's channel wins
    const MeasurementSession session = StartSession(1, 2, Slope(), {}, {});
    const FitRequest request = SessionFitRequest(session, {}, choices);
    EXPECT_EQ(request.Channel, 2);
    EXPECT_EQ(request.LowHz, 40);
    EXPECT_EQ(request.HighHz, 9000);
    EXPECT_EQ(request.Target.Shape, TargetShape::Tilt);
    EXPECT_EQ(request.Target.TiltDbPerDecade, -1.5);
    EXPECT_EQ(request.Limits.MaxBoostDb, 2);
    EXPECT_EQ(request.Limits.Bands, 5);
    EXPECT_TRUE(request.Limits.KeepEnabledBands);
}

// Compares field by field without stopping, so one run reports each difference. A field added to
// FitRequest has to be added here too, or the two callers could differ in it unnoticed.
void ExpectSameRequest(const FitRequest& a, const FitRequest& b) {
    EXPECT_EQ(a.Measured.Hz, b.Measured.Hz);
    EXPECT_EQ(a.Measured.Db, b.Measured.Db);
    EXPECT_EQ(a.Current, b.Current);
    EXPECT_EQ(a.Channel, b.Channel);
    EXPECT_EQ(a.EqBypassed, b.EqBypassed);
    EXPECT_EQ(a.LowHz, b.LowHz);
    EXPECT_EQ(a.HighHz, b.HighHz);
    EXPECT_EQ(a.Target.Shape, b.Target.Shape);
    EXPECT_EQ(a.Target.TiltDbPerDecade, b.Target.TiltDbPerDecade);
    EXPECT_EQ(a.Target.BassShelfDb, b.Target.BassShelfDb);
    EXPECT_EQ(a.Target.BassShelfHz, b.Target.BassShelfHz);
    EXPECT_EQ(a.Limits.MaxBoostDb, b.Limits.MaxBoostDb);
    EXPECT_EQ(a.Limits.MaxCutDb, b.Limits.MaxCutDb);
    EXPECT_EQ(a.Limits.Bands, b.Limits.Bands);
    EXPECT_EQ(a.Limits.KeepEnabledBands, b.Limits.KeepEnabledBands);
    EXPECT_EQ(a.Limits.MinSpacingOctaves, b.Limits.MinSpacingOctaves);
    EXPECT_EQ(a.Limits.SetGain, b.Limits.SetGain);
    EXPECT_EQ(a.Limits.Shelves, b.Limits.Shelves);
    EXPECT_EQ(a.TrebleAverageHz, b.TrebleAverageHz);
}

// The window fits the channel it shows; orvan-cli fit-eq the file the window saved of it.
// For the same measurement and choices both ask for the same fit.
TEST(MeasurementSessionFitRequest, TheWindowAndOrvanCliAskForTheSameFit) {
    const Measurement measured{{20, 100, 1000, 5000, 20000}, {-3, 1, 4, -2, -8}};
    FitRequest choices;
    choices.LowHz = 30;
    choices.Limits.MaxCutDb = 9;
    for (const int channel : {1, 2, 5}) {
        for (const bool bypassed : {false, true}) {
            // A fresh model for each combination, so nothing stored for one channel or bypass
            // state reaches the next.
            AmpModel model;
            model.CurrentAddress = 3;
            model.ResetRecord(3);
            ChannelSettings shown = WithBand(model.Record(3).Channel(channel), 4);
            shown.HP_Freq_B3 = shown.HP_Freq_B4 = 80;
            shown.EqBypass = bypassed;
            model.Working.Channel(channel) = shown;
            // The bypass is held both in the channel's settings and as a live flag; both are set
            // so that the window's state and the stored record describe the same channel.
            model.Working.LiveEqBypass(channel) = bypassed;
            model.StoreWorking();  // what Save as writes
            // If storing altered the channel, the two requests would start from different settings
            // and the comparison below would mean nothing.
            ASSERT_EQ(model.Record(3).Channel(channel), shown);

            const std::vector<double> frequencies = LogFrequencies(20, 20000, 50);
            const MeasurementSession session = StartSession(
                3, channel, measured, WorkingChannelState(model.Working, channel), frequencies);
            const FitRequest window =
                SessionFitRequest(session, WorkingChannelState(model.Working, channel), choices);
            const FitRequest cli = RecordFitRequest(model.Record(3), 3, channel, measured, choices);
            SCOPED_TRACE("CH" + std::to_string(channel) + (bypassed ? ", bypassed" : ""));
            ExpectSameRequest(window, cli);
            // Agreement alone would also pass if both requests shifted the measurement alike. The
            // state hasn't changed since the session began, so the levels must be the measured
            // ones.
            EXPECT_EQ(window.Measured.Db, measured.Db);
        }
    }
}

TEST(MeasurementSessionFitRequest, FittedBandsGoOnTheChannelSwitchedAsFitted) {
    WorkingSettings working;
    // Starts out bypassed, so the final check shows that the fitted settings' own bypass replaces
    // the live one.
    working.LiveEqBypass(3) = true;
    ChannelSettings fitted = WithBand(ChannelSettings{}, 5);
    // Replaces the switches WithBand set: bits 0 and 7 on, the rest off, a pattern that has to
    // arrive whole.
    fitted.EQ_Status = 0x81;
    fitted.EqBypass = false;
    fitted.Gain = 7;  // not the fit's to set
    PutFittedBands(working, 3, fitted);
    EXPECT_EQ(working.Channel(3).Bands, fitted.Bands);
    EXPECT_EQ(working.Channel(3).EQ_Status, 0x81);
    EXPECT_FALSE(working.LiveEqBypass(3));
    EXPECT_EQ(working.Channel(3).Gain, 0);
}

TEST(MeasurementSessionFitRequest, TheWholeFitTakesTheGainAndShelvesOnlyWhenItChangedThem) {
    struct Case {
        const char* name;
        int gainBefore, gainAfter;
        bool shelves;
        std::uint8_t wantGain, wantTrebleGain;
    };
    const Case cases[] = {
        {"bands only", 20, 20, false, 10, 16},
        {"the gain took up the level", 20, 18, false, 18, 16},
        {"shelves fitted", 20, 20, true, 10, 22},
    };
    for (const Case& c : cases) {
        WorkingSettings working;
        // Differs from gainBefore on purpose: the gain is taken when the fit's before and after
        // codes differ, not when the result differs from the channel. In "bands only" the result
        // holds 20, yet the channel keeps 10.
        working.Channel(2).Gain = 10;
        working.Channel(2).Tone.Treble_Gain = 16;
        FitResult result;
        result.Settings = WithBand(ChannelSettings{}, 3);
        result.Settings.Gain = static_cast<std::uint8_t>(c.gainAfter);
        // Set in each case, even where no shelves were fitted, so only ShelvesFitted can decide
        // whether 22 replaces the channel's 16.
        result.Settings.Tone.Treble_Gain = 22;
        result.GainCodeBefore = c.gainBefore;
        result.GainCodeAfter = c.gainAfter;
        result.ShelvesFitted = c.shelves;
        PutFit(working, 2, result);
        EXPECT_EQ(working.Channel(2).Bands, result.Settings.Bands) << c.name;
        EXPECT_EQ(working.Channel(2).Gain, c.wantGain) << c.name;
        EXPECT_EQ(working.Channel(2).Tone.Treble_Gain, c.wantTrebleGain) << c.name;
    }
}

}  // namespace
}  // namespace orvan
