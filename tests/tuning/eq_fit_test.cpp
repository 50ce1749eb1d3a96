/*
 * Checks the EQ fit against rooms whose right answer is known beforehand, then its limits,
 * targets, refusals and stepwise form. A test builds a FitRequest with RequestFor(), changes the
 * fields it is about, runs it through FitOrFail() or FitEq(), and reads the new settings, the
 * Fitted marks and the figures before and after. Rooms are often made by negating the curve of
 * chosen bands, so that exactly these bands flatten them. The request's Current settings matter as
 * much as the measurement, since the fit takes the EQ that was in place out of the measured levels
 * first.
 */
#include "tuning/eq_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "model/response.h"
#include "model/scales.h"
#include "tests/tuning/fit_test_support.h"

namespace orvan {
namespace {

// ---- Known answers ---------------------------------------------------------------------

struct KnownAnswer {
    const char* name;
    int channel;
    double lowHz;
    double highHz;
    // Each band is frequency in Hz, Q code and gain code. A gain code is 1 dB with 30 as flat, so
    // {63, 35, 24} cuts 6 dB at 63 Hz, and the room it belongs to has a 6 dB peak there.
    std::vector<EqBand> answer;
};

class FitEqKnownAnswers : public testing::TestWithParam<KnownAnswer> {};

TEST_P(FitEqKnownAnswers, FindsTheBandsThatMakeTheRoomFlat) {
    const KnownAnswer& c = GetParam();
    const FitResult result =
        FitOrFail(RequestFor(UndoneBy(c.answer), c.channel, c.lowHz, c.highHz));
    std::vector<EqBand> fitted = FittedBands(result);
    std::vector<EqBand> answer = c.answer;
    // Both lists are sorted the same way, so that the comparison is about which bands were found
    // and not about the order in which a case lists them.
    const auto byFrequency = [](const EqBand& a, const EqBand& b) { return a.EQ_Freq < b.EQ_Freq; };
    std::ranges::sort(fitted, byFrequency);
    std::ranges::sort(answer, byFrequency);
    EXPECT_EQ(Text(fitted), Text(answer));
    // Shows that the room was uneven to begin with; otherwise the small deviations after the fit
    // would prove nothing.
    EXPECT_GT(result.Before.MaxDb, 2.0);
    EXPECT_LT(result.After.MaxDb, 0.05);
    EXPECT_LT(result.After.RmsDb, 0.02);
    // Fitted bands are switched on and go into the bands from the lowest frequency up.
    for (int band = 2; band <= kEqBandCount; ++band) {
        // Only neighbours that were both fitted are compared: a band the fit left alone keeps a
        // frequency that says nothing about the order.
        if (result.Fitted[band - 1] && result.Fitted[band - 2]) {
            EXPECT_LE(result.Settings.Band(band - 1).EQ_Freq, result.Settings.Band(band).EQ_Freq);
        }
        if (result.Fitted[band - 1]) {
            // Bit band - 1 of EQ_Status is the switch of that band: band 3 has 1u << 2.
            EXPECT_NE(result.Settings.EQ_Status & (1u << (band - 1)), 0u);
        }
    }
}

// A case's name becomes part of the test's name, so it must be unique and made of letters and
// digits. The case for channel 5 stops at 500 Hz, the highest frequency its bands reach.
INSTANTIATE_TEST_SUITE_P(
    Rooms, FitEqKnownAnswers,
    testing::Values(KnownAnswer{"OneMode", 1, 20.0, 20000.0, {{63, 35, 24}}},
                    KnownAnswer{"ModeDipAndTreblePeak",
                                2,
                                20.0,
                                20000.0,
                                {{100, 50, 22}, {1200, 100, 32}, {6000, 25, 26}}},
                    KnownAnswer{
                        "SubwooferChannel", 5, 20.0, 500.0, {{40, 70, 23}, {300, 150, 32}}}),
    [](const testing::TestParamInfo<KnownAnswer>& info) { return std::string(info.param.name); });

TEST(FitEq, TakesOutTheEqTheMeasurementWasMadeWith) {
    // Measured flat with a -6 dB band in place: the room itself has a +6 dB mode there.
    FitRequest request = RequestFor(Measured([](double) { return 0.0; }));
    // Code 24 is 6 below flat, so -6 dB. The room is the measured level less the EQ in place, 0 -
    // (-6) = +6 dB, and the band that flattens it is the same one again.
    const EqBand inPlace{500, 100, 24};
    request.Current.Band(2) = inPlace;
    const FitResult result = FitOrFail(request);
    EXPECT_EQ(Text(FittedBands(result)), Text({inPlace}));
    EXPECT_LT(result.After.MaxDb, 0.05);

    // The same measurement with the EQ bypassed: the room is flat and needs no band.
    request.EqBypassed = true;
    const FitResult bypassed = FitOrFail(request);
    // With the EQ out of the path, band 2 had no part in the measured levels and must not be taken
    // out of them. Doing so would invent a 6 dB mode at 500 Hz.
    EXPECT_EQ(Text(FittedBands(bypassed)), "");
    EXPECT_LT(bypassed.After.MaxDb, 0.01);
    // EqBypassed describes how the measurement was made; it does not carry over into the settings
    // to be sent.
    EXPECT_FALSE(bypassed.Settings.EqBypass);
}

TEST(FitEq, ChangesOnlyTheEqualiser) {
    FitRequest request = RequestFor(UndoneBy({{250, 80, 22}}));
    request.Current.Band(4).EQ_Gain = 33;  // a band that is replaced
    // 0x7F has bits 0 to 6 set. Band 8 must stay out of the fit for the last check below, since a
    // fitted band is switched on.
    request.Current.EQ_Status = 0x7F;      // band 8 off
    const FitResult result = FitOrFail(request);
    // Starts from the old settings and takes over the bands and their switches alone, so a change
    // to any other field, such as the gain or the tone, makes the comparison fail.
    ChannelSettings expected = request.Current;
    expected.Bands = result.Settings.Bands;
    expected.EQ_Status = result.Settings.EQ_Status;
    EXPECT_EQ(result.Settings, expected);
    // Bands not fitted are flat; the switch of one that was off stays off.
    for (int band = 1; band <= kEqBandCount; ++band) {
        if (!result.Fitted[band - 1]) {
            EXPECT_EQ(result.Settings.Band(band).EQ_Gain, kFlatEqGainCode) << "band " << band;
        }
    }
    EXPECT_EQ(result.Settings.EQ_Status & 0x80, 0u);
}

TEST(FitEq, FiguresAndCurvesComeFromTheModel) {
    FitRequest request = RequestFor(UndoneBy({{80, 60, 20}, {3000, 150, 33}}));
    // Gives the EQ in place a curve of its own (-4 dB at 1 kHz), so that a prediction which forgot
    // to take it out would be caught.
    request.Current.Band(1) = {1000, 50, 26};
    const FitResult result = FitOrFail(request);
    // About 48 per octave over 20 Hz..20 kHz, ends included.
    ASSERT_GT(result.Hz.size(), 400u);
    EXPECT_DOUBLE_EQ(result.Hz.front(), 20.0);
    EXPECT_DOUBLE_EQ(result.Hz.back(), 20000.0);
    // 20 Hz to 20 kHz is log2(1000) = 9.97 octaves, which at 48 an octave makes about 478 steps.
    // The step need not be exactly 1/48 octave, because both ends must be points.
    EXPECT_NEAR(std::log2(result.Hz[1] / result.Hz[0]), 1.0 / 48.0, 0.001);
    // The prediction needs both curves: `then` is the EQ heard in the measurement and is taken
    // out, `now` is the new one and is put in.
    const ChannelFilters then(request.Current, 1, false, false, kEqOnly);
    const ChannelFilters now(result.Settings, 1, false, false, kEqOnly);
    const std::vector<double> predicted =
        PredictedLevels(request.Measured, then, now, result.Hz, kFitSmoothingOctaves);
    const std::vector<double> measured =
        SmoothedLevels(request.Measured, result.Hz, kFitSmoothingOctaves);
    // The After figures are worked out again from the returned curves: the largest absolute
    // deviation and the root of the mean square. TargetDb already has its level, so no mean is
    // subtracted here.
    double largest = 0.0;
    double squares = 0.0;
    for (std::size_t k = 0; k < result.Hz.size(); ++k) {
        EXPECT_NEAR(result.PredictedDb[k], predicted[k], 1e-9);
        EXPECT_NEAR(result.MeasuredDb[k], measured[k], 1e-9);
        const double deviation = result.PredictedDb[k] - result.TargetDb[k];
        largest = std::max(largest, std::fabs(deviation));
        squares += deviation * deviation;
    }
    // The flat target sits at the level that fits the prediction best.
    EXPECT_NEAR(result.After.MaxDb, largest, 1e-9);
    EXPECT_NEAR(result.After.RmsDb, std::sqrt(squares / static_cast<double>(result.Hz.size())),
                1e-9);
    // With the default flat target both ends of the curve are equal, whatever level it was moved
    // to.
    EXPECT_NEAR(result.TargetDb.front(), result.TargetDb.back(), 1e-12);
}

// ---- Limits ----------------------------------------------------------------------------

TEST(FitEqLimits, KeepTheNewCurveWithinBoostAndCut) {
    // Two deep overlapping modes, a dip and a small peak.
    const Measurement room = Measured([](double hz) {
        // Negating turns cuts into peaks: codes 22, 22, 35 and 27 give +8 dB at 90 Hz, +8 dB at
        // 120 Hz, -5 dB at 2 kHz and +3 dB at 7 kHz.
        return -SumDb({{90, 100, 22}, {120, 100, 22}, {2000, 100, 35}, {7000, 50, 27}}, hz);
    });
    struct Case {
        double maxBoost;
        double maxCut;
    };
    // Gains are whole decibels, so the limits 2.5 and 4.5 allow a band at most +2 and -4 dB. With
    // a boost of 0 the dip cannot be filled, but the peaks can still be cut.
    const Case cases[] = {{3.0, 12.0}, {0.0, 12.0}, {6.0, 6.0}, {2.5, 4.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE("boost " + std::to_string(c.maxBoost) + ", cut " + std::to_string(c.maxCut));
        FitRequest request = RequestFor(room);
        request.Limits.MaxBoostDb = c.maxBoost;
        request.Limits.MaxCutDb = c.maxCut;
        const FitResult result = FitOrFail(request);
        // Neighbouring bands add up: two cuts that each keep the limit can pass it together
        // between 90 and 120 Hz. The whole curve is therefore checked as well as each band's own
        // gain.
        ExpectWithinLimits(result, c.maxBoost, c.maxCut);
        for (const EqBand& band : FittedBands(result)) {
            EXPECT_GE(band.EQ_Gain - kFlatEqGainCode, -c.maxCut);
            EXPECT_LE(band.EQ_Gain - kFlatEqGainCode, c.maxBoost);
        }
        EXPECT_LT(result.After.RmsDb, result.Before.RmsDb);
    }
}

TEST(FitEqLimits, UsesNoMoreBandsThanAllowed) {
    const Measurement room = Measured([](double hz) {
        // Four equal 6 dB peaks two octaves apart need a band each. With at most three allowed
        // there is work for all of them, so the count must equal the limit and not just stay below
        // it.
        return -SumDb({{50, 50, 24}, {200, 50, 24}, {800, 50, 24}, {3200, 50, 24}}, hz);
    });
    for (const int bands : {1, 2, 3}) {
        FitRequest request = RequestFor(room);
        request.Limits.Bands = bands;
        const FitResult result = FitOrFail(request);
        EXPECT_EQ(static_cast<int>(FittedBands(result).size()), bands);
        EXPECT_LT(result.After.RmsDb, result.Before.RmsDb);
    }
}

TEST(FitEqLimits, KeepsEnabledBandsWhenAsked) {
    // The room needs a cut at 100 Hz and one at 5 kHz; the installer's own band 3 already
    // makes the second and was in place while measuring. Band 5 is set but switched off, so
    // it is free for the fit.
    const EqBand own{5000, 100, 27};
    // UndoneBy() describes the levels as measured, with band 3 already at work. Taking band 3 out
    // again uncovers a 3 dB peak at 5 kHz, so the bare room needs both cuts.
    FitRequest request = RequestFor(UndoneBy({{100, 70, 23}}));
    request.Current.Band(3) = own;
    request.Current.Band(5) = {700, 30, 35};
    // 0x10 is bit 4, band 5, which leaves 0xEF. Its +5 dB at 700 Hz were not heard in the
    // measurement, so they must neither be taken out of it nor survive the fit.
    request.Current.EQ_Status = 0xFF & ~0x10;
    request.Limits.KeepEnabledBands = true;
    const FitResult kept = FitOrFail(request);
    EXPECT_EQ(kept.Settings.Band(3), own);
    // Fitted counts from 0: index 2 is band 3, and index 4 below is band 5.
    EXPECT_FALSE(kept.Fitted[2]);
    EXPECT_EQ(Text(FittedBands(kept)), Text({{100, 70, 23}}));
    EXPECT_LT(kept.After.MaxDb, 0.05);

    // The bands that are on and flat stay too: on, at their own frequencies, at 0 dB; the
    // cut goes into band 5, the one band that is off.
    EXPECT_TRUE(kept.Fitted[4]);
    for (const int band : {1, 2, 4, 6, 7, 8}) {
        EXPECT_EQ(kept.Settings.Band(band), request.Current.Band(band)) << "band " << band;
        EXPECT_FALSE(kept.Fitted[static_cast<std::size_t>(band - 1)]) << "band " << band;
    }
    // Band 5 went in switched off and now carries the cut, so its bit has been set and all eight
    // are on.
    EXPECT_EQ(kept.Settings.EQ_Status, 0xFF);

    // Not kept, band 3 is the fit's like every other: it finds both cuts afresh.
    request.Limits.KeepEnabledBands = false;
    const FitResult refitted = FitOrFail(request);
    // The lowest frequency comes first in the fitted bands, so the 100 Hz cut stands before the
    // one at 5 kHz.
    EXPECT_EQ(Text(FittedBands(refitted)), Text({{100, 70, 23}, own}));
    EXPECT_LT(refitted.After.MaxDb, 0.05);

    // Every band on but one flat band: kept, so nothing is left to fit.
    request.Limits.KeepEnabledBands = true;
    request.Current.EQ_Status = 0xFF;
    // value_or() turns a request without a problem into "(none)", so a missing refusal shows up as
    // a plain text difference and no empty optional is read.
    EXPECT_EQ(FitRequestProblem(request).value_or("(none)"),
              "every band of CH1 is switched on; with the bands that are on kept, none is left to "
              "fit (switch off the bands the fit may set)");
}

// ---- Targets ---------------------------------------------------------------------------

TEST(FitEqTargets, TiltShelfAndCurve) {
    // 0 dB at 1 kHz and falling by 3 dB for each factor of ten: +5.1 dB at 20 Hz, -3.9 dB at 20
    // kHz.
    const auto tilt = [](double hz) { return -3.0 * std::log10(hz / 1000.0); };
    // A shelf of +6 dB at 100 Hz. The target below sets only the height, so its default shelf
    // frequency and slope have to give this same curve.
    const auto shelf = [](double hz) {
        const AnalogFilter low{FilterKind::LowShelf, 100.0, 0.5, std::pow(10.0, 6.0 / 20.0)};
        return MagnitudeDb(FilterResponse(low, hz));
    };
    const std::vector<EqBand> mode = {{160, 50, 22}};

    // The room is the target plus a mode: only the mode is taken out.
    FitRequest tilted = RequestFor(Measured([&](double hz) { return tilt(hz) - SumDb(mode, hz); }));
    tilted.Target.Shape = TargetShape::Tilt;
    tilted.Target.TiltDbPerDecade = -3.0;
    const FitResult tiltResult = FitOrFail(tilted);
    EXPECT_EQ(Text(FittedBands(tiltResult)), Text(mode));
    // 20 Hz to 20 kHz is three decades, at 3 dB each. The difference between the ends does not
    // depend on the level the target was moved to.
    EXPECT_NEAR(tiltResult.TargetDb.front() - tiltResult.TargetDb.back(), 9.0, 1e-9);

    FitRequest shelved = RequestFor(Measured(shelf));
    shelved.Target.Shape = TargetShape::Tilt;
    shelved.Target.BassShelfDb = 6.0;
    const FitResult shelfResult = FitOrFail(shelved);
    // The room already has the target's shape, so the deviation is small before the fit and no
    // band is worth setting.
    EXPECT_LT(shelfResult.Before.MaxDb, 0.05);
    EXPECT_EQ(Text(FittedBands(shelfResult)), "");

    // A target curve: its level does not matter, only its shape.
    FitRequest curved =
        RequestFor(Measured([&](double hz) { return shelf(hz) - SumDb(mode, hz); }));
    curved.Target.Shape = TargetShape::Curve;
    // The same shelf 20 dB lower. If the level counted, the fit would see a room 20 dB too loud
    // and spend its bands on that.
    curved.Target.Curve = Measured([&](double hz) { return shelf(hz) - 20.0; });
    const FitResult curveResult = FitOrFail(curved);
    EXPECT_EQ(Text(FittedBands(curveResult)), Text(mode));
    EXPECT_LT(curveResult.After.MaxDb, 0.05);
}

// ---- Requests that cannot be fitted ----------------------------------------------------

TEST(FitEqProblems, EveryBadRequestIsToldInOneLine) {
    const Measurement good = Measured([](double) { return 0.0; });
    struct Case {
        const char* name;
        // Spoils a request that is otherwise good, so the refusal can be traced to this change.
        std::function<void(FitRequest&)> spoil;
        const char* error;
    };
    // The errors are compared word for word, figures included. Some cases are about fields that
    // are valid alone but not together: a boost of 0.5 dB and a cut of 0.9 dB are each in range,
    // yet with gain codes 1 dB apart only the flat one would be left.
    const Case cases[] = {
        {"channel 0", [](FitRequest& r) { r.Channel = 0; }, "channel 0: must be 1..5"},
        {"channel 6", [](FitRequest& r) { r.Channel = 6; }, "channel 6: must be 1..5"},
        {"empty measurement", [](FitRequest& r) { r.Measured = {}; },
         "the measurement needs at least two points, with rising frequencies and finite levels"},
        {"falling frequencies",
         [](FitRequest& r) { std::swap(r.Measured.Hz[3], r.Measured.Hz[4]); },
         "the measurement needs at least two points, with rising frequencies and finite levels"},
        {"NaN level", [](FitRequest& r) { r.Measured.Db[7] = std::nan(""); },
         "the measurement needs at least two points, with rising frequencies and finite levels"},
        {"sizes differ", [](FitRequest& r) { r.Measured.Db.pop_back(); },
         "the measurement needs at least two points, with rising frequencies and finite levels"},
        {"range below 20 Hz", [](FitRequest& r) { r.LowHz = 10; },
         "range 10..20000 Hz: both ends must lie within 20..20000 Hz"},
        {"range above 20 kHz", [](FitRequest& r) { r.HighHz = 22000; },
         "range 20..22000 Hz: both ends must lie within 20..20000 Hz"},
        {"range under an octave", [](FitRequest& r) { r.LowHz = 100, r.HighHz = 150; },
         "range 100..150 Hz: the upper end must be at least an octave above the lower"},
        {"range upside down", [](FitRequest& r) { r.LowHz = 500, r.HighHz = 100; },
         "range 500..100 Hz: the upper end must be at least an octave above the lower"},
        {"measurement too short",
         [](FitRequest& r) {
             // Begins below 20 Hz, so only the upper end falls short and the message advises on
             // that end alone.
             r.Measured = {{10, 100, 1000, 15000}, {0, 0, 0, 0}};
         },
         "the measurement covers 10..15000 Hz, not the whole range 20..20000 Hz: set the "
         "upper end to 15000 Hz or less"},
        {"boost beyond +6", [](FitRequest& r) { r.Limits.MaxBoostDb = 7; },
         "max boost 7 dB: must be 0..6 dB"},
        {"negative boost", [](FitRequest& r) { r.Limits.MaxBoostDb = -1; },
         "max boost -1 dB: must be 0..6 dB"},
        {"cut beyond 30", [](FitRequest& r) { r.Limits.MaxCutDb = 31; },
         "max cut 31 dB: must be 0..30 dB"},
        {"no room either way",
         [](FitRequest& r) { r.Limits.MaxBoostDb = 0.5, r.Limits.MaxCutDb = 0.9; },
         "max boost and max cut below 1 dB leave no gain to set"},
        {"no bands", [](FitRequest& r) { r.Limits.Bands = 0; }, "bands 0: must be 1..8"},
        {"nine bands", [](FitRequest& r) { r.Limits.Bands = 9; }, "bands 9: must be 1..8"},
        {"spacing beyond an octave", [](FitRequest& r) { r.Limits.MinSpacingOctaves = 2; },
         "min spacing 2 octaves: must be 0..1 octave"},
        {"treble average below the range", [](FitRequest& r) { r.TrebleAverageHz = 5; },
         "treble average from 5 Hz: must be 20..20000 Hz"},
        {"steep tilt",
         [](FitRequest& r) { r.Target.Shape = TargetShape::Tilt, r.Target.TiltDbPerDecade = -25; },
         "tilt -25 dB/decade: must be -20..20"},
        {"big shelf",
         [](FitRequest& r) { r.Target.Shape = TargetShape::Tilt, r.Target.BassShelfDb = 21; },
         "bass shelf 21 dB: must be -20..20 dB"},
        {"shelf frequency",
         [](FitRequest& r) { r.Target.Shape = TargetShape::Tilt, r.Target.BassShelfHz = 5; },
         "bass shelf frequency 5 Hz: must be 20..20000 Hz"},
        {"empty target curve", [](FitRequest& r) { r.Target.Shape = TargetShape::Curve; },
         "the target curve needs at least two points, with rising frequencies and finite levels"},
        {"short target curve",
         [](FitRequest& r) {
             // Short at both ends, so here the advice must name both.
             r.Target.Shape = TargetShape::Curve, r.Target.Curve = {{30, 15000}, {0, 0}};
         },
         "the target curve covers 30..15000 Hz, not the whole range 20..20000 Hz: set the "
         "lower end to 30 Hz or more and the upper end to 15000 Hz or less"},
        {"channel 5 above 500 Hz",
         [](FitRequest& r) { r.Channel = 5, r.LowHz = 600, r.HighHz = 2000; },
         "no EQ frequency of CH5 lies in the range 600..2000 Hz (its bands reach 500 Hz)"},
        {"every band kept",
         [](FitRequest& r) {
             for (auto& band : r.Current.Bands) {
                 band.EQ_Gain = 28;
             }
             r.Limits.KeepEnabledBands = true;
         },
         "every band of CH1 is switched on; with the bands that are on kept, none is left to "
         "fit (switch off the bands the fit may set)"},
    };
    for (const Case& c : cases) {
        // A fresh request for each case; a spoiled field left over from the case before could
        // bring up the wrong message.
        FitRequest request = RequestFor(good);
        c.spoil(request);
        const std::optional<std::string> problem = FitRequestProblem(request);
        EXPECT_EQ(problem.value_or("(none)"), c.error) << c.name;
        // FitEq() must refuse by itself, with the same words, for callers that did not ask
        // FitRequestProblem() first.
        const FitOutcome outcome = FitEq(request);
        EXPECT_FALSE(outcome.Result) << c.name;
        EXPECT_EQ(outcome.Error, c.error) << c.name;
    }
    // The unspoiled request passes, which shows that the refusals above come from the spoiling.
    EXPECT_FALSE(FitRequestProblem(RequestFor(good)));
}

// An export's points fall between whole hertz, while ranges are set and told in whole
// hertz: an end that rounds to the range's end covers it, and the ends a refusal names are
// a range that is taken as it stands.
TEST(FitEqProblems, ARangeInWholeHertzIsCoveredByTheEndsThatRoundToIt) {
    const auto spanning = [](double lowHz, double highHz) {
        Measurement m;
        // The lowest and highest points are lowHz and highHz, so the fractions in the cases below
        // are the true ends of the measurement.
        for (const double hz : LogFrequencies(lowHz, highHz, 400)) {
            m.Hz.push_back(hz);
            m.Db.push_back(kLevelDb);
        }
        return m;
    };
    struct Case {
        double firstHz, lastHz;  // the measurement
        double lowHz, highHz;    // the range asked for
        const char* error;       // nullptr: fitted
    };
    // The ends are judged after rounding: 19896.5 counts as 19897 and covers the range, 19896.4
    // counts as 19896 and does not. At the lower end 20.4 counts as 20, but 20.6 as 21. An end
    // beyond the range, such as 19.9, covers it as well.
    const Case cases[] = {
        {20.0, 19896.97, 20, 19897, nullptr},
        {20.0, 19896.5, 20, 19897, nullptr},
        {20.4, 20000.0, 20, 20000, nullptr},
        {19.9, 19897.2, 20, 19897, nullptr},
        {20.0, 19896.4, 20, 19897,
         "the measurement covers 20..19896 Hz, not the whole range 20..19897 Hz: set the upper "
         "end to 19896 Hz or less"},
        {20.6, 20000.0, 20, 20000,
         "the measurement covers 21..20000 Hz, not the whole range 20..20000 Hz: set the lower "
         "end to 21 Hz or more"},
        {20.6, 19896.97, 20, 20000,
         "the measurement covers 21..19897 Hz, not the whole range 20..20000 Hz: set the lower "
         "end to 21 Hz or more and the upper end to 19897 Hz or less"},
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.firstHz) + ".." + std::to_string(c.lastHz);
        FitRequest request = RequestFor(spanning(c.firstHz, c.lastHz), 1, c.lowHz, c.highHz);
        const std::optional<std::string> problem = FitRequestProblem(request);
        if (c.error == nullptr) {
            EXPECT_FALSE(problem) << name << ": " << problem.value_or("");
            const FitOutcome outcome = FitEq(request);
            ASSERT_TRUE(outcome.Result) << name << ": " << outcome.Error;
            // The fit runs over the range asked for, not over the measured points: its last
            // frequency is 19897 Hz even where the measurement stops at 19896.97.
            EXPECT_EQ(outcome.Result->Hz.front(), c.lowHz) << name;
            EXPECT_EQ(outcome.Result->Hz.back(), c.highHz) << name;
            // A flat measurement needs nothing; the slack beyond the last point is flat too.
            EXPECT_LT(outcome.Result->Before.MaxDb, 0.01) << name;
            // The rest of the loop is about refused requests.
            continue;
        }
        EXPECT_EQ(problem.value_or("(none)"), c.error) << name;
        // The ends the message names, typed in, are taken.
        request.LowHz = std::max(c.lowHz, std::round(c.firstHz));
        // An end that was not at fault stays as asked for. In the last case the range becomes
        // max(20, 21) to min(20000, 19897), that is 21..19897 Hz, though the measurement starts at
        // 20.6 Hz and stops at 19896.97 Hz.
        request.HighHz = std::min(c.highHz, std::round(c.lastHz));
        EXPECT_FALSE(FitRequestProblem(request)) << name;
    }
}

// ---- In steps --------------------------------------------------------------------------

TEST(EqFitJob, StepsGiveTheWholeFitsResultWithRisingProgress) {
    const FitRequest request =
        RequestFor(UndoneBy({{45, 40, 20}, {150, 100, 24}, {900, 30, 33}, {9000, 200, 26}}));
    const FitResult whole = FitOrFail(request);

    EqFitJob job(request);
    // Making the job does not run the fit: nothing is done until the first Step().
    EXPECT_FALSE(job.Done());
    EXPECT_EQ(job.Progress(), 0.0);
    double progress = 0.0;
    int steps = 0;
    // Step() returns true while work is left. The call that finishes the job returns false, so
    // inside the loop the progress must still be below 1.
    while (job.Step()) {
        ++steps;
        // Progress may stand still from one step to the next, but never go back.
        EXPECT_GE(job.Progress(), progress);
        EXPECT_LT(job.Progress(), 1.0);
        progress = job.Progress();
    }
    EXPECT_TRUE(job.Done());
    EXPECT_EQ(job.Progress(), 1.0);
    EXPECT_GT(steps, 20);  // cut small, so that a window stays responsive
    // Stepping a finished job does nothing more and still returns false.
    EXPECT_FALSE(job.Step());
    ASSERT_TRUE(job.Outcome().Result) << job.Outcome().Error;
    EXPECT_EQ(job.Outcome().Result->Settings, whole.Settings);
    // Compared without a tolerance: cutting the work into steps must not change the arithmetic at
    // all.
    EXPECT_EQ(job.Outcome().Result->After.RmsDb, whole.After.RmsDb);
}

TEST(EqFitJob, ABadRequestIsDoneAtOnce) {
    FitRequest request = RequestFor(Measured([](double) { return 0.0; }));
    request.Channel = 9;
    EqFitJob job(request);
    // The refusal comes through the same calls as a result: the first Step() returns false, and
    // Outcome() then holds the message in place of a fit.
    EXPECT_FALSE(job.Step());
    EXPECT_TRUE(job.Done());
    EXPECT_EQ(job.Outcome().Error, "channel 9: must be 1..5");
}

}  // namespace
}  // namespace orvan
