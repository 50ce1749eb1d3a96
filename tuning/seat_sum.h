#pragma once

// What the listener hears of several channels playing together: the complex sum, at the
// seat, of each channel's response, as it was measured there (level and phase) or as the
// amplifier's settings predict it, with the delays and phases the channels are to get.
// Where two speakers meet at a crossover their sum is what counts, and it depends on their
// timing as much as on their levels.

#include <complex>
#include <span>
#include <vector>

#include "model/amp_record.h"

namespace orvan {

using ComplexCurve = std::vector<std::complex<double>>;

// A channel's response at the seat as measured: levels in dB and phases in degrees at
// strictly increasing frequencies, the phase counted from the onset of its direct sound,
// which came ArrivalMs after the time zero all the channels' measurements share.
struct SeatMeasurement {
    std::vector<double> Hz;
    std::vector<double> Db;
    std::vector<double> PhaseDeg;
    double ArrivalMs = 0.0;
};

// The response at `hz` (within the measured range), with its arrival put back: interpolated
// on a log-frequency axis as a complex value, so that the phase needs no unwrapping.
std::complex<double> MeasuredAt(const SeatMeasurement& measured, double hz);
ComplexCurve MeasuredCurve(const SeatMeasurement& measured, std::span<const double> frequencies);

// What a channel gets on top of what it was measured with: more delay (negative: less) and
// a turn of polarity (CH5's phase 180, or the speaker's wires swapped).
struct SeatChange {
    double DelayCm = 0.0;
    bool Inverted = false;
};
ComplexCurve Changed(ComplexCurve curve, const SeatChange& change,
                     std::span<const double> frequencies);

// A channel as its settings predict it: crossover, equaliser, tone and level
// (model/response.h), its delay (CH1..CH4) and channel 5's phase control.
ComplexCurve PredictedCurve(const ChannelSettings& settings, int channel, bool eqBypassed,
                            double phaseDegrees, std::span<const double> frequencies);

// The sum of the curves, all at the same frequencies.
ComplexCurve SeatSum(std::span<const ComplexCurve> curves);

// 20·log10|h| of each value (never below the response floor).
std::vector<double> CurveDb(const ComplexCurve& curve);

// The frequencies every measurement covers, at the first one's points; empty when they do
// not overlap.
std::vector<double> CommonFrequencies(std::span<const SeatMeasurement> measurements);

}  // namespace orvan
