// The free stage of the EQ fit's search (see tuning/fit_search.h).
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "tuning/eq_grid.h"
#include "tuning/fit_search.h"

namespace orvan::fit {

namespace {

// The free stage: how strongly a curve beyond the limits counts (per dB, against 1 per dB of
// deviation), the steps of the numerical derivatives, the damping's bounds, and when an
// adjustment no longer counts as progress.
constexpr double kPenaltyWeight = 4.0;
// In octaves, a quarter of the 1/48-octave spacing of the fit's points; the two steps below are in
// decibels and octaves.
constexpr double kOctaveStep = 1.0 / 192.0;
constexpr double kGainStep = 0.05;
constexpr double kWidthStep = 0.005;
constexpr double kMinDamping = 1e-7;
constexpr double kMaxDamping = 1e6;
// Each failed try multiplies the damping by 4, so one call can raise it about 4000-fold before
// giving up.
constexpr int kDampingTries = 6;
constexpr double kProgressShare = 1e-5;
// Re-placing a free band: how long the others may settle without it, how long all settle
// with the new one, and by what share the error must drop for the new one to stay.
constexpr int kSettleAdjustments = 6;
constexpr int kReplaceAdjustments = 12;
constexpr double kReplaceGain = 1e-4;

// Solves a·x = b (a: n×n, row by row) by elimination with partial pivoting; false when a is
// singular.
bool Solve(std::vector<double> a, std::vector<double>& b) {
    // Works on its own copy of a, while b goes in as the right-hand side and comes out as the
    // solution. After a false return b may be half worked through and must be built again.
    const std::size_t n = b.size();
    for (std::size_t col = 0; col < n; ++col) {
        std::size_t pivot = col;
        for (std::size_t row = col + 1; row < n; ++row) {
            if (std::fabs(a[row * n + col]) > std::fabs(a[pivot * n + col])) {
                pivot = row;
            }
        }
        // Written as a negation so that a NaN pivot counts as singular too.
        if (!(std::fabs(a[pivot * n + col]) > 1e-300)) {
            return false;
        }
        if (pivot != col) {
            for (std::size_t k = 0; k < n; ++k) {
                std::swap(a[col * n + k], a[pivot * n + k]);
            }
            std::swap(b[col], b[pivot]);
        }
        for (std::size_t row = col + 1; row < n; ++row) {
            const double factor = a[row * n + col] / a[col * n + col];
            for (std::size_t k = col; k < n; ++k) {
                a[row * n + k] -= factor * a[col * n + k];
            }
            b[row] -= factor * b[col];
        }
    }
    // Back substitution from the last unknown up. The index is tested before it is lowered, since
    // an unsigned one cannot go below zero.
    for (std::size_t col = n; col-- > 0;) {
        double value = b[col];
        for (std::size_t k = col + 1; k < n; ++k) {
            value -= a[col * n + k] * b[k];
        }
        b[col] = value / a[col * n + col];
    }
    return true;
}

// The normal equations JᵀJ and Jᵀr of a Gauss-Newton step, from the Jacobian J (row by row,
// `columns` wide) and the residuals r: the deviation's n rows, then the penalty's n rows, of
// which those that are zero and stay zero are left out.
void NormalEquations(const std::vector<double>& jacobian, const std::vector<double>& residuals,
                     const std::vector<bool>& penaltyRows, std::vector<double>& normal,
                     std::vector<double>& gradient) {
    const std::size_t n = penaltyRows.size();
    const std::size_t columns = jacobian.size() / (2 * n);
    normal.assign(columns * columns, 0.0);
    gradient.assign(columns, 0.0);
    for (std::size_t row = 0; row < 2 * n; ++row) {
        // Such a row holds only zeros, so leaving it out saves time without changing the sums.
        if (row >= n && !penaltyRows[row - n] && residuals[row] == 0.0) {
            continue;
        }
        const double* j = &jacobian[row * columns];
        for (std::size_t a = 0; a < columns; ++a) {
            if (j[a] == 0.0) {
                continue;
            }
            gradient[a] += j[a] * residuals[row];
            // The matrix is symmetric: the upper triangle is summed here and mirrored below the
            // diagonal afterwards.
            for (std::size_t c = a; c < columns; ++c) {
                normal[a * columns + c] += j[a] * j[c];
            }
        }
    }
    for (std::size_t a = 0; a < columns; ++a) {
        for (std::size_t c = 0; c < a; ++c) {
            normal[a * columns + c] = normal[c * columns + a];
        }
    }
}

}  // namespace

// ---- Free stage ------------------------------------------------------------------------

void FitSearch::FreeCurve(const FreeBand& band, Curve& curve) {
    const auto n = static_cast<std::size_t>(setup_.Points);
    curve.Smoothed.assign(n, 0.0);
    curve.Plain.assign(n, 0.0);
    // Between the grid's gains and bandwidths the curve is read from the four shapes around.
    const double gainPosition = kFlatEqGainCode + band.GainDb;
    // Held at 35 so that the next code up, 36, is still a valid corner. A gain of 2.3 dB lies
    // between the codes for 2 and 3 dB with a fraction of 0.3.
    const int gain = std::clamp(static_cast<int>(std::floor(gainPosition)), 0, 35);
    const double gainFraction = std::clamp(gainPosition - gain, 0.0, 1.0);
    const auto above = std::upper_bound(widths_.begin(), widths_.end(), band.Width);
    // The last width not above the band's, held at the last but one so that a wider neighbour
    // exists to blend with.
    const auto lower = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(
        above - widths_.begin() - 1, 0, static_cast<std::ptrdiff_t>(widths_.size()) - 2));
    const double widthFraction =
        std::clamp((band.Width - widths_[lower]) / (widths_[lower + 1] - widths_[lower]), 0.0, 1.0);
    const Offset offset = shapes_.OffsetOf(lowOctave_, band.Octave);
    // The four weights add up to 1: with fractions of 0.25 in gain and 0.5 in width they are
    // 0.375, 0.125, 0.375 and 0.125.
    const struct {
        int Gain;
        std::size_t Width;
        double Weight;
    } corners[] = {
        {gain, lower, (1.0 - gainFraction) * (1.0 - widthFraction)},
        {gain + 1, lower, gainFraction * (1.0 - widthFraction)},
        {gain, lower + 1, (1.0 - gainFraction) * widthFraction},
        {gain + 1, lower + 1, gainFraction * widthFraction},
    };
    for (const auto& corner : corners) {
        // A flat corner adds nothing, so gains below 1 dB shrink in proportion: +0.5 dB is half of
        // the +1 dB shape.
        if (corner.Weight == 0.0 || corner.Gain == kFlatEqGainCode) {
            continue;
        }
        const Shape& shape =
            shapes_.Get(corner.Gain, static_cast<int>(corner.Width) * kBandwidthCodeStep);
        const float* smoothed = shape.Smoothed.data() + offset.Entry;
        const float* plain = shape.Plain.data() + offset.Entry;
        for (std::size_t k = 0; k < n; ++k) {
            curve.Smoothed[k] += corner.Weight * Lerp(smoothed + 2 * k, offset.Fraction);
            curve.Plain[k] += corner.Weight * Lerp(plain + 2 * k, offset.Fraction);
        }
    }
}

