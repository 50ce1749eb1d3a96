#pragma once

// Finding the notches of a measurement for the EQ fit (tuning/eq_fit.h); used by nothing
// else.

#include <cstddef>
#include <vector>

namespace orvan::fit {

// A notch must lie this far below the median of the half octave around it; its skirts, as far
// as they lie kNotchSkirtDb below, belong to it.
inline constexpr double kNotchDepthDb = 6.0;
inline constexpr double kNotchSkirtDb = 3.0;
inline constexpr double kNotchWindowOctaves = 0.5;

// A run of fit frequencies `First`..`Last` around some that lie kNotchDepthDb or more below
// their median, as far as they lie kNotchSkirtDb below it, with the deepest of them.
struct NotchSpan {
    std::size_t First = 0;
    std::size_t Last = 0;
    std::size_t Deepest = 0;
    double DepthDb = 0.0;
};

// The notches of `level`, one value per fit frequency, `perOctave` of them per octave, from
// the lowest frequency up.
std::vector<NotchSpan> FindNotches(const std::vector<double>& level, int perOctave);

}  // namespace orvan::fit
