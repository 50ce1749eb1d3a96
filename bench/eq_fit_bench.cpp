// How well and how fast the EQ fit works, on synthetic measurements. Run by hand:
//   build/bin/eq_fit_bench [seeds]
//
// Four kinds of measurement:
//   on grid    (`seeds` draws) peaks and dips made by up to eight EQ bands on the
//              amplifier's grid (scale frequency, 1 dB gain, Q code) that stay within the
//              fit's limits, turned over: those bands are an exact answer, and the largest
//              deviation the fit leaves must be within 0.5 dB;
//   off grid   (`seeds` draws) room modes, dips and a broad treble step at frequencies and Q
//              values off the grid, and ±0.5 dB noise on every point: the RMS deviation must
//              drop by at least 70 %;
//   rooms      (`seeds` draws) like off grid, with a woofer roll-off and deep narrow
//              cancellation notches drawn in as well;
//   like real  named curves made to look like measurements in a car: a woofer roll-off, a
//              cabin mode, a cancellation notch, a treble rise, all of them together, a
//              subwoofer channel; those of CH1-CH4 once more with the shelves fitted ("+sh").
// Every fit must take under 1 s. The deviations are those of the fit's own figures: the
// 1/6-octave smoothed curve against a flat target placed at the level that fits it best, over
// the range; the on-grid case also shows the largest deviation of the unsmoothed prediction.
//
// Each line also tells, worked out here from the settings the fit returns and the model's own
// filters, on a grid of 768 points per octave (dense enough that no band's peak falls between
// two points):
//   eq mean     the mean level of the new EQ curve over the range (log-frequency axis): the
//               level change the EQ makes to the channel;
//   rel boost   the highest point of the new EQ curve above that mean;
//   excess      how far the new EQ curve goes beyond the limits: "abs" against 0 dB, "rel"
//               against its own mean level;
//   closest     the smallest distance between two bands, in octaves;
//   narrowest   the narrowest band, in octaves;
//   notch       the largest boost of the new EQ curve inside a notch of the measurement (a
//               stretch at least 6 dB below the median of the half octave around it), "-"
//               where there is none;
//   moves       when the measurement is moved up by 1/48 octave: how far the EQ curve moves
//               (RMS over the range of the new curve against the old), and how far it fails
//               to follow (against the old curve moved the same way).
// The goals over every case: rel boost within the limit + 0.1 dB, rel excess within 0.1 dB,
// no two bands closer than 1/6 octave, no boost above 0.5 dB into a notch, median fit time
// within 150 ms; the shift figures are shown as means, to be compared between versions. The
// longest single step of the fit (what a window running it step by step would feel) is shown
// as well, as wall and as CPU time. Exit status 1 when a target was missed.

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "model/response.h"
#include "model/scales.h"
#include "tuning/eq_fit.h"
#include "tuning/eq_grid.h"

