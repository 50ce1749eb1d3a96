/*
 * Wraps KissFFT's real transforms behind standard types. The constructor allocates one plan per
 * direction; Forward and Inverse run them on local buffers sized to what the plans read and write,
 * whatever length the caller passes.
 */
#include "measure/fft.h"

#include <kiss_fftr.h>

#include <algorithm>

namespace orvan {

struct Fft::Plans {
    kiss_fftr_cfg forward = nullptr;
    kiss_fftr_cfg inverse = nullptr;
    ~Plans() {
        kiss_fftr_free(forward);
        kiss_fftr_free(inverse);
    }
};

Fft::Fft(std::size_t size) : size_(size), plans_(std::make_unique<Plans>()) {
    const int n = static_cast<int>(size_);
    plans_->forward = kiss_fftr_alloc(n, 0, nullptr, nullptr);
    plans_->inverse = kiss_fftr_alloc(n, 1, nullptr, nullptr);
}

// Defaulted here, where Plans is complete: unique_ptr cannot delete a type that is only declared,
// as in the header.
Fft::~Fft() = default;

std::vector<std::complex<float>> Fft::Forward(std::span<const float> samples) const {
    std::vector<float> in(size_, 0.0f);
    std::copy_n(samples.begin(), std::min(samples.size(), size_), in.begin());
    std::vector<kiss_fft_cpx> out(Bins());
    kiss_fftr(plans_->forward, in.data(), out.data());
    std::vector<std::complex<float>> spectrum(Bins());
    std::transform(out.begin(), out.end(), spectrum.begin(),
                   [](const kiss_fft_cpx& c) { return std::complex<float>(c.r, c.i); });
    return spectrum;
}

std::vector<float> Fft::Inverse(std::span<const std::complex<float>> spectrum) const {
    // Bins the caller leaves out stay zero and surplus ones are dropped, as the plan reads exactly
    // size / 2 + 1: 5 for a size of 8.
    std::vector<kiss_fft_cpx> in(Bins(), kiss_fft_cpx{0.0f, 0.0f});
    for (std::size_t k = 0; k < std::min(spectrum.size(), in.size()); ++k) {
        in[k] = kiss_fft_cpx{spectrum[k].real(), spectrum[k].imag()};
    }
    std::vector<float> out(size_);
    kiss_fftri(plans_->inverse, in.data(), out.data());
    // KissFFT's inverse is unscaled.
    const float scale = 1.0f / static_cast<float>(size_);
    for (float& sample : out) {
        sample *= scale;
    }
    return out;
}

std::size_t Fft::SizeFor(std::size_t samples) {
    // Starting at 2 keeps the size even for 0 or 1 samples too; 5 samples give 8, and 8 stay at 8.
    std::size_t size = 2;
    while (size < samples) {
        size *= 2;
    }
    return size;
}

}  // namespace orvan
