/*
 * Levels at chosen frequencies are read from a measured curve that is straight between its points
 * on a log-frequency axis, either directly or averaged over a band. The average comes from a
 * running integral: its difference across the band divided by the width, so the cost per frequency
 * doesn't grow with the points inside the band. Predictions add the smoothed difference between
 * two filter settings to the smoothed measurement, which works because averaging in dB is linear.
 */
#include "tuning/measurement.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace orvan {

namespace {

// Samples per octave of SampledMagnitude: the narrowest band the equaliser runs is 0.01
// octave wide, so about eight samples fall inside it.
constexpr double kFilterSamplesPerOctave = 768.0;

// The integral of LevelAt over log2 frequency, from the first point, at any position: the
// running sums of the straight pieces, and the end levels outside.
class LevelIntegral {
  public:
    // db_ refers to the caller's vector, so the measurement must outlive this object. Each piece
    // adds its trapezoid: 0 dB at 100 Hz and 6 dB at 200 Hz span one octave and add 3.
    explicit LevelIntegral(const Measurement& measurement) : db_(measurement.Db) {
        octaves_.reserve(measurement.Hz.size());
        for (const double hz : measurement.Hz) {
            octaves_.push_back(std::log2(hz));
        }
        sums_.assign(octaves_.size(), 0.0);
        for (std::size_t i = 1; i < octaves_.size(); ++i) {
            sums_[i] = sums_[i - 1] + (octaves_[i] - octaves_[i - 1]) * (db_[i] + db_[i - 1]) / 2.0;
        }
    }

    double At(double octave) const {
        if (octave <= octaves_.front()) {
            // Negative distance times level: half an octave below a first point of 4 dB gives -2,
            // so subtracting it adds the 2 that the band gains there.
            return (octave - octaves_.front()) * db_.front();
        }
        if (octave >= octaves_.back()) {
            return sums_.back() + (octave - octaves_.back()) * db_.back();
        }
        // The octave is strictly between the ends here, so the point found is neither the first
        // nor past the last, and both i and i + 1 are valid.
        const auto next = std::upper_bound(octaves_.begin(), octaves_.end(), octave);
        const auto i = static_cast<std::size_t>(next - octaves_.begin()) - 1;
        const double span = octaves_[i + 1] - octaves_[i];
        const double t = (octave - octaves_[i]) / span;
        const double level = db_[i] + t * (db_[i + 1] - db_[i]);
        return sums_[i] + (octave - octaves_[i]) * (db_[i] + level) / 2.0;
    }

  private:
    const std::vector<double>& db_;
    std::vector<double> octaves_;
    std::vector<double> sums_;
};

}  // namespace

double LevelAt(const Measurement& measurement, double hz) {
    const std::vector<double>& f = measurement.Hz;
    if (hz <= f.front()) {
        return measurement.Db.front();
    }
    if (hz >= f.back()) {
        return measurement.Db.back();
    }
    const auto next = std::upper_bound(f.begin(), f.end(), hz);
    const auto i = static_cast<std::size_t>(next - f.begin()) - 1;
    const double t = std::log(hz / f[i]) / std::log(f[i + 1] / f[i]);
    return measurement.Db[i] + t * (measurement.Db[i + 1] - measurement.Db[i]);
}

std::vector<double> SmoothedLevels(const Measurement& measurement,
                                   std::span<const double> frequencies, double octaves) {
    std::vector<double> levels;
    levels.reserve(frequencies.size());
    // Written as a negation so that NaN also takes the unsmoothed path, and the division by
    // octaves below never sees zero.
    if (!(octaves > 0.0)) {
        for (const double hz : frequencies) {
            levels.push_back(LevelAt(measurement, hz));
        }
        return levels;
    }
    const LevelIntegral integral(measurement);
    for (const double hz : frequencies) {
        const double centre = std::log2(hz);
        const double low = integral.At(centre - octaves / 2.0);
        const double high = integral.At(centre + octaves / 2.0);
        levels.push_back((high - low) / octaves);
    }
    return levels;
}

Measurement SampledMagnitude(const ChannelFilters& filters, double lowHz, double highHz) {
    const double span = std::log2(highHz / lowHz);
    // One octave gives 769 points, which bound 768 steps. The minimum of 2 covers equal ends,
    // where the span is 0.
    const int points = std::max(2, static_cast<int>(std::ceil(span * kFilterSamplesPerOctave)) + 1);
    Measurement sampled;
    sampled.Hz = LogFrequencies(lowHz, highHz, points);
    sampled.Db = filters.MagnitudesDb(sampled.Hz);
    return sampled;
}

std::vector<double> PredictedLevels(const Measurement& measured, const ChannelFilters& then,
                                    const ChannelFilters& now, std::span<const double> frequencies,
                                    double octaves) {
    std::vector<double> levels = SmoothedLevels(measured, frequencies, octaves);
    // Must come before the search for the extremes, whose results can't be dereferenced for an
    // empty range.
    if (frequencies.empty()) {
        return levels;
    }
    if (!(octaves > 0.0)) {
        for (std::size_t i = 0; i < levels.size(); ++i) {
            levels[i] += now.MagnitudeDb(frequencies[i]) - then.MagnitudeDb(frequencies[i]);
        }
        return levels;
    }
    const auto [lowest, highest] = std::minmax_element(frequencies.begin(), frequencies.end());
    const double reach = std::exp2(octaves / 2.0);
    // The change is sampled half a band beyond the outer frequencies; otherwise their averages
    // would use held end levels. For 1/6 octave around 1000 Hz that is about 944 to 1059 Hz.
    Measurement change = SampledMagnitude(now, *lowest / reach, *highest * reach);
    const std::vector<double> before = then.MagnitudesDb(change.Hz);
    for (std::size_t i = 0; i < before.size(); ++i) {
        change.Db[i] -= before[i];
    }
    const std::vector<double> smoothedChange = SmoothedLevels(change, frequencies, octaves);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        levels[i] += smoothedChange[i];
    }
    return levels;
}

}  // namespace orvan
