#include "tuning/fit_search.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/response.h"
#include "model/scales.h"
#include "tuning/eq_grid.h"

namespace orvan::fit {

namespace {

// The joint steps of the grid stage reach this many scale points either way.
constexpr int kJointIndexSteps = 3;
// The grid stage takes any step that lowers the error by more than rounding noise.
constexpr double kRefineFloor = 1e-9;

}  // namespace

FitSearch::FitSearch(SearchSetup setup)
    : setup_(std::move(setup)),
      // Every band lies within the range, so no fit frequency is further from it than the
      // range is wide; a little more allows for the sent frequency's rounding.
      shapes_(setup_.Step * (setup_.Points - 1) + 0.1, setup_.Step / 2.0),
      lowOctave_(std::log2(setup_.LowHz)) {
    for (int index = setup_.FirstIndex; index <= setup_.LastIndex; ++index) {
        const double octave = std::log2(SentFrequencyHz(FreqFromIndex(index)));
        bandOctaves_.push_back(octave);
        offsets_.push_back(shapes_.OffsetOf(lowOctave_, octave));
        shelfOctaves_.push_back(std::log2(ToneShelfHz(FreqFromIndex(index))));
    }
    for (int code = 0; code <= kBandwidthCodeMax; code += kBandwidthCodeStep) {
        widths_.push_back(BandwidthOfCode(code));
    }
    notchFlag_.assign(static_cast<std::size_t>(setup_.Points), false);
    for (const int k : setup_.NotchPoints) {
        notchFlag_[static_cast<std::size_t>(k)] = true;
    }
    baseDeviation_ = setup_.Deviation;
    basePlain_ = setup_.KeptEq;
    Recompute();
    freeError_ = error_;
}

// ---- The objective ---------------------------------------------------------------------

double FitSearch::Objective(const std::vector<double>& deviation) const {
    double sum = 0.0;
    double squares = 0.0;
    for (const double v : deviation) {
        sum += v;
        squares += v * v;
    }
    return std::max(0.0, squares - sum * sum / Points());
}

FitSearch::Context FitSearch::MakeContext(std::vector<double> deviation, std::vector<double> plain,
                                          std::ptrdiff_t without, double penalty) const {
    Context context{std::move(deviation), std::move(plain), 0.0, 0.0, penalty, without, 0.0, 0.0};
    for (const double level : context.Plain) {
        context.PlainMean += level / static_cast<double>(context.Plain.size());
    }
    for (const double v : context.Deviation) {
        context.Sum += v;
        context.Squares += v * v;
    }
    return context;
}

double FitSearch::PlacementGain(double error) const {
    return std::max(kPlacementShare * error, kPlacementFloor * Points());
}

double FitSearch::Sharpness(const Band& band) const {
    if (band.Kind != ShapeKind::Peak) {
        return 0.0;
    }
    return SharpnessOf(EqGainDb(band.Gain),
                       widths_[static_cast<std::size_t>(band.Width / kBandwidthCodeStep)]);
}

double FitSearch::Sharpness(const FreeBand& band) const {
    return SharpnessOf(band.GainDb, band.Width);
}

double FitSearch::OctaveOf(const Band& band) const {
    const auto position = static_cast<std::size_t>(band.Index - setup_.FirstIndex);
    return band.Kind == ShapeKind::Peak ? bandOctaves_[position] : shelfOctaves_[position];
}

Offset FitSearch::OffsetOf(const Band& band) const {
    if (band.Kind == ShapeKind::Peak) {
        return offsets_[static_cast<std::size_t>(band.Index - setup_.FirstIndex)];
    }
    return shapes_.OffsetOf(lowOctave_, OctaveOf(band));
}

const Shape& FitSearch::ShapeOf(const Band& band) {
    return shapes_.Get(band.Gain, band.Width, band.Kind);
}

int FitSearch::PeakCount() const {
    return static_cast<int>(
        std::ranges::count_if(bands_, [](const Band& b) { return b.Kind == ShapeKind::Peak; }));
}

bool FitSearch::PlaceAllowed(const Context& context, double octave, double width,
                             bool freeStage) const {
    // Most of the band's width (three quarters) lies within the range: a band that mostly
    // works outside it would follow what the range does not show.
    constexpr double kEdge = 1e-9;
    if (octave - width / 4.0 < setup_.LowOctave - kEdge ||
        octave + width / 4.0 > setup_.HighOctave + kEdge) {
        return false;
    }
    const double spacing = setup_.MinSpacing - 1e-9;
    const auto tooClose = [&](double other) { return std::fabs(other - octave) < spacing; };
    if (freeStage) {
        if (std::ranges::any_of(free_, [&](const FreeBand& b) { return tooClose(b.Octave); })) {
            return false;
        }
    } else {
        for (std::size_t b = 0; b < bands_.size(); ++b) {
            if (static_cast<std::ptrdiff_t>(b) != context.Without &&
                bands_[b].Kind == ShapeKind::Peak && tooClose(OctaveOf(bands_[b]))) {
                return false;
            }
        }
    }
    return std::ranges::none_of(setup_.Kept, [&](const KeptBand& b) { return tooClose(b.Octave); });
}

// ---- Grid stage ------------------------------------------------------------------------

void FitSearch::CurveOf(const Band& band, Curve& curve) {
    const Shape& shape = ShapeOf(band);
    const Offset offset = OffsetOf(band);
    const auto n = static_cast<std::size_t>(setup_.Points);
    curve.Smoothed.resize(n);
    curve.Plain.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t e = offset.Entry + 2 * k;
        curve.Smoothed[k] = Lerp(&shape.Smoothed[e], offset.Fraction);
        curve.Plain[k] = Lerp(&shape.Plain[e], offset.Fraction);
    }
}

