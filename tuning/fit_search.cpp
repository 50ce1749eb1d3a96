/*
 * Fits a set of EQ bands, each a frequency index, a gain code and a width code, so that the
 * deviation plus the bands' curves comes out as level as the search can make it, with a penalty on
 * sharp bands and limits on the EQ curve. A change starts with Without, which sums up everything
 * but the band in question; ScoreCandidates ranks places by least squares, and BestFromCandidate
 * and RefineWith try real codes with ErrorWith and WithinLimits. Put then stores the result. The
 * curves, totals and error are derived from the band list, so a change to the list must end in
 * Recompute.
 */
#include "tuning/fit_search.h"

#include <algorithm>
#include <cmath>

#include "model/response.h"
#include "model/scales.h"
#include "tuning/eq_grid.h"

namespace orvan::fit {

namespace {

// The leading few candidates of a scoring are looked at more closely; when a band is placed
// afresh on the grid, every bandwidth is scored and more are.
constexpr std::size_t kLeadingCandidates = 8;
constexpr std::size_t kLeadingFresh = 24;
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
// Two bands this much less than the minimum spacing apart still keep it (rounding).
constexpr double kSpacingSlack = 1e-9;

// Subtracting two nearly equal sums can leave a tiny negative number, whose root would be NaN,
// hence the floor at 0. The number of points must not be 0.
double RmsOf(double squares, int points) {
    return std::sqrt(std::max(0.0, squares) / points);
}

}  // namespace

// The sum of squares about the mean, so a constant offset costs nothing: {1, 3} has sum 4 and
// squares 10, which gives 10 - 16/2 = 2, and {11, 13} gives 2 as well. An empty vector gives 0
// instead of a division by zero.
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

// Members are initialised in the order the class declares them, so setup_ has to be declared
// before shapes_ and lowOctave_, which read it. The shape tables are spaced half a fit step apart,
// which is why the loops below read entry 2 * k for fit frequency k.
FitSearch::FitSearch(SearchSetup setup)
    : setup_(std::move(setup)),
      // Every band lies within the range, so no fit frequency is further from it than the
      // range is wide; a little more allows for the sent frequency's rounding.
      shapes_(setup_.Step * (setup_.Points - 1) + 0.1, setup_.Step / 2.0),
      lowOctave_(std::log2(setup_.LowHz)) {
    for (int index = setup_.FirstIndex; index <= setup_.LastIndex; ++index) {
        // Taken from the frequency as sent, which may differ a little from the scale point, so
        // that offsets and spacing match the band that is really set.
        const double octave = std::log2(SentFrequencyHz(FreqFromIndex(index)));
        bandOctaves_.push_back(octave);
        offsets_.push_back(shapes_.OffsetOf(lowOctave_, octave));
    }
    for (int code = 0; code <= kBandwidthCodeMax; code += kBandwidthCodeStep) {
        widths_.push_back(BandwidthOfCode(code));
    }
    leading_ = kLeadingCandidates;
    Recompute();
    freeError_ = error_;
}

// Sums both curves once here, so that trying a band later needs a pass over that band's shape but
// no new totals of the rest. The octaves start with those of the setup; Without adds the other
// bands' to them.
FitSearch::Context FitSearch::MakeContext(std::vector<double> deviation,
                                          std::vector<double> plain) const {
    Context context;
    context.Deviation = std::move(deviation);
    context.Plain = std::move(plain);
    for (const double v : context.Deviation) {
        context.Sum += v;
        context.Squares += v * v;
    }
    for (const double v : context.Plain) {
        context.PlainSum += v;
    }
    context.Octaves = setup_.KeptOctaves;
    return context;
}

// The bandwidths are stored one per code step from code 0, so a code must be a multiple of the
// step: with a step of 5, code 50 is entry 10.
double FitSearch::SharpnessOfBand(const Band& band) const {
    return SharpnessOf(EqGainDb(band.Gain),
                       widths_[static_cast<std::size_t>(band.Width / kBandwidthCodeStep)]);
}

// Judges the place and width alone; gain and curve limits are left to WithinLimits. With a minimum
// spacing of 0.5 octave and another band at 1000 Hz, centres between about 707 and 1414 Hz are
// refused. A band being moved must not be in the context, or it would block its own surroundings.
bool FitSearch::Allowed(const Context& context, int index, int width) const {
    const double octave = OctaveOf(index);
    for (const double other : context.Octaves) {
        if (std::fabs(other - octave) < setup_.MinSpacing - kSpacingSlack) {
            return false;
        }
    }
    // The band's half-gain span, [octave - w/2, octave + w/2], lies inside by kInsideShare
    // when its centre lies (kInsideShare - 1/2)·w inside.
    const double inset =
        (kInsideShare - 0.5) * widths_[static_cast<std::size_t>(width / kBandwidthCodeStep)];
    const double low = lowOctave_;
    const double high = lowOctave_ + setup_.Step * (setup_.Points - 1);
    return octave - low >= inset - kSpacingSlack && high - octave >= inset - kSpacingSlack;
}

// The octave need not be a fit frequency: its distance from the band's centre gives the table
// position directly, so no 2 * k is added here.
double FitSearch::PlainAt(const Band& band, double octave) {
    const Shape& shape = shapes_.Get(band.Gain, band.Width);
    const Offset offset = shapes_.OffsetOf(octave, OctaveOf(band.Index));
    return Lerp(shape.Plain.data() + offset.Entry, offset.Fraction);
}

// Errors here are sums over the fit frequencies, not averages, so the floor grows with their
// number.
double FitSearch::PlacementGain(double error) const {
    return std::max(kPlacementShare * error, kPlacementFloor * setup_.Points);
}

// The offsets start at FirstIndex: with a first index of 40, index 43 is entry 3. An index outside
// FirstIndex..LastIndex would read beyond the vector.
Offset FitSearch::OffsetOf(int index) const {
    return offsets_[static_cast<std::size_t>(index - setup_.FirstIndex)];
}

// ---- Scoring ---------------------------------------------------------------------------

void FitSearch::ScoreCandidates(const Context& context, std::size_t first, std::size_t last,
                                bool everyWidth) {
    // Adding the reference shape c, `scale` times as strong, to the deviation d changes the
    // centred squares by 2·scale·X + scale²·Q, with X the centred cross sum and Q the centred
    // squares of c. That is lowest at scale = -X/Q: for X = -6 and Q = 3 the scale is 2 and the
    // reduction 24 - 12 = 12. Positions run from `first` up to but not including `last`. Results
    // join what best_ already holds, so the caller clears it first.
    const auto n = static_cast<double>(setup_.Points);
    const auto points = static_cast<std::size_t>(setup_.Points);
    // Gains as multiples of the reference shape's gain.
    const double lowestScale = EqGainDb(setup_.MaxGain) / kReferenceDb;
    const double highestScale = EqGainDb(setup_.MinGain) / kReferenceDb;
    std::vector<int> widths(std::begin(kPlacementWidths), std::end(kPlacementWidths));
    if (everyWidth) {
        widths.clear();
        for (int code = kNarrowestCode; code <= kBandwidthCodeMax; code += kBandwidthCodeStep) {
            widths.push_back(code);
        }
    }
    for (const int width : widths) {
        const Shape& shape = shapes_.Get(kReferenceGain, width);
        for (std::size_t position = first; position < last; ++position) {
            if (!Allowed(context, setup_.FirstIndex + static_cast<int>(position), width)) {
                continue;
            }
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
            // The sums stand for all fit frequencies again, as context.Sum and n do; without this
            // the centring would mix half sums with whole ones.
            sum *= kScoringStride;
            squares *= kScoringStride;
            cross *= kScoringStride;
            const double centredCross = cross - context.Sum * sum / n;
            const double centredSquares = squares - sum * sum / n;
            // A shape that is flat over the range only shifts the level, which costs nothing, and
            // would make the division below blow up. Written with the negation so that NaN is
            // skipped too.
            if (!(centredSquares > 1e-12)) {
                continue;
            }
            const auto reductionAt = [&](double scale) {
                return -(2.0 * scale * centredCross + scale * scale * centredSquares);
            };
            const double free = -centredCross / centredSquares;
            double scale = std::clamp(free, lowestScale, highestScale);
            // Less room can only lower the reduction, so a candidate that does not lead with the
            // gain limits alone is dropped before RoomFor walks the whole curve.
            if (!Leads(reductionAt(scale))) {
                continue;
            }
            // The bands already placed may leave less room than the limits alone.
            const auto [low, high] = RoomFor(context, shape, offset);
            // Scale 0 meets the bounds wherever the curve is within its limits already, so the
            // range comes out empty only where the other bands' curve exceeds a limit that this
            // shape cannot cure at every frequency.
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

// While the list is short any candidate enters, even one that makes things worse; afterwards it
// must beat the last entry, and a tie does not. The list length must be at least 1, since back()
// needs an entry.
bool FitSearch::Leads(double reduction) const {
    return best_.size() < leading_ || reduction > best_.back().Reduction;
}

void FitSearch::Keep(const Candidate& candidate) {
    // Kept in order, best first; an equal score keeps the candidate found first.
    const auto place = std::find_if(best_.begin(), best_.end(), [&](const Candidate& other) {
        return candidate.Reduction > other.Reduction;
    });
    best_.insert(place, candidate);
    if (best_.size() > leading_) {
        best_.pop_back();
    }
}

std::pair<double, double> FitSearch::RoomFor(const Context& context, const Shape& shape,
                                             Offset offset) const {
    // The reference band takes the EQ curve down by -c at each frequency; a band `scale`
    // times as strong (close enough for a first guess) must keep the curve within the
    // limits wherever it does anything noticeable.
    // The curve's mean is taken as it is without the band.
    double low = -1e9;
    double high = 1e9;
    const float* entries = shape.Plain.data() + offset.Entry;
    const double mean = context.PlainSum / static_cast<double>(context.Plain.size());
    for (std::size_t k = 0; k < context.Plain.size(); ++k) {
        const double c = Lerp(entries + 2 * k, offset.Fraction);
        // Besides skipping frequencies the band barely touches, this makes -c positive, so the
        // divisions below are sound and the inequalities keep their direction.
        if (c > -kNoticeableDb) {
            continue;
        }
        const double level = context.Plain[k] - mean;
        // With c = -4, a level of 2 dB and limits of -10 and 6 dB, the highest scale is 12 / 4 =
        // 3, which brings the level down to -10, and the lowest is -4 / 4 = -1, which raises it to
        // 6.
        high = std::min(high, (level - setup_.LowestDb) / -c);
        low = std::max(low, (level - CeilingAt(k, mean)) / -c);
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
        const std::size_t e = offset.Entry + 2 * k;
        curve.Smoothed[k] = Lerp(&shape.Smoothed[e], offset.Fraction);
        curve.Plain[k] = Lerp(&shape.Plain[e], offset.Fraction);
    }
}

// With -1 nothing is taken out and the context describes all bands, as needed for adding one. The
// stored curve is subtracted from the totals, which therefore have to be up to date.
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
    Context context = MakeContext(std::move(deviation), std::move(plain));
    for (std::size_t b = 0; b < bands_.size(); ++b) {
        if (static_cast<std::ptrdiff_t>(b) != band) {
            context.Others.push_back(bands_[b]);
            context.Octaves.push_back(OctaveOf(bands_[b].Index));
            context.Sharpness += SharpnessOfBand(bands_[b]);
        }
    }
    return context;
}

// Expands the squares of deviation plus band into Squares + 2·cross + squares, so the sum curve is
// never built. For a deviation {1, 3} and a band {-1, -1} that is 10 - 8 + 2 = 4, less 2² / 2 for
// the mean, so 2: an even shift gains nothing. The result must be made up as error_ is in
// Recompute, because the two are compared.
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
    return context.Squares + 2.0 * cross + squares - total * total / static_cast<double>(n) +
           context.Sharpness + SharpnessOfBand(band);
}

// The limits apply to the curve less its mean, and the band moves that mean, so a first pass finds
// the new mean and a second checks the levels. RoomFor leaves the shift out, so a candidate that
// had room there can still fail here.
bool FitSearch::WithinLimits(const Context& context, const Band& band) {
    const Shape& shape = shapes_.Get(band.Gain, band.Width);
    const Offset offset = OffsetOf(band.Index);
    const float* entries = shape.Plain.data() + offset.Entry;
    const std::size_t n = context.Plain.size();
    double sum = context.PlainSum;
    for (std::size_t k = 0; k < n; ++k) {
        sum += Lerp(entries + 2 * k, offset.Fraction);
    }
    const double mean = sum / static_cast<double>(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double level = context.Plain[k] + Lerp(entries + 2 * k, offset.Fraction) - mean;
        if (level < setup_.LowestDb || level > CeilingAt(k, mean)) {
            return false;
        }
    }
    return CentresWithin(context, band, mean);
}

bool FitSearch::CentresWithin(const Context& context, const Band& band, double mean) {
    // A band's peak lies at its centre, which the fit frequencies may miss; with the bands
    // kept apart, the curve between the centres and the fit frequencies is smooth.
    const auto levelAt = [&](const Band& centre) {
        // The band on trial is added by itself and is not among the others, so each curve counts
        // once, whichever centre is looked at.
        const double octave = OctaveOf(centre.Index);
        double level =
            setup_.KeptAtCentres[static_cast<std::size_t>(centre.Index - setup_.FirstIndex)] +
            PlainAt(band, octave) - mean;
        for (const Band& other : context.Others) {
            level += PlainAt(other, octave);
        }
        // The ceiling is known per fit frequency, so the nearest one is used: with a step of 0.05
        // octave, a centre 1.23 octaves up is at 24.6 and takes point 25. The clamp covers a
        // centre that rounding has put just outside the range.
        const auto k = static_cast<std::size_t>(std::clamp<long>(
            std::lround((octave - lowOctave_) / setup_.Step), 0, setup_.Points - 1));
        return level >= setup_.LowestDb && level <= CeilingAt(k, mean);
    };
    return levelAt(band) && std::ranges::all_of(context.Others, levelAt);
}

// Looks at the placed bands as WithinLimits looks at a trial one, at the fit frequencies and at
// the centres. Gives the octave of the largest excess and whether it is above the ceiling (true)
// or below the lowest level (false), or nothing when all is within.
std::optional<std::pair<double, bool>> FitSearch::WorstExcess() {
    const Context context = Without(-1);
    const auto n = static_cast<std::size_t>(setup_.Points);
    const double mean = context.PlainSum / static_cast<double>(n);
    std::optional<std::pair<double, bool>> worst;
    double worstBy = 0.0;
    const auto note = [&](double octave, double level, std::size_t k) {
        // Positive only outside the limits: with -10 and 6 dB, a level of 7.5 gives max(1.5,
        // -17.5) = 1.5. A level exactly on a limit gives 0 and is not noted.
        const double by = std::max(level - CeilingAt(k, mean), setup_.LowestDb - level);
        if (by > worstBy) {
            worstBy = by;
            worst = {octave, level > CeilingAt(k, mean)};
        }
    };
    for (std::size_t k = 0; k < n; ++k) {
        note(lowOctave_ + setup_.Step * static_cast<double>(k), totalPlain_[k] - mean, k);
    }
    for (const Band& centre : bands_) {
        const double octave = OctaveOf(centre.Index);
        double level =
            setup_.KeptAtCentres[static_cast<std::size_t>(centre.Index - setup_.FirstIndex)] - mean;
        // This loop includes the centre's own band, so its peak needs no term of its own.
        for (const Band& other : bands_) {
            level += PlainAt(other, octave);
        }
        note(octave, level,
             static_cast<std::size_t>(std::clamp<long>(
                 std::lround((octave - lowOctave_) / setup_.Step), 0, setup_.Points - 1)));
    }
    return worst;
}

bool FitSearch::BestFromCandidate(const Context& context, const Candidate& candidate, Band& best,
                                  double& error) {
    // The scale is a real number from the ranking; it becomes the nearest gain to start from, and
    // the codes beside it are tried because a band's shape does not scale exactly with its gain.
    const int gain =
        std::clamp(EqGainCode(candidate.Scale * kReferenceDb), setup_.MinGain, setup_.MaxGain);
    const auto tryGain = [&](int g) {
        if (g < setup_.MinGain || g > setup_.MaxGain || g == kFlatEqGainCode) {
            return false;
        }
        const Band band{candidate.Index, g, candidate.Width};
        const double e = ErrorWith(context, band);
        // `error` is the bar to beat on entry and falls with each success, so later gains and
        // candidates must beat the best so far. The limits are checked last, as they take more
        // passes.
        if (e < error && WithinLimits(context, band)) {
            best = band;
            error = e;
            return true;
        }
        return false;
    };
    bool found = false;
    for (int g = gain - 1; g <= gain + 1; ++g) {
        // tryGain has to stand on the left: after a first success `found || tryGain(g)` would skip
        // the remaining gains.
        found = tryGain(g) || found;
    }
    // Where other bands already use up the room, a smaller gain may still fit.
    if (gain < kFlatEqGainCode) {
        // Walks towards flat and stops at the first gain that passes. With flat at code 20 and a
        // start at 12, codes 11 to 13 are done and 14 to 19 follow.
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

// On entry `error` is what the band has to beat, which Replace and AddOnGrid set differently. If
// nothing beats it, `band` and `error` stay as they were.
bool FitSearch::PlaceFresh(const Context& context, Band& band, double& error) {
    best_.clear();
    leading_ = kLeadingFresh;
    ScoreCandidates(context, 0, offsets_.size(), true);
    // Restored at once for other scorings; best_ keeps its longer list for the loop below.
    leading_ = kLeadingCandidates;
    bool found = false;
    for (const Candidate& candidate : best_) {
        found = BestFromCandidate(context, candidate, band, error) || found;
    }
    return found;
}

// Tries every value of one coordinate with the other two held: 0 is the index, 1 the width, 2 the
// gain, and others the joint steps. `error` must be that of the context with `band` in it. The
// loops start from `band`, not from `best`, so a success does not shift what is still to be tried.
bool FitSearch::RefineWith(const Context& context, Band& band, double& error, int coordinate) {
    const double start = error;
    Band best = band;
    const auto consider = [&](const Band& candidate) {
        if (candidate.Gain == kFlatEqGainCode || candidate == best ||
            !Allowed(context, candidate.Index, candidate.Width)) {
            return;
        }
        const double e = ErrorWith(context, candidate);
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
            for (int width = kNarrowestCode; width <= kBandwidthCodeMax;
                 width += kBandwidthCodeStep) {
                consider({band.Index, band.Gain, width});
            }
            break;
        case 2:
            for (int gain = setup_.MinGain; gain <= setup_.MaxGain; ++gain) {
                consider({band.Index, gain, band.Width});
            }
            break;
        default:
            // Reaches improvements that need several coordinates to move at once, such as a wider
            // band with less gain. At most 7 indices, 3 widths and 3 gains are tried, 63
            // combinations, fewer at the edges.
            for (int index = std::max(band.Index - kJointIndexSteps, setup_.FirstIndex);
                 index <= std::min(band.Index + kJointIndexSteps, setup_.LastIndex); ++index) {
                for (int width = std::max(band.Width - kBandwidthCodeStep, kNarrowestCode);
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
    // The error with the band simply left out. A fresh band has to beat this first, and the
    // present band's error only after refining, so a rough placement gets its chance.
    double error = context.Squares - context.Sum * context.Sum / setup_.Points + context.Sharpness;
    if (!PlaceFresh(context, fresh, error)) {
        return false;
    }
    for (int coordinate = 0; coordinate < 4; ++coordinate) {
        RefineWith(context, fresh, error, coordinate);
    }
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
    // A new band must do what a band needs to stay.
    const double rms = RmsOf(CentredSquares(total_), setup_.Points);
    if (rms <= kWeakBandDb) {
        return false;
    }
    // The rms must fall by more than kWeakBandDb: were that 0.1 dB, an rms of 1.5 over 100 points
    // would set the bar at 1.4² · 100 = 196 instead of 225. The early return above matters, as
    // squaring would turn a negative difference into a passable bar.
    double error = (rms - kWeakBandDb) * (rms - kWeakBandDb) * setup_.Points + context.Sharpness;
    Band band;
    if (!PlaceFresh(context, band, error)) {
        return false;
    }
    Put(-1, band);
    return true;
}

bool FitSearch::DropWeakest() {
    const double rms = RmsOf(CentredSquares(total_), setup_.Points);
    std::ptrdiff_t weakest = -1;
    double least = kWeakBandDb;
    for (std::size_t b = 0; b < bands_.size(); ++b) {
        const Context context = Without(static_cast<std::ptrdiff_t>(b));
        // Sharpness is left out, so bands are judged by what they do for the curve alone. With an
        // rms of 0.80, a band whose removal gives 0.82 is weaker than one whose removal gives
        // 0.85.
        const double without =
            RmsOf(context.Squares - context.Sum * context.Sum / setup_.Points, setup_.Points);
        if (without - rms < least) {
            least = without - rms;
            weakest = static_cast<std::ptrdiff_t>(b);
        }
    }
    if (weakest < 0) {
        return false;
    }
    const Band band = bands_[static_cast<std::size_t>(weakest)];
    Curve curve = curves_[static_cast<std::size_t>(weakest)];
    bands_.erase(bands_.begin() + weakest);
    curves_.erase(curves_.begin() + weakest);
    // WorstExcess reads the totals, so they must lose the band before the check.
    Recompute();
    if (WorstExcess()) {
        // Without it the others' curve would sit differently against its mean.
        bands_.insert(bands_.begin() + weakest, band);
        // Both lists get their entry back at the same position, since bands_[b] and curves_[b]
        // belong together.
        curves_.insert(curves_.begin() + weakest, std::move(curve));
        Recompute();
        return false;
    }
    return true;
}

// A negative position appends, any other replaces that band. Nothing is checked here: spacing and
// limits are the caller's to settle beforehand.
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

// Sums afresh from the setup instead of adjusting the old totals, so rounding does not build up
// over many changes.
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
    for (const Band& band : bands_) {
        error_ += SharpnessOfBand(band);
    }
}

}  // namespace orvan::fit
