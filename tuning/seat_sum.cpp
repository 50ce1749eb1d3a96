/*
 * Builds complex responses per channel, from a measurement or from settings, and adds them so that
 * phase decides whether channels reinforce or cancel. MeasuredCurve or PredictedCurve makes a
 * curve, Changed applies a trial delay or polarity, SeatSum adds the curves and CurveDb turns the
 * result into levels. Curves carry no frequencies of their own, so every step must be given the
 * same list; CommonFrequencies supplies one that all the measurements cover.
 */
#include "tuning/seat_sum.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "model/response.h"

namespace orvan {

namespace {

constexpr double kChannelFivePhaseNone = 0.0;

std::complex<double> Point(const SeatMeasurement& m, std::size_t i) {
    // Dividing by 20 gives amplitude rather than power: -20 dB at 90 degrees becomes 0.1i.
    return std::polar(std::pow(10.0, m.Db[i] / 20.0), m.PhaseDeg[i] * std::numbers::pi / 180.0);
}

}  // namespace

std::complex<double> MeasuredAt(const SeatMeasurement& measured, double hz) {
    const std::vector<double>& f = measured.Hz;
    // Empty or mismatched lists give 0, so such a channel adds nothing to a sum.
    if (f.empty() || measured.Db.size() != f.size() || measured.PhaseDeg.size() != f.size()) {
        return 0.0;
    }
    // Index of the first point strictly above hz. 0 means hz lies below the range and the size
    // means at or beyond its last point; both cases hold the end value.
    const auto above =
        static_cast<std::size_t>(std::upper_bound(f.begin(), f.end(), hz) - f.begin());
    std::complex<double> h;
    if (above == 0) {
        h = Point(measured, 0);
    } else if (above == f.size()) {
        h = Point(measured, f.size() - 1);
    } else {
        // Share of the way on a log axis: between 100 and 200 Hz, 141.4 Hz gives 0.5.
        const double share = std::log(hz / f[above - 1]) / std::log(f[above] / f[above - 1]);
        h = Point(measured, above - 1) * (1.0 - share) + Point(measured, above) * share;
    }
    const double arrivalS = measured.ArrivalMs / 1000.0;
    // The arrival is applied after interpolating. At 5 ms, points 100 Hz apart would differ by
    // half a turn, and blending them with it included would cancel them.
    return h * std::polar(1.0, -2.0 * std::numbers::pi * hz * arrivalS);
}

ComplexCurve MeasuredCurve(const SeatMeasurement& measured, std::span<const double> frequencies) {
    ComplexCurve curve;
    curve.reserve(frequencies.size());
    for (const double hz : frequencies) {
        curve.push_back(MeasuredAt(measured, hz));
    }
    return curve;
}

ComplexCurve Changed(ComplexCurve curve, const SeatChange& change,
                     std::span<const double> frequencies) {
    for (std::size_t i = 0; i < curve.size() && i < frequencies.size(); ++i) {
        curve[i] *= DelayResponse(change.DelayCm, frequencies[i]) * (change.Inverted ? -1.0 : 1.0);
    }
    return curve;
}

ComplexCurve PredictedCurve(const ChannelSettings& settings, int channel, bool eqBypassed,
                            double phaseDegrees, std::span<const double> frequencies) {
    const ChannelFilters filters(settings, channel, eqBypassed, false);
    const bool five = channel == 5;
    // Channel 5 takes phaseDegrees and no delay; the other channels take their delay and ignore
    // phaseDegrees.
    const double delayCm = five ? 0.0 : settings.Delay_Time;
    const double phase = five ? phaseDegrees : kChannelFivePhaseNone;
    const double referenceHz = SentFrequencyHz(settings.LP_Freq_B1);
    ComplexCurve curve;
    curve.reserve(frequencies.size());
    for (const double hz : frequencies) {
        curve.push_back(filters.Response(hz) * DelayResponse(delayCm, hz) *
                        PhaseControlResponse(phase, referenceHz, hz));
    }
    return curve;
}

ComplexCurve SeatSum(std::span<const ComplexCurve> curves) {
    ComplexCurve sum;
    for (const ComplexCurve& curve : curves) {
        // The sum grows to the longest curve, and a shorter one counts as silence beyond its end.
        sum.resize(std::max(sum.size(), curve.size()), 0.0);
        for (std::size_t i = 0; i < curve.size(); ++i) {
            sum[i] += curve[i];
        }
    }
    return sum;
}

std::vector<double> CurveDb(const ComplexCurve& curve) {
    std::vector<double> db;
    db.reserve(curve.size());
    for (const std::complex<double>& h : curve) {
        db.push_back(MagnitudeDb(h));
    }
    return db;
}

std::vector<double> CommonFrequencies(std::span<const SeatMeasurement> measurements) {
    if (measurements.empty() || measurements.front().Hz.empty()) {
        return {};
    }
    double low = 0.0;
    double high = std::numeric_limits<double>::infinity();
    for (const SeatMeasurement& m : measurements) {
        if (m.Hz.empty()) {
            return {};
        }
        // The overlap runs from the highest start to the lowest end: 20-20000 and 50-15000 Hz
        // leave 50-15000, ends included. Without overlap low exceeds high and no point passes.
        low = std::max(low, m.Hz.front());
        high = std::min(high, m.Hz.back());
    }
    std::vector<double> frequencies;
    for (const double hz : measurements.front().Hz) {
        if (hz >= low && hz <= high) {
            frequencies.push_back(hz);
        }
    }
    return frequencies;
}

}  // namespace orvan