double FitSearch::FreeResiduals(const std::vector<Curve>& curves,
                                std::vector<double>& residuals) const {
    const auto n = static_cast<std::size_t>(setup_.Points);
    residuals.assign(2 * n, 0.0);
    std::vector<double> plain = setup_.KeptEq;
    double mean = 0.0;
    double plainMean = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        double deviation = setup_.Deviation[k];
        for (const Curve& curve : curves) {
            deviation += curve.Smoothed[k];
            plain[k] += curve.Plain[k];
        }
        residuals[k] = deviation;
        mean += deviation / static_cast<double>(n);
        plainMean += plain[k] / static_cast<double>(n);
    }
    for (std::size_t k = 0; k < n; ++k) {
        residuals[n + k] = Penalty(plain[k] - plainMean, k, plainMean);
    }
    double squares = 0.0;
    for (std::size_t k = 0; k < 2 * n; ++k) {
        if (k < n) {
            residuals[k] -= mean;
        }
        squares += residuals[k] * residuals[k];
    }
    return squares;
}

FreeBand FitSearch::Clamped(FreeBand band) const {
    band.Octave = std::clamp(band.Octave, bandOctaves_.front(), bandOctaves_.back());
    band.GainDb =
        std::clamp<double>(band.GainDb, EqGainDb(setup_.MinGain), EqGainDb(setup_.MaxGain));
    band.Width =
        std::clamp(band.Width, widths_[kNarrowestCode / kBandwidthCodeStep], widths_.back());
    return band;
}

