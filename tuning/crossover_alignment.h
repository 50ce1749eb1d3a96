#pragma once

// Two speakers that meet at a crossover sum well only when they are in time with each other
// there: the delay (in the amplifiers' 1 cm steps, within what each channel's delay reaches)
// and the polarity that make their measured sum flattest and loudest over an octave either
// side of the crossover frequency.

#include <optional>
#include <string>

#include "tuning/seat_sum.h"

namespace orvan {

struct CrossoverChannel {
    int Address = 1;
    int Channel = 1;  // CH5 has no delay: only its phase (0 or 180) is searched
    SeatMeasurement Measured;
    double DelayCm = 0.0;       // its delay when measured (CH1..CH4)
    double PhaseDegrees = 0.0;  // its phase when measured (CH5)
};

struct CrossoverRequest {
    CrossoverChannel A;
    CrossoverChannel B;
    // 0: where the two measured levels cross, nearest the middle of their common range.
    double CrossoverHz = 0.0;
};

// The sum over the region: its mean level, and how far it strays from that mean (RMS).
struct SumFigures {
    double MeanDb = 0.0;
    double DeviationDb = 0.0;
    // What the search maximises: loud and flat, MeanDb less DeviationDb.
    double Score() const { return MeanDb - DeviationDb; }
};

struct CrossoverAlignment {
    double CrossoverHz = 0.0;
    double LowHz = 0.0;  // the region: an octave either side, within the common range
    double HighHz = 0.0;
    // The settings found: delay codes of CH1..CH4 (nothing for CH5), and whether one of the
    // two is turned over against how it was measured (B, or A when only A is a channel 5;
    // Notes say how).
    std::optional<int> DelayA;
    std::optional<int> DelayB;
    bool TurnOver = false;
    // CH5's phase to set when the one turned over is a channel 5.
    std::optional<int> PhaseA;
    std::optional<int> PhaseB;
    SumFigures Before;
    SumFigures After;
    std::vector<std::string> Notes;  // how the polarity is turned, in words
};

struct CrossoverOutcome {
    std::optional<CrossoverAlignment> Result;
    std::string Error;  // one line when there is none
};

// Errors:
//   "AMP-1 CH3 and AMP-1 CH3 are the same channel"
//   "AMP-1 CH5 and AMP-4 CH5 both have phase, not delay: nothing to search"
//   "the measurements of AMP-1 CH1 and AMP-3 CH1 have no frequencies in common"
//   "crossover 30000 Hz is outside the measurements' common range, 20..20000 Hz"
//   "the levels of AMP-1 CH1 and AMP-3 CH1 do not cross; give the crossover frequency"
CrossoverOutcome AlignCrossover(const CrossoverRequest& request);

// The figures of a sum at `frequencies` over lowHz..highHz.
SumFigures FiguresOf(const ComplexCurve& sum, std::span<const double> frequencies, double lowHz,
                     double highHz);

}  // namespace orvan
