#pragma once

// Fitting a channel's eight equaliser bands to a target curve, from a measurement of the
// channel taken with its current settings. Every band lands on the amplifier's own grid
// (scale frequencies, 1 dB gains, 0.05-octave bandwidth steps), and the prediction is the
// model's: measured − current EQ + new EQ, as model/response works them out.
//
// What is compared is the 1/6-octave smoothed curve, and the target is placed at the level
// that fits it best (least squares), so that the figures say how well the shape follows the
// target whatever the overall level. The level the new EQ adds or takes away on the whole is
// told (FitResult::LevelChangeDb), not hidden in it: the limits hold relative to it, so that
// the EQ cannot cut everything and call the rest a boost. Notches (cancellations no EQ can
// fill) are found and left alone, and above a treble frequency only the average level is
// matched, as a microphone's treble is not to be trusted point by point. The search is
// deterministic: the same request always gives the same bands, and so does a measurement
// that differs from it only in its overall level.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/amp_record.h"
#include "model/scales.h"
#include "tuning/measurement.h"

namespace orvan {

enum class TargetShape {
    Flat,
    Tilt,   // TiltDbPerDecade, plus a bass shelf when BassShelfDb is not 0
    Curve,  // a target curve in the measurement format
};

struct FitTarget {
    TargetShape Shape = TargetShape::Flat;
    double TiltDbPerDecade = 0.0;  // negative: falling toward the treble
    double BassShelfDb = 0.0;      // a first-order low shelf, -20..+20 dB
    double BassShelfHz = 100.0;    // at this frequency the shelf has half its gain in dB
    Measurement Curve;             // smoothed like the measurement; its level does not count
};

// The limits hold for the new EQ curve as a whole (all its bands together, kept ones
// included) relative to its own mean level over the range, on the curve the amplifier makes:
// at the fit's frequencies and at every band's centre, to about 0.05 dB. No band's gain goes
// beyond them either.
struct FitLimits {
    double MaxBoostDb = 3.0;  // 0..6: the new EQ never rises more than this above its mean
    double MaxCutDb = 12.0;   // 0..30: nor falls more than this below it
    int Bands = 8;            // how many bands the fit may set, 1..8
    // The bands whose switch is on (flat or not) stay as they are, and the fit works around
    // them with the bands that are off; otherwise the fit sets all eight.
    bool KeepEnabledBands = false;
    // No two bands (kept ones included) closer than this, in octaves, 0..1.
    double MinSpacingOctaves = 1.0 / 6.0;
    // The channel's gain code takes up the level change the new EQ makes, as far as its
    // range (0..30, 0 dB at the top) allows.
    bool SetGain = false;
    // CH1-CH4: the fit sets the bass and treble shelf too (scale frequencies, 1 dB gains),
    // so that a broad tilt costs no band; the limits hold for shelves and bands together.
    // The bands are fitted with the shelves chosen and again with both flat, and the better
    // of the two stays. Otherwise the shelves stay as they are and count for nothing.
    bool Shelves = false;
};

struct FitRequest {
    Measurement Measured;            // the channel measured with `Current`
    ChannelSettings Current;         // the channel's settings while it was measured
    int Channel = 1;                 // 1..5: channel 5's bands reach 500 Hz only
    bool EqBypassed = false;         // whether the equaliser was bypassed while measuring
    double LowHz = kFreqFloorHz;     // the range the fit looks at, at least an octave
    double HighHz = kFreqCeilingHz;  // within 20 Hz..20 kHz
    FitTarget Target;
    FitLimits Limits;
    // Above this (20..20000 Hz) only the mean deviation counts, not its shape.
    double TrebleAverageHz = 10000.0;
};

// A stretch of the measurement at least 6 dB below the median of the half octave around it:
// a cancellation, which a boost cannot fill and would only strain the amplifier for. The fit
// does not boost into it (by more than 0.5 dB above the new EQ's mean) and does not let it
// pull the other bands.
struct FitNotch {
    double Hz = 0.0;     // the deepest point
    double LowHz = 0.0;  // the first and the last fit frequency of the stretch
    double HighHz = 0.0;
    double DepthDb = 0.0;  // how far the deepest point lies below its median
};

// The deviation of a smoothed curve from the target over the range, with the target at the
// level that fits the curve best.
struct FitFigures {
    double MaxDb = 0.0;  // the largest deviation either way
    double RmsDb = 0.0;
};

struct FitResult {
    // `Current` with the fitted bands in place, switched on in EQ_Status, and the other free
    // bands flat; EqBypass is cleared, as the bands are meant to be heard. With shelves, the
    // fitted shelves in Tone (flat where a shelf does not help).
    ChannelSettings Settings;
    std::array<bool, kEqBandCount> Fitted{};  // the bands the fit set (band k at k - 1)
    FitFigures Before;                        // the measurement
    FitFigures After;                         // the prediction
    // The curves the figures come from, at the fit's frequencies (48 per octave over the
    // range, ends included).
    std::vector<double> Hz;
    std::vector<double> MeasuredDb;   // smoothed
    std::vector<double> PredictedDb;  // smoothed
    std::vector<double> TargetDb;     // at the level that fits PredictedDb best
    // The mean change the new EQ makes to the smoothed curve over the range, the channel's
    // gain left out: negative when the channel comes out quieter. A channel gain of minus
    // this keeps its level.
    double LevelChangeDb = 0.0;
    // The channel's gain code before and after the fit (they differ only with
    // FitLimits::SetGain; 1 dB a step); PredictedDb includes the change.
    int GainCodeBefore = 0;
    int GainCodeAfter = 0;
    std::vector<FitNotch> NotchesLeft;  // from the lowest frequency up
    bool ShelvesFitted = false;         // with FitLimits::Shelves: Settings.Tone is the fit's
};

struct FitOutcome {
    std::optional<FitResult> Result;
    std::string Error;  // one line when there is no result
};

// What makes a request unusable, as one line, or nothing when it can be fitted:
//   "channel 6: must be 1..5"
//   "the measurement needs at least two points, with rising frequencies and finite levels"
//   "range 10..20000 Hz: both ends must lie within 20..20000 Hz"
//   "range 100..150 Hz: the upper end must be at least an octave above the lower"
//   "the measurement covers 25..18000 Hz, not the whole range 20..20000 Hz: set the lower
//    end to 25 Hz or more and the upper end to 18000 Hz or less" (only the ends that are
//    out; the curve's ends in whole hertz, and a range end within half a hertz of them is
//    covered, so that the numbers told work as they stand)
//   "tilt -25 dB/decade: must be -20..20", "bass shelf 21 dB: must be -20..20 dB",
//   "bass shelf frequency 5 Hz: must be 20..20000 Hz"
//   "the target curve needs at least two points, …", "the target curve covers …"
//   "max boost 7 dB: must be 0..6 dB", "max cut 31 dB: must be 0..30 dB",
//   "max boost and max cut below 1 dB leave no gain to set", "bands 9: must be 1..8"
//   "min spacing 2 octaves: must be 0..1 octave"
//   "treble average from 5 Hz: must be 20..20000 Hz"
//   "CH5 has no bass and treble shelves to fit"
//   "no EQ frequency of CH5 lies in the range 600..2000 Hz (its bands reach 500 Hz)"
//   "every band of CH1 is switched on; with the bands that are on kept, none is left to fit
//    (switch off the bands the fit may set)"
std::optional<std::string> FitRequestProblem(const FitRequest& request);

// The whole fit at once (well under a second for any request).
FitOutcome FitEq(const FitRequest& request);

// The same fit in small steps, for a program that must stay responsive: each Step() does a
// few milliseconds of work. The steps are the same whatever the timing, so the result is
// the one FitEq gives.
class EqFitJob {
  public:
    explicit EqFitJob(FitRequest request);
    ~EqFitJob();
    EqFitJob(const EqFitJob&) = delete;
    EqFitJob& operator=(const EqFitJob&) = delete;

    // Does the next piece of work; false once there is none left.
    bool Step();
    bool Done() const;
    // 0..1, rising with every step; 1 once done.
    double Progress() const;
    // The outcome once Done(); a request with a problem is done at once, with its error.
    const FitOutcome& Outcome() const;

  private:
    // How far the pass under way has come, 0..1.
    double PassProgress() const;
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace orvan