namespace {

using namespace orvan;
using orvan::bench::SecondsOf;

constexpr double kMaxOnGridDb = 0.5;
constexpr double kMinRmsReduction = 0.70;
constexpr double kMaxFitSeconds = 1.0;
constexpr double kMaxMedianSeconds = 0.150;
constexpr double kLimitSlackDb = 0.1;
constexpr double kMinSpacingOctaves = 1.0 / 6.0;
constexpr double kMaxNotchBoostDb = 0.5;

constexpr double kLowHz = 20.0;
constexpr double kHighHz = 20000.0;
constexpr double kLevelDb = 80.0;

// The dense grid the curves are judged on, and the notches' definition.
constexpr double kDensePerOctave = 768.0;
constexpr double kNotchDepthDb = 6.0;
constexpr double kNotchWindowOctaves = 0.5;
constexpr double kShiftOctaves = 1.0 / 48.0;

// Like a measurement program's export: 1/192 octave apart, a little beyond the range.
std::vector<double> ExportFrequencies() {
    return LogFrequencies(10.0, 24000.0, static_cast<int>(std::log2(2400.0) * 192) + 1);
}

// A channel whose EQ and shelves are flat: every band enabled at 0 dB.
ChannelSettings FlatChannel() {
    ChannelSettings settings;
    for (int band = 1; band <= kEqBandCount; ++band) {
        settings.Band(band) = {static_cast<std::uint16_t>(100 * band), 100, kFlatEqGainCode};
    }
    settings.EQ_Status = 0xFF;
    settings.Tone = {100, 16, 10000, 16};
    settings.Gain = 24;
    return settings;
}

double Db(const std::vector<AnalogFilter>& filters, double hz) {
    std::complex<double> h = 1.0;
    for (const AnalogFilter& filter : filters) {
        h *= FilterResponse(filter, hz);
    }
    return MagnitudeDb(h);
}

AnalogFilter Peaking(double hz, double q, double db) {
    return AnalogFilter{FilterKind::Peaking, hz, q, std::pow(10.0, db / 20.0)};
}

// The bands that would undo the peaks and dips: bands on the grid within the default limits,
// no band beyond -12..+3 dB and their sum nowhere either.
std::vector<EqBand> OnGridAnswer(std::mt19937& random, int count) {
    std::uniform_real_distribution<double> octave(0.0, std::log2(kHighHz / kLowHz));
    std::uniform_int_distribution<int> cut(1, 12);
    std::uniform_int_distribution<int> boost(1, 3);
    std::uniform_int_distribution<int> width(2, 50);  // Q codes 10..250
    std::bernoulli_distribution isCut(0.75);
    const std::vector<double> check = LogFrequencies(kLowHz, kHighHz, 2000);
    for (;;) {
        std::vector<EqBand> bands;
        std::vector<AnalogFilter> filters;
        for (int i = 0; i < count; ++i) {
            const int index = NearestScaleIndex(kLowHz * std::exp2(octave(random)), 1);
            const int gainDb = isCut(random) ? -cut(random) : boost(random);
            const EqBand band{FreqFromIndex(index), static_cast<std::uint8_t>(5 * width(random)),
                              static_cast<std::uint8_t>(kFlatEqGainCode + gainDb)};
            bands.push_back(band);
            filters.push_back(*EqBandFilter(band));
        }
        const bool within = std::ranges::all_of(check, [&](double hz) {
            const double db = Db(filters, hz);
            return db >= -12.0 && db <= 3.0;
        });
        if (within) {
            return bands;
        }
    }
}

// A measurement that those bands make flat: the exact answer lies on the grid.
Measurement OnGridMeasurement(const std::vector<EqBand>& answer) {
    std::vector<AnalogFilter> filters;
    for (const EqBand& band : answer) {
        filters.push_back(*EqBandFilter(band));
    }
    Measurement m;
    m.Hz = ExportFrequencies();
    for (const double hz : m.Hz) {
        m.Db.push_back(kLevelDb - Db(filters, hz));
    }
    return m;
}

// A measurement of `filters` with noise of ±`noiseDb` on every point.
Measurement MeasurementOf(const std::vector<AnalogFilter>& filters, std::mt19937& random,
                          double noiseDb) {
    std::uniform_real_distribution<double> noise(-noiseDb, noiseDb);
    Measurement m;
    m.Hz = ExportFrequencies();
    for (const double hz : m.Hz) {
        m.Db.push_back(kLevelDb + Db(filters, hz) + noise(random));
    }
    return m;
}

// A car's or a room's response: modes in the bass, dips anywhere, a broad rise or fall in the
// treble, and noise. Modes that pile up beyond what the cut limit can take down (12 dB) are
// drawn again: no fit within the limits could undo them. `real` adds what real rooms have
// and the fit must leave alone: a woofer's roll-off and deep, narrow cancellation notches.
Measurement OffGridMeasurement(std::mt19937& random, bool real = false) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto between = [&](double low, double high) { return low + (high - low) * unit(random); };
    const auto logBetween = [&](double low, double high) {
        return low * std::pow(high / low, unit(random));
    };
    const std::vector<double> check = LogFrequencies(kLowHz, kHighHz, 2000);
    std::vector<AnalogFilter> filters;
    for (bool within = false; !within;) {
        filters.clear();
        const int modes = 3 + static_cast<int>(unit(random) * 3);
        for (int i = 0; i < modes; ++i) {
            filters.push_back(
                Peaking(logBetween(30.0, 300.0), between(2.0, 8.0), between(3.0, 10.0)));
        }
        const int dips = 2 + static_cast<int>(unit(random) * 3);
        for (int i = 0; i < dips; ++i) {
            filters.push_back(
                Peaking(logBetween(80.0, 12000.0), between(1.0, 6.0), -between(2.0, 5.0)));
        }
        filters.push_back(
            Peaking(logBetween(1500.0, 6000.0), between(0.5, 1.5), between(-4.0, 4.0)));
        within = std::ranges::all_of(check, [&](double hz) { return Db(filters, hz) <= 12.0; });
    }
    if (real) {
        filters.push_back({FilterKind::HighPass2, logBetween(25.0, 60.0), 0.7, 1.0});
        const int notches = 1 + static_cast<int>(unit(random) * 2);
        for (int i = 0; i < notches; ++i) {
            filters.push_back(
                Peaking(logBetween(100.0, 5000.0), between(6.0, 15.0), -between(12.0, 25.0)));
        }
    }
    return MeasurementOf(filters, random, 0.5);
}

