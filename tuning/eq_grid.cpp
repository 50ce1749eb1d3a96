#include "tuning/eq_grid.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "model/amp_record.h"
#include "model/device_words.h"
#include "model/scales.h"

namespace orvan {

namespace {

constexpr double kUnity = 8388608.0;  // 2^23: 1.0 in the processors' 1.23 fixed point

}  // namespace

double BandwidthFromQ(double q) {
    const double half = 1.0 / (2.0 * q);
    if (std::isinf(half) && q > 0.0) {
        // The tiniest q (below about 2.8e-309) puts 1/(2q) past the largest double. There
        // asinh(x) is ln(2x) = -ln q to far better than double precision, and stays finite.
        return -2.0 / std::numbers::ln2 * std::log(q);
    }
    return 2.0 / std::numbers::ln2 * std::asinh(half);
}

double QFromBandwidth(double octaves) {
    return 1.0 / (2.0 * std::sinh(std::numbers::ln2 / 2.0 * octaves));
}

double BandwidthOfCode(int code) {
    // The word is 2^23 · sinh(ln 2 / 2 · octaves).
    return 2.0 / std::numbers::ln2 * std::asinh(EqQWord(code) / kUnity);
}

int NearestBandwidthCode(double octaves) {
    // Beyond the widest step the widest is nearest; said at once, it also holds for an
    // infinite width, from which every step is equally far.
    if (octaves >= BandwidthOfCode(kBandwidthCodeMax)) {
        return kBandwidthCodeMax;
    }
    int best = 0;
    double bestDistance = std::fabs(BandwidthOfCode(0) - octaves);
    for (int code = kBandwidthCodeStep; code <= kBandwidthCodeMax; code += kBandwidthCodeStep) {
        const double distance = std::fabs(BandwidthOfCode(code) - octaves);
        if (distance < bestDistance) {
            best = code;
            bestDistance = distance;
        }
    }
    return best;
}

int EqScaleTop(int channel) {
    return IsSubChannel(channel) ? kCappedFreqScaleTop : kFreqScaleTop;
}

int NearestScaleIndex(double hz, int channel) {
    const int top = EqScaleTop(channel);
    // Also catches NaN, zero and negative values, which the logarithms below could not take.
    if (!(hz > FreqFromIndex(0))) {
        return 0;
    }
    if (hz >= FreqFromIndex(top)) {
        return top;
    }
    // The point at or below, then whichever of it and the next is nearer on a log axis.
    int below = IndexFromFreq(static_cast<std::uint32_t>(hz), false);
    // Steps down if the lookup, which gets whole hertz, has returned a point above hz.
    while (below > 0 && FreqFromIndex(below) > hz) {
        --below;
    }
    // Keeps the upper neighbour within the channel's part of the scale.
    const int above = std::min(below + 1, top);
    const double toBelow = std::log(hz / FreqFromIndex(below));
    const double toAbove = std::log(FreqFromIndex(above) / hz);
    return toAbove < toBelow ? above : below;
}

int EqGainCode(double db) {
    // Clamped before rounding, so the cast sees a small number: 9 dB gives 6, and -12.5 dB gives
    // -13.
    const double rounded = std::round(std::clamp(db, double{kEqMinGainDb}, double{kEqMaxGainDb}));
    return kFlatEqGainCode + static_cast<int>(rounded);
}

int EqGainDb(int code) {
    return code - kFlatEqGainCode;
}

}  // namespace orvan
