#include "tuning/fit_shelves.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>

#include "model/response.h"
#include "model/scales.h"
#include "tuning/fit_search.h"

namespace orvan::fit {

namespace {

constexpr std::uint8_t kFlatToneGain = 16;
constexpr int kLowestToneDb = -15;
constexpr int kHighestToneDb = 8;
// Shelf frequencies are tried at every sixth scale point.
constexpr int kShelfIndexStep = 6;
constexpr int kRounds = 2;
constexpr std::ptrdiff_t kStride = 2;
// The bass shelf lies at or below this, the treble shelf at or above the other.
constexpr double kHighestBassHz = 500.0;
constexpr double kLowestTrebleHz = 1000.0;

// The curves of single shelves, each worked out with the model once; two shelves together
// add up in dB.
class ShelfCurves {
  public:
    explicit ShelfCurves(const ShelfProblem& problem) : problem_(problem) {}

    std::vector<double> Of(const ToneSettings& tone) {
        std::vector<double> curve = One(true, tone.Bass_Freq, tone.Bass_Gain);
        const std::vector<double>& treble = One(false, tone.Treble_Freq, tone.Treble_Gain);
        for (std::size_t k = 0; k < curve.size(); ++k) {
            curve[k] += treble[k];
        }
        return curve;
    }

  private:
    const std::vector<double>& One(bool bass, std::uint16_t hz, std::uint8_t gain) {
        const std::tuple<bool, std::uint16_t, std::uint8_t> key{bass, hz, gain};
        if (const auto found = cache_.find(key); found != cache_.end()) {
            return found->second;
        }
        ChannelSettings settings;
        settings.Tone = {hz, bass ? gain : kFlatToneGain, hz, bass ? kFlatToneGain : gain};
        std::vector<double> curve = gain == kFlatToneGain
                                        ? std::vector<double>(problem_.Hz.size(), 0.0)
                                        : ChannelFilters(settings, problem_.Channel, false, false,
                                                         ResponseParts{false, false, true, false})
                                              .MagnitudesDb(problem_.Hz);
        return cache_.emplace(key, std::move(curve)).first->second;
    }