FitSearch::Context FitSearch::Without(std::ptrdiff_t band) const {
    std::vector<double> deviation = total_;
    std::vector<double> plain = totalPlain_;
    double eqSum = totalEqSum_;
    double penalty = 0.0;
    for (std::size_t b = 0; b < bands_.size(); ++b) {
        if (static_cast<std::ptrdiff_t>(b) != band) {
            penalty += Sharpness(bands_[b]);
        }
    }
    if (band >= 0) {
        const Curve& curve = curves_[static_cast<std::size_t>(band)];
        for (std::size_t k = 0; k < deviation.size(); ++k) {
            deviation[k] -= curve.Smoothed[k];
            plain[k] -= curve.Plain[k];
            eqSum -= curve.Smoothed[k];
        }
    }
    penalty += LevelPenalty(eqSum);
    Context context = MakeContext(deviation, std::move(plain), band, penalty);
    context.EqSum = eqSum;
    return context;
}

double FitSearch::ErrorWith(const Context& context, const Band& band) {
    const Shape& shape = ShapeOf(band);
    const Offset offset = OffsetOf(band);
    const float* entries = shape.Smoothed.data() + offset.Entry;
    const double* deviation = context.Deviation.data();
    const auto points = static_cast<std::size_t>(setup_.Points);
    double sum = 0.0;
    double squares = 0.0;
    double cross = 0.0;
    for (std::size_t k = 0; k < points; ++k) {
        const double c = Lerp(entries + 2 * k, offset.Fraction);
        sum += c;
        squares += c * c;
        cross += deviation[k] * c;
    }
    const double total = context.Sum + sum;
    return context.Squares + 2.0 * cross + squares - total * total / Points() +
           LevelPenalty(context.EqSum + sum) - LevelPenalty(context.EqSum);
}

double FitSearch::LevelPenalty(double eqSum) const {
    const double over = std::max(0.0, std::fabs(eqSum / Points()) - kLevelFreeDb);
    return kLevelWeight * over * over * Points();
}

double FitSearch::PlainAt(const Shape& shape, double bandOctave, double octave) const {
    if (std::fabs(octave - bandOctave) < 1e-12) {
        return shape.Centre;
    }
    const double position = std::clamp((octave - bandOctave + shapes_.Reach()) / shapes_.Step(),
                                       0.0, static_cast<double>(shape.Plain.size() - 2));
    const double entry = std::floor(position);
    return Lerp(shape.Plain.data() + static_cast<std::size_t>(entry), position - entry);
}

double FitSearch::LevelAt(const Context& context, const Band* band, double octave) {
    const auto plainAt = [&](const Shape& shape, double bandOctave) {
        return PlainAt(shape, bandOctave, octave);
    };
    double level = 0.0;
    for (std::size_t b = 0; b < bands_.size(); ++b) {
        if (static_cast<std::ptrdiff_t>(b) != context.Without) {
            level += plainAt(ShapeOf(bands_[b]), OctaveOf(bands_[b]));
        }
    }
    for (const KeptBand& kept : setup_.Kept) {
        level += plainAt(shapes_.Get(kept.Gain, kept.Width), kept.Octave);
    }
    if (band != nullptr) {
        level += plainAt(ShapeOf(*band), OctaveOf(*band));
    }
    return level;
}