struct RealCase {
    const char* name;
    int channel;
    double lowHz;
    double highHz;
    std::vector<AnalogFilter> filters;
};

// Curves made to look like a car's: what a microphone at the driver's head picks up.
std::vector<RealCase> RealCases() {
    const AnalogFilter rollOff{FilterKind::HighPass2, 45.0, 0.7, 1.0};
    const AnalogFilter trebleRise{FilterKind::HighShelf, 5000.0, 0.5, std::pow(10.0, 6.0 / 20.0)};
    return {
        {"woofer roll-off",
         1,
         20.0,
         20000.0,
         {rollOff, Peaking(300.0, 2.0, 2.0), Peaking(1200.0, 1.5, -2.5),
          Peaking(3500.0, 2.0, 2.0)}},
        {"cabin mode",
         1,
         20.0,
         20000.0,
         {Peaking(55.0, 5.0, 10.0), Peaking(110.0, 4.0, 5.0), Peaking(230.0, 3.0, -4.0),
          Peaking(2500.0, 2.0, 2.0)}},
        {"cancellation notch",
         1,
         20.0,
         20000.0,
         {Peaking(190.0, 12.0, -22.0), Peaking(2400.0, 8.0, -15.0), Peaking(80.0, 3.0, 4.0),
          Peaking(700.0, 2.0, 3.0)}},
        {"treble rise",
         1,
         20.0,
         20000.0,
         {trebleRise, Peaking(8000.0, 2.0, 3.0), Peaking(400.0, 2.0, 3.0),
          Peaking(150.0, 3.0, -3.0)}},
        {"whole car",
         2,
         20.0,
         20000.0,
         {{FilterKind::HighPass2, 35.0, 0.7, 1.0},
          Peaking(48.0, 6.0, 9.0),
          Peaking(95.0, 4.0, 6.0),
          Peaking(170.0, 10.0, -18.0),
          Peaking(1100.0, 2.0, -4.0),
          {FilterKind::HighShelf, 6000.0, 0.5, std::pow(10.0, 5.0 / 20.0)},
          Peaking(3200.0, 6.0, -14.0)}},
        {"subwoofer",
         5,
         20.0,
         200.0,
         {{FilterKind::HighPass2, 28.0, 0.7, 1.0},
          Peaking(42.0, 5.0, 8.0),
          Peaking(70.0, 4.0, 4.0),
          Peaking(110.0, 8.0, -15.0)}},
    };
}