// Must follow every direct change of free_: scoring, derivatives and adjustment all read the
// stored curves and error instead of working them out from the bands. AdjustFree is the exception,
// as it swaps in bands, curves and error together.
void FitSearch::UpdateFree() {
    freeCurves_.resize(free_.size());
    for (std::size_t b = 0; b < free_.size(); ++b) {
        FreeCurve(free_[b], freeCurves_[b]);
    }
    std::vector<double> residuals;
    freeError_ = FreeResiduals(freeCurves_, residuals);
}

void FitSearch::ScoreFree(int chunk, int chunks) {
    // The chunks add to one list of candidates, so chunk 0 has to come first to drop those of the
    // previous round.
    if (chunk == 0) {
        best_.clear();
    }
    std::vector<double> deviation = setup_.Deviation;
    std::vector<double> plain = setup_.KeptEq;
    for (const Curve& curve : freeCurves_) {
        for (std::size_t k = 0; k < deviation.size(); ++k) {
            deviation[k] += curve.Smoothed[k];
            plain[k] += curve.Plain[k];
        }
    }
    const Context context = MakeContext(std::move(deviation), std::move(plain));
    const std::size_t count = offsets_.size();
    const auto part = static_cast<std::size_t>(chunks);
    const auto at = static_cast<std::size_t>(chunk);
    // Multiplying before dividing leaves no gap or overlap: ten offsets in four chunks run 0..2,
    // 2..5, 5..7 and 7..10, each end excluded.
    ScoreCandidates(context, count * at / part, count * (at + 1) / part);
}

FreeBand FitSearch::FromCandidate(const Candidate& candidate) const {
    // Candidates carry scale indices and width codes, while the lists here count from 0: a width
    // code of 100 is entry 20. The ideal gain may lie beyond the limits, so the result is clamped.
    const auto position = static_cast<std::size_t>(candidate.Index - setup_.FirstIndex);
    const auto width = static_cast<std::size_t>(candidate.Width / kBandwidthCodeStep);
    return Clamped({bandOctaves_[position], candidate.Scale * kReferenceDb, widths_[width]});
}

bool FitSearch::AddFree() {
    // Stops when the allowance is used up or the best candidate gains too little for the present
    // error. The test for an empty list has to stand before front().
    if (!CanAdd() || best_.empty() || best_.front().Reduction < PlacementGain(freeError_)) {
        return false;
    }
    free_.push_back(FromCandidate(best_.front()));
    UpdateFree();
    // A new band changes the problem, so damping learnt on the old one is dropped.
    damping_ = 1e-3;
    return true;
}

