/*
 * Scores places for an EQ band and fits bands on a discrete grid of frequency, gain and bandwidth
 * so that the deviation curve becomes as flat as possible about its own mean. Scoring ranks
 * positions and widths from sums over a scaled reference shape; PlaceFresh then tries real gain
 * codes on the leaders with an exact error and limit check. Refine, Replace and AddOnGrid work
 * against a Context, the curves with one band taken out or with all kept, and store an accepted
 * band through Put. Put rebuilds the totals and the error, which the next step starts from, so
 * steps must run one after another.
 */
#include "tuning/fit_search.h"

#include <algorithm>
#include <cmath>

#include "model/response.h"
#include "model/scales.h"
#include "tuning/eq_grid.h"

namespace orvan::fit {

namespace {

// The leading few candidates of a scoring are looked at more closely.
constexpr std::size_t kLeadingCandidates = 8;
// Scoring only has to rank; on the grid, ErrorWith goes over every fit frequency before a band is
// accepted.
constexpr std::size_t kScoringStride = 2;
// Bandwidths (Q codes) a new band is tried with; the later stages walk every one.
constexpr int kPlacementWidths[] = {5,  10,  15,  20,  30,  40,  50, 65,
                                    80, 100, 125, 150, 175, 200, 250};
// Where the reference band changes the curve by less than this, the limits are not looked
// at before its real gain is known.
constexpr double kNoticeableDb = 0.1;
// The joint steps of the grid stage reach this many scale points either way.
constexpr int kJointIndexSteps = 3;

// The grid stage takes any step that lowers the error by more than rounding noise.
constexpr double kRefineFloor = 1e-9;

}  // namespace

// Subtracting sum²/n removes the mean, so a constant offset costs nothing: {1, 3} gives 10 − 16/2
// = 2, and {3, 3} gives 0. An empty deviation yields 0 rather than a division by zero.
double CentredSquares(const std::vector<double>& deviation) {
    double sum = 0.0;
    double squares = 0.0;
    for (const double v : deviation) {
        sum += v;
        squares += v * v;
    }
    const auto n = static_cast<double>(deviation.size());
    return n > 0 ? squares - sum * sum / n : 0.0;
}

// Members are initialised in the order the class declares them, so setup_ is already filled when
// shapes_ and lowOctave_ read it. Deviation and KeptEq must each hold Points values, because later
// loops index both by fit frequency.
FitSearch::FitSearch(SearchSetup setup)
    : setup_(std::move(setup)),
      // Every band lies within the range, so no fit frequency is further from it than the
      // range is wide; a little more allows for the sent frequency's rounding.
      shapes_(setup_.Step * (setup_.Points - 1) + 0.1, setup_.Step / 2.0),
      lowOctave_(std::log2(setup_.LowHz)) {
    for (int index = setup_.FirstIndex; index <= setup_.LastIndex; ++index) {
        // The position comes from the frequency as sent, not the nominal one, so the error is
        // worked out for what is really set.
        const double octave = std::log2(SentFrequencyHz(FreqFromIndex(index)));
        bandOctaves_.push_back(octave);
        offsets_.push_back(shapes_.OffsetOf(lowOctave_, octave));
    }
    for (int code = 0; code <= kBandwidthCodeMax; code += kBandwidthCodeStep) {
        widths_.push_back(BandwidthOfCode(code));
    }
    // With no bands placed yet this sets the totals to the bare starting curves, and both stages
    // begin from that same error.
    Recompute();
    freeError_ = error_;
}

// The two sums are taken once here so that ErrorWith and ScoreCandidates can price a band without
// squaring the whole deviation again.
FitSearch::Context FitSearch::MakeContext(std::vector<double> deviation,
                                          std::vector<double> plain) {
    Context context{std::move(deviation), std::move(plain), 0.0, 0.0};
    for (const double v : context.Deviation) {
        context.Sum += v;
        context.Squares += v * v;
    }
    return context;
}

// The larger of the two thresholds applies. With 480 points the floor is 0.048, so an error of 100
// asks for 0.2 by share, while an error of 10 asks for the floor.
double FitSearch::PlacementGain(double error) const {
    return std::max(kPlacementShare * error, kPlacementFloor * setup_.Points);
}

// The index must lie between FirstIndex and LastIndex; nothing checks it. FirstIndex itself maps
// to entry 0.
Offset FitSearch::OffsetOf(int index) const {
    return offsets_[static_cast<std::size_t>(index - setup_.FirstIndex)];
}

// ---- Scoring ---------------------------------------------------------------------------

void FitSearch::ScoreCandidates(const Context& context, std::size_t first, std::size_t last) {
    const auto n = static_cast<double>(setup_.Points);
    const auto points = static_cast<std::size_t>(setup_.Points);
    // Gains as multiples of the reference shape's gain.
    const double lowestScale = EqGainDb(setup_.MaxGain) / kReferenceDb;
    // Dividing by the negative reference gain swaps the ends: a range of −12 to +6 dB gives scales
    // from −1 to 2, and a negative scale means a boost.
    const double highestScale = EqGainDb(setup_.MinGain) / kReferenceDb;
    for (const int width : kPlacementWidths) {
        const Shape& shape = shapes_.Get(kReferenceGain, width);
        for (std::size_t position = first; position < last; ++position) {
            const Offset offset = offsets_[position];
            // Every other fit frequency is enough to rank the candidates.
            const float* entries = shape.Smoothed.data() + offset.Entry;
            double sum = 0.0;
            double squares = 0.0;
            double cross = 0.0;
            for (std::size_t k = 0; k < points; k += kScoringStride) {
                const double c = Lerp(entries + 2 * k, offset.Fraction);
                sum += c;
                squares += c * c;
                cross += context.Deviation[k] * c;
            }
            // Scaling the sampled sums up makes them estimates over all points, which they must be
            // to combine with context.Sum and n.
            sum *= kScoringStride;
            squares *= kScoringStride;
            cross *= kScoringStride;
            const double centredCross = cross - context.Sum * sum / n;
            const double centredSquares = squares - sum * sum / n;
            // A shape that is practically constant over the range cannot change the centred error,
            // and dividing by its spread would blow up. The negated test also drops a NaN.
            if (!(centredSquares > 1e-12)) {
                continue;
            }
            // The drop in centred error when scale times the shape is added, a parabola in scale
            // that peaks at `free`. With centredCross −30 and centredSquares 60 the peak is at 0.5
            // and the drop is 15.
            const auto reductionAt = [&](double scale) {
                return -(2.0 * scale * centredCross + scale * scale * centredSquares);
            };
            const double free = -centredCross / centredSquares;
            double scale = std::clamp(free, lowestScale, highestScale);
            // Narrowing the scale further can only lower the reduction, so a candidate that fails
            // here is dropped before RoomFor walks the whole curve.
            if (!Leads(reductionAt(scale))) {
                continue;
            }
            // The bands already placed may leave less room than the limits alone.
            const auto [low, high] = RoomFor(context, shape, offset);
            // This happens when one frequency needs a stronger cut than another has room for; no
            // single scale suits both.
            if (low > high) {
                continue;
            }
            scale = std::clamp(free, std::max(low, lowestScale), std::min(high, highestScale));
            const double reduction = reductionAt(scale);
            if (Leads(reduction)) {
                Keep({reduction, setup_.FirstIndex + static_cast<int>(position), width, scale});
            }
        }
    }
}

// The size test comes first, so back() is not called on an empty list.
bool FitSearch::Leads(double reduction) const {
    return best_.size() < kLeadingCandidates || reduction > best_.back().Reduction;
}

void FitSearch::Keep(const Candidate& candidate) {
    // Kept in order, best first; an equal score keeps the candidate found first.
    const auto place = std::find_if(best_.begin(), best_.end(), [&](const Candidate& other) {
        return candidate.Reduction > other.Reduction;
    });
    best_.insert(place, candidate);
    if (best_.size() > kLeadingCandidates) {
        best_.pop_back();
    }
}

// Each noticeable frequency bounds the scale from both sides, and the tightest bounds win. At
// level 0 with limits −12 and +6 and c = −4, the scale may run from −1.5 to 3. If the shape is
// noticeable nowhere, the bounds stay at ±1e9 and only the gain range counts.
std::pair<double, double> FitSearch::RoomFor(const Context& context, const Shape& shape,
                                             Offset offset) const {
    // The reference band takes the EQ curve down by -c at each frequency; a band `scale`
    // times as strong (close enough for a first guess) must keep the curve within the
    // limits wherever it does anything noticeable.
    double low = -1e9;
    double high = 1e9;
    const float* entries = shape.Plain.data() + offset.Entry;
    for (std::size_t k = 0; k < context.Plain.size(); ++k) {
        const double c = Lerp(entries + 2 * k, offset.Fraction);
        if (c > -kNoticeableDb) {
            continue;
        }
        const double level = context.Plain[k];
        high = std::min(high, (level - setup_.LowestDb) / -c);
        low = std::max(low, (level - setup_.HighestDb) / -c);
    }
    return {low, high};
}

// ---- Grid stage ------------------------------------------------------------------------

void FitSearch::CurveOf(const Band& band, Curve& curve) {
    const Shape& shape = shapes_.Get(band.Gain, band.Width);
    const Offset offset = OffsetOf(band.Index);
    const auto n = static_cast<std::size_t>(setup_.Points);
    curve.Smoothed.resize(n);
    curve.Plain.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        // The shape table is spaced at half a fit step, so neighbouring fit frequencies lie two
        // entries apart.
        const std::size_t e = offset.Entry + 2 * k;
        curve.Smoothed[k] = Lerp(&shape.Smoothed[e], offset.Fraction);
        curve.Plain[k] = Lerp(&shape.Plain[e], offset.Fraction);
    }
}

