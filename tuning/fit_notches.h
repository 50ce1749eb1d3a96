#pragma once

// What the EQ fit (tuning/eq_fit.h) does to a deviation before it searches: the notches
// found and bridged, and the treble above a frequency flattened to its mean. Used by nothing
// else.

#include <cstddef>
#include <vector>

namespace orvan::fit {

// A notch lies this far below the median of the half octave around it; its skirts, as far as
// they lie kNotchSkirtDb below, belong to it, so that no band fills it from the side.
inline constexpr double kNotchDepthDb = 6.0;
inline constexpr double kNotchSkirtDb = 3.0;
inline constexpr double kNotchWindowOctaves = 0.5;
// How far the new EQ may rise above its mean within a notch.
inline constexpr double kNotchBoostDb = 0.5;

// Fit frequencies `First`..`Last` around the deepest point `Deepest`.
struct NotchSpan {
    std::size_t First = 0;
    std::size_t Last = 0;
    std::size_t Deepest = 0;
    double DepthDb = 0.0;  // below the median
};

// The notches of `level`, one value per fit frequency, `perOctave` of them per octave, from
// the lowest frequency up.
std::vector<NotchSpan> FindNotches(const std::vector<double>& level, int perOctave);

// Takes the notches out of `deviation`: each span becomes the straight line between the
// points either side of it (the level of the one there is at a range's end).
void BridgeNotches(std::vector<double>& deviation, const std::vector<NotchSpan>& notches);

// Sets every point from `first` on to the mean of those points.
void FlattenFrom(std::vector<double>& deviation, std::size_t first);

}  // namespace orvan::fit
