#include "tuning/fit_notches.h"

#include <algorithm>
#include <cmath>

namespace orvan::fit {

std::vector<NotchSpan> FindNotches(const std::vector<double>& level, int perOctave) {
    // The median, not the mean, so that the notch itself hardly moves what it is measured
    // against, and a broad dip (which an EQ can fill) follows its own median and is no notch.
    const auto reach =
        static_cast<std::ptrdiff_t>(std::lround(kNotchWindowOctaves / 2.0 * perOctave));
    const auto count = static_cast<std::ptrdiff_t>(level.size());
    std::vector<NotchSpan> notches;
    std::vector<double> window;
    bool inside = false;
    for (std::ptrdiff_t k = 0; k < count; ++k) {
        const std::ptrdiff_t from = std::max<std::ptrdiff_t>(0, k - reach);
        const std::ptrdiff_t to = std::min(count - 1, k + reach);
        window.assign(level.begin() + from, level.begin() + to + 1);
        const auto middle = window.begin() + static_cast<std::ptrdiff_t>(window.size() / 2);
        std::nth_element(window.begin(), middle, window.end());
        const double depth = *middle - level[static_cast<std::size_t>(k)];
        const bool notch = depth >= kNotchDepthDb;
        const auto at = static_cast<std::size_t>(k);
        if (notch && !inside) {
            notches.push_back({at, at, at, depth});
        } else if (notch) {
            NotchSpan& span = notches.back();
            span.Last = at;
            if (depth > span.DepthDb) {
                span.Deepest = at;
                span.DepthDb = depth;
            }
        }
        inside = notch;
    }
    return notches;
}

}  // namespace orvan::fit