bool FitSearch::WithinLimits(const Context& context, const Band& band) {
    const Shape& shape = ShapeOf(band);
    const Offset offset = OffsetOf(band);
    const float* entries = shape.Plain.data() + offset.Entry;
    const auto n = context.Plain.size();
    double mean = 0.0;
    double lowest = std::numeric_limits<double>::max();
    double highest = std::numeric_limits<double>::lowest();
    for (std::size_t k = 0; k < n; ++k) {
        const double level = context.Plain[k] + Lerp(entries + 2 * k, offset.Fraction);
        mean += level;
        lowest = std::min(lowest, level);
        highest = std::max(highest, level);
    }
    mean /= static_cast<double>(n);
    if (lowest - mean < setup_.LowestDb || highest - mean > setup_.HighestDb) {
        return false;
    }
    for (const int k : setup_.NotchPoints) {
        const auto at = static_cast<std::size_t>(k);
        if (context.Plain[at] + Lerp(entries + 2 * at, offset.Fraction) > setup_.NotchCeilingDb) {
            return false;
        }
    }
    // A peak's extreme lies at its own frequency, which the fit frequencies may straddle.
    const auto centreHolds = [&](double octave) {
        const double level = LevelAt(context, &band, octave);
        if (level - mean < setup_.LowestDb || level - mean > setup_.HighestDb) {
            return false;
        }
        return std::ranges::none_of(setup_.NotchOctaves, [&](const auto& notch) {
            return octave >= notch.first && octave <= notch.second && level > setup_.NotchCeilingDb;
        });
    };
    for (std::size_t b = 0; b < bands_.size(); ++b) {
        if (static_cast<std::ptrdiff_t>(b) != context.Without &&
            bands_[b].Kind == ShapeKind::Peak && !centreHolds(OctaveOf(bands_[b]))) {
            return false;
        }
    }
    if (band.Kind == ShapeKind::Peak && !centreHolds(OctaveOf(band))) {
        return false;
    }
    return std::ranges::all_of(setup_.Kept,
                               [&](const KeptBand& kept) { return centreHolds(kept.Octave); });
}

bool FitSearch::Allowed(const Context& context, const Band& band) {
    if (band.Kind == ShapeKind::Peak) {
        if (band.Gain < setup_.MinGain || band.Gain > setup_.MaxGain ||
            band.Gain == kFlatEqGainCode ||
            !PlaceAllowed(context, OctaveOf(band),
                          widths_[static_cast<std::size_t>(band.Width / kBandwidthCodeStep)],
                          false)) {
            return false;
        }
    } else if (band.Gain < setup_.MinToneGain || band.Gain > setup_.MaxToneGain ||
               band.Gain == kToneFlatGainCode) {
        return false;
    }
    return WithinLimits(context, band);
}

bool FitSearch::OverLimits() {
    const Context context = Without(-1);
    double mean = 0.0;
    for (const double level : totalPlain_) {
        mean += level / static_cast<double>(totalPlain_.size());
    }
    const auto beyond = [&](double level) {
        return level - mean < setup_.LowestDb || level - mean > setup_.HighestDb;
    };
    if (std::ranges::any_of(totalPlain_, beyond)) {
        return true;
    }
    for (const int k : setup_.NotchPoints) {
        if (totalPlain_[static_cast<std::size_t>(k)] > setup_.NotchCeilingDb) {
            return true;
        }
    }
    for (const Band& band : bands_) {
        if (band.Kind == ShapeKind::Peak && beyond(LevelAt(context, nullptr, OctaveOf(band)))) {
            return true;
        }
    }
    return false;
}

bool FitSearch::RefineWith(const Context& context, Band& band, double& error, int coordinate) {
    const double start = error;
    Band best = band;
    const bool peak = band.Kind == ShapeKind::Peak;
    const int minGain = peak ? setup_.MinGain : setup_.MinToneGain;
    const int maxGain = peak ? setup_.MaxGain : setup_.MaxToneGain;
    const auto consider = [&](const Band& candidate) {
        if (candidate == best) {
            return;
        }
        const double e = TotalWith(context, candidate);
        if (e < error - kRefineFloor * Points() && Allowed(context, candidate)) {
            best = candidate;
            error = e;
        }
    };
    switch (coordinate) {
        case 0:
            for (int index = setup_.FirstIndex; index <= setup_.LastIndex; ++index) {
                consider({index, band.Gain, band.Width, band.Kind});
            }
            break;
        case 1:
            for (int width = 0; peak && width <= kBandwidthCodeMax; width += kBandwidthCodeStep) {
                consider({band.Index, band.Gain, width, band.Kind});
            }
            break;
        case 2:
            for (int gain = minGain; gain <= maxGain; ++gain) {
                consider({band.Index, gain, band.Width, band.Kind});
            }
            break;
        default: {
            const int widthStep = peak ? kBandwidthCodeStep : 0;
            for (int index = std::max(band.Index - kJointIndexSteps, setup_.FirstIndex);
                 index <= std::min(band.Index + kJointIndexSteps, setup_.LastIndex); ++index) {
                for (int width = std::max(band.Width - widthStep, 0);
                     width <= std::min(band.Width + widthStep, kBandwidthCodeMax);
                     width += std::max(widthStep, 1)) {
                    for (int gain = std::max(band.Gain - 1, minGain);
                         gain <= std::min(band.Gain + 1, maxGain); ++gain) {
                        consider({index, gain, width, band.Kind});
                    }
                }
            }
            break;
        }
    }
    band = best;
    return error < start;
}