FitRequest RequestFor(Measurement measured, int channel = 1, double lowHz = kLowHz,
                      double highHz = kHighHz) {
    FitRequest request;
    request.Measured = std::move(measured);
    request.Current = FlatChannel();
    request.Channel = channel;
    request.LowHz = lowHz;
    request.HighHz = highHz;
    return request;
}

struct Timed {
    FitOutcome outcome;
    double seconds = 0.0;
    double longestStepMs = 0.0;     // wall time
    double longestStepCpuMs = 0.0;  // this thread's CPU time: the work, without waiting for a CPU
};

Timed TimedFit(const FitRequest& request) {
    Timed timed;
    const double start = SecondsOf(CLOCK_MONOTONIC);
    EqFitJob job(request);
    for (;;) {
        const double before = SecondsOf(CLOCK_MONOTONIC);
        const double cpuBefore = SecondsOf(CLOCK_THREAD_CPUTIME_ID);
        const bool more = job.Step();
        timed.longestStepMs =
            std::max(timed.longestStepMs, (SecondsOf(CLOCK_MONOTONIC) - before) * 1000.0);
        timed.longestStepCpuMs = std::max(
            timed.longestStepCpuMs, (SecondsOf(CLOCK_THREAD_CPUTIME_ID) - cpuBefore) * 1000.0);
        if (!more) {
            break;
        }
    }
    timed.seconds = SecondsOf(CLOCK_MONOTONIC) - start;
    timed.outcome = job.Outcome();
    return timed;
}

int BandsSet(const FitResult& result) {
    return static_cast<int>(std::ranges::count(result.Fitted, true));
}

constexpr ResponseParts kEqOnly{false, true, false, false};

// The largest deviation of the unsmoothed prediction from its own mean level.
double UnsmoothedMaxDb(const FitRequest& request, const FitResult& result) {
    const ChannelFilters then(request.Current, request.Channel, false, false, kEqOnly);
    const ChannelFilters now(result.Settings, request.Channel, false, false, kEqOnly);
    const std::vector<double> predicted =
        PredictedLevels(request.Measured, then, now, result.Hz, 0.0);
    double mean = 0.0;
    for (const double db : predicted) {
        mean += db / static_cast<double>(predicted.size());
    }
    double largest = 0.0;
    for (const double db : predicted) {
        largest = std::max(largest, std::fabs(db - mean));
    }
    return largest;
}

std::vector<double> DenseFrequencies(double lowHz, double highHz) {
    const double span = std::log2(highHz / lowHz);
    return LogFrequencies(lowHz, highHz, static_cast<int>(std::ceil(span * kDensePerOctave)) + 1);
}

// What the fit changes, at `hz`: the new EQ and, where the fit set them, the new shelves
// against the old ones.
std::vector<double> NewEqDb(const FitRequest& request, const FitResult& result,
                            const std::vector<double>& hz) {
    const ChannelFilters now(result.Settings, request.Channel, false, false,
                             {false, true, true, false});
    const ChannelFilters oldTone(request.Current, request.Channel, false, false,
                                 {false, false, true, false});
    std::vector<double> db = now.MagnitudesDb(hz);
    const std::vector<double> old = oldTone.MagnitudesDb(hz);
    for (std::size_t k = 0; k < db.size(); ++k) {
        db[k] -= old[k];
    }
    return db;
}

