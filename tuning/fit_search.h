#pragma once

// The search behind the EQ fit (tuning/eq_fit.h); used by nothing else.
//
// It works in stages. With shelves allowed, a bass and a treble shelf take the broad tilt
// first, on the tone grid. Then the bands are free: frequency, gain and bandwidth take any
// value. They are placed one at a time where they lower the error most, and after each
// placement all of them are adjusted together (Levenberg-Marquardt), which moves bands in
// concert where moving one at a time would get stuck. Then every band is put on the grid
// and walked over it, one coordinate at a time and by re-placing it wholesale, until no
// step lowers the error; bands that hardly help are dropped at the end. The limits on the
// new EQ curve weigh as a penalty in the free stage and hold exactly on the grid. Every step
// is deterministic.
//
// What the error counts (the objective): the smoothed deviation from the target at the fit
// frequencies, centred (the target's level is free); across a notch the deviation is bridged,
// and above the treble frequency it is its mean (eq_fit.cpp makes it so). To it come a penalty
// for each band's sharpness, so that of two bands doing the same job the wider one wins, and
// one for the mean level of the new EQ, which the objective cannot see otherwise.

#include <cstddef>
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
// And shelves with a +6 dB one, a pair of frequencies every kShelfStride scale points.
inline constexpr int kShelfReferenceGain = 22;
inline constexpr double kShelfReferenceDb = 6.0;
inline constexpr int kShelfStride = 6;

// A band is tried wherever it lowers the squared error by this share, or by this much per fit
// frequency ((0.01 dB)²): the bands may yet settle together into something better. But the
// fit keeps a band only if the deviation it takes away comes to kMinBandRmsDb RMS over the
// range: a band that changes nothing audible is better left flat.
inline constexpr double kPlacementShare = 0.002;
inline constexpr double kPlacementFloor = 1e-4;
inline constexpr double kMinBandRmsDb = 0.05;

// How much sharpness costs: a band g dB strong and w octaves wide adds
// kSharpness·g²·(1/w − 1/kSharpWidth) to the squared error while it is narrower than
// kSharpWidth. A needle (0.05 octave) costs more than its smoothed effect can win; a band a
// third of an octave wide pays a per cent or two of what it wins; of two narrow bands that do
// the same job the wider one wins. Wider bands are not sharp: between them the fit alone
// decides.
inline constexpr double kSharpness = 0.05;
inline constexpr double kSharpWidth = 0.5;
// On the grid the new EQ's mean level counts kLevelWeight·(|mean| − kLevelFreeDb)² per fit
// frequency once it is more than kLevelFreeDb either way. The centred objective is blind to
// the level: without this only the limits, relative to the mean, would decide it, and the fit
// would sit on their edge, where the slightest change of the measurement tips it into another
// set of bands. Within the free stretch it costs nothing, so that an EQ with a cut or two is
// never given boosts to hold its level up.
inline constexpr double kLevelWeight = 1.0;
inline constexpr double kLevelFreeDb = 1.5;
inline constexpr double SharpnessOf(double db, double width) {
    return width < kSharpWidth ? kSharpness * db * db * (1.0 / width - 1.0 / kSharpWidth) : 0.0;
}

// One band on the grid: a peaking band, or a shelf on the tone grid.
struct Band {
    int Index = 0;               // frequency-scale index
    int Gain = kFlatEqGainCode;  // the EQ gain code; a shelf's tone gain code
    int Width = 0;               // Q code; 0 for a shelf
    ShapeKind Kind = ShapeKind::Peak;
    friend bool operator==(const Band&, const Band&) = default;
};

// One band off the grid.
struct FreeBand {
    double Octave = 0.0;  // log2 of its frequency in Hz
    double GainDb = 0.0;
    double Width = 1.0;  // octaves
};

// A band the fit leaves as it is.
struct KeptBand {
    double Octave = 0.0;  // log2 of the frequency it runs at
    int Gain = kFlatEqGainCode;
    int Width = 0;
};