bool FitSearch::Refine(std::size_t band, int coordinate) {
    const Context context = Without(static_cast<std::ptrdiff_t>(band));
    Band value = bands_[band];
    double error = error_;
    if (!RefineWith(context, value, error, coordinate)) {
        return false;
    }
    Put(static_cast<std::ptrdiff_t>(band), value);
    return true;
}

bool FitSearch::Replace(std::size_t band) {
    const Context context = Without(static_cast<std::ptrdiff_t>(band));
    Band fresh{0, kFlatEqGainCode, 0, bands_[band].Kind};
    double error = std::numeric_limits<double>::max();
    const bool placed = fresh.Kind == ShapeKind::Peak ? PlaceFresh(context, fresh, error)
                                                      : PlaceShelf(context, fresh, error);
    if (!placed) {
        return false;
    }
    for (int coordinate = 0; coordinate < 4; ++coordinate) {
        RefineWith(context, fresh, error, coordinate);
    }
    if (fresh == bands_[band] || !(error < error_ - kRefineFloor * Points())) {
        return false;
    }
    Put(static_cast<std::ptrdiff_t>(band), fresh);
    return true;
}

bool FitSearch::AddOnGrid() {
    if (PeakCount() >= setup_.MaxBands) {
        return false;
    }
    const Context context = Without(-1);
    double error = error_ - PlacementGain(objective_);
    Band band;
    if (!PlaceFresh(context, band, error)) {
        return false;
    }
    Put(-1, band);
    return true;
}

bool FitSearch::DropWeakest() {
    // What a band does is the RMS of the deviation it takes away: sqrt(without² − with²).
    // The difference of the two RMS figures would shrink with every deviation the EQ cannot
    // touch (a roll-off, a notch) and drop a band that plainly does its job.
    const double n = Points();
    std::ptrdiff_t weakest = -1;
    double weakestGain = kMinBandRmsDb;
    for (std::size_t b = 0; b < bands_.size(); ++b) {
        const Context context = Without(static_cast<std::ptrdiff_t>(b));
        const double without = std::max(0.0, context.Squares - context.Sum * context.Sum / n);
        const double gain = std::sqrt(std::max(0.0, without - objective_) / n);
        if (gain < weakestGain) {
            weakest = static_cast<std::ptrdiff_t>(b);
            weakestGain = gain;
        }
    }
    if (weakest < 0) {
        return false;
    }
    const std::vector<Band> before = bands_;
    Erase(static_cast<std::size_t>(weakest));
    // Taking a band out moves the EQ's mean level; where that would take the rest beyond
    // the limits the band stays.
    if (OverLimits()) {
        bands_.clear();
        curves_.clear();
        for (const Band& band : before) {
            Put(-1, band);
        }
        return false;
    }
    return true;
}

void FitSearch::Put(std::ptrdiff_t band, const Band& value) {
    Curve curve;
    CurveOf(value, curve);
    if (band < 0) {
        bands_.push_back(value);
        curves_.push_back(std::move(curve));
    } else {
        const auto b = static_cast<std::size_t>(band);
        bands_[b] = value;
        curves_[b] = std::move(curve);
    }
    Recompute();
}

void FitSearch::Erase(std::size_t band) {
    bands_.erase(bands_.begin() + static_cast<std::ptrdiff_t>(band));
    curves_.erase(curves_.begin() + static_cast<std::ptrdiff_t>(band));
    Recompute();
}

void FitSearch::Recompute() {
    total_ = setup_.Deviation;
    totalPlain_ = setup_.KeptEq;
    totalEqSum_ = 0.0;
    double penalty = 0.0;
    for (std::size_t b = 0; b < curves_.size(); ++b) {
        const Curve& curve = curves_[b];
        for (std::size_t k = 0; k < total_.size(); ++k) {
            total_[k] += curve.Smoothed[k];
            totalPlain_[k] += curve.Plain[k];
            totalEqSum_ += curve.Smoothed[k];
        }
        penalty += Sharpness(bands_[b]);
    }
    penalty += LevelPenalty(totalEqSum_);
    objective_ = Objective(total_);
    error_ = objective_ + penalty;
}

}  // namespace orvan::fit
