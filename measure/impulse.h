#pragma once

#include <cstddef>
#include <span>
#include <vector>

// What is read off an impulse response: when the direct sound arrives, which way the
// speaker pushes, and how far the impulse stands above the noise.
namespace orvan {

inline constexpr double kSpeedOfSoundMetresPerSecond = 343.0;

struct ImpulseFigures {
    // Index of the largest excursion, and of the onset of the direct sound before it.
    std::size_t PeakIndex = 0;
    double OnsetIndex = 0.0;  // fractional: the crossing is interpolated between samples
    double ArrivalMs = 0.0;
    double DistanceCm = 0.0;
    // The largest excursion points down: the speaker (or its wiring) is reversed.
    bool Inverted = false;
    double PeakToNoiseDb = 0.0;
};

// Onset: the first sample, going back from the peak, that rises to a quarter of the
// peak's magnitude, interpolated between samples. Noise: the RMS of the last tenth of the
// response (well after the cabin has decayed). `impulse` holds at least one nonzero sample.
ImpulseFigures AnalyseImpulse(std::span<const float> impulse, double sampleRate);

// Whether a recording reached full scale anywhere (within 0.1 dB): clipped input makes
// every figure read off it wrong.
bool Clipped(std::span<const float> recorded);

}  // namespace orvan
