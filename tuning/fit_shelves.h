#pragma once

// The bass and treble shelves of CH1-CH4 for the EQ fit (tuning/eq_fit.h): the broad tilts
// a shelf takes out for free, before the bands take the rest. Used by nothing else.

#include <vector>

#include "model/amp_record.h"

namespace orvan::fit {

// What the shelves are chosen against: the deviation at `Hz` (its mean taken away, as the
// search sees it), the kept bands' plain curve, and the room the limits leave relative to
// the mean of the whole curve.
struct ShelfProblem {
    std::vector<double> Hz;
    std::vector<double> Deviation;
    std::vector<double> KeptEq;
    double LowestDb = 0.0;
    double HighestDb = 0.0;
    int Channel = 1;
};

// `tone` with the bass and treble shelf that lower the squared deviation (averaged over an
// octave) most, on the tone
// grid (every sixth scale frequency, 1 dB gains within the limits): the one that does more
// alone first, then each in turn with the other in place, twice over; a shelf that does not
// lower the RMS deviation by kWeakBandDb stays flat.
ToneSettings FitShelves(ToneSettings tone, const ShelfProblem& problem);

// A tone with both shelves flat, at the frequencies `tone` has.
ToneSettings FlatShelves(ToneSettings tone);

}  // namespace orvan::fit