    const ShelfProblem& problem_;
    std::map<std::tuple<bool, std::uint16_t, std::uint8_t>, std::vector<double>> cache_;
};

// The squared deviation with `shelves` in place, the target at its best level; nothing
// when the curve with the kept bands leaves the limits.
std::optional<double> ErrorWith(const ShelfProblem& problem, const std::vector<double>& shelves) {
    const auto n = static_cast<double>(shelves.size());
    double plainMean = 0.0;
    for (std::size_t k = 0; k < shelves.size(); ++k) {
        plainMean += (problem.KeptEq[k] + shelves[k]) / n;
    }
    double sum = 0.0;
    double squares = 0.0;
    for (std::size_t k = 0; k < shelves.size(); ++k) {
        const double level = problem.KeptEq[k] + shelves[k] - plainMean;
        if (level < problem.LowestDb || level > problem.HighestDb) {
            return std::nullopt;
        }
        const double d = problem.Deviation[k] + shelves[k];
        sum += d;
        squares += d * d;
    }
    return squares - sum * sum / n;
}

// The frequencies a shelf is tried at, within the range.
std::vector<std::uint16_t> ShelfFrequencies(const ShelfProblem& problem, bool bass) {
    const double low = bass ? problem.Hz.front() : std::max(kLowestTrebleHz, problem.Hz.front());
    const double high = bass ? std::min(kHighestBassHz, problem.Hz.back()) : problem.Hz.back();
    std::vector<std::uint16_t> hz;
    for (int index = 0; index <= kFreqScaleTop; index += kShelfIndexStep) {
        const double f = FreqFromIndex(index);
        if (f >= low && f <= high) {
            hz.push_back(FreqFromIndex(index));
        }
    }
    return hz;
}

// The best setting of one shelf with the other as `tone` has it; `error` the squared
// deviation to beat.
void PlaceShelf(const ShelfProblem& problem, ShelfCurves& curves, ToneSettings& tone, bool bass,
                double& error) {
    const int lowest = std::max(kLowestToneDb, static_cast<int>(std::ceil(problem.LowestDb)));
    const int highest = std::min(kHighestToneDb, static_cast<int>(std::floor(problem.HighestDb)));
    ToneSettings best = tone;
    for (const std::uint16_t hz : ShelfFrequencies(problem, bass)) {
        for (int db = lowest; db <= highest; ++db) {
            if (db == 0) {
                continue;
            }
            ToneSettings tried = tone;
            (bass ? tried.Bass_Freq : tried.Treble_Freq) = hz;
            (bass ? tried.Bass_Gain : tried.Treble_Gain) =
                static_cast<std::uint8_t>(kFlatToneGain + db);
            const auto e = ErrorWith(problem, curves.Of(tried));
            if (e && *e < error) {
                error = *e;
                best = tried;
            }
        }
    }
    tone = best;
}

double Rms(double squares, std::size_t points) {
    return std::sqrt(std::max(0.0, squares) / static_cast<double>(points));
}

}  // namespace

ToneSettings FlatShelves(ToneSettings tone) {
    tone.Bass_Gain = kFlatToneGain;
    tone.Treble_Gain = kFlatToneGain;
    return tone;
}

ToneSettings FitShelves(ToneSettings tone, const ShelfProblem& given) {
    // A shelf is for the broad trend: it is chosen against the deviation averaged over an
    // octave, so that a mode, which is a band's work, does not pull it; every other fit
    // frequency is enough for a curve that smooth.
    ShelfProblem problem = given;
    problem.Hz.clear();
    problem.Deviation.clear();
    problem.KeptEq.clear();
    const auto reach = static_cast<std::ptrdiff_t>(kPointsPerOctave / 2);
    const auto n = static_cast<std::ptrdiff_t>(given.Deviation.size());
    for (std::ptrdiff_t k = 0; k < n; k += kStride) {
        const std::ptrdiff_t from = std::max<std::ptrdiff_t>(0, k - reach);
        const std::ptrdiff_t to = std::min(n - 1, k + reach);
        double sum = 0.0;
        for (std::ptrdiff_t j = from; j <= to; ++j) {
            sum += given.Deviation[static_cast<std::size_t>(j)];
        }
        const auto at = static_cast<std::size_t>(k);
        problem.Hz.push_back(given.Hz[at]);
        problem.Deviation.push_back(sum / static_cast<double>(to - from + 1));
        problem.KeptEq.push_back(given.KeptEq[at]);
    }
    ShelfCurves curves(problem);
    tone = FlatShelves(tone);
    const auto start = ErrorWith(problem, curves.Of(tone));
    if (!start) {
        return tone;  // the kept bands alone are beyond the limits
    }
    // The shelf that does more on its own goes first: placed after the other, it would find
    // the room taken by a shelf that only made up for its absence.
    ToneSettings bassAlone = tone;
    double bassError = *start;
    PlaceShelf(problem, curves, bassAlone, true, bassError);
    ToneSettings trebleAlone = tone;
    double trebleError = *start;
    PlaceShelf(problem, curves, trebleAlone, false, trebleError);
    const bool bassFirst = bassError <= trebleError;
    tone = bassFirst ? bassAlone : trebleAlone;
    double error = std::min(bassError, trebleError);
    for (int round = 0; round < kRounds; ++round) {
        PlaceShelf(problem, curves, tone, !bassFirst, error);
        PlaceShelf(problem, curves, tone, bassFirst, error);
    }
    // Each shelf must earn its place as a band must.
    const std::size_t points = problem.Hz.size();
    for (const bool bass : {true, false}) {
        ToneSettings without = tone;
        (bass ? without.Bass_Gain : without.Treble_Gain) = kFlatToneGain;
        const auto e = ErrorWith(problem, curves.Of(without));
        if (e && Rms(*e, points) - Rms(error, points) < kWeakBandDb) {
            tone = without;
            error = *e;
        }
    }
    return tone;
}

}  // namespace orvan::fit