// What the search starts from.
struct SearchSetup {
    double LowHz = 20.0;  // the first fit frequency
    double Step = 0.0;    // octaves between two fit frequencies
    int Points = 0;       // fit frequencies
    // Smoothed deviation from the target without any fitted band: measured − current EQ +
    // kept bands − target, bridged across notches, flat above the treble frequency, with its
    // mean taken out.
    std::vector<double> Deviation;
    // The plain curve of the kept bands, which the limits apply to together with the new ones.
    std::vector<double> KeptEq;
    std::vector<KeptBand> Kept;
    int FirstIndex = 0;  // the scale indices a band may take
    int LastIndex = 0;
    double LowOctave = 0.0;  // log2 of the range's ends, which the bands keep off
    double HighOctave = 0.0;
    int MinGain = kFlatEqGainCode;
    int MaxGain = kFlatEqGainCode;
    // The new EQ curve, less its mean level over the fit frequencies, may not go below this…
    double LowestDb = 0.0;
    double HighestDb = 0.0;  // …nor above this, at the fit frequencies and every band's centre
    // Nor rise above this at the fit frequencies of a notch, nor at a centre inside one.
    std::vector<int> NotchPoints;
    std::vector<std::pair<double, double>> NotchOctaves;  // log2 Hz, low and high end
    double NotchCeilingDb = 0.5;
    int MaxBands = kEqBandCount;
    double MinSpacing = 1.0 / 6.0;  // octaves between two bands' frequencies, at least
    // Shelves on the tone grid, with gain codes MinToneGain..MaxToneGain.
    bool Shelves = false;
    int MinToneGain = 16;
    int MaxToneGain = 16;
};

class FitSearch {
  public:
    explicit FitSearch(SearchSetup setup);

    // ---- Shelves -----------------------------------------------------------------------
    // Places (or re-places) the shelf of `kind` where it lowers the error most, scoring every
    // frequency and gain of the tone grid; nothing when shelves are not allowed.
    void PlaceShelf(ShapeKind kind);
    // Places both shelves at once where they lower the error most together: a tilt takes both.
    void PlaceShelvesTogether();
    // The free stage fits its bands on top of the shelves as they are now.
    void StartFree();

    // ---- Free stage --------------------------------------------------------------------
    // Scores one of `chunks` parts of the candidate frequencies for the next band; part 0
    // starts afresh.
    void ScoreFree(int chunk, int chunks);
    // Adds the best candidate scored as a free band, if the band count allows and it lowers
    // the error enough to be worth a band.
    bool AddFree();
    bool CanAdd() const;
    // One adjustment of all free bands together; false once it no longer helps. Bands that
    // come closer than the minimum spacing are merged into one.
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
    // Takes band `band` out and places it afresh, scoring every grid candidate; keeps the
    // better of the two.
    bool Replace(std::size_t band);
    // Places one more band on the grid where it lowers the error enough, if the band count
    // allows.
    bool AddOnGrid();
    // Drops the band that helps least, when what it takes away comes to less than
    // kMinBandRmsDb RMS; false when every band earns its place.
    bool DropWeakest();

    const std::vector<FreeBand>& FreeBands() const { return free_; }
    // How many free bands were placed so far (merged ones included).
    int Placements() const { return placements_; }
    // The peaking bands and the shelves, in the order they were placed.
    const std::vector<Band>& Bands() const { return bands_; }
    // The objective with the grid bands, and their sharpness penalties.
    double Error() const { return error_; }

  private:
    struct Candidate {
        double Reduction = 0.0;
        int Index = 0;
        int Width = 0;
        double Scale = 0.0;  // of the reference band's gain
        // The scale that suits best without limits, and the terms of the reduction.
        double Free = 0.0;
        double Cross = 0.0;
        double Squares = 0.0;
    };
    // The deviation (as the objective sees it) and the plain EQ curve without one band
    // (`Without`, -1: none), with their sums.
    struct Context {
        std::vector<double> Deviation;
        std::vector<double> Plain;
        double Sum = 0.0;
        double Squares = 0.0;
        double Penalty = 0.0;  // the sharpness penalties of the bands in it
        std::ptrdiff_t Without = -1;
        double PlainMean = 0.0;
        double EqSum = 0.0;  // the sum of the smoothed curves of its bands over the fit frequencies
    };
    struct Curve {
        std::vector<double> Smoothed;
        std::vector<double> Plain;
    };

    Context MakeContext(std::vector<double> deviation, std::vector<double> plain,
                        std::ptrdiff_t without, double penalty) const;
    // The objective of a whole deviation curve: its squares about its mean.
    double Objective(const std::vector<double>& deviation) const;
    double Points() const { return static_cast<double>(setup_.Points); }
    double OctaveOf(const Band& band) const;
    Offset OffsetOf(const Band& band) const;
    const Shape& ShapeOf(const Band& band);
    // How much the objective must drop for a band to be worth trying, from `error`.
    double PlacementGain(double error) const;
    double Sharpness(const Band& band) const;
    // What the EQ's mean level costs on the grid, from the sum of its smoothed curve.
    double LevelPenalty(double eqSum) const;
    double Sharpness(const FreeBand& band) const;
    // Whether a peaking band at `octave`, `width` octaves wide, keeps off the range's edges
    // and far enough from the other bands (those of `context`, the free ones when
    // `freeStage`, and the kept ones).
    bool PlaceAllowed(const Context& context, double octave, double width, bool freeStage) const;

