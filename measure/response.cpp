#include "measure/response.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <complex>
#include <numbers>

#include "measure/fft.h"
#include "tuning/measurement.h"

namespace orvan {

namespace {

double HalfHann(double x) {
    return 0.5 - 0.5 * std::cos(std::numbers::pi * std::clamp(x, 0.0, 1.0));
}

// Share of the window's length over which it fades out at its end.
constexpr double kFadeOutShare = 0.25;

// One windowed stretch of the impulse and its spectrum, with time zero at the onset.
class WindowedSpectrum {
  public:
    WindowedSpectrum(std::span<const float> impulse, double sampleRate, double onset, double leftMs,
                     double rightMs, std::size_t fftSize)
        : sampleRate_(sampleRate), fft_(fftSize) {
        const double left = leftMs * sampleRate / 1000.0;
        const double right = rightMs * sampleRate / 1000.0;
        const double first = std::max(0.0, std::floor(onset - left));
        start_ = static_cast<std::size_t>(first);
        delay_ = onset - first;
        const std::size_t end =
            std::min(impulse.size(), start_ + static_cast<std::size_t>(std::ceil(delay_ + right)));
        std::vector<float> stretch;
        for (std::size_t i = start_; i < end && stretch.size() < fftSize; ++i) {
            const double t = static_cast<double>(i) - first;
            double gain = left > 0.0 && t < delay_ ? HalfHann(t / delay_) : 1.0;
            const double fromEnd = static_cast<double>(end - i);
            const double fade = kFadeOutShare * right;
            if (fade > 0.0 && fromEnd < fade) {
                gain *= HalfHann(fromEnd / fade);
            }
            stretch.push_back(static_cast<float>(impulse[i] * gain));
        }
        spectrum_ = fft_.Forward(stretch);
    }

    // The value at `hz`, between the bins around it, referred to the onset.
    std::complex<double> At(double hz) const {
        const double bin = hz * static_cast<double>(fft_.Size()) / sampleRate_;
        const auto below = static_cast<std::size_t>(std::floor(bin));
        const double share = bin - static_cast<double>(below);
        const auto value = [this](std::size_t k) {
            const std::complex<float> c = spectrum_[std::min(k, spectrum_.size() - 1)];
            return std::complex<double>(c.real(), c.imag());
        };
        const std::complex<double> raw = value(below) * (1.0 - share) + value(below + 1) * share;
        const double shift = 2.0 * std::numbers::pi * hz * delay_ / sampleRate_;
        return raw * std::polar(1.0, shift);
    }

  private:
    double sampleRate_;
    Fft fft_;
    std::size_t start_ = 0;
    double delay_ = 0.0;
    std::vector<std::complex<float>> spectrum_;
};

// How much of the short window's spectrum is taken at `hz`: none an half octave below the
// crossover, all of it half an octave above.
double ShortShare(double hz, double crossoverHz) {
    if (crossoverHz <= 0.0) {
        return 0.0;
    }
    return HalfHann(std::log2(hz / crossoverHz) + 0.5);
}

// A decimal point whatever the process's locale says: the file is read on other machines.
std::string Fixed(double value, int decimals) {
    char digits[64];
    const auto [end, error] =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
    return error == std::errc() ? std::string(digits, end) : std::string("0");
}

double LevelOf(const std::vector<double>& hz, const std::vector<double>& db, double at) {
    Measurement curve{hz, db};
    return LevelAt(curve, at);
}

}  // namespace

MeasuredResponse FrequencyResponse(std::span<const float> impulse, double sampleRate,
                                   double onsetIndex, const ResponseWindow& window, double lowHz,
                                   double highHz, int pointsPerOctave) {
    // The transform holds the long window with room to spare, so that the bins are close
    // enough for the lowest frequencies.
    const double longSamples = (window.LeftMs + window.LongMs) * sampleRate / 1000.0;
    const std::size_t size = Fft::SizeFor(static_cast<std::size_t>(2.0 * longSamples) + 2);
    const WindowedSpectrum longer(impulse, sampleRate, onsetIndex, window.LeftMs, window.LongMs,
                                  size);
    const WindowedSpectrum shorter(impulse, sampleRate, onsetIndex, window.LeftMs, window.ShortMs,
                                   size);
    MeasuredResponse response;
    const double step = std::pow(2.0, 1.0 / pointsPerOctave);
    for (double hz = lowHz; hz <= highHz * (1.0 + 1e-9); hz *= step) {
        const double share = ShortShare(hz, window.CrossoverHz);
        const std::complex<double> value = longer.At(hz) * (1.0 - share) + shorter.At(hz) * share;
        response.Hz.push_back(hz);
        response.Db.push_back(20.0 * std::log10(std::max(std::abs(value), 1e-12)));
        response.PhaseDeg.push_back(std::arg(value) * 180.0 / std::numbers::pi);
    }
    return response;
}

void ApplyCalibration(MeasuredResponse& response, const MicCalibration& calibration) {
    for (std::size_t i = 0; i < response.Hz.size(); ++i) {
        const double deviation =
            calibration.Hz.empty() ? 0.0 : LevelOf(calibration.Hz, calibration.Db, response.Hz[i]);
        response.Db[i] -= deviation + calibration.SensitivityDb;
    }
}

std::string ResponseText(const MeasuredResponse& response, const std::string& title) {
    std::string text = "* " + title + "\n* Freq(Hz) SPL(dB) Phase(degrees)\n";
    for (std::size_t i = 0; i < response.Hz.size(); ++i) {
        text += Fixed(response.Hz[i], 6) + " " + Fixed(response.Db[i], 3) + " " +
                Fixed(response.PhaseDeg[i], 2) + "\n";
    }
    return text;
}

}  // namespace orvan
