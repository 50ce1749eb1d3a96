// How well and how fast the EQ fit works, on synthetic measurements. Run by hand:
//   build/bin/eq_fit_bench [seeds]
//
// Two kinds of measurement, each with `seeds` different random draws (10 by default):
//   on grid    peaks and dips made by up to eight EQ bands on the amplifier's grid (scale
//              frequency, 1 dB gain, Q code) that stay within the fit's limits, turned
//              over: those bands are an exact answer, and the largest deviation the fit
//              leaves must be within 0.5 dB;
//   off grid   room modes, dips and a broad treble step at frequencies and Q values off the
//              grid, and ±0.5 dB noise on every point: the RMS deviation must drop by at
//              least 70 %.
// Every fit must take under 1 s. The deviations are those of the fit's own figures: the
// 1/6-octave smoothed curve against a flat target placed at the level that fits it best, over
// 20 Hz..20 kHz; the on-grid case also shows the largest deviation of the unsmoothed
// prediction. The longest single step of the fit (what a window running it step by step
// would feel) is shown as well, as wall and as CPU time. Exit status 1 when a target was
// missed.

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

constexpr double kLowHz = 20.0;
constexpr double kHighHz = 20000.0;
constexpr double kLevelDb = 80.0;

// Like a measurement program's export: 1/192 octave apart, a little beyond the range.
std::vector<double> ExportFrequencies() {
    return LogFrequencies(10.0, 24000.0, static_cast<int>(std::log2(2400.0) * 192) + 1);
}

// A channel whose EQ is flat: every band enabled at 0 dB.
ChannelSettings FlatChannel() {
    ChannelSettings settings;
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

FitRequest RequestFor(Measurement measured) {
    FitRequest request;
    request.Measured = std::move(measured);
    request.Current = FlatChannel();
    request.Channel = 1;
    request.LowHz = kLowHz;
    request.HighHz = kHighHz;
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

// The largest deviation of the unsmoothed prediction from its own mean level.
double UnsmoothedMaxDb(const FitRequest& request, const FitResult& result) {
    const ResponseParts eqOnly{false, true, false, false};
    const ChannelFilters then(request.Current, request.Channel, false, false, eqOnly);
    const ChannelFilters now(result.Settings, request.Channel, false, false, eqOnly);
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

struct Totals {
    bool met = true;
    double slowest = 0.0;
    double longestStepMs = 0.0;
    double longestStepCpuMs = 0.0;
};

void Note(Totals& totals, const Timed& timed) {
    totals.slowest = std::max(totals.slowest, timed.seconds);
    totals.longestStepMs = std::max(totals.longestStepMs, timed.longestStepMs);
    totals.longestStepCpuMs = std::max(totals.longestStepCpuMs, timed.longestStepCpuMs);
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
    }
    const bool met = worst <= kMaxOnGridDb;
    totals.met = totals.met && met;
    std::printf("on grid: largest deviation after the fit %.2f dB (target <= %.1f dB)   %s\n\n",
                worst, kMaxOnGridDb, met ? "PASS" : "FAIL");
}

void OffGrid(int seeds, Totals& totals) {
    std::printf("off grid: modes, dips and +-0.5 dB noise (RMS reduction >= %.0f %%)\n",
                kMinRmsReduction * 100.0);
    double worst = 1.0;
    for (int seed = 1; seed <= seeds; ++seed) {
        std::mt19937 random(static_cast<unsigned>(1000 + seed));
        const FitRequest request = RequestFor(OffGridMeasurement(random));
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
    }
    const bool met = worst >= kMinRmsReduction;
    totals.met = totals.met && met;
    std::printf("off grid: smallest RMS reduction %.1f %% (target >= %.0f %%)   %s\n\n",
                worst * 100.0, kMinRmsReduction * 100.0, met ? "PASS" : "FAIL");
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
    OffGrid(seeds, totals);
    const bool fast = totals.slowest < kMaxFitSeconds;
    totals.met = totals.met && fast;
    std::printf("time: slowest fit %.0f ms (target < %.0f ms)   %s\n", totals.slowest * 1000.0,
                kMaxFitSeconds * 1000.0, fast ? "PASS" : "FAIL");
    std::printf("longest single step of a fit: %.1f ms (%.1f ms of CPU)\n", totals.longestStepMs,
                totals.longestStepCpuMs);
    std::printf("overall %s; load average (1 min) %.2f\n", totals.met ? "PASS" : "FAIL",
                orvan::bench::LoadAverage());
    return totals.met ? 0 : 1;
}
