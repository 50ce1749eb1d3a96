// The free stage of the EQ fit's search (see tuning/fit_search.h).
#include <algorithm>
#include <cmath>

#include "tuning/eq_grid.h"
#include "tuning/fit_search.h"

namespace orvan::fit {

namespace {

// The free stage: how strongly a curve beyond the limits counts (per dB, against 1 per dB of
// deviation), the steps of the numerical derivatives, the damping's bounds, and when an
// adjustment no longer counts as progress.
constexpr double kPenaltyWeight = 4.0;
constexpr double kOctaveStep = 1.0 / 192.0;
constexpr double kGainStep = 0.05;
constexpr double kWidthStep = 0.005;
constexpr double kMinDamping = 1e-7;
constexpr double kMaxDamping = 1e6;
constexpr int kDampingTries = 6;
constexpr double kProgressShare = 1e-5;
// Re-placing a free band: how long the others may settle without it, how long all settle
// with the new one, and by what share the error must drop for the new one to stay.
constexpr int kSettleAdjustments = 6;
constexpr int kReplaceAdjustments = 12;
constexpr double kReplaceGain = 1e-4;
// The free stage scores a new band with these bandwidths (Q codes); the grid stage walks
// every one.
const std::vector<int> kPlacementWidths = {5,  10,  15,  20,  30,  40,  50, 65,
                                           80, 100, 125, 150, 175, 200, 250};
constexpr std::size_t kLeadingCandidates = 8;
// Bands are placed at most this many times the band count (merging two close bands frees
// one), so that placing and merging cannot go on for ever.
constexpr int kPlacementsPerBand = 3;

// Solves a·x = b (a: n×n, row by row) by elimination with partial pivoting; false when a is
// singular.
bool Solve(std::vector<double> a, std::vector<double>& b) {
    const std::size_t n = b.size();
    for (std::size_t col = 0; col < n; ++col) {
        std::size_t pivot = col;
        for (std::size_t row = col + 1; row < n; ++row) {
            if (std::fabs(a[row * n + col]) > std::fabs(a[pivot * n + col])) {
                pivot = row;
            }
        }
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
// `columns` wide) and the residuals r: the objective's n rows, the limits' n rows, of which
// those that are zero and stay zero are left out, and one row per band for its sharpness.
void NormalEquations(const std::vector<double>& jacobian, const std::vector<double>& residuals,
                     const std::vector<bool>& penaltyRows, std::vector<double>& normal,
                     std::vector<double>& gradient) {
    const std::size_t n = penaltyRows.size();
    const std::size_t rows = residuals.size();
    const std::size_t columns = jacobian.size() / rows;
    normal.assign(columns * columns, 0.0);
    gradient.assign(columns, 0.0);
    for (std::size_t row = 0; row < rows; ++row) {
        if (row >= n && row < 2 * n && !penaltyRows[row - n] && residuals[row] == 0.0) {
            continue;
        }
        const double* j = &jacobian[row * columns];
        for (std::size_t a = 0; a < columns; ++a) {
            if (j[a] == 0.0) {
                continue;
            }
            gradient[a] += j[a] * residuals[row];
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
    const int gain = std::clamp(static_cast<int>(std::floor(gainPosition)), 0, 35);
    const double gainFraction = std::clamp(gainPosition - gain, 0.0, 1.0);
    const auto above = std::upper_bound(widths_.begin(), widths_.end(), band.Width);
    const auto lower = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(
        above - widths_.begin() - 1, 0, static_cast<std::ptrdiff_t>(widths_.size()) - 2));
    const double widthFraction =
        std::clamp((band.Width - widths_[lower]) / (widths_[lower + 1] - widths_[lower]), 0.0, 1.0);
    const Offset offset = shapes_.OffsetOf(lowOctave_, band.Octave);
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

double FitSearch::FreeResiduals(const std::vector<FreeBand>& bands,
                                const std::vector<Curve>& curves,
                                std::vector<double>& residuals) const {
    const auto n = static_cast<std::size_t>(setup_.Points);
    residuals.assign(2 * n + bands.size(), 0.0);
    std::vector<double> deviation = baseDeviation_;
    std::vector<double> plain = basePlain_;
    for (const Curve& curve : curves) {
        for (std::size_t k = 0; k < n; ++k) {
            deviation[k] += curve.Smoothed[k];
            plain[k] += curve.Plain[k];
        }
    }
    double mean = 0.0;
    double plainMean = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        mean += deviation[k] / static_cast<double>(n);
        plainMean += plain[k] / static_cast<double>(n);
    }
    for (std::size_t k = 0; k < n; ++k) {
        residuals[k] = deviation[k] - mean;
        residuals[n + k] = Penalty(k, plain[k], plainMean);
    }
    for (std::size_t b = 0; b < bands.size(); ++b) {
        residuals[2 * n + b] = std::sqrt(Sharpness(bands[b]));
    }
    double squares = 0.0;
    for (const double r : residuals) {
        squares += r * r;
    }
    return squares;
}

FreeBand FitSearch::Clamped(FreeBand band) const {
    band.GainDb =
        std::clamp<double>(band.GainDb, EqGainDb(setup_.MinGain), EqGainDb(setup_.MaxGain));
    // Three quarters of the band's width within the range (see PlaceAllowed).
    const double span = setup_.HighOctave - setup_.LowOctave;
    band.Width = std::clamp(band.Width, widths_.front(), std::max(widths_.front(), 2.0 * span));
    band.Width = std::min(band.Width, widths_.back());
    const double low = std::max(bandOctaves_.front(), setup_.LowOctave + band.Width / 4.0);
    const double high = std::min(bandOctaves_.back(), setup_.HighOctave - band.Width / 4.0);
    band.Octave = low <= high ? std::clamp(band.Octave, low, high) : (low + high) / 2.0;
    return band;
}

void FitSearch::UpdateFree() {
    freeCurves_.resize(free_.size());
    for (std::size_t b = 0; b < free_.size(); ++b) {
        FreeCurve(free_[b], freeCurves_[b]);
    }
    std::vector<double> residuals;
    freeError_ = FreeResiduals(free_, freeCurves_, residuals);
}

FitSearch::Context FitSearch::FreeContext() const {
    std::vector<double> deviation = baseDeviation_;
    std::vector<double> plain = basePlain_;
    double penalty = 0.0;
    for (std::size_t b = 0; b < freeCurves_.size(); ++b) {
        for (std::size_t k = 0; k < deviation.size(); ++k) {
            deviation[k] += freeCurves_[b].Smoothed[k];
            plain[k] += freeCurves_[b].Plain[k];
        }
        penalty += Sharpness(free_[b]);
    }
    return MakeContext(deviation, std::move(plain), -1, penalty);
}

bool FitSearch::CanAdd() const {
    return static_cast<int>(free_.size()) < setup_.MaxBands &&
           placements_ < kPlacementsPerBand * setup_.MaxBands;
}

void FitSearch::ScoreFree(int chunk, int chunks) {
    if (chunk == 0) {
        best_.clear();
    }
    const Context context = FreeContext();
    const std::size_t count = offsets_.size();
    const auto part = static_cast<std::size_t>(chunks);
    const auto at = static_cast<std::size_t>(chunk);
    ScoreCandidates(context, count * at / part, count * (at + 1) / part, kPlacementWidths,
                    kLeadingCandidates, true);
}

FreeBand FitSearch::FromCandidate(const Candidate& candidate) const {
    const auto position = static_cast<std::size_t>(candidate.Index - setup_.FirstIndex);
    const auto width = static_cast<std::size_t>(candidate.Width / kBandwidthCodeStep);
    return Clamped({bandOctaves_[position], candidate.Scale * kReferenceDb, widths_[width]});
}

bool FitSearch::AddFree() {
    if (!CanAdd() || best_.empty() || best_.front().Reduction < PlacementGain(freeError_)) {
        return false;
    }
    ++placements_;
    free_.push_back(FromCandidate(best_.front()));
    UpdateFree();
    damping_ = 1e-3;
    return true;
}

void FitSearch::FreeJacobian(const std::vector<double>& residuals, std::vector<double>& jacobian,
                             std::vector<bool>& penaltyRows) {
    const auto n = static_cast<std::size_t>(setup_.Points);
    const std::size_t columns = 3 * free_.size();
    const std::size_t rows = residuals.size();
    std::vector<double> plain = basePlain_;
    for (const Curve& curve : freeCurves_) {
        for (std::size_t k = 0; k < n; ++k) {
            plain[k] += curve.Plain[k];
        }
    }
    double plainMean = 0.0;
    for (const double level : plain) {
        plainMean += level / static_cast<double>(n);
    }
    jacobian.assign(rows * columns, 0.0);
    penaltyRows.assign(n, false);
    const auto parameterOf = [](FreeBand& band, int parameter) -> double& {
        return parameter == 0 ? band.Octave : (parameter == 1 ? band.GainDb : band.Width);
    };
    constexpr double kSteps[] = {kOctaveStep, kGainStep, kWidthStep};
    Curve stepped;
    std::vector<double> change(n);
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
            // Only the stepped band's curve changes: the column is that change, weighed and
            // centred like the objective, and what it does to the limits' penalty and to the
            // band's sharpness.
            const Curve& before = freeCurves_[b];
            double plainChange = 0.0;
            double sumChange = 0.0;
            for (std::size_t k = 0; k < n; ++k) {
                change[k] = stepped.Smoothed[k] - before.Smoothed[k];
                plainChange += (stepped.Plain[k] - before.Plain[k]) / static_cast<double>(n);
                sumChange += change[k];
            }
            const double mean = sumChange / static_cast<double>(n);
            const std::size_t column = 3 * b + static_cast<std::size_t>(parameter);
            for (std::size_t k = 0; k < n; ++k) {
                jacobian[k * columns + column] = (change[k] - mean) / step;
                const double penalty = Penalty(k, plain[k] + stepped.Plain[k] - before.Plain[k],
                                               plainMean + plainChange) -
                                       residuals[n + k];
                if (penalty != 0.0) {
                    jacobian[(n + k) * columns + column] = penalty / step;
                    penaltyRows[k] = true;
                }
            }
            const double sharp = std::sqrt(Sharpness(band));
            jacobian[(2 * n + b) * columns + column] = (sharp - residuals[2 * n + b]) / step;
        }
    }
}

double FitSearch::Penalty(std::size_t k, double level, double mean) const {
    const double relative = level - mean;
    double beyond =
        std::max(0.0, relative - setup_.HighestDb) - std::max(0.0, setup_.LowestDb - relative);
    if (notchFlag_[k]) {
        beyond += std::max(0.0, level - setup_.NotchCeilingDb);
    }
    return kPenaltyWeight * beyond;
}

bool FitSearch::AdjustFree() {
    if (free_.empty()) {
        return false;
    }
    const std::size_t columns = 3 * free_.size();
    std::vector<double> residuals;
    const double error = FreeResiduals(free_, freeCurves_, residuals);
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
                tried[b] = Clamped(tried[b]);
                FreeCurve(tried[b], curves[b]);
            }
            const double triedError = FreeResiduals(tried, curves, residuals);
            if (triedError < error) {
                free_ = std::move(tried);
                freeCurves_ = std::move(curves);
                freeError_ = triedError;
                damping_ = std::max(damping_ / 3.0, kMinDamping);
                // A merge changes the bands: the adjustments go on from the merged set.
                return MergeClose() || error - triedError > kProgressShare * error;
            }
        }
        damping_ *= 4.0;
    }
    return false;
}