// A negative `band` takes nothing out, which is what adding a band needs. Subtracting the stored
// curve from the totals avoids summing all the other bands again.
FitSearch::Context FitSearch::Without(std::ptrdiff_t band) const {
    std::vector<double> deviation = total_;
    std::vector<double> plain = totalPlain_;
    if (band >= 0) {
        const Curve& curve = curves_[static_cast<std::size_t>(band)];
        for (std::size_t k = 0; k < deviation.size(); ++k) {
            deviation[k] -= curve.Smoothed[k];
            plain[k] -= curve.Plain[k];
        }
    }
    return MakeContext(std::move(deviation), std::move(plain));
}

// Expands the squared sum of deviation plus band, so only the band's own sums and the cross term
// need a loop. For deviation {1, 3} and a band of {−1, −1}: 10 − 8 + 2 − 2²/2 = 2, the same as
// CentredSquares gives for {0, 2}.
double FitSearch::ErrorWith(const Context& context, const Band& band) {
    const Shape& shape = shapes_.Get(band.Gain, band.Width);
    const Offset offset = OffsetOf(band.Index);
    const float* entries = shape.Smoothed.data() + offset.Entry;
    const double* deviation = context.Deviation.data();
    double sum = 0.0;
    double squares = 0.0;
    double cross = 0.0;
    const auto n = static_cast<std::size_t>(setup_.Points);
    for (std::size_t k = 0; k < n; ++k) {
        const double c = Lerp(entries + 2 * k, offset.Fraction);
        sum += c;
        squares += c * c;
        cross += deviation[k] * c;
    }
    const double total = context.Sum + sum;
    return context.Squares + 2.0 * cross + squares - total * total / static_cast<double>(n);
}

