#pragma once

#include <complex>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The exponential sine sweep a channel is measured with, and what turns a recording of it
// back into the impulse response of everything between the output and the microphone.
// An exponential sweep spends equal time on every octave, so the noise is spread evenly
// over the log-frequency axis the installer looks at, and the harmonics a loudspeaker adds
// come out of the deconvolution ahead of the impulse, where the window leaves them.
namespace orvan {

struct SweepSettings {
    double StartHz = 20.0;
    double EndHz = 20000.0;
    double Seconds = 2.0;
    // Peak level of the sweep; the default is low, so that a first sweep never surprises a
    // speaker or an ear (the user raises it).
    double LevelDbfs = -20.0;
    double SampleRate = 48000.0;
    // Half-Hann fades: in at the start (no click at the lowest frequency), out at the end.
    double FadeInSeconds = 0.05;
    double FadeOutSeconds = 0.005;
};

inline constexpr double kMinSweepSeconds = 0.1;
inline constexpr double kMaxSweepSeconds = 60.0;
inline constexpr double kMinSweepLevelDbfs = -80.0;

// Why the settings make no sweep, as one line; nothing when they do:
//   "the sweep must start above 0 Hz (it starts at 0 Hz)"
//   "the sweep must end above its start (20..10 Hz)"
//   "the sweep must end at or below 24000 Hz, half the sample rate (it ends at 30000 Hz)"
//   "the sweep must last 0.1..60 s (not 100 s)"
//   "the sweep level must be -80..0 dBFS (not 3 dBFS)"
//   "the fades must fit in the sweep (0.05 s + 0.005 s of a 0.04 s sweep)"
std::optional<std::string> SweepProblem(const SweepSettings& settings);

// The sweep's samples: SampleRate * Seconds of them, from StartHz to EndHz, at LevelDbfs.
// The settings must pass SweepProblem.
std::vector<float> MakeSweep(const SweepSettings& settings);

// The inverse of the sweep, as a spectrum of `bins` bins of a real FFT of 2 * (bins - 1)
// points: 1 / S(f) over the sweep's band, rolled off outside it (where the sweep holds no
// energy, a plain division would only amplify noise). Multiplying a recording's spectrum by
// it deconvolves the recording.
std::vector<std::complex<float>> InverseSweepSpectrum(const SweepSettings& settings,
                                                      std::size_t bins);

// The impulse response in a recording of the sweep: the recording deconvolved by the sweep.
// Sample 0 is the moment the sweep started to play, as far as the recording's own timing
// goes (a duplex session's fixed offset is the caller's to take off). Its length is the
// recording's, at least the sweep's.
std::vector<float> Deconvolve(const SweepSettings& settings, const std::vector<float>& recorded);

}  // namespace orvan
