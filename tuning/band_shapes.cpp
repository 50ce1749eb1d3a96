#include "tuning/band_shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "model/amp_record.h"
#include "tuning/eq_grid.h"
#include "tuning/measurement.h"

namespace orvan::fit {

namespace {

// The shapes are sampled finely near the band's frequency, where the narrowest bands
// change fastest, and more coarsely further out, where every band is a gentle slope.
constexpr double kFineOctaves = 1.5;
constexpr double kFinestStep = 1.0 / 768.0;
constexpr double kFineStep = 1.0 / 96.0;
constexpr double kMiddleOctaves = 3.0;
constexpr double kMiddleStep = 1.0 / 48.0;
constexpr double kCoarseStep = 1.0 / 16.0;

}  // namespace

Offset ShapeTable::OffsetOf(double lowOctave, double bandOctave) const {
    const double position = std::max(0.0, (lowOctave - bandOctave + reach_) / step_);
    const double entry = std::floor(position);
    return {static_cast<std::size_t>(entry), position - entry};
}

Shape& ShapeTable::Make(int key) {
    Shape& shape = shapes_[key];
    const auto entries = static_cast<std::size_t>(std::ceil(2.0 * reach_ / step_)) + 2;
    shape.Smoothed.assign(entries, 0.0f);
    shape.Plain.assign(entries, 0.0f);
    return shape;
}

const Shape& ShapeTable::Get(int gain, int width, ShapeKind kind) {
    if (kind != ShapeKind::Peak) {
        width = 0;
    }
    const int key = (static_cast<int>(kind) * 64 + gain) * 1024 + width;
    if (const auto found = shapes_.find(key); found != shapes_.end()) {
        return found->second;
    }
    std::optional<AnalogFilter> filter;
    double bandwidth = 1.0;  // a shelf changes about as slowly as a band an octave wide
    if (kind == ShapeKind::Peak) {
        filter = EqBandFilter(
            EqBand{1000, static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(gain)});
        bandwidth = BandwidthOfCode(width);
    } else {
        filter = ToneShelfFilter(
            kind == ShapeKind::LowShelf ? FilterKind::LowShelf : FilterKind::HighShelf, 1000, gain);
    }
    Shape& shape = Make(key);
    if (!filter) {
        return shape;  // a flat band
    }
    // The response of a band depends only on hz / filter.Hz: with the band at 1 Hz, the
    // frequency 2^x lies x octaves from it.
    filter->Hz = 1.0;
    shape.Centre = MagnitudeDb(FilterResponse(*filter, 1.0));
    Sample(*filter, bandwidth);
    // The running integral of the samples (straight lines between them) gives the mean
    // over any stretch; entries and the stretches' ends both rise, so one pass finds them.
    const std::size_t count = octaves_.size();
    integral_.assign(count, 0.0);
    for (std::size_t i = 1; i < count; ++i) {
        integral_[i] =
            integral_[i - 1] + (octaves_[i] - octaves_[i - 1]) * (db_[i] + db_[i - 1]) / 2.0;
    }
    const auto integralAt = [&](double x, std::size_t& i) {
        while (i + 2 < count && octaves_[i + 1] <= x) {
            ++i;
        }
        const double t = x - octaves_[i];
        const double slope = (db_[i + 1] - db_[i]) / (octaves_[i + 1] - octaves_[i]);
        return integral_[i] + t * (db_[i] + db_[i] + slope * t) / 2.0;
    };
    const double half = kFitSmoothingOctaves / 2.0;
    std::size_t below = 0;
    std::size_t above = 0;
    std::size_t at = 0;
    for (std::size_t e = 0; e < shape.Plain.size(); ++e) {
        const double x = -reach_ + static_cast<double>(e) * step_;
        const double mean =
            (integralAt(x + half, above) - integralAt(x - half, below)) / kFitSmoothingOctaves;
        shape.Smoothed[e] = static_cast<float>(mean);
        while (at + 2 < count && octaves_[at + 1] <= x) {
            ++at;
        }
        const double t = (x - octaves_[at]) / (octaves_[at + 1] - octaves_[at]);
        shape.Plain[e] = static_cast<float>(db_[at] + t * (db_[at + 1] - db_[at]));
    }
    return shape;
}

void ShapeTable::Sample(const AnalogFilter& filter, double bandwidth) {
    // Finest where the band itself lies, coarser on its flanks, coarsest in the far tails
    // where every band is a slow, smooth slope.
    const double outer = reach_ + step_ + kFitSmoothingOctaves;
    const double fineStep = std::clamp(bandwidth / 48.0, kFinestStep, kFineStep);
    const double fine = std::min(outer, std::min(kFineOctaves, 4.0 * bandwidth + 0.25));
    const double middle = std::min(outer, kMiddleOctaves);
    octaves_.clear();
    db_.clear();
    const auto add = [&](double x) {
        octaves_.push_back(x);
        db_.push_back(MagnitudeDb(FilterResponse(filter, std::exp2(x))));
    };
    const auto run = [&](double from, double to, double step) {
        const auto steps = static_cast<int>(std::ceil((to - from) / step - 1e-9));
        for (int i = 0; i < steps; ++i) {
            add(from + (to - from) * i / steps);
        }
    };
    run(-outer, -middle, kCoarseStep);
    run(-middle, -fine, kMiddleStep);
    run(-fine, fine, fineStep);
    run(fine, middle, kMiddleStep);
    run(middle, outer, kCoarseStep);
    add(outer);
}

}  // namespace orvan::fit
