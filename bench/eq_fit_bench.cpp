// How well and how fast the EQ fit works, on synthetic measurements. Run by hand:
//   build/bin/eq_fit_bench [seeds]
//
// Four kinds of measurement, each with `seeds` different random draws (10 by default):
//   on grid    peaks and dips made by up to eight EQ bands on the amplifier's grid (scale
//              frequency, 1 dB gain, Q code) that keep the fit's rules (within the limits
//              relative to their own mean, 1/6 octave apart, inside the range), turned over:
//              those bands are an exact answer, and the largest deviation the fit leaves
//              must be within 0.5 dB;
//   old grid   the same drawn as this bench drew them before the limits held relative to the
//              EQ's mean and bands kept apart: within -12..+3 dB as they stand, stacked at
//              will. Often no fit that keeps the rules can undo them; shown to compare with
//              earlier figures, not judged;
//   off grid   room modes, dips and a broad treble step at frequencies and Q values off the
//              grid, and ±0.5 dB noise on every point: the RMS deviation must drop by at
//              least 70 %;
//   like real  a woofer's roll-off, a cabin mode, a cancellation notch and a treble rise, with
//              noise, fitted with the default treble average (above 10 kHz); the synthetic
//              kinds fit their treble point by point (their treble is as true as the rest);
//              once with the bands alone, once with the shelves too.
// Per fit: the deviations after it, the EQ's boost above its own mean (at most the limit),
// the closest two bands and the narrowest, the largest boost into a notch the fit found
// (the EQ as it stands there, at most 0.5 dB), and the worst excess over the limits on a dense grid
// of 768 points per octave (at most 0.1 dB). The median fit must take at most 150 ms, every one
// under 1 s. The deviations are those of the fit's own figures: the 1/6-octave smoothed curve
// against a flat target placed at the level that fits it best, over 20 Hz..20 kHz. The longest
// single step of the fit (what a window running it step by step would feel) is shown as
// well, as wall and as CPU time. Exit status 1 when a target was missed.

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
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
constexpr double kMaxExcessDb = 0.1;
constexpr double kMaxNotchBoostDb = 0.5;
constexpr double kDensePerOctave = 768.0;

constexpr double kLowHz = 20.0;
constexpr double kHighHz = 20000.0;
constexpr double kLevelDb = 80.0;

// Like a measurement program's export: 1/192 octave apart, a little beyond the range.
std::vector<double> ExportFrequencies() {
    return LogFrequencies(10.0, 24000.0, static_cast<int>(std::log2(2400.0) * 192) + 1);
}

// A channel whose EQ is flat: every band enabled at 0 dB, and the shelves flat.
ChannelSettings FlatChannel() {
    ChannelSettings settings;
    settings.Tone = {100, 16, 10000, 16};
    for (int band = 1; band <= kEqBandCount; ++band) {
        settings.Band(band) = {static_cast<std::uint16_t>(100 * band), 100, kFlatEqGainCode};
    }
    settings.EQ_Status = 0xFF;
    return settings;
}

double Db(const std::vector<AnalogFilter>& filters, double hz) {
    std::complex<double> h = 1.0;
    for (const AnalogFilter& filter : filters) {
        h *= FilterResponse(filter, hz);
    }
    return MagnitudeDb(h);
}

// One band drawn at random: at a scale frequency, Q code 10..250, three in four a cut of
// `least`..12 dB, the others a boost of `least`..3 dB.
EqBand DrawBand(std::mt19937& random, int least) {
    std::uniform_real_distribution<double> octave(0.0, std::log2(kHighHz / kLowHz));
    std::uniform_int_distribution<int> cut(least, 12);
    std::uniform_int_distribution<int> boost(least, 3);
    std::uniform_int_distribution<int> width(2, 50);
    std::bernoulli_distribution isCut(0.75);
    const int index = NearestScaleIndex(kLowHz * std::exp2(octave(random)), 1);
    const int gainDb = isCut(random) ? -cut(random) : boost(random);
    return {FreqFromIndex(index), static_cast<std::uint8_t>(5 * width(random)),
            static_cast<std::uint8_t>(kFlatEqGainCode + gainDb)};
}

