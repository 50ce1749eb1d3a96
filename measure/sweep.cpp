#include "measure/sweep.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

#include "measure/fft.h"

namespace orvan {

namespace {

std::string Number(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

double HalfHann(double x) {
    return 0.5 - 0.5 * std::cos(std::numbers::pi * std::clamp(x, 0.0, 1.0));
}

// How much of the regularisation's full weight applies at `hz`: none within the band,
// rising to all of it beyond either end. The inverse is zero-phase, so its roll-off rings
// before the impulse as much as after it, and a window that starts just before the direct
// sound cuts that ringing off: at the top the roll-off is short (a third of an octave,
// ringing for a fraction of a millisecond), at the bottom it begins two octaves below the
// sweep's start, where cutting its slow ringing leaves the band untouched.
double OutOfBand(double hz, double startHz, double endHz) {
    constexpr double kTopOctaves = 1.0 / 3.0;
    constexpr double kBottomGapOctaves = 2.0;
    constexpr double kBottomOctaves = 1.0;
    if (hz > endHz) {
        return HalfHann(std::log2(hz / endHz) / kTopOctaves);
    }
    const double edge = startHz / std::exp2(kBottomGapOctaves);
    if (hz < edge) {
        return hz <= 0.0 ? 1.0 : HalfHann(std::log2(edge / hz) / kBottomOctaves);
    }
    return 0.0;
}

}  // namespace

std::optional<std::string> SweepProblem(const SweepSettings& s) {
    if (!(s.StartHz > 0.0)) {
        return "the sweep must start above 0 Hz (it starts at " + Number(s.StartHz) + " Hz)";
    }
    if (!(s.EndHz > s.StartHz)) {
        return "the sweep must end above its start (" + Number(s.StartHz) + ".." + Number(s.EndHz) +
               " Hz)";
    }
    if (!(s.SampleRate > 0.0) || s.EndHz > s.SampleRate / 2.0) {
        return "the sweep must end at or below " + Number(s.SampleRate / 2.0) +
               " Hz, half the sample rate (it ends at " + Number(s.EndHz) + " Hz)";
    }
    if (!(s.Seconds >= kMinSweepSeconds && s.Seconds <= kMaxSweepSeconds)) {
        return "the sweep must last " + Number(kMinSweepSeconds) + ".." + Number(kMaxSweepSeconds) +
               " s (not " + Number(s.Seconds) + " s)";
    }
    if (!(s.LevelDbfs >= kMinSweepLevelDbfs && s.LevelDbfs <= 0.0)) {
        return "the sweep level must be " + Number(kMinSweepLevelDbfs) + "..0 dBFS (not " +
               Number(s.LevelDbfs) + " dBFS)";
    }
    if (!(s.FadeInSeconds >= 0.0 && s.FadeOutSeconds >= 0.0) ||
        s.FadeInSeconds + s.FadeOutSeconds > s.Seconds) {
        return "the fades must fit in the sweep (" + Number(s.FadeInSeconds) + " s + " +
               Number(s.FadeOutSeconds) + " s of a " + Number(s.Seconds) + " s sweep)";
    }
    return std::nullopt;
}

std::vector<float> MakeSweep(const SweepSettings& s) {
    const auto count = static_cast<std::size_t>(std::llround(s.Seconds * s.SampleRate));
    const double rate = std::log(s.EndHz / s.StartHz);
    const double l = s.Seconds / rate;  // the time the frequency takes to grow by e
    const double amplitude = std::pow(10.0, s.LevelDbfs / 20.0);
    std::vector<float> sweep(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / s.SampleRate;
        const double phase = 2.0 * std::numbers::pi * s.StartHz * l * (std::exp(t / l) - 1.0);
        double gain = amplitude;
        if (s.FadeInSeconds > 0.0 && t < s.FadeInSeconds) {
            gain *= HalfHann(t / s.FadeInSeconds);
        }
        const double left = s.Seconds - t;
        if (s.FadeOutSeconds > 0.0 && left < s.FadeOutSeconds) {
            gain *= HalfHann(left / s.FadeOutSeconds);
        }
        sweep[i] = static_cast<float>(gain * std::sin(phase));
    }
    return sweep;
}

std::vector<std::complex<float>> InverseSweepSpectrum(const SweepSettings& s, std::size_t bins) {
    const std::size_t size = 2 * (bins - 1);
    const Fft fft(size);
    const std::vector<std::complex<float>> sweep = fft.Forward(MakeSweep(s));
    // The sweep's mean power over its band sets the scale of the regularisation: a tiny
    // share of it inside the band (where the sweep is strong), all of it outside.
    double power = 0.0;
    std::size_t inBand = 0;
    for (std::size_t k = 0; k < bins; ++k) {
        const double hz = static_cast<double>(k) * s.SampleRate / static_cast<double>(size);
        if (hz >= s.StartHz && hz <= s.EndHz) {
            power += std::norm(sweep[k]);
            ++inBand;
        }
    }
    power = inBand > 0 ? power / static_cast<double>(inBand) : 1.0;
    constexpr double kInBandFloor = 1e-6;
    std::vector<std::complex<float>> inverse(bins);
    for (std::size_t k = 0; k < bins; ++k) {
        const double hz = static_cast<double>(k) * s.SampleRate / static_cast<double>(size);
        const double out = OutOfBand(hz, s.StartHz, s.EndHz);
        const double epsilon = power * (kInBandFloor + out);
        const std::complex<double> value(sweep[k].real(), sweep[k].imag());
        // Within the band this is 1 / S; outside it falls to nothing.
        const std::complex<double> inv =
            std::conj(value) * (1.0 - out) / (std::norm(value) + epsilon);
        inverse[k] =
            std::complex<float>(static_cast<float>(inv.real()), static_cast<float>(inv.imag()));
    }
    return inverse;
}

std::vector<float> Deconvolve(const SweepSettings& s, const std::vector<float>& recorded) {
    const std::size_t sweepLength =
        static_cast<std::size_t>(std::llround(s.Seconds * s.SampleRate));
    const std::size_t length = std::max(recorded.size(), sweepLength);
    // Room for the whole linear convolution, so that nothing wraps onto the causal part.
    const Fft fft(Fft::SizeFor(length + sweepLength));
    std::vector<std::complex<float>> spectrum = fft.Forward(recorded);
    const std::vector<std::complex<float>> inverse = InverseSweepSpectrum(s, fft.Bins());
    for (std::size_t k = 0; k < spectrum.size(); ++k) {
        spectrum[k] *= inverse[k];
    }
    std::vector<float> impulse = fft.Inverse(spectrum);
    impulse.resize(length);
    return impulse;
}

}  // namespace orvan
