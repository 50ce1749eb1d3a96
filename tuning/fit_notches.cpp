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
    std::vector<double> depth(level.size());
    std::vector<double> window;
    for (std::ptrdiff_t k = 0; k < count; ++k) {
        const std::ptrdiff_t from = std::max<std::ptrdiff_t>(0, k - reach);
        const std::ptrdiff_t to = std::min(count - 1, k + reach);
        window.assign(level.begin() + from, level.begin() + to + 1);
        const auto middle = window.begin() + static_cast<std::ptrdiff_t>(window.size() / 2);
        std::nth_element(window.begin(), middle, window.end());
        depth[static_cast<std::size_t>(k)] = *middle - level[static_cast<std::size_t>(k)];
    }
    // Runs of the skirt's depth, each a notch when it holds a point of the notch's depth.
    std::vector<NotchSpan> notches;
    for (std::size_t k = 0; k < depth.size();) {
        if (!(depth[k] >= kNotchSkirtDb)) {
            ++k;
            continue;
        }
        NotchSpan span{k, k, k, depth[k]};
        for (; k < depth.size() && depth[k] >= kNotchSkirtDb; ++k) {
            span.Last = k;
            if (depth[k] > span.DepthDb) {
                span.Deepest = k;
                span.DepthDb = depth[k];
            }
        }
        if (span.DepthDb >= kNotchDepthDb) {
            notches.push_back(span);
        }
    }
    return notches;
}

void BridgeNotches(std::vector<double>& deviation, const std::vector<NotchSpan>& notches) {
    const std::size_t last = deviation.size() - 1;
    for (const NotchSpan& notch : notches) {
        const std::size_t before = notch.First > 0 ? notch.First - 1 : notch.Last + 1;
        const std::size_t after = notch.Last < last ? notch.Last + 1 : before;
        if (before > last || after > last) {
            continue;  // the notch is the whole range: nothing to bridge it with
        }
        const double from = deviation[before];
        const double to = deviation[after];
        const double width = after > before ? static_cast<double>(after - before) : 1.0;
        for (std::size_t k = notch.First; k <= notch.Last; ++k) {
            const double share = after > before ? static_cast<double>(k - before) / width : 0.0;
            deviation[k] = from + (to - from) * share;
        }
    }
}

void FlattenFrom(std::vector<double>& deviation, std::size_t first) {
    if (first >= deviation.size()) {
        return;
    }
    double sum = 0.0;
    for (std::size_t k = first; k < deviation.size(); ++k) {
        sum += deviation[k];
    }
    const double mean = sum / static_cast<double>(deviation.size() - first);
    std::fill(deviation.begin() + static_cast<std::ptrdiff_t>(first), deviation.end(), mean);
}

}  // namespace orvan::fit
