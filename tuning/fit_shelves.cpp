// The bass and treble shelves of the EQ fit's search (see tuning/fit_search.h).
#include <algorithm>
#include <cmath>

#include "tuning/eq_grid.h"
#include "tuning/fit_search.h"

namespace orvan::fit {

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

}  // namespace orvan::fit