double MeanOf(const std::vector<double>& values) {
    double sum = 0.0;
    for (const double v : values) {
        sum += v;
    }
    return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

// Stretches of the measurement (the EQ it was measured with taken out, against a flat target)
// at least 6 dB below the median of the half octave around them, worked out here on their own
// so that the figure does not lean on the fit's own finding.
std::vector<std::pair<double, double>> NotchesOf(const FitRequest& request) {
    const double span = std::log2(request.HighHz / request.LowHz);
    const int points = static_cast<int>(std::lround(span * 48.0)) + 1;
    const std::vector<double> hz = LogFrequencies(request.LowHz, request.HighHz, points);
    const ChannelFilters then(request.Current, request.Channel, request.EqBypassed, false, kEqOnly);
    std::vector<double> level(hz.size());
    for (std::size_t k = 0; k < hz.size(); ++k) {
        level[k] = LevelAt(request.Measured, hz[k]) - then.MagnitudeDb(hz[k]);
    }
    const auto reach = static_cast<std::ptrdiff_t>(std::lround(kNotchWindowOctaves / 2.0 * 48.0));
    std::vector<std::pair<double, double>> notches;
    bool inside = false;
    for (std::size_t k = 0; k < hz.size(); ++k) {
        const auto from = std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(k) - reach);
        const auto to = std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(hz.size()) - 1,
                                                 static_cast<std::ptrdiff_t>(k) + reach);
        std::vector<double> window(level.begin() + from, level.begin() + to + 1);
        std::nth_element(window.begin(), window.begin() + window.size() / 2, window.end());
        const bool notch = window[window.size() / 2] - level[k] >= kNotchDepthDb;
        if (notch && !inside) {
            notches.emplace_back(hz[k], hz[k]);
        } else if (notch) {
            notches.back().second = hz[k];
        }
        inside = notch;
    }
    return notches;
}

struct Moved {
    double moved = 0.0;       // the new curve against the old
    double unfollowed = 0.0;  // the new curve against the old one moved along
};

struct Judged {
    double eqMean = 0.0;
    double relBoost = 0.0;
    double absExcess = 0.0;
    double relExcess = 0.0;
    double closest = std::numeric_limits<double>::infinity();
    double narrowest = std::numeric_limits<double>::infinity();
    bool anyNotch = false;
    double notchBoost = -std::numeric_limits<double>::infinity();
    Moved shift;
};

Judged Judge(const FitRequest& request, const FitResult& result) {
    Judged j;
    const std::vector<double> hz = DenseFrequencies(request.LowHz, request.HighHz);
    const std::vector<double> eq = NewEqDb(request, result, hz);
    const auto [lowest, highest] = std::ranges::minmax(eq);
    j.eqMean = MeanOf(eq);
    j.relBoost = highest - j.eqMean;
    const double boost = request.Limits.MaxBoostDb;
    const double cut = request.Limits.MaxCutDb;
    j.absExcess = std::max({0.0, highest - boost, -cut - lowest});
    j.relExcess = std::max({0.0, j.relBoost - boost, j.eqMean - lowest - cut});
    std::vector<double> octaves;
    const ChannelSettings& s = result.Settings;
    for (int band = 1; band <= kEqBandCount; ++band) {
        const EqBand& b = s.Band(band);
        if ((s.EQ_Status & (1u << (band - 1))) == 0 || b.EQ_Gain == kFlatEqGainCode) {
            continue;
        }
        j.narrowest = std::min(j.narrowest, BandwidthOfCode(b.EQ_Q));
        octaves.push_back(std::log2(SentFrequencyHz(b.EQ_Freq)));
    }
    std::ranges::sort(octaves);
    for (std::size_t i = 1; i < octaves.size(); ++i) {
        j.closest = std::min(j.closest, octaves[i] - octaves[i - 1]);
    }
    for (const auto& [low, high] : NotchesOf(request)) {
        j.anyNotch = true;
        for (std::size_t k = 0; k < hz.size(); ++k) {
            if (hz[k] >= low && hz[k] <= high) {
                j.notchBoost = std::max(j.notchBoost, eq[k]);
            }
        }
    }
    return j;
}

