#pragma once

// The search behind the EQ fit (tuning/eq_fit.h); used by nothing else.
//
// It works in two stages. First the bands are free: frequency, gain and bandwidth take any
// value. They are placed one at a time where they lower the error most, and after each
// placement all of them are adjusted together (Levenberg-Marquardt), which moves bands in
// concert where moving one at a time would get stuck. Then every band is put on the grid
// and walked over it, one coordinate at a time and by re-placing it wholesale, until no
// step lowers the error. The limits on the new EQ curve, relative to its mean, weigh as a
// penalty in the free stage and hold exactly on the grid, at the fit frequencies and at
// every band's centre, where its peak lies. On the grid, bands keep a minimum spacing and
// stay off the range's edges, a narrow band costs a little (so that of two that do as well
// the wider wins), and a band that lowers the RMS deviation by less than kWeakBandDb goes.
// Every step is deterministic.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "model/amp_record.h"
#include "tuning/band_shapes.h"

namespace orvan::fit {

// About this many fit frequencies per octave.
inline constexpr int kPointsPerOctave = 48;

// Candidates for a new band are scored with one reference shape per bandwidth, scaled to the
// gain that suits them best.
inline constexpr int kReferenceGain = kFlatEqGainCode - 6;
inline constexpr double kReferenceDb = -6.0;

// A band must lower the squared error by this share, or by this much per fit frequency
// ((0.01 dB)²), before the fit spends a band on it: a band that changes nothing audible is
// better left flat.
inline constexpr double kPlacementShare = 0.002;
inline constexpr double kPlacementFloor = 1e-4;

// A band narrower than kSharpWidth octaves adds kSharpness·g²·(1/w − 1/kSharpWidth) to the
// squared error (g its gain in dB, w its bandwidth): a needle costs more than a broad band
// that does as well, and a small one hardly anything. A narrow cut, which takes out a peak
// the room made as narrow, costs a fiftieth of that: what a tuner minds is a narrow boost.
inline constexpr double kSharpness = 0.05;
inline constexpr double kSharpCutShare = 0.02;
inline constexpr double kSharpWidth = 0.5;
inline constexpr double SharpnessOf(double db, double width) {
    const double weight = db < 0.0 ? kSharpness * kSharpCutShare : kSharpness;
    return width < kSharpWidth ? weight * db * db * (1.0 / width - 1.0 / kSharpWidth) : 0.0;
}

// The narrowest band the fit sets (a Q code of 0, 0.01 octave, is a needle no tuner would
// send, and narrower than the tables follow).
inline constexpr int kNarrowestCode = 5;

// A band on the grid must lower the RMS deviation by this much to stay.
inline constexpr double kWeakBandDb = 0.05;
// A band's centre lies so far inside the range that this share of its bandwidth does.
inline constexpr double kInsideShare = 2.0 / 3.0;

// One band on the grid.
struct Band {
    int Index = 0;  // frequency-scale index
    int Gain = kFlatEqGainCode;
    int Width = 0;  // Q code
    friend bool operator==(const Band&, const Band&) = default;
};

// One band off the grid.
struct FreeBand {
    double Octave = 0.0;  // log2 of its frequency in Hz
    double GainDb = 0.0;
    double Width = 1.0;  // octaves
};

// What the search starts from.
struct SearchSetup {
    double LowHz = 20.0;  // the first fit frequency
    double Step = 0.0;    // octaves between two fit frequencies
    int Points = 0;       // fit frequencies
    // Smoothed deviation from the target without any fitted band: measured − current EQ +
    // kept bands − target.
    std::vector<double> Deviation;
    // The plain curve of the kept bands, which the limits apply to together with the new ones.
    std::vector<double> KeptEq;
    // The same at the centre of each scale index a band may take (FirstIndex on).
    std::vector<double> KeptAtCentres;
    // log2 of the kept bands' frequencies, which the new bands keep their spacing from.
    std::vector<double> KeptOctaves;
    double MinSpacing = 0.0;  // octaves
    int FirstIndex = 0;       // the scale indices a band may take
    int LastIndex = 0;
    int MinGain = kFlatEqGainCode;
    int MaxGain = kFlatEqGainCode;
    // Relative to its mean over the fit frequencies, the new EQ curve may not go below
    // LowestDb nor above HighestDb; nor, as it stands, above Cap at each fit frequency (which
    // holds within notches, and is far above anything elsewhere).
    double LowestDb = 0.0;
    double HighestDb = 0.0;
    std::vector<double> Cap;
    int MaxBands = kEqBandCount;
};

class FitSearch {
  public:
    explicit FitSearch(SearchSetup setup);

    // ---- Free stage --------------------------------------------------------------------
    // Scores one of `chunks` parts of the candidate frequencies for the next band; part 0
    // starts afresh.
    void ScoreFree(int chunk, int chunks);
    // Adds the best candidate scored as a free band, if the band count allows and it lowers
    // the error enough to be worth a band.
    bool AddFree();
    bool CanAdd() const { return static_cast<int>(free_.size()) < setup_.MaxBands; }
    // One adjustment of all free bands together; false once it no longer helps.
    bool AdjustFree();
    // Re-placing a free band, in two steps: TakeOutFree() takes band `band` out, lets the
    // others settle and scores where a new band would do most; PutBackFree() places it, lets
    // all settle, and keeps whichever set of bands is better (true: the new one).
    void TakeOutFree(std::size_t band);
    bool PutBackFree();
    // Puts the free bands on the grid, within the limits; the grid stage starts from them.
    void Quantise();

