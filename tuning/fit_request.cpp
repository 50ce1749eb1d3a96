// The fit request's checks, and what the fit takes from a request besides: the bands it
// keeps, where a band may go and the target at the fit's frequencies.
#include "tuning/fit_request.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/amp_record.h"
#include "model/channel_names.h"
#include "model/response.h"
#include "model/scales.h"
#include "tuning/eq_grid.h"

namespace orvan {

namespace {

constexpr double kLowestHz = kFreqFloorHz;
constexpr double kHighestHz = kFreqCeilingHz;
constexpr double kMaxTiltDbPerDecade = 20.0;
constexpr double kMaxShelfDb = 20.0;

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string RangeText(double lowHz, double highHz) {
    return Number(lowHz) + ".." + Number(highHz) + " Hz";
}

bool Usable(const Measurement& curve) {
    if (curve.Hz.size() < 2 || curve.Hz.size() != curve.Db.size()) {
        return false;
    }
    for (std::size_t i = 0; i < curve.Hz.size(); ++i) {
        if (!std::isfinite(curve.Hz[i]) || !std::isfinite(curve.Db[i]) || !(curve.Hz[i] > 0.0) ||
            (i > 0 && !(curve.Hz[i] > curve.Hz[i - 1]))) {
            return false;
        }
    }
    return true;
}

// A range is set and told in whole hertz (the dialog's boxes, this program's messages),
// while an export's points lie anywhere: a last point at 19896.97 Hz is shown as 19897 Hz.
// A curve whose end rounds to the range's end therefore covers it; the sliver beyond its
// last point takes that point's level, as LevelAt has it, which no fit can tell apart.
constexpr double kRangeSlackHz = 0.5;

std::string WholeHz(double hz) {
    return Number(std::round(hz));
}

std::optional<std::string> CoverageProblem(const Measurement& curve, const std::string& what,
                                           const FitRequest& request) {
    const bool lowOut = curve.Hz.front() > request.LowHz + kRangeSlackHz;
    const bool highOut = curve.Hz.back() < request.HighHz - kRangeSlackHz;
    if (!lowOut && !highOut) {
        return std::nullopt;
    }
    // The ends told are ones the range may take, so that the numbers can be typed in as
    // they stand.
    const std::string low = WholeHz(curve.Hz.front());
    const std::string high = WholeHz(curve.Hz.back());
    std::string change = lowOut ? "set the lower end to " + low + " Hz or more" : "";
    if (highOut) {
        change +=
            (lowOut ? " and the upper end to " : "set the upper end to ") + high + " Hz or less";
    }
    return what + " covers " + low + ".." + high + " Hz, not the whole range " +
           RangeText(request.LowHz, request.HighHz) + ": " + change;
}

std::optional<std::string> TargetProblem(const FitRequest& request) {
    const FitTarget& target = request.Target;
    switch (target.Shape) {
        case TargetShape::Flat:
            return std::nullopt;
        case TargetShape::Tilt:
            if (!(std::fabs(target.TiltDbPerDecade) <= kMaxTiltDbPerDecade)) {
                return "tilt " + Number(target.TiltDbPerDecade) + " dB/decade: must be -20..20";
            }
            if (!(std::fabs(target.BassShelfDb) <= kMaxShelfDb)) {
                return "bass shelf " + Number(target.BassShelfDb) + " dB: must be -20..20 dB";
            }
            if (!(target.BassShelfHz >= kLowestHz && target.BassShelfHz <= kHighestHz)) {
                return "bass shelf frequency " + Number(target.BassShelfHz) +
                       " Hz: must be 20..20000 Hz";
            }
            return std::nullopt;
        case TargetShape::Curve:
            if (!Usable(target.Curve)) {
                return std::string(
                    "the target curve needs at least two points, with rising frequencies and "
                    "finite levels");
            }
            return CoverageProblem(target.Curve, "the target curve", request);
    }
    return std::nullopt;
}

std::optional<std::string> LimitsProblem(const FitLimits& limits) {
    if (!(limits.MaxBoostDb >= 0.0 && limits.MaxBoostDb <= kEqMaxGainDb)) {
        return "max boost " + Number(limits.MaxBoostDb) + " dB: must be 0..6 dB";
    }
    if (!(limits.MaxCutDb >= 0.0 && limits.MaxCutDb <= -kEqMinGainDb)) {
        return "max cut " + Number(limits.MaxCutDb) + " dB: must be 0..30 dB";
    }
    if (limits.MaxBoostDb < 1.0 && limits.MaxCutDb < 1.0) {
        return std::string("max boost and max cut below 1 dB leave no gain to set");
    }
    if (limits.Bands < 1 || limits.Bands > kEqBandCount) {
        return "bands " + std::to_string(limits.Bands) + ": must be 1..8";
    }
    if (!(limits.MinSpacingOctaves >= 0.0 && limits.MinSpacingOctaves <= 1.0)) {
        return "min spacing " + Number(limits.MinSpacingOctaves) + " octaves: must be 0..1 octave";
    }
    return std::nullopt;
}

bool Enabled(const ChannelSettings& settings, int band) {
    return IsEqBandOn(settings.EQ_Status, band);
}

}  // namespace

namespace fit {

// The bands that stay as they are: with the option, every band whose switch is on, flat or
// not, as the option's words say; a band at 0 dB that the installer left on is meant to
// stay there too.
std::array<bool, kEqBandCount> KeptBands(const FitRequest& request) {
    std::array<bool, kEqBandCount> kept{};
    if (request.Limits.KeepEnabledBands) {
        for (int band = 1; band <= kEqBandCount; ++band) {
            kept[band - 1] = Enabled(request.Current, band);
        }
    }
    return kept;
}

// The scale indices a band may take: the scale points within the range and the channel's
// part of the scale.
std::pair<int, int> BandIndices(const FitRequest& request) {
    int first = 0;
    while (first <= kFreqScaleTop && FreqFromIndex(first) < request.LowHz) {
        ++first;
    }
    int last = EqScaleTop(request.Channel);
    while (last >= 0 && FreqFromIndex(last) > request.HighHz) {
        --last;
    }
    return {first, last};
}

std::vector<double> TargetLevels(const FitTarget& target, const std::vector<double>& hz) {
    if (target.Shape == TargetShape::Curve) {
        // Smoothed like the measurement, so that a target made from a measurement compares
        // like with like.
        return SmoothedLevels(target.Curve, hz, kFitSmoothingOctaves);
    }
    std::vector<double> levels(hz.size(), 0.0);
    for (std::size_t k = 0; k < hz.size(); ++k) {
        switch (target.Shape) {
            case TargetShape::Flat:
                break;
            case TargetShape::Tilt: {
                levels[k] = target.TiltDbPerDecade * std::log10(hz[k] / 1000.0);
                if (target.BassShelfDb != 0.0) {
                    const AnalogFilter shelf{FilterKind::LowShelf, target.BassShelfHz, 0.5,
                                             std::pow(10.0, target.BassShelfDb / 20.0)};
                    levels[k] += MagnitudeDb(FilterResponse(shelf, hz[k]));
                }
                break;
            }
            case TargetShape::Curve:
                break;
        }
    }
    return levels;
}

}  // namespace fit

std::optional<std::string> FitRequestProblem(const FitRequest& request) {
    if (request.Channel < 1 || request.Channel > kChannelCount) {
        return "channel " + std::to_string(request.Channel) + ": must be 1..5";
    }
    if (!Usable(request.Measured)) {
        return std::string(
            "the measurement needs at least two points, with rising frequencies and finite "
            "levels");
    }
    if (!(request.LowHz >= kLowestHz && request.HighHz <= kHighestHz)) {
        return "range " + RangeText(request.LowHz, request.HighHz) +
               ": both ends must lie within 20..20000 Hz";
    }
    if (!(request.HighHz >= 2.0 * request.LowHz)) {
        return "range " + RangeText(request.LowHz, request.HighHz) +
               ": the upper end must be at least an octave above the lower";
    }
    if (auto problem = CoverageProblem(request.Measured, "the measurement", request)) {
        return problem;
    }
    if (auto problem = TargetProblem(request)) {
        return problem;
    }
    if (auto problem = LimitsProblem(request.Limits)) {
        return problem;
    }
    if (!(request.TrebleAverageHz >= kLowestHz && request.TrebleAverageHz <= kHighestHz)) {
        return "treble average from " + Number(request.TrebleAverageHz) +
               " Hz: must be 20..20000 Hz";
    }
    if (request.Limits.Shelves && IsSubChannel(request.Channel)) {
        return std::string("CH5 has no bass and treble shelves to fit");
    }
    const auto [first, last] = fit::BandIndices(request);
    if (first > last) {
        return "no EQ frequency of " + ChannelName(request.Channel) + " lies in the range " +
               RangeText(request.LowHz, request.HighHz) +
               (IsSubChannel(request.Channel) ? " (its bands reach 500 Hz)" : "");
    }
    const auto kept = fit::KeptBands(request);
    if (std::ranges::all_of(kept, [](bool k) { return k; })) {
        return "every band of " + ChannelName(request.Channel) +
               " is switched on; with the bands that are on kept, none is left to fit (switch "
               "off the bands the fit may set)";
    }
    return std::nullopt;
}

}  // namespace orvan