void FitSearch::TakeOutFree(std::size_t band) {
    saved_ = free_;
    savedError_ = freeError_;
    free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(band));
    UpdateFree();
    damping_ = 1e-3;
    for (int i = 0; i < kSettleAdjustments && AdjustFree(); ++i) {
    }
    ScoreFree(0, 1);
}

bool FitSearch::MergeClose() {
    // Two bands closer than the spacing do one band's work between them (or stack into a
    // shape no single band has): they become one band at their weighted middle.
    bool merged = false;
    for (bool again = true; again;) {
        again = false;
        for (std::size_t a = 0; a < free_.size() && !again; ++a) {
            for (std::size_t b = a + 1; b < free_.size() && !again; ++b) {
                if (std::fabs(free_[a].Octave - free_[b].Octave) >= setup_.MinSpacing) {
                    continue;
                }
                const double wa = std::fabs(free_[a].GainDb) * free_[a].Width + 1e-9;
                const double wb = std::fabs(free_[b].GainDb) * free_[b].Width + 1e-9;
                FreeBand one;
                one.Octave = (wa * free_[a].Octave + wb * free_[b].Octave) / (wa + wb);
                one.GainDb = free_[a].GainDb + free_[b].GainDb;
                one.Width = std::max(free_[a].Width, free_[b].Width);
                free_[a] = Clamped(one);
                free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(b));
                again = merged = true;
            }
        }
    }
    if (merged) {
        UpdateFree();
        damping_ = 1e-3;
    }
    return merged;
}