void FitSearch::FreeJacobian(const std::vector<double>& residuals, std::vector<double>& jacobian,
                             std::vector<bool>& penaltyRows) {
    const auto n = static_cast<std::size_t>(setup_.Points);
    const std::size_t columns = 3 * free_.size();
    // The curve's mean is taken as fixed: a step moves it little, and the step is checked
    // against the residuals in full.
    std::vector<double> plain = setup_.KeptEq;
    for (const Curve& curve : freeCurves_) {
        for (std::size_t k = 0; k < n; ++k) {
            plain[k] += curve.Plain[k];
        }
    }
    double plainMean = 0.0;
    for (const double level : plain) {
        plainMean += level / static_cast<double>(n);
    }
    for (double& level : plain) {
        level -= plainMean;
    }
    jacobian.assign(2 * n * columns, 0.0);
    penaltyRows.assign(n, false);
    const auto parameterOf = [](FreeBand& band, int parameter) -> double& {
        return parameter == 0 ? band.Octave : (parameter == 1 ? band.GainDb : band.Width);
    };
    constexpr double kSteps[] = {kOctaveStep, kGainStep, kWidthStep};
    Curve stepped;
    for (std::size_t b = 0; b < free_.size(); ++b) {
        for (int parameter = 0; parameter < 3; ++parameter) {
            // A step that would leave the bounds is taken the other way.
            FreeBand band = free_[b];
            double step = kSteps[parameter];
            const double original = parameterOf(band, parameter);
            parameterOf(band, parameter) = original + step;
            FreeBand within = Clamped(band);
            if (parameterOf(within, parameter) != parameterOf(band, parameter)) {
                step = -step;
                parameterOf(band, parameter) = original + step;
            }
            FreeCurve(band, stepped);
            // Only the stepped band's curve changes: the column is that change, centred like
            // the deviation, and what it does to the limits' penalty.
            const Curve& before = freeCurves_[b];
            double mean = 0.0;
            for (std::size_t k = 0; k < n; ++k) {
                mean += (stepped.Smoothed[k] - before.Smoothed[k]) / static_cast<double>(n);
            }
            const std::size_t column = 3 * b + static_cast<std::size_t>(parameter);
            for (std::size_t k = 0; k < n; ++k) {
                jacobian[k * columns + column] =
                    (stepped.Smoothed[k] - before.Smoothed[k] - mean) / step;
                const double change =
                    Penalty(plain[k] + stepped.Plain[k] - before.Plain[k], k, plainMean) -
                    residuals[n + k];
                if (change != 0.0) {
                    jacobian[(n + k) * columns + column] = change / step;
                    penaltyRows[k] = true;
                }
            }
        }
    }
}

double FitSearch::Penalty(double level, std::size_t k, double mean) const {
    return kPenaltyWeight *
           (std::max(0.0, level - CeilingAt(k, mean)) - std::max(0.0, setup_.LowestDb - level));
}

// Takes one damped least-squares step on all parameters of all bands at once. False means that
// further calls are not worth making, not that nothing changed: a very small improvement is still
// kept.
bool FitSearch::AdjustFree() {
    if (free_.empty()) {
        return false;
    }
    const std::size_t columns = 3 * free_.size();
    std::vector<double> residuals;
    const double error = FreeResiduals(freeCurves_, residuals);
    std::vector<double> jacobian;
    std::vector<bool> penaltyRows;
    FreeJacobian(residuals, jacobian, penaltyRows);
    std::vector<double> normal;
    std::vector<double> gradient;
    NormalEquations(jacobian, residuals, penaltyRows, normal, gradient);
    // Levenberg-Marquardt: more damping until a step lowers the error.
    for (int attempt = 0; attempt < kDampingTries && damping_ < kMaxDamping; ++attempt) {
        std::vector<double> damped = normal;
        std::vector<double> delta(columns);
        for (std::size_t a = 0; a < columns; ++a) {
            // Damping scales with each parameter's own diagonal entry, so octaves and decibels are
            // treated alike. The small addend keeps the matrix solvable when a parameter has no
            // effect at all, as its whole column is then zero.
            damped[a * columns + a] += damping_ * (normal[a * columns + a] + 1e-9);
            delta[a] = -gradient[a];
        }
        if (Solve(std::move(damped), delta)) {
            std::vector<FreeBand> tried = free_;
            std::vector<Curve> curves(tried.size());
            for (std::size_t b = 0; b < tried.size(); ++b) {
                tried[b].Octave += delta[3 * b];
                tried[b].GainDb += delta[3 * b + 1];
                tried[b].Width += delta[3 * b + 2];
                // Clamped before the curve is read, so the error compared is that of a band that
                // is really allowed.
                tried[b] = Clamped(tried[b]);
                FreeCurve(tried[b], curves[b]);
            }
            const double triedError = FreeResiduals(curves, residuals);
            if (triedError < error) {
                free_ = std::move(tried);
                freeCurves_ = std::move(curves);
                freeError_ = triedError;
                // Success eases the damping for the next call, which starts from the value left
                // here.
                damping_ = std::max(damping_ / 3.0, kMinDamping);
                return error - triedError > kProgressShare * error;
            }
        }
        // Reached when the equations could not be solved as well as when the step did not lower
        // the error.
        damping_ *= 4.0;
    }
    return false;
}