// How much the EQ curve changes when the measurement moves up by 1/48 octave: the RMS over the
// range of the new curve against the old one, and against the old one moved along.
Moved ShiftChange(const FitRequest& request, const FitResult& result) {
    FitRequest shifted = request;
    const double factor = std::exp2(kShiftOctaves);
    for (double& hz : shifted.Measured.Hz) {
        hz *= factor;
    }
    const FitOutcome outcome = FitEq(shifted);
    if (!outcome.Result) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan};
    }
    const std::vector<double> hz = DenseFrequencies(request.LowHz * factor, request.HighHz);
    std::vector<double> back(hz.size());
    for (std::size_t k = 0; k < hz.size(); ++k) {
        back[k] = hz[k] / factor;
    }
    const std::vector<double> moved = NewEqDb(shifted, *outcome.Result, hz);
    const std::vector<double> along = NewEqDb(request, result, back);
    const std::vector<double> still = NewEqDb(request, result, hz);
    double squares = 0.0;
    double stillSquares = 0.0;
    for (std::size_t k = 0; k < hz.size(); ++k) {
        squares += (moved[k] - along[k]) * (moved[k] - along[k]);
        stillSquares += (moved[k] - still[k]) * (moved[k] - still[k]);
    }
    const auto n = static_cast<double>(hz.size());
    return {std::sqrt(stillSquares / n), std::sqrt(squares / n)};
}

struct Totals {
    bool met = true;
    double slowest = 0.0;
    double longestStepMs = 0.0;
    double longestStepCpuMs = 0.0;
    std::vector<double> seconds;
    // The worst of every case against the goals.
    double relBoostOver = -std::numeric_limits<double>::infinity();
    double relExcess = 0.0;
    double closest = std::numeric_limits<double>::infinity();
    double notchBoost = -std::numeric_limits<double>::infinity();
    double movedSum = 0.0;
    double unfollowedSum = 0.0;
    int shifts = 0;
};

void Note(Totals& totals, const Timed& timed) {
    totals.slowest = std::max(totals.slowest, timed.seconds);
    totals.longestStepMs = std::max(totals.longestStepMs, timed.longestStepMs);
    totals.longestStepCpuMs = std::max(totals.longestStepCpuMs, timed.longestStepCpuMs);
    totals.seconds.push_back(timed.seconds);
}

std::string Octaves(double octaves) {
    if (!std::isfinite(octaves)) {
        return "   -";
    }
    char text[16];
    std::snprintf(text, sizeof text, "%4.2f", octaves);
    return text;
}

// The figures of Judge() for one fit, after the fit's own; `shift` also fits the moved
// measurement.
void PrintJudged(const FitRequest& request, const FitResult& result, Totals& totals, bool shift) {
    Judged j = Judge(request, result);
    if (shift) {
        j.shift = ShiftChange(request, result);
        totals.movedSum += j.shift.moved;
        totals.unfollowedSum += j.shift.unfollowed;
        ++totals.shifts;
    }
    totals.relBoostOver = std::max(totals.relBoostOver, j.relBoost - request.Limits.MaxBoostDb);
    totals.relExcess = std::max(totals.relExcess, j.relExcess);
    totals.closest = std::min(totals.closest, j.closest);
    if (j.anyNotch) {
        totals.notchBoost = std::max(totals.notchBoost, j.notchBoost);
    }
    char notch[16] = "    -";
    if (j.anyNotch) {
        std::snprintf(notch, sizeof notch, "%5.2f", j.notchBoost);
    }
    char shifted[40] = "";
    if (shift) {
        std::snprintf(shifted, sizeof shifted, "  moves %4.2f/%4.2f", j.shift.moved,
                      j.shift.unfollowed);
    }
    std::printf(
        "           eq mean %5.2f  rel boost %5.2f  excess abs %4.2f rel %4.2f dB  closest %s  "
        "narrowest %s oct  notch %s dB%s\n",
        j.eqMean, j.relBoost, j.absExcess, j.relExcess, Octaves(j.closest).c_str(),
        Octaves(j.narrowest).c_str(), notch, shifted);
}

