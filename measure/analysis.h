#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "measure/impulse.h"
#include "measure/response.h"
#include "measure/sweep.h"

// From a recording of the sweep to what the installer is shown, in one call, or the reason
// the recording is not to be used: nothing is read off a recording that clipped or in which
// the sweep does not stand out of the noise.
namespace orvan {

// The impulse must stand this far above the noise for its figures to mean anything.
inline constexpr double kMinPeakToNoiseDb = 20.0;

struct SweepAnalysis {
    std::optional<std::string> refusal;  // one line; the rest is empty when set
    std::vector<float> impulse;          // sample 0: the sweep started (offset taken off)
    ImpulseFigures figures;
    MeasuredResponse response;
    bool clipped = false;
};

// `recorded` deconvolved by the sweep it holds, `offsetSamples` (the duplex session's fixed
// delay between what is played and what is recorded) taken off, the impulse read, and the
// response from lowHz to highHz through `window`. Refusals:
//   "the recording clipped: lower the sweep level or the microphone's gain"
//   "the recording is shorter than the sweep it should hold"
//   "the sweep stands only 12.3 dB above the noise (at least 20 dB are needed): raise the
//    sweep level or quieten the car"
SweepAnalysis AnalyseSweep(const SweepSettings& settings, const std::vector<float>& recorded,
                           std::size_t offsetSamples, const ResponseWindow& window, double lowHz,
                           double highHz);

}  // namespace orvan
