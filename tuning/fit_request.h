#pragma once

// What the EQ fit (tuning/eq_fit.h) takes from a request besides checking it; used by
// nothing else.

#include <array>
#include <utility>
#include <vector>

#include "tuning/eq_fit.h"

namespace orvan::fit {

// The bands that stay as they are: with the option, every band whose switch is on, flat or
// not.
std::array<bool, kEqBandCount> KeptBands(const FitRequest& request);
// The scale indices a band may take: the scale points within the range and the channel's
// part of the scale.
std::pair<int, int> BandIndices(const FitRequest& request);
// The target at `hz`, smoothed like the measurement where it is a curve.
std::vector<double> TargetLevels(const FitTarget& target, const std::vector<double>& hz);

}  // namespace orvan::fit