    // ---- Grid stage --------------------------------------------------------------------
    // One coordinate line of band `band`: 0 frequency, 1 bandwidth, 2 gain, 3 small joint
    // steps. Returns whether the band got better.
    bool Refine(std::size_t band, int coordinate);
    // Takes band `band` out and places it afresh; keeps the better of the two.
    bool Replace(std::size_t band);
    // Places one more band on the grid where it lowers the error enough, if the band count
    // allows.
    bool AddOnGrid();
    // Takes out the band that helps least, if it lowers the RMS deviation by less than
    // kWeakBandDb.
    bool DropWeakest();

    const std::vector<FreeBand>& FreeBands() const { return free_; }
    const std::vector<Band>& Bands() const { return bands_; }
    // The squared deviation of the grid bands' curve, with the target at its best level, and
    // what their sharpness costs.
    double Error() const { return error_; }

  private:
    struct Candidate {
        double Reduction = 0.0;
        int Index = 0;
        int Width = 0;
        double Scale = 0.0;  // of the reference band's gain
    };
    // The deviation and the plain EQ curve without one band, with their sums, and the bands
    // that stay.
    struct Context {
        std::vector<double> Deviation;
        std::vector<double> Plain;
        double Sum = 0.0;
        double Squares = 0.0;
        double PlainSum = 0.0;
        std::vector<Band> Others;     // grid bands
        std::vector<double> Octaves;  // of every band that stays, kept ones included
        double Sharpness = 0.0;       // of the grid bands that stay
    };
    struct Curve {
        std::vector<double> Smoothed;
        std::vector<double> Plain;
    };

    Context MakeContext(std::vector<double> deviation, std::vector<double> plain) const;
    Offset OffsetOf(int index) const;
    double OctaveOf(int index) const {
        return bandOctaves_[static_cast<std::size_t>(index - setup_.FirstIndex)];
    }
    double SharpnessOfBand(const Band& band) const;
    // Whether a band there keeps its spacing from the others and enough of its width inside.
    bool Allowed(const Context& context, int index, int width) const;
    // The plain curve of `band` at log2(hz) `octave`.
    double PlainAt(const Band& band, double octave);
    // Whether the curve with `band` added to `context` holds the limits at every band's
    // centre, given its mean.
    bool CentresWithin(const Context& context, const Band& band, double mean);
    // How much a new band must lower an error of `error` to be worth a band.
    double PlacementGain(double error) const;

    // Free stage.
    void FreeCurve(const FreeBand& band, Curve& curve);
    // The free stage's residuals (centred deviation, then the limits' penalty) and their
    // squared sum.
    double FreeResiduals(const std::vector<Curve>& curves, std::vector<double>& residuals) const;
    FreeBand Clamped(FreeBand band) const;
    FreeBand FromCandidate(const Candidate& candidate) const;
    // How much a curve beyond the limits at `level` (relative to its mean) counts at fit
    // frequency k.
    double Penalty(double level, std::size_t k, double mean) const;
    // The highest the curve may rise above its mean `mean` at fit frequency k.
    double CeilingAt(std::size_t k, double mean) const {
        return std::min(setup_.HighestDb, setup_.Cap[k] - mean);
    }
    // The derivatives of every residual by every free band's frequency, gain and bandwidth,
    // row by row; `penaltyRows` tells the penalty rows some step changes.
    void FreeJacobian(const std::vector<double>& residuals, std::vector<double>& jacobian,
                      std::vector<bool>& penaltyRows);
    void UpdateFree();

    // Grid stage.
    void CurveOf(const Band& band, Curve& curve);
    Context Without(std::ptrdiff_t band) const;
    double ErrorWith(const Context& context, const Band& band);
    bool WithinLimits(const Context& context, const Band& band);
    bool RefineWith(const Context& context, Band& band, double& error, int coordinate);
    bool PlaceFresh(const Context& context, Band& band, double& error);
    bool BestFromCandidate(const Context& context, const Candidate& candidate, Band& best,
                           double& error);
    void Put(std::ptrdiff_t band, const Band& value);
    void Recompute();
    // Takes the grid bands back within the limits after rounding.
    void WithinLimitsAgain();
    // Where the grid bands' curve goes furthest beyond the limits: the octave, and whether
    // it is too high; nothing when it is within them.
    std::optional<std::pair<double, bool>> WorstExcess();

    // Scoring of candidates for a new band, shared by both stages.
    void ScoreCandidates(const Context& context, std::size_t first, std::size_t last,
                         bool everyWidth = false);
    bool Leads(double reduction) const;
    void Keep(const Candidate& candidate);
    // The multiples of the reference band's gain the limits leave room for.
    std::pair<double, double> RoomFor(const Context& context, const Shape& shape,
                                      Offset offset) const;

    SearchSetup setup_;
    ShapeTable shapes_;
    double lowOctave_ = 0.0;
    std::vector<double> bandOctaves_;  // per scale index from FirstIndex on
    std::vector<Offset> offsets_;      // the same
    std::vector<double> widths_;       // the bandwidth of each Q code / 5
    std::vector<Candidate> best_;      // the leading candidates of a scoring
    std::size_t leading_ = 0;          // how many of them are kept

    std::vector<FreeBand> free_;
    std::vector<Curve> freeCurves_;
    double freeError_ = 0.0;
    double damping_ = 1e-3;
    std::vector<FreeBand> saved_;  // the free bands before a re-placement
    double savedError_ = 0.0;

    std::vector<Band> bands_;
    std::vector<Curve> curves_;
    std::vector<double> total_;       // Deviation + every grid band
    std::vector<double> totalPlain_;  // KeptEq + every grid band
    double error_ = 0.0;
};

// The spread of a deviation about its mean: the squared error once the target sits at the
// level that fits best.
double CentredSquares(const std::vector<double>& deviation);

}  // namespace orvan::fit
