#pragma once

// Measuring at several microphone positions around the listener's head: one position holds
// the cabin's peaks and dips of that spot, which a head a few centimetres away does not hear.
// The power average of K positions is what an equaliser should be fitted to, and the spread
// between them says how far the sound changes around the head; arrival times are read at the
// central position, where the head is.

#include <optional>
#include <span>
#include <vector>

#include "tuning/eq_fit.h"

namespace orvan {

// The positions measured by default: the centre of the driver's head and four around it.
inline constexpr int kDefaultSeatPositions = 5;

struct SeatAverage {
    Measurement Average;           // at the first position's frequencies
    std::vector<double> SpreadDb;  // per frequency: the loudest position less the quietest
};

// The power average of the positions (at least one), each read at the first one's
// frequencies (LevelAt).
SeatAverage PowerAverage(std::span<const Measurement> positions);

// How much a fitted EQ changes when one position is left out: the RMS difference, over the
// fit's range, between the EQ fitted to all positions and that fitted to all but one (the
// mean over which is left out), against the same for a fit to one position replaced by
// another (the first position's fit against each other's).
struct HeldOutFigures {
    double AveragedDb = 0.0;
    double SingleDb = 0.0;
};

// `request` gives everything but the measurement. Needs at least three positions; nothing
// when a fit fails.
std::optional<HeldOutFigures> HeldOutCheck(std::span<const Measurement> positions,
                                           const FitRequest& request);

}  // namespace orvan
