/*
 * Reads arrival, polarity and peak-to-noise ratio off an impulse, and tells whether a recording
 * clipped. AnalyseImpulse finds the largest magnitude first, as the onset threshold and the noise
 * ratio both depend on it.
 */
#include "measure/impulse.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvan {

namespace {

constexpr double kOnsetShareOfPeak = 0.25;
constexpr double kNoiseShare = 0.1;

}  // namespace

ImpulseFigures AnalyseImpulse(std::span<const float> impulse, double sampleRate) {
    ImpulseFigures figures;
    if (impulse.empty()) {
        return figures;
    }
    // Compared by magnitude so that a negative peak counts too; of equal peaks the earliest is
    // taken.
    const auto peak = std::max_element(impulse.begin(), impulse.end(), [](float a, float b) {
        return std::fabs(a) < std::fabs(b);
    });
    figures.PeakIndex = static_cast<std::size_t>(peak - impulse.begin());
    const double peakMagnitude = std::fabs(*peak);
    figures.Inverted = *peak < 0.0f;

    // Back from the peak to where the direct sound first reached a quarter of it: the last
    // sample below that level before the peak, and the crossing between it and the next.
    const double threshold = kOnsetShareOfPeak * peakMagnitude;
    std::size_t above = figures.PeakIndex;
    while (above > 0 && std::fabs(impulse[above - 1]) >= threshold) {
        --above;
    }
    double onset = static_cast<double>(above);
    if (above > 0) {
        const double low = std::fabs(impulse[above - 1]);
        const double high = std::fabs(impulse[above]);
        // low is under the threshold and high is not, so the divisor is above zero. With a
        // threshold of 0.25, 0.1 at sample 9 and 0.4 at sample 10 give 9.5.
        onset = static_cast<double>(above - 1) + (threshold - low) / (high - low);
    }
    figures.OnsetIndex = onset;
    figures.ArrivalMs = onset / sampleRate * 1000.0;
    figures.DistanceCm = onset / sampleRate * kSpeedOfSoundMetresPerSecond * 100.0;

    // At least one sample, so that the mean never divides by zero: a tenth of 5 samples would
    // round down to 0.
    const std::size_t tail = std::max<std::size_t>(
        1, static_cast<std::size_t>(static_cast<double>(impulse.size()) * kNoiseShare));
    double sum = 0.0;
    for (std::size_t i = impulse.size() - tail; i < impulse.size(); ++i) {
        sum += static_cast<double>(impulse[i]) * impulse[i];
    }
    const double noise = std::sqrt(sum / static_cast<double>(tail));
    // A peak of 0.5 over noise of 0.005 gives 40 dB; a tail of zeros gives infinity instead of a
    // division by zero.
    figures.PeakToNoiseDb = noise > 0.0 ? 20.0 * std::log10(peakMagnitude / noise)
                                        : std::numeric_limits<double>::infinity();
    return figures;
}

// One sample at the limit, of either sign, is enough.
bool Clipped(std::span<const float> recorded) {
    constexpr float kFullScale = 0.9886f;  // -0.1 dBFS
    return std::any_of(recorded.begin(), recorded.end(),
                       [](float sample) { return std::fabs(sample) >= kFullScale; });
}

}  // namespace orvan