void OnGrid(int seeds, Totals& totals) {
    std::printf(
        "on grid: peaks and dips that are EQ bands within the limits (max after <= %.1f dB)\n",
        kMaxOnGridDb);
    double worst = 0.0;
    for (int seed = 1; seed <= seeds; ++seed) {
        std::mt19937 random(static_cast<unsigned>(seed));
        const int count = seed % 3 == 0 ? 4 + seed % 4 : 8;
        const FitRequest request = RequestFor(OnGridMeasurement(OnGridAnswer(random, count)));
        const Timed timed = TimedFit(request);
        Note(totals, timed);
        if (!timed.outcome.Result) {
            std::printf("  seed %2d: no result: %s   FAIL\n", seed, timed.outcome.Error.c_str());
            totals.met = false;
            continue;
        }
        const FitResult& r = *timed.outcome.Result;
        worst = std::max(worst, r.After.MaxDb);
        std::printf(
            "  seed %2d: %d deviations  before max %5.2f rms %5.2f dB  after max %4.2f rms %4.2f "
            "dB  (unsmoothed max %4.2f dB)  %d bands  %4.0f ms\n",
            seed, count, r.Before.MaxDb, r.Before.RmsDb, r.After.MaxDb, r.After.RmsDb,
            UnsmoothedMaxDb(request, r), BandsSet(r), timed.seconds * 1000.0);
        PrintJudged(request, r, totals, false);
    }
    const bool met = worst <= kMaxOnGridDb;
    totals.met = totals.met && met;
    std::printf("on grid: largest deviation after the fit %.2f dB (target <= %.1f dB)   %s\n\n",
                worst, kMaxOnGridDb, met ? "PASS" : "FAIL");
}

void OffGrid(int seeds, bool real, Totals& totals) {
    if (real) {
        std::printf("rooms: off grid with a roll-off and deep notches\n");
    } else {
        std::printf("off grid: modes, dips and +-0.5 dB noise (RMS reduction >= %.0f %%)\n",
                    kMinRmsReduction * 100.0);
    }
    double worst = 1.0;
    for (int seed = 1; seed <= seeds; ++seed) {
        std::mt19937 random(static_cast<unsigned>((real ? 2000 : 1000) + seed));
        const FitRequest request = RequestFor(OffGridMeasurement(random, real));
        const Timed timed = TimedFit(request);
        Note(totals, timed);
        if (!timed.outcome.Result) {
            std::printf("  seed %2d: no result: %s   FAIL\n", seed, timed.outcome.Error.c_str());
            totals.met = false;
            continue;
        }
        const FitResult& r = *timed.outcome.Result;
        const double reduction = 1.0 - r.After.RmsDb / r.Before.RmsDb;
        worst = std::min(worst, reduction);
        std::printf(
            "  seed %2d: before max %5.2f rms %4.2f dB  after max %4.2f rms %4.2f dB  RMS -%4.1f "
            "%%  %d bands  %4.0f ms\n",
            seed, r.Before.MaxDb, r.Before.RmsDb, r.After.MaxDb, r.After.RmsDb, reduction * 100.0,
            BandsSet(r), timed.seconds * 1000.0);
        PrintJudged(request, r, totals, true);
    }
    if (real) {
        std::printf("\n");
        return;
    }
    const bool met = worst >= kMinRmsReduction;
    totals.met = totals.met && met;
    std::printf("off grid: smallest RMS reduction %.1f %% (target >= %.0f %%)   %s\n\n",
                worst * 100.0, kMinRmsReduction * 100.0, met ? "PASS" : "FAIL");
}