// The context must not contain the band being tested, or it would count twice. A level exactly on
// a limit passes.
bool FitSearch::WithinLimits(const Context& context, const Band& band) {
    const Shape& shape = shapes_.Get(band.Gain, band.Width);
    const Offset offset = OffsetOf(band.Index);
    const float* entries = shape.Plain.data() + offset.Entry;
    for (std::size_t k = 0; k < context.Plain.size(); ++k) {
        const double level = context.Plain[k] + Lerp(entries + 2 * k, offset.Fraction);
        if (level < setup_.LowestDb || level > setup_.HighestDb) {
            return false;
        }
    }
    return true;
}

// Looks at the grid total, kept bands included, rather than at a context with one band removed.
bool FitSearch::OverLimits() const {
    return std::ranges::any_of(totalPlain_, [&](double level) {
        return level < setup_.LowestDb || level > setup_.HighestDb;
    });
}

// `error` comes in as the value to beat and goes out as the error of the accepted band. If nothing
// passes, `best` and `error` stay as they were, so a caller can run through several candidates
// with the same pair.
bool FitSearch::BestFromCandidate(const Context& context, const Candidate& candidate, Band& best,
                                  double& error) {
    const int gain =
        std::clamp(EqGainCode(candidate.Scale * kReferenceDb), setup_.MinGain, setup_.MaxGain);
    const auto tryGain = [&](int g) {
        // A flat band would use up a band without changing the curve.
        if (g < setup_.MinGain || g > setup_.MaxGain || g == kFlatEqGainCode) {
            return false;
        }
        const Band band{candidate.Index, g, candidate.Width};
        const double e = ErrorWith(context, band);
        if (e < error && WithinLimits(context, band)) {
            best = band;
            error = e;
            return true;
        }
        return false;
    };
    bool found = false;
    for (int g = gain - 1; g <= gain + 1; ++g) {
        // tryGain stands first so that it runs for all three gains even after one has succeeded.
        found = tryGain(g) || found;
    }
    // Where other bands already use up the room, a smaller gain may still fit.
    if (gain < kFlatEqGainCode) {
        // Walks from the strongest untried cut towards flat and stops at the first that passes. A
        // cut of 6 codes tries 7, 6 and 5 above, then 4 down to 1 here.
        for (int g = gain + 2; !found && g < kFlatEqGainCode; ++g) {
            found = tryGain(g);
        }
    } else {
        // The same walk for a boost. If the rounded gain is flat itself, the loop does not run.
        for (int g = gain - 2; !found && g > kFlatEqGainCode; --g) {
            found = tryGain(g);
        }
    }
    return found;
}