    // Free stage.
    void FreeCurve(const FreeBand& band, Curve& curve);
    // The free stage's residuals (the objective's terms, the limits' penalty, the bands'
    // sharpness) and their squared sum.
    double FreeResiduals(const std::vector<FreeBand>& bands, const std::vector<Curve>& curves,
                         std::vector<double>& residuals) const;
    FreeBand Clamped(FreeBand band) const;
    FreeBand FromCandidate(const Candidate& candidate) const;
    // How much a curve beyond the limits at fit frequency k counts, at `level` against a mean
    // of `mean`.
    double Penalty(std::size_t k, double level, double mean) const;
    void FreeJacobian(const std::vector<double>& residuals, std::vector<double>& jacobian,
                      std::vector<bool>& penaltyRows);
    void UpdateFree();
    bool MergeClose();
    Context FreeContext() const;

    // Grid stage.
    void CurveOf(const Band& band, Curve& curve);
    Context Without(std::ptrdiff_t band) const;
    double ErrorWith(const Context& context, const Band& band);
    double TotalWith(const Context& context, const Band& band) {
        return ErrorWith(context, band) + context.Penalty + Sharpness(band);
    }
    bool WithinLimits(const Context& context, const Band& band);
    // The plain curve of `shape` for a band at `bandOctave`, at `octave`.
    double PlainAt(const Shape& shape, double bandOctave, double octave) const;
    // The level of the new EQ curve at `octave` with `band` added to `context`'s bands.
    double LevelAt(const Context& context, const Band* band, double octave);
    bool Allowed(const Context& context, const Band& band);
    bool RefineWith(const Context& context, Band& band, double& error, int coordinate);
    bool PlaceFresh(const Context& context, Band& band, double& error);
    bool PlaceShelf(const Context& context, Band& band, double& error);
    bool BestFromCandidate(const Context& context, const Candidate& candidate, Band& best,
                           double& error);
    void Put(std::ptrdiff_t band, const Band& value);
    void Erase(std::size_t band);
    void Recompute();
    bool OverLimits();
    int PeakCount() const;

    // Scoring of candidates for a new band, shared by both stages: each scale index from
    // `first` to `last` with each width of `widths`, the `keep` leading ones kept.
    void ScoreCandidates(const Context& context, std::size_t first, std::size_t last,
                         const std::vector<int>& widths, std::size_t keep, bool freeStage);
    bool Leads(double reduction, std::size_t keep) const;
    void Keep(const Candidate& candidate, std::size_t keep);
    // The multiples of the reference band's gain the limits leave room for.
    std::pair<double, double> RoomFor(const Context& context, const Shape& shape,
                                      Offset offset) const;

    SearchSetup setup_;
    ShapeTable shapes_;
    double lowOctave_ = 0.0;
    std::vector<double> bandOctaves_;   // per scale index from FirstIndex on: a peak…
    std::vector<double> shelfOctaves_;  // …and a shelf
    std::vector<Offset> offsets_;       // the peaks' offsets
    std::vector<double> widths_;        // the bandwidth of each Q code / 5
    std::vector<Candidate> best_;       // the leading candidates of a scoring
    std::vector<Candidate> pending_;    // candidates yet to be checked for room
    std::vector<bool> notchFlag_;       // per fit frequency: within a notch

    // The deviation and the plain curve the free bands are fitted on: the setup's, with the
    // shelves.
    std::vector<double> baseDeviation_;
    std::vector<double> basePlain_;
    std::vector<FreeBand> free_;
    std::vector<Curve> freeCurves_;
    double freeError_ = 0.0;
    double damping_ = 1e-3;
    std::vector<FreeBand> saved_;  // the free bands before a re-placement
    double savedError_ = 0.0;
    int placements_ = 0;

    std::vector<Band> bands_;
    std::vector<Curve> curves_;
    std::vector<double> total_;       // Deviation + every grid band
    std::vector<double> totalPlain_;  // KeptEq + every grid band
    double totalEqSum_ = 0.0;         // every grid band's smoothed curve, summed
    double objective_ = 0.0;
    double error_ = 0.0;
};

}  // namespace orvan::fit