// A request for one of the curves made to look like a car's; `adjust` sets its options.
void LikeReal(const RealCase& c, const std::function<void(FitRequest&)>& adjust, const char* tag,
              Totals& totals) {
    std::mt19937 random(7);
    FitRequest request =
        RequestFor(MeasurementOf(c.filters, random, 0.3), c.channel, c.lowHz, c.highHz);
    adjust(request);
    const Timed timed = TimedFit(request);
    Note(totals, timed);
    if (!timed.outcome.Result) {
        std::printf("  %-22s no result: %s   FAIL\n", c.name, timed.outcome.Error.c_str());
        totals.met = false;
        return;
    }
    const FitResult& r = *timed.outcome.Result;
    std::printf(
        "  %-18s%-4s before max %5.2f rms %4.2f dB  after max %5.2f rms %4.2f dB  %d bands  %4.0f "
        "ms\n",
        c.name, tag, r.Before.MaxDb, r.Before.RmsDb, r.After.MaxDb, r.After.RmsDb, BandsSet(r),
        timed.seconds * 1000.0);
    PrintJudged(request, r, totals, true);
}

void LikeRealCases(Totals& totals) {
    std::printf("like real: curves made to look like a car's (+-0.3 dB noise)\n");
    for (const RealCase& c : RealCases()) {
        LikeReal(
            c, [](FitRequest&) {}, "", totals);
    }
    // The same with the bass and treble shelves fitted too (CH1-CH4 have them).
    for (const RealCase& c : RealCases()) {
        if (c.channel != 5) {
            LikeReal(
                c, [](FitRequest& r) { r.Limits.Shelves = true; }, "+sh", totals);
        }
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    const int seeds = argc > 1 ? std::atoi(argv[1]) : 10;
    if (seeds < 1) {
        std::fprintf(stderr, "usage: eq_fit_bench [seeds]\n");
        return 2;
    }
    Totals totals;
    OnGrid(seeds, totals);
    OffGrid(seeds, false, totals);
    OffGrid(seeds, true, totals);
    LikeRealCases(totals);

    const auto verdict = [&](bool met) {
        totals.met = totals.met && met;
        return met ? "PASS" : "FAIL";
    };
    std::printf("goals over every case:\n");
    std::printf("  relative boost above the limit: worst %+.2f dB (target <= +%.1f dB)   %s\n",
                totals.relBoostOver, kLimitSlackDb, verdict(totals.relBoostOver <= kLimitSlackDb));
    std::printf("  limit excess on the dense grid: worst %.2f dB (target <= %.1f dB)   %s\n",
                totals.relExcess, kLimitSlackDb, verdict(totals.relExcess <= kLimitSlackDb));
    std::printf("  closest two bands: %.3f octave (target >= %.3f)   %s\n", totals.closest,
                kMinSpacingOctaves, verdict(totals.closest >= kMinSpacingOctaves - 1e-9));
    std::printf("  boost into a notch: worst %+.2f dB (target <= %.1f dB)   %s\n",
                totals.notchBoost, kMaxNotchBoostDb,
                verdict(totals.notchBoost <= kMaxNotchBoostDb));
    const double shifts = std::max(totals.shifts, 1);
    std::printf(
        "  EQ curve for a 1/48-octave shift of the measurement: moves %.3f, fails to follow by "
        "%.3f dB RMS (means over %d cases)\n",
        totals.movedSum / shifts, totals.unfollowedSum / shifts, totals.shifts);
    std::vector<double> sorted = totals.seconds;
    std::ranges::sort(sorted);
    const double median = orvan::bench::Percentile(sorted, 0.5);
    std::printf("time: median fit %.0f ms (target <= %.0f ms)   %s\n", median * 1000.0,
                kMaxMedianSeconds * 1000.0, verdict(median <= kMaxMedianSeconds));
    std::printf("time: slowest fit %.0f ms (target < %.0f ms)   %s\n", totals.slowest * 1000.0,
                kMaxFitSeconds * 1000.0, verdict(totals.slowest < kMaxFitSeconds));
    std::printf("longest single step of a fit: %.1f ms (%.1f ms of CPU)\n", totals.longestStepMs,
                totals.longestStepCpuMs);
    std::printf("overall %s; load average (1 min) %.2f\n", totals.met ? "PASS" : "FAIL",
                orvan::bench::LoadAverage());
    return totals.met ? 0 : 1;
}