bool FitSearch::PlaceFresh(const Context& context, Band& band, double& error) {
    // best_ is a member shared between scorings, so leaders left from an earlier context must go
    // first.
    best_.clear();
    ScoreCandidates(context, 0, offsets_.size());
    bool found = false;
    // Scores are estimates, so every leader is tried exactly; each success lowers `error` and
    // raises the bar for the next.
    for (const Candidate& candidate : best_) {
        found = BestFromCandidate(context, candidate, band, error) || found;
    }
    return found;
}

// `error` must be the error with `band` in place on entry. Candidates are built from the band as
// it came in, which changes only at the end, so finding a better one midway does not shift the
// line being walked.
bool FitSearch::RefineWith(const Context& context, Band& band, double& error, int coordinate) {
    const double start = error;
    Band best = band;
    const auto consider = [&](const Band& candidate) {
        if (candidate.Gain == kFlatEqGainCode || candidate == best) {
            return;
        }
        const double e = ErrorWith(context, candidate);
        // Demanding more than rounding noise keeps the search from stepping back and forth between
        // equally good bands.
        if (e < error - kRefineFloor * setup_.Points && WithinLimits(context, candidate)) {
            best = candidate;
            error = e;
        }
    };
    switch (coordinate) {
        case 0:
            for (int index = setup_.FirstIndex; index <= setup_.LastIndex; ++index) {
                consider({index, band.Gain, band.Width});
            }
            break;
        case 1:
            for (int width = 0; width <= kBandwidthCodeMax; width += kBandwidthCodeStep) {
                consider({band.Index, band.Gain, width});
            }
            break;
        case 2:
            for (int gain = setup_.MinGain; gain <= setup_.MaxGain; ++gain) {
                consider({band.Index, gain, band.Width});
            }
            break;
        default:
            // Up to 7 indices, 3 widths and 3 gains are combined, at most 63 bands. Moving them
            // together can get past a point where changing any one alone raises the error.
            for (int index = std::max(band.Index - kJointIndexSteps, setup_.FirstIndex);
                 index <= std::min(band.Index + kJointIndexSteps, setup_.LastIndex); ++index) {
                for (int width = std::max(band.Width - kBandwidthCodeStep, 0);
                     width <= std::min(band.Width + kBandwidthCodeStep, kBandwidthCodeMax);
                     width += kBandwidthCodeStep) {
                    for (int gain = std::max(band.Gain - 1, setup_.MinGain);
                         gain <= std::min(band.Gain + 1, setup_.MaxGain); ++gain) {
                        consider({index, gain, width});
                    }
                }
            }
            break;
    }
    band = best;
    return error < start;
}

// error_ includes this band's current setting, so only a setting better than the present one is
// stored.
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
    Band fresh;
    // The starting error is that of leaving the band out altogether, so a fresh band may first be
    // worse than the old one and overtake it through the refinements below.
    double error = context.Squares - context.Sum * context.Sum / setup_.Points;
    if (!PlaceFresh(context, fresh, error)) {
        return false;
    }
    for (int coordinate = 0; coordinate < 4; ++coordinate) {
        RefineWith(context, fresh, error, coordinate);
    }
    // Only here does the fresh band compete with the old; until Put runs, bands_ and the totals
    // are untouched.
    if (fresh == bands_[band] || !(error < error_ - kRefineFloor * setup_.Points)) {
        return false;
    }
    Put(static_cast<std::ptrdiff_t>(band), fresh);
    return true;
}

bool FitSearch::AddOnGrid() {
    if (static_cast<int>(bands_.size()) >= setup_.MaxBands) {
        return false;
    }
    const Context context = Without(-1);
    // Lowering the starting error by the required gain builds the threshold into the search: at
    // 480 points and an error of 100, only bands that bring it below 99.8 are accepted.
    double error = error_ - PlacementGain(error_);
    Band band;
    if (!PlaceFresh(context, band, error)) {
        return false;
    }
    Put(-1, band);
    return true;
}

// Keeps bands_ and curves_ in step, one curve per band at the same position; Without relies on
// this to subtract the right curve. A negative `band` appends.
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

// Summing from the starting curves each time, instead of adjusting the old totals, keeps rounding
// errors from building up over many steps.
void FitSearch::Recompute() {
    total_ = setup_.Deviation;
    totalPlain_ = setup_.KeptEq;
    for (const Curve& curve : curves_) {
        for (std::size_t k = 0; k < total_.size(); ++k) {
            total_[k] += curve.Smoothed[k];
            totalPlain_[k] += curve.Plain[k];
        }
    }
    error_ = CentredSquares(total_);
}

}  // namespace orvan::fit
