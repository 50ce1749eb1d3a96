/*
 * Turns a recorded sweep into an impulse and its frequency response, or into a refusal. Clipping
 * and length are checked before the deconvolution; the noise check needs the impulse's figures and
 * so follows it. The onset found in the impulse is then handed on to FrequencyResponse. A refused
 * recording returns before figures, impulse or response are filled in.
 */
#include "measure/analysis.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace orvan {

SweepAnalysis AnalyseSweep(const SweepSettings& settings, const std::vector<float>& recorded,
                           std::size_t offsetSamples, const ResponseWindow& window, double lowHz,
                           double highHz) {
    SweepAnalysis analysis;
    analysis.clipped = Clipped(recorded);
    if (analysis.clipped) {
        analysis.refusal = "the recording clipped: lower the sweep level or the microphone's gain";
        return analysis;
    }
    const auto sweepLength =
        static_cast<std::size_t>(std::llround(settings.Seconds * settings.SampleRate));
    // Also keeps the later subtraction of sweepLength from wrapping round, as both sizes are
    // unsigned.
    if (recorded.size() < offsetSamples + sweepLength) {
        analysis.refusal = "the recording is shorter than the sweep it should hold";
        return analysis;
    }
    const std::vector<float> aligned(recorded.begin() + static_cast<std::ptrdiff_t>(offsetSamples),
                                     recorded.end());
    std::vector<float> impulse = Deconvolve(settings, aligned);
    // What follows the sweep's length is the tail of the recording after the cabin has
    // gone quiet: the impulse needs no more than the recording's room after the sweep.
    const std::size_t tail = std::max<std::size_t>(
        aligned.size() - sweepLength, static_cast<std::size_t>(settings.SampleRate / 2));
    // At 48000 Hz, 10000 samples left after the sweep give way to the half second, 24000. The cut
    // comes before AnalyseImpulse because that takes its noise from the last tenth of what it
    // gets.
    impulse.resize(std::min(impulse.size(), tail));
    const ImpulseFigures figures = AnalyseImpulse(impulse, settings.SampleRate);
    if (figures.PeakToNoiseDb < kMinPeakToNoiseDb) {
        std::ostringstream text;
        text.precision(1);
        text << std::fixed << "the sweep stands only " << figures.PeakToNoiseDb
             << " dB above the noise (at least " << static_cast<int>(kMinPeakToNoiseDb)
             << " dB are needed): raise the sweep level or quieten the car";
        analysis.refusal = text.str();
        return analysis;
    }
    analysis.response =
        FrequencyResponse(impulse, settings.SampleRate, figures.OnsetIndex, window, lowHz, highHz);
    analysis.figures = figures;
    analysis.impulse = std::move(impulse);
    return analysis;
}

}  // namespace orvan
