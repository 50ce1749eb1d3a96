// Scoring candidates for a new band, for both stages of the EQ fit's search (see
// tuning/fit_search.h), and placing a band afresh on the grid from the leading ones.
#include <algorithm>
#include <cmath>

#include "tuning/eq_grid.h"
#include "tuning/fit_search.h"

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

}  // namespace orvan::fit