// Leaves the search one band short and keeps the old set in saved_, so PutBackFree has to be the
// next call.
void FitSearch::TakeOutFree(std::size_t band) {
    saved_ = free_;
    savedError_ = freeError_;
    free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(band));
    UpdateFree();
    damping_ = 1e-3;
    for (int i = 0; i < kSettleAdjustments && AdjustFree(); ++i) {
    }
    // Scores everything in one go, so that the best replacement is waiting for PutBackFree.
    ScoreFree(0, 1);
}

bool FitSearch::PutBackFree() {
    if (!best_.empty()) {
        free_.push_back(FromCandidate(best_.front()));
        UpdateFree();
        damping_ = 1e-3;
        for (int i = 0; i < kReplaceAdjustments && AdjustFree(); ++i) {
        }
        // The new set must beat the old one by 0.01 percent: an error of 100 has to fall below
        // 99.99.
        if (freeError_ < savedError_ * (1.0 - kReplaceGain)) {
            return true;
        }
    }
    // Only the bands were saved, so their curves and error are worked out again.
    free_ = saved_;
    UpdateFree();
    return false;
}

void FitSearch::Quantise() {
    bands_.clear();
    curves_.clear();
    // The strongest bands first: where two round onto places too close together, the weaker
    // one gives way, and the grid stage lets the other take its part.
    std::vector<FreeBand> order = free_;
    std::ranges::stable_sort(order, std::greater{}, [](const FreeBand& band) {
        return std::fabs(band.GainDb) * band.Width;
    });
    for (const FreeBand& free : order) {
        const int gain = std::clamp(EqGainCode(free.GainDb), setup_.MinGain, setup_.MaxGain);
        if (gain == kFlatEqGainCode) {
            continue;
        }
        const int width = std::max(NearestBandwidthCode(free.Width), kNarrowestCode);
        const Context context = Without(-1);
        // The allowed scale point nearest to the band's frequency, if any lies close.
        std::optional<int> nearest;
        double distance = setup_.MinSpacing + 0.25;
        for (int index = setup_.FirstIndex; index <= setup_.LastIndex; ++index) {
            const double d = std::fabs(OctaveOf(index) - free.Octave);
            if (d < distance && Allowed(context, index, width)) {
                nearest = index;
                distance = d;
            }
        }
        if (nearest) {
            Put(-1, {*nearest, gain, width});
        }
    }
    WithinLimitsAgain();
}

void FitSearch::WithinLimitsAgain() {
    // Rounding may take the curve a little beyond the limits: the band that does most there,
    // against its own part of the mean, gives way toward flat a decibel at a time until the
    // curve is within them.
    while (const auto worst = WorstExcess()) {
        const auto [octave, tooHigh] = *worst;
        std::size_t strongest = 0;
        double strongestDb = 0.0;
        for (std::size_t b = 0; b < bands_.size(); ++b) {
            double mean = 0.0;
            for (const double level : curves_[b].Plain) {
                mean += level / static_cast<double>(setup_.Points);
            }
            const double db = PlainAt(bands_[b], octave) - mean;
            const double by = tooHigh ? db : -db;
            if (by > strongestDb) {
                strongest = b;
                strongestDb = by;
            }
        }
        if (!(strongestDb > 0.0)) {
            break;  // the kept bands alone are beyond the limits
        }
        Band band = bands_[strongest];
        band.Gain += band.Gain > kFlatEqGainCode ? -1 : 1;
        if (band.Gain == kFlatEqGainCode) {
            bands_.erase(bands_.begin() + static_cast<std::ptrdiff_t>(strongest));
            curves_.erase(curves_.begin() + static_cast<std::ptrdiff_t>(strongest));
            Recompute();
        } else {
            Put(static_cast<std::ptrdiff_t>(strongest), band);
        }
    }
}

}  // namespace orvan::fit
