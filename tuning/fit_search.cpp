#include "tuning/fit_search.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/response.h"
#include "model/scales.h"
#include "tuning/eq_grid.h"

namespace orvan::fit {

namespace {

// Re-placing a band on the grid scores every frequency index with every width code, at the
// gain that suits each best; this many leading ones are then tried at their neighbouring
// gain codes with their own shapes.
constexpr std::size_t kReplaceCandidates = 24;
// Every sixth fit frequency is enough to rank them: the smoothed curves change little over
// 1/8 octave, and the leading ones are scored in full.
constexpr std::size_t kReplaceStride = 6;
// Of the candidates ranked without the limits, at most this many per kept one are checked
// for room.
constexpr std::size_t kLookedAtPerKept = 8;
// The joint steps of the grid stage reach this many scale points either way.
constexpr int kJointIndexSteps = 3;
// The grid stage takes any step that lowers the error by more than rounding noise.
constexpr double kRefineFloor = 1e-9;
// Below this a curve's share of a limit is no share at all.
constexpr double kNoShare = 1e-9;

std::vector<int> AllWidths() {
    std::vector<int> widths;
    for (int code = 0; code <= kBandwidthCodeMax; code += kBandwidthCodeStep) {
        widths.push_back(code);
    }
    return widths;
}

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

// ---- Scoring ---------------------------------------------------------------------------

void FitSearch::ScoreCandidates(const Context& context, std::size_t first, std::size_t last,
                                const std::vector<int>& widths, std::size_t keep, bool freeStage) {
    const auto points = static_cast<std::size_t>(setup_.Points);
    const std::size_t stride = freeStage ? 2 : kReplaceStride;
    const double n = Points();
    const double* deviation = context.Deviation.data();
    // Gains as multiples of the reference shape's gain.
    const double lowestScale = EqGainDb(setup_.MaxGain) / kReferenceDb;
    const double highestScale = EqGainDb(setup_.MinGain) / kReferenceDb;
    for (const int width : widths) {
        const Shape& shape = shapes_.Get(kReferenceGain, width);
        const double bandwidth = widths_[static_cast<std::size_t>(width / kBandwidthCodeStep)];
        // The sharpness penalty of the reference band scaled by `scale` is sharp·scale².
        const double sharp = SharpnessOf(kReferenceDb, bandwidth);
        for (std::size_t position = first; position < last; ++position) {
            if (!PlaceAllowed(context, bandOctaves_[position], bandwidth, freeStage)) {
                continue;
            }
            const Offset offset = offsets_[position];
            const float* entries = shape.Smoothed.data() + offset.Entry;
            double sum = 0.0;
            double squares = 0.0;
            double cross = 0.0;
            for (std::size_t k = 0; k < points; k += stride) {
                const double c = Lerp(entries + 2 * k, offset.Fraction);
                sum += c;
                squares += c * c;
                cross += deviation[k] * c;
            }
            const auto scaled = static_cast<double>(stride);
            sum *= scaled;
            squares *= scaled;
            cross *= scaled;
            const double all = sum;
            // The level's cost on the grid, as it stands where the EQ's mean level is now:
            // nothing within the free stretch (nor in the free stage, whose context has no sum).
            const double level =
                !freeStage && std::fabs(context.EqSum / n) > kLevelFreeDb ? kLevelWeight / n : 0.0;
            const double centredCross = cross - context.Sum * sum / n + level * context.EqSum * all;
            const double centredSquares = squares - sum * sum / n + level * all * all;
            if (!(centredSquares > 1e-12)) {
                continue;
            }
            const auto reductionAt = [&](double scale) {
                return -(2.0 * scale * centredCross + scale * scale * (centredSquares + sharp));
            };
            const double free = -centredCross / (centredSquares + sharp);
            const double scale = std::clamp(free, lowestScale, highestScale);
            const double reduction = reductionAt(scale);
            const Candidate candidate{reduction,
                                      setup_.FirstIndex + static_cast<int>(position),
                                      width,
                                      scale,
                                      free,
                                      centredCross,
                                      centredSquares + sharp};
            // In the free stage a candidate takes the room the limits leave it where there is
            // any; where there is none it is scored as it is, and the limits weigh as a penalty
            // once it is in: with the limits relative to the EQ's mean, the bands placed first
            // may use up all the room, and only adjusting them together with the new one makes
            // room again.
            if (freeStage) {
                if (!Leads(reduction, keep)) {
                    continue;
                }
                Candidate roomy = candidate;
                const auto [low, high] = RoomFor(context, shape, offset);
                if (low <= high) {
                    roomy.Scale =
                        std::clamp(free, std::max(low, lowestScale), std::min(high, highestScale));
                    roomy.Reduction = reductionAt(roomy.Scale);
                }
                if (Leads(roomy.Reduction, keep)) {
                    Keep(roomy, keep);
                }
            } else {
                pending_.push_back(candidate);
            }
        }
    }
    if (freeStage) {
        return;
    }
    // On the grid the bands already placed may leave less room than the limits alone: the
    // best candidates are looked at in order until enough of them have room.
    const std::size_t look = std::min(pending_.size(), kLookedAtPerKept * keep);
    std::partial_sort(
        pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(look), pending_.end(),
        [](const Candidate& a, const Candidate& b) { return a.Reduction > b.Reduction; });
    for (std::size_t i = 0; i < look && (best_.size() < keep || i < 2 * keep); ++i) {
        Candidate c = pending_[i];
        const auto position = static_cast<std::size_t>(c.Index - setup_.FirstIndex);
        const auto [low, high] =
            RoomFor(context, shapes_.Get(kReferenceGain, c.Width), offsets_[position]);
        if (low > high) {
            continue;
        }
        c.Scale = std::clamp(c.Free, std::max(low, lowestScale), std::min(high, highestScale));
        c.Reduction = -(2.0 * c.Scale * c.Cross + c.Scale * c.Scale * c.Squares);
        if (Leads(c.Reduction, keep)) {
            Keep(c, keep);
        }
    }
    pending_.clear();
}

bool FitSearch::Leads(double reduction, std::size_t keep) const {
    return best_.size() < keep || reduction > best_.back().Reduction;
}

void FitSearch::Keep(const Candidate& candidate, std::size_t keep) {
    // Kept in order, best first; an equal score keeps the candidate found first.
    const auto place = std::find_if(best_.begin(), best_.end(), [&](const Candidate& other) {
        return candidate.Reduction > other.Reduction;
    });
    best_.insert(place, candidate);
    if (best_.size() > keep) {
        best_.pop_back();
    }
}

std::pair<double, double> FitSearch::RoomFor(const Context& context, const Shape& shape,
                                             Offset offset) const {
    // The reference band adds c at each frequency; a band `scale` times as strong (close
    // enough for a first guess) must keep the curve, less its mean, within the limits, and
    // below the ceiling in the notches.
    const auto n = context.Plain.size();
    const float* entries = shape.Plain.data() + offset.Entry;
    double mean = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        mean += Lerp(entries + 2 * k, offset.Fraction);
    }
    mean /= static_cast<double>(n);
    const double plainMean = context.PlainMean;
    double low = -1e9;
    double high = 1e9;
    const auto bound = [&](double slope, double room, bool upper) {
        // slope·scale <= room (upper) or >= room.
        if (std::fabs(slope) < kNoShare) {
            return;
        }
        const double at = room / slope;
        if ((slope > 0.0) == upper) {
            high = std::min(high, at);
        } else {
            low = std::max(low, at);
        }
    };
    for (std::size_t k = 0; k < n; ++k) {
        const double c = Lerp(entries + 2 * k, offset.Fraction) - mean;
        const double level = context.Plain[k] - plainMean;
        bound(c, setup_.HighestDb - level, true);
        bound(c, setup_.LowestDb - level, false);
    }
    for (const int k : setup_.NotchPoints) {
        const auto at = static_cast<std::size_t>(k);
        bound(Lerp(entries + 2 * at, offset.Fraction), setup_.NotchCeilingDb - context.Plain[at],
              true);
    }
    return {low, high};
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

bool FitSearch::BestFromCandidate(const Context& context, const Candidate& candidate, Band& best,
                                  double& error) {
    const int gain =
        std::clamp(EqGainCode(candidate.Scale * kReferenceDb), setup_.MinGain, setup_.MaxGain);
    const auto tryGain = [&](int g) {
        if (g < setup_.MinGain || g > setup_.MaxGain || g == kFlatEqGainCode) {
            return false;
        }
        const Band band{candidate.Index, g, candidate.Width};
        const double e = TotalWith(context, band);
        if (e < error && Allowed(context, band)) {
            best = band;
            error = e;
            return true;
        }
        return false;
    };
    bool found = false;
    for (int g = gain - 1; g <= gain + 1; ++g) {
        found = tryGain(g) || found;
    }
    // Where other bands already use up the room, a smaller gain may still fit.
    if (gain < kFlatEqGainCode) {
        for (int g = gain + 2; !found && g < kFlatEqGainCode; ++g) {
            found = tryGain(g);
        }
    } else {
        for (int g = gain - 2; !found && g > kFlatEqGainCode; --g) {
            found = tryGain(g);
        }
    }
    return found;
}

bool FitSearch::PlaceFresh(const Context& context, Band& band, double& error) {
    static const std::vector<int> widths = AllWidths();
    best_.clear();
    ScoreCandidates(context, 0, offsets_.size(), widths, kReplaceCandidates, false);
    bool found = false;
    for (const Candidate& candidate : best_) {
        found = BestFromCandidate(context, candidate, band, error) || found;
    }
    return found;
}

bool FitSearch::PlaceShelf(const Context& context, Band& band, double& error) {
    // Only two shelves: every frequency and gain is tried with its own shape.
    bool found = false;
    for (int index = setup_.FirstIndex; index <= setup_.LastIndex; ++index) {
        for (int gain = setup_.MinToneGain; gain <= setup_.MaxToneGain; ++gain) {
            const Band candidate{index, gain, 0, band.Kind};
            if (gain == kToneFlatGainCode) {
                continue;
            }
            const double e = TotalWith(context, candidate);
            if (e < error && Allowed(context, candidate)) {
                band = candidate;
                error = e;
                found = true;
            }
        }
    }
    return found;
}

void FitSearch::PlaceShelf(ShapeKind kind) {
    if (!setup_.Shelves) {
        return;
    }
    const auto found = std::ranges::find_if(bands_, [&](const Band& b) { return b.Kind == kind; });
    const std::ptrdiff_t at = found == bands_.end() ? -1 : found - bands_.begin();
    const Context context = Without(at);
    double error = at < 0 ? error_ - PlacementGain(objective_) : error_;
    Band shelf{0, kToneFlatGainCode, 0, kind};
    if (PlaceShelf(context, shelf, error) &&
        (at < 0 || !(shelf == bands_[static_cast<std::size_t>(at)]))) {
        Put(at, shelf);
    }
}

void FitSearch::PlaceShelvesTogether() {
    if (!setup_.Shelves) {
        return;
    }
    // A tilt takes both shelves at once, the bass up and the treble down (or the other way):
    // placed one after the other, the first would take the room the limits leave (it moves the
    // EQ's mean level) before the second could do its half. So every pair of frequencies on a
    // coarse grid gets the two gains that suit it best together (least squares on the
    // reference shapes), and the best pair goes onto the tone grid.
    const auto n = static_cast<std::size_t>(setup_.Points);
    const double points = Points();
    const Context context = Without(-1);
    struct Column {
        int Index = 0;
        std::vector<double> Curve;  // centred
        double Squares = 0.0;
        double Cross = 0.0;  // with the deviation
    };
    const auto columns = [&](ShapeKind kind) {
        std::vector<Column> all;
        const Shape& shape = shapes_.Get(kShelfReferenceGain, 0, kind);
        for (int index = setup_.FirstIndex; index <= setup_.LastIndex; index += kShelfStride) {
            Column c;
            c.Index = index;
            const Offset offset = OffsetOf({index, kShelfReferenceGain, 0, kind});
            c.Curve.resize(n);
            double sum = 0.0;
            for (std::size_t k = 0; k < n; ++k) {
                c.Curve[k] = Lerp(shape.Smoothed.data() + offset.Entry + 2 * k, offset.Fraction);
                sum += c.Curve[k];
            }
            for (std::size_t k = 0; k < n; ++k) {
                c.Curve[k] -= sum / points;
                c.Squares += c.Curve[k] * c.Curve[k];
                c.Cross += c.Curve[k] * context.Deviation[k];
            }
            all.push_back(std::move(c));
        }
        return all;
    };
    const std::vector<Column> low = columns(ShapeKind::LowShelf);
    const std::vector<Column> high = columns(ShapeKind::HighShelf);
    const double most = ToneGainDb(setup_.MaxToneGain) / kShelfReferenceDb;
    const double least = ToneGainDb(setup_.MinToneGain) / kShelfReferenceDb;
    double bestReduction = 0.0;
    double bestLow = 0.0;
    double bestHigh = 0.0;
    int lowIndex = 0;
    int highIndex = 0;
    for (const Column& a : low) {
        for (const Column& b : high) {
            double ab = 0.0;
            for (std::size_t k = 0; k < n; ++k) {
                ab += a.Curve[k] * b.Curve[k];
            }
            const double determinant = a.Squares * b.Squares - ab * ab;
            if (!(determinant > 1e-9)) {
                continue;
            }
            const double sa =
                std::clamp((-a.Cross * b.Squares + b.Cross * ab) / determinant, least, most);
            const double sb =
                std::clamp((-b.Cross * a.Squares + a.Cross * ab) / determinant, least, most);
            const double reduction = -(2.0 * (sa * a.Cross + sb * b.Cross) + sa * sa * a.Squares +
                                       2.0 * sa * sb * ab + sb * sb * b.Squares);
            if (reduction > bestReduction) {
                bestReduction = reduction;
                bestLow = sa;
                bestHigh = sb;
                lowIndex = a.Index;
                highIndex = b.Index;
            }
        }
    }
    if (!(bestReduction > PlacementGain(objective_))) {
        return;
    }
    // Onto the tone grid; where the pair would take the curve beyond the limits, both give
    // way a decibel at a time.
    const auto code = [](double scale) {
        return kToneFlatGainCode + static_cast<int>(std::lround(scale * kShelfReferenceDb));
    };
    Band bass{lowIndex, code(bestLow), 0, ShapeKind::LowShelf};
    Band treble{highIndex, code(bestHigh), 0, ShapeKind::HighShelf};
    const auto toward = [](Band& shelf) {
        shelf.Gain +=
            shelf.Gain > kToneFlatGainCode ? -1 : (shelf.Gain < kToneFlatGainCode ? 1 : 0);
    };
    for (int tries = 0; tries < 2 * kToneMaxGainCode; ++tries) {
        std::vector<Band> kept = bands_;
        for (const Band& shelf : {bass, treble}) {
            if (shelf.Gain != kToneFlatGainCode) {
                Put(-1, shelf);
            }
        }
        if (!OverLimits()) {
            return;
        }
        bands_.clear();
        curves_.clear();
        for (const Band& band : kept) {
            Put(-1, band);
        }
        Recompute();
        toward(bass);
        toward(treble);
        if (bass.Gain == kToneFlatGainCode && treble.Gain == kToneFlatGainCode) {
            return;
        }
    }
}

void FitSearch::StartFree() {
    baseDeviation_ = total_;
    basePlain_ = totalPlain_;
    freeError_ = error_;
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