bool FitSearch::PutBackFree() {
    if (!best_.empty()) {
        free_.push_back(FromCandidate(best_.front()));
        UpdateFree();
        damping_ = 1e-3;
        for (int i = 0; i < kReplaceAdjustments && AdjustFree(); ++i) {
        }
        if (freeError_ < savedError_ * (1.0 - kReplaceGain)) {
            return true;
        }
    }
    free_ = saved_;
    UpdateFree();
    return false;
}

void FitSearch::Quantise() {
    // The shelves stay; the peaks come afresh from the free bands.
    for (std::size_t b = bands_.size(); b-- > 0;) {
        if (bands_[b].Kind == ShapeKind::Peak) {
            bands_.erase(bands_.begin() + static_cast<std::ptrdiff_t>(b));
            curves_.erase(curves_.begin() + static_cast<std::ptrdiff_t>(b));
        }
    }
    Recompute();
    for (const FreeBand& free : free_) {
        const auto nearest =
            std::lower_bound(bandOctaves_.begin(), bandOctaves_.end(), free.Octave);
        auto position = static_cast<std::size_t>(nearest - bandOctaves_.begin());
        if (position == bandOctaves_.size() ||
            (position > 0 &&
             free.Octave - bandOctaves_[position - 1] < bandOctaves_[position] - free.Octave)) {
            --position;
        }
        const int gain = std::clamp(EqGainCode(free.GainDb), setup_.MinGain, setup_.MaxGain);
        const int width = NearestBandwidthCode(free.Width);
        const double octaves = widths_[static_cast<std::size_t>(width / kBandwidthCodeStep)];
        // Rounding may put a band a point onto an edge: it moves inwards. One the grid moves
        // too close to another is left out; the grid stage places another where one still
        // helps.
        const Context context = Without(-1);
        const auto allowed = [&](std::size_t at) {
            return PlaceAllowed(context, bandOctaves_[at], octaves, false);
        };
        for (std::size_t step = 0; step < 4 && !allowed(position); ++step) {
            if (bandOctaves_[position] - octaves / 4.0 < setup_.LowOctave &&
                position + 1 < bandOctaves_.size()) {
                ++position;
            } else if (bandOctaves_[position] + octaves / 4.0 > setup_.HighOctave && position > 0) {
                --position;
            }
        }
        if (gain == kFlatEqGainCode || !allowed(position)) {
            continue;
        }
        Put(-1, {setup_.FirstIndex + static_cast<int>(position), gain, width});
    }
    // Rounding may take the curve a little beyond the limits: the strongest band at the
    // worst place gives way a decibel at a time until it is within them.
    while (OverLimits()) {
        const Context context = Without(-1);
        double mean = 0.0;
        for (const double level : totalPlain_) {
            mean += level / static_cast<double>(totalPlain_.size());
        }
        double worstOctave = 0.0;
        double worstBy = 0.0;
        bool tooHigh = false;
        bool absolute = false;  // a notch's ceiling, not a limit relative to the mean
        const auto consider = [&](double octave, double level, bool notch) {
            const double relative = level - mean;
            const double over = relative - setup_.HighestDb;
            const double ceiling = notch ? level - setup_.NotchCeilingDb : -1e9;
            const double under = setup_.LowestDb - relative;
            const double by = std::max({over, ceiling, under});
            if (by > worstBy) {
                worstOctave = octave;
                worstBy = by;
                tooHigh = by != under;
                absolute = by == ceiling && by != over;
            }
        };
        for (std::size_t k = 0; k < totalPlain_.size(); ++k) {
            consider(lowOctave_ + static_cast<double>(k) * setup_.Step, totalPlain_[k],
                     notchFlag_[k]);
        }
        for (const Band& band : bands_) {
            if (band.Kind == ShapeKind::Peak) {
                consider(OctaveOf(band), LevelAt(context, nullptr, OctaveOf(band)), false);
            }
        }
        std::size_t strongest = 0;
        double strongestDb = 0.0;
        for (std::size_t b = 0; b < bands_.size(); ++b) {
            // A band's share of the level less the mean: a cut far off lowers the mean and so
            // lifts the flat stretches against it.
            double share = PlainAt(ShapeOf(bands_[b]), OctaveOf(bands_[b]), worstOctave);
            if (!absolute) {
                double bandMean = 0.0;
                for (const double db : curves_[b].Plain) {
                    bandMean += db / static_cast<double>(curves_[b].Plain.size());
                }
                share -= bandMean;
            }
            const double db = share;
            if ((tooHigh ? db : -db) > strongestDb) {
                strongest = b;
                strongestDb = tooHigh ? db : -db;
            }
        }
        if (!(strongestDb > 0.0)) {
            break;  // the kept bands alone are beyond the limits
        }
        Band band = bands_[strongest];
        const int flat = band.Kind == ShapeKind::Peak ? kFlatEqGainCode : kToneFlatGainCode;
        band.Gain += band.Gain > flat ? -1 : 1;
        if (band.Gain == flat) {
            Erase(strongest);
        } else {
            Put(static_cast<std::ptrdiff_t>(strongest), band);
        }
    }
}

}  // namespace orvan::fit
