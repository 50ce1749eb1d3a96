#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

// The one FFT the measurement uses: a real transform of a fixed even size and its inverse.
// Everything else works on the spectra it gives, so the library behind it can change
// without touching the analysis.
namespace orvan {

class Fft {
  public:
    // A transform of `size` real samples; `size` is even (a power of two is fastest).
    explicit Fft(std::size_t size);
    ~Fft();
    Fft(const Fft&) = delete;
    Fft& operator=(const Fft&) = delete;

    std::size_t Size() const { return size_; }
    // Bins of a spectrum: 0 (DC) to size / 2 (Nyquist).
    std::size_t Bins() const { return size_ / 2 + 1; }

    // The spectrum of `samples`, zero-padded (or cut) to Size().
    std::vector<std::complex<float>> Forward(std::span<const float> samples) const;
    // The real signal of a spectrum of Bins() bins, scaled so that Inverse(Forward(x)) is x.
    std::vector<float> Inverse(std::span<const std::complex<float>> spectrum) const;

    // The smallest power of two that holds `samples`.
    static std::size_t SizeFor(std::size_t samples);

  private:
    struct Plans;
    std::size_t size_;
    std::unique_ptr<Plans> plans_;
};

}  // namespace orvan
