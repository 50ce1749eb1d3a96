#pragma once

// A measured frequency response, and the curves the tuning tools derive from it: the level
// at any frequency, the smoothed level, and what the channel would measure after its
// settings changed.

#include <span>
#include <vector>

#include "model/response.h"

namespace orvan {

// Smoothing of a measurement before anything is fitted to it: 1/6 octave keeps the
// features an equaliser band can follow and averages away the fine ripple and noise.
inline constexpr double kFitSmoothingOctaves = 1.0 / 6.0;

// Levels in dB at frequencies in Hz. Wherever a Measurement is taken in, Hz is strictly
// increasing and positive and both hold the same number of finite values (the importers of
// files/ make sure of that).
struct Measurement {
    std::vector<double> Hz;
    std::vector<double> Db;
};

// The level at `hz`: a straight line on a log-frequency axis between the points around it,
// the end level beyond either end. Needs at least one point.
double LevelAt(const Measurement& measurement, double hz);

// The mean level over `octaves` centred on each frequency (on a log-frequency axis) of the
// curve LevelAt draws. With `octaves` 0 it is LevelAt itself.
std::vector<double> SmoothedLevels(const Measurement& measurement,
                                   std::span<const double> frequencies, double octaves);

// The magnitude of `filters` sampled densely enough over lowHz..highHz that the straight
// lines between the samples follow the narrowest equaliser band (1/768 octave apart).
Measurement SampledMagnitude(const ChannelFilters& filters, double lowHz, double highHz);

// What the channel would measure at `frequencies` now that its filters are `now`, when the
// measurement was taken with `then`: measured − then + now, each term smoothed over
// `octaves` (0: not smoothed).
std::vector<double> PredictedLevels(const Measurement& measured, const ChannelFilters& then,
                                    const ChannelFilters& now, std::span<const double> frequencies,
                                    double octaves);

}  // namespace orvan