// The levels of `bands` at `hz`.
std::vector<double> LevelsOf(const std::vector<EqBand>& bands, const std::vector<double>& hz) {
    std::vector<AnalogFilter> filters;
    for (const EqBand& band : bands) {
        filters.push_back(*EqBandFilter(band));
    }
    std::vector<double> db;
    for (const double f : hz) {
        db.push_back(Db(filters, f));
    }
    return db;
}

// The bands that would undo the peaks and dips: bands on the grid within the default limits,
// no band beyond -12..+3 dB and their sum nowhere either.
std::vector<EqBand> OnGridAnswer(std::mt19937& random, int count) {
    const std::vector<double> check = LogFrequencies(kLowHz, kHighHz, 2000);
    for (;;) {
        std::vector<EqBand> bands;
        for (int i = 0; i < count; ++i) {
            bands.push_back(DrawBand(random, 1));
        }
        if (std::ranges::all_of(LevelsOf(bands, check),
                                [](double db) { return db >= -12.0 && db <= 3.0; })) {
            return bands;
        }
    }
}

// Bands that keep the fit's rules: within the default limits relative to their curve's own
// mean, 1/6 octave apart, two thirds of each one's width inside the range, and each at
// least 2 dB (so that it lowers the RMS deviation by more than the 0.05 dB a band must).
std::vector<EqBand> RuledAnswer(std::mt19937& random, int count) {
    const double span = std::log2(kHighHz / kLowHz);
    const std::vector<double> check = LogFrequencies(kLowHz, kHighHz, 2000);
    for (;;) {
        std::vector<EqBand> bands;
        std::vector<double> octaves;
        while (static_cast<int>(bands.size()) < count) {
            const EqBand band = DrawBand(random, 2);
            const double at = std::log2(SentFrequencyHz(band.EQ_Freq) / kLowHz);
            const double inset = BandwidthOfCode(band.EQ_Q) / 6.0;
            const bool apart = std::ranges::all_of(
                octaves, [&](double other) { return std::fabs(other - at) >= 1.0 / 6.0 + 1e-3; });
            if (apart && at >= inset && span - at >= inset) {
                bands.push_back(band);
                octaves.push_back(at);
            }
        }
        const std::vector<double> db = LevelsOf(bands, check);
        double mean = 0.0;
        for (const double d : db) {
            mean += d / static_cast<double>(db.size());
        }
        if (std::ranges::all_of(db,
                                [&](double d) { return d - mean >= -11.9 && d - mean <= 2.9; })) {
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

// A car's or a room's response: modes in the bass, dips anywhere, a broad rise or fall in the
// treble, and noise. Modes that pile up beyond what the cut limit can take down (12 dB) are
// drawn again: no fit within the limits could undo them.
Measurement OffGridMeasurement(std::mt19937& random) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto between = [&](double low, double high) { return low + (high - low) * unit(random); };
    const auto logBetween = [&](double low, double high) {
        return low * std::pow(high / low, unit(random));
    };
    const auto peaking = [](double hz, double q, double db) {
        return AnalogFilter{FilterKind::Peaking, hz, q, std::pow(10.0, db / 20.0)};
    };
    const std::vector<double> check = LogFrequencies(kLowHz, kHighHz, 2000);
    std::vector<AnalogFilter> filters;
    for (bool within = false; !within;) {
        filters.clear();
        const int modes = 3 + static_cast<int>(unit(random) * 3);
        for (int i = 0; i < modes; ++i) {
            filters.push_back(
                peaking(logBetween(30.0, 300.0), between(2.0, 8.0), between(3.0, 10.0)));
        }
        const int dips = 2 + static_cast<int>(unit(random) * 3);
        for (int i = 0; i < dips; ++i) {
            filters.push_back(
                peaking(logBetween(80.0, 12000.0), between(1.0, 6.0), -between(2.0, 5.0)));
        }
        filters.push_back(
            peaking(logBetween(1500.0, 6000.0), between(0.5, 1.5), between(-4.0, 4.0)));
        within = std::ranges::all_of(check, [&](double hz) { return Db(filters, hz) <= 12.0; });
    }
    std::uniform_real_distribution<double> noise(-0.5, 0.5);
    Measurement m;
    m.Hz = ExportFrequencies();
    for (const double hz : m.Hz) {
        m.Db.push_back(kLevelDb + Db(filters, hz) + noise(random));
    }
    return m;
}

// Like a car's: a woofer rolling off in the deep bass, a cabin mode above it, a
// cancellation notch in the upper bass, a treble rise, a gentle downward slope and noise.
Measurement LikeRealMeasurement(std::mt19937& random) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto between = [&](double low, double high) { return low + (high - low) * unit(random); };
    const std::vector<AnalogFilter> filters = {
        {FilterKind::HighPass2, between(30.0, 55.0), 0.7, 1.0},
        {FilterKind::Peaking, between(45.0, 90.0), between(3.0, 6.0),
         std::pow(10.0, between(6.0, 10.0) / 20.0)},
        {FilterKind::Peaking, between(150.0, 450.0), between(4.0, 6.0),
         std::pow(10.0, -between(15.0, 22.0) / 20.0)},
        {FilterKind::Peaking, between(900.0, 3000.0), between(1.0, 3.0),
         std::pow(10.0, -between(2.0, 5.0) / 20.0)},
        {FilterKind::HighShelf, between(5000.0, 9000.0), 0.5,
         std::pow(10.0, between(3.0, 6.0) / 20.0)},
    };
    const double slope = between(-2.0, 0.0);  // dB per decade
    std::uniform_real_distribution<double> noise(-0.5, 0.5);
    Measurement m;
    m.Hz = ExportFrequencies();
    for (const double hz : m.Hz) {
        m.Db.push_back(kLevelDb + Db(filters, hz) + slope * std::log10(hz / 1000.0) +
                       noise(random));
    }
    return m;
}

FitRequest RequestFor(Measurement measured) {
    FitRequest request;
    request.Measured = std::move(measured);
    request.Current = FlatChannel();
    request.Channel = 1;
    request.LowHz = kLowHz;
    request.HighHz = kHighHz;
    // Synthetic treble is as true as the rest: fitted point by point.
    request.TrebleAverageHz = kHighHz;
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

// What a tuner looks at besides the deviations, from the fitted settings and the model's
// curve of the new EQ on a dense grid.
struct Checks {
    double boostDb = 0.0;       // the EQ's highest point above its mean
    double excessDb = 0.0;      // the furthest beyond the limits relative to that mean
    double spacing = 99.0;      // octaves between the closest two bands
    double narrowest = 99.0;    // octaves
    double notchBoostDb = 0.0;  // the EQ's highest point within a notch, as it stands
};

Checks CheckFit(const FitRequest& request, const FitResult& result) {
    // The limits hold for the bands and, when fitted, the shelves together.
    const ResponseParts eqOnly{false, true, result.ShelvesFitted, false};
    const ChannelFilters eq(result.Settings, request.Channel, false, false, eqOnly);
    // The mean is the limits' own: over the fit's frequencies.
    double mean = 0.0;
    for (const double db : eq.MagnitudesDb(result.Hz)) {
        mean += db / static_cast<double>(result.Hz.size());
    }
    const int dense =
        static_cast<int>(std::lround(std::log2(request.HighHz / request.LowHz) * kDensePerOctave));
    const std::vector<double> hz = LogFrequencies(request.LowHz, request.HighHz, dense + 1);
    const std::vector<double> db = eq.MagnitudesDb(hz);
    Checks checks;
    checks.boostDb = -1e9;
    for (std::size_t k = 0; k < hz.size(); ++k) {
        const double level = db[k] - mean;
        checks.boostDb = std::max(checks.boostDb, level);
        checks.excessDb = std::max(
            {checks.excessDb, level - request.Limits.MaxBoostDb, -request.Limits.MaxCutDb - level});
        for (const FitNotch& notch : result.NotchesLeft) {
            if (hz[k] >= notch.LowHz && hz[k] <= notch.HighHz) {
                checks.notchBoostDb = std::max(checks.notchBoostDb, db[k]);
            }
        }
    }
    std::vector<double> octaves;
    for (int band = 1; band <= kEqBandCount; ++band) {
        const EqBand& b = result.Settings.Band(band);
        if ((result.Settings.EQ_Status & (1u << (band - 1))) != 0 && b.EQ_Gain != kFlatEqGainCode) {
            octaves.push_back(std::log2(SentFrequencyHz(b.EQ_Freq)));
            checks.narrowest = std::min(checks.narrowest, BandwidthOfCode(b.EQ_Q));
        }
    }
    for (std::size_t a = 0; a < octaves.size(); ++a) {
        for (std::size_t b = a + 1; b < octaves.size(); ++b) {
            checks.spacing = std::min(checks.spacing, std::fabs(octaves[a] - octaves[b]));
        }
    }
    return checks;
}

// How far the EQ curve moves when the measurement moves 1/48 octave up: the largest change
// of the new EQ (each curve against its own mean) over the range.
double ShiftMovementDb(const FitRequest& request, const FitResult& result) {
    FitRequest shifted = request;
    for (double& hz : shifted.Measured.Hz) {
        hz *= std::exp2(1.0 / 48.0);
    }
    const FitOutcome moved = FitEq(shifted);
    if (!moved.Result) {
        return 99.0;
    }
    const ResponseParts eqOnly{false, true, false, false};
    const auto centred = [&](const ChannelSettings& settings) {
        std::vector<double> db =
            ChannelFilters(settings, request.Channel, false, false, eqOnly).MagnitudesDb(result.Hz);
        double mean = 0.0;
        for (const double d : db) {
            mean += d / static_cast<double>(db.size());
        }
        for (double& d : db) {
            d -= mean;
        }
        return db;
    };
    const std::vector<double> before = centred(result.Settings);
    const std::vector<double> after = centred(moved.Result->Settings);
    double largest = 0.0;
    for (std::size_t k = 0; k < before.size(); ++k) {
        largest = std::max(largest, std::fabs(after[k] - before[k]));
    }
    return largest;
}

double Median(std::vector<double> values) {
    std::ranges::sort(values);
    return values.empty() ? 0.0 : values[values.size() / 2];
}

struct Totals {
    bool met = true;
    std::vector<double> seconds;
    double longestStepMs = 0.0;
    double longestStepCpuMs = 0.0;
};

// One fit: its line, and whether the rules every fit keeps were kept.
std::optional<FitResult> Run(const char* kind, int seed, const FitRequest& request,
                             Totals& totals) {
    const Timed timed = TimedFit(request);
    totals.seconds.push_back(timed.seconds);
    totals.longestStepMs = std::max(totals.longestStepMs, timed.longestStepMs);
    totals.longestStepCpuMs = std::max(totals.longestStepCpuMs, timed.longestStepCpuMs);
    if (!timed.outcome.Result) {
        std::printf("  %s %2d: no result: %s   FAIL\n", kind, seed, timed.outcome.Error.c_str());
        totals.met = false;
        return std::nullopt;
    }
    const FitResult& r = *timed.outcome.Result;
    const Checks c = CheckFit(request, r);
    const bool kept =
        c.boostDb <= request.Limits.MaxBoostDb + kMaxExcessDb && c.excessDb <= kMaxExcessDb &&
        c.spacing >= request.Limits.MinSpacingOctaves - 1e-6 && c.notchBoostDb <= kMaxNotchBoostDb;
    totals.met = totals.met && kept;
    std::printf(
        "  %s %2d: before rms %4.2f  after max %4.2f rms %4.2f dB  level %+5.2f dB  boost %4.2f  "
        "closest %4.2f oct  narrowest %4.2f oct  notches %zu (boost %4.2f)  excess %4.2f dB  "
        "%d bands %4.0f ms%s\n",
        kind, seed, r.Before.RmsDb, r.After.MaxDb, r.After.RmsDb, r.LevelChangeDb, c.boostDb,
        c.spacing, c.narrowest, r.NotchesLeft.size(), c.notchBoostDb, c.excessDb, BandsSet(r),
        timed.seconds * 1000.0, kept ? "" : "   FAIL");
    return r;
}

void OnGrid(int seeds, bool old, Totals& totals) {
    if (old) {
        std::printf(
            "old grid: EQ bands within -12..+3 dB as they stand, stacked at will "
            "(not judged)\n");
    } else {
        std::printf("on grid: EQ bands that keep the fit's rules (max after <= %.1f dB)\n",
                    kMaxOnGridDb);
    }
    double worst = 0.0;
    double rms = 0.0;
    for (int seed = 1; seed <= seeds; ++seed) {
        std::mt19937 random(static_cast<unsigned>(seed));
        const int count = seed % 3 == 0 ? 4 + seed % 4 : 8;
        const std::vector<EqBand> answer =
            old ? OnGridAnswer(random, count) : RuledAnswer(random, count);
        Totals own;
        if (const auto r = Run(old ? "old" : "seed", seed, RequestFor(OnGridMeasurement(answer)),
                               old ? own : totals)) {
            worst = std::max(worst, r->After.MaxDb);
            rms += r->After.RmsDb / seeds;
        }
        if (old) {
            totals.seconds.insert(totals.seconds.end(), own.seconds.begin(), own.seconds.end());
        }
    }
    if (old) {
        std::printf("old grid: largest deviation after the fit %.2f dB, mean RMS %.2f dB\n\n",
                    worst, rms);
        return;
    }
    const bool met = worst <= kMaxOnGridDb;
    totals.met = totals.met && met;
    std::printf(
        "on grid: largest deviation after the fit %.2f dB, mean RMS %.2f dB (target <= "
        "%.1f dB)   %s\n\n",
        worst, rms, kMaxOnGridDb, met ? "PASS" : "FAIL");
}

void OffGrid(int seeds, Totals& totals) {
    std::printf("off grid: modes, dips and +-0.5 dB noise (RMS reduction >= %.0f %%)\n",
                kMinRmsReduction * 100.0);
    double worst = 1.0;
    double rms = 0.0;
    std::vector<double> movements;
    for (int seed = 1; seed <= seeds; ++seed) {
        std::mt19937 random(static_cast<unsigned>(1000 + seed));
        const FitRequest request = RequestFor(OffGridMeasurement(random));
        if (const auto r = Run("seed", seed, request, totals)) {
            worst = std::min(worst, 1.0 - r->After.RmsDb / r->Before.RmsDb);
            rms += r->After.RmsDb / seeds;
            movements.push_back(ShiftMovementDb(request, *r));
        }
    }
    const bool met = worst >= kMinRmsReduction;
    totals.met = totals.met && met;
    std::printf(
        "off grid: smallest RMS reduction %.1f %%, mean RMS after %.2f dB (target >= "
        "%.0f %%)   %s\n",
        worst * 100.0, rms, kMinRmsReduction * 100.0, met ? "PASS" : "FAIL");
    std::printf(
        "off grid: the measurement 1/48 octave up moves the EQ curve by %.2f dB at most "
        "(median of the fits)\n\n",
        Median(movements));
}

void LikeReal(int seeds, bool shelves, Totals& totals) {
    std::printf("like real%s: roll-off, cabin mode, notch, treble rise, noise\n",
                shelves ? ", with shelves" : "");
    double rms = 0.0;
    for (int seed = 1; seed <= seeds; ++seed) {
        std::mt19937 random(static_cast<unsigned>(2000 + seed));
        FitRequest request = RequestFor(LikeRealMeasurement(random));
        request.TrebleAverageHz = FitRequest{}.TrebleAverageHz;
        request.Limits.Shelves = shelves;
        if (const auto r = Run("seed", seed, request, totals)) {
            rms += r->After.RmsDb / seeds;
        }
    }
    std::printf("like real: mean RMS after %.2f dB\n\n", rms);
}

}  // namespace

int main(int argc, char** argv) {
    const int seeds = argc > 1 ? std::atoi(argv[1]) : 10;
    if (seeds < 1) {
        std::fprintf(stderr, "usage: eq_fit_bench [seeds]\n");
        return 2;
    }
    Totals totals;
    OnGrid(seeds, false, totals);
    OnGrid(seeds, true, totals);
    OffGrid(seeds, totals);
    LikeReal(seeds, false, totals);
    LikeReal(seeds, true, totals);
    std::vector<double> seconds = totals.seconds;
    std::ranges::sort(seconds);
    const double median = Median(seconds);
    const bool fast = median <= kMaxMedianSeconds && seconds.back() < kMaxFitSeconds;
    totals.met = totals.met && fast;
    std::printf(
        "time: median fit %.0f ms (target <= %.0f ms), slowest %.0f ms (target < %.0f "
        "ms)   %s\n",
        median * 1000.0, kMaxMedianSeconds * 1000.0, seconds.back() * 1000.0,
        kMaxFitSeconds * 1000.0, fast ? "PASS" : "FAIL");
    std::printf("longest single step of a fit: %.1f ms (%.1f ms of CPU)\n", totals.longestStepMs,
                totals.longestStepCpuMs);
    std::printf("overall %s; load average (1 min) %.2f\n", totals.met ? "PASS" : "FAIL",
                orvan::bench::LoadAverage());
    return totals.met ? 0 : 1;
}
