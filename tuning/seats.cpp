/*
 * Averages measurements from several positions and tests how steady an EQ fitted to that average
 * is. HeldOutCheck fits the average of all positions, then refits with each one left out in turn,
 * and compares the resulting EQ curves rather than the band settings. Alongside, it compares
 * single-position fits, to show what averaging gains. One failed fit ends the check without
 * figures.
 */
#include "tuning/seats.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/response.h"

namespace orvan {

namespace {

// With three positions, each average with one left out still covers two; with fewer it would be a
// single-position fit.
constexpr std::size_t kMinHeldOutPositions = 3;

// The EQ the fit sets, in dB at every 1/48 octave of the request's range.
std::optional<std::vector<double>> FittedEq(const Measurement& measured, FitRequest request) {
    // The request is taken by value, so the caller's copy keeps its own measurement.
    request.Measured = measured;
    const FitOutcome outcome = FitEq(request);
    if (!outcome.Result) {
        return std::nullopt;
    }
    const ChannelFilters eq(outcome.Result->Settings, request.Channel, false, false,
                            {false, true, false, false});
    // Rounded up, plus one for the far end: 20 to 160 Hz is 3 octaves, so 145 points. The count
    // depends on the range alone, so all curves of one check can be compared index by index.
    const int points =
        static_cast<int>(std::ceil(std::log2(request.HighHz / request.LowHz) * 48.0)) + 1;
    return eq.MagnitudesDb(LogFrequencies(request.LowHz, request.HighHz, points));
}

// Both curves must have the same length. Differences of 3 and 4 dB give the root of 12.5, about
// 3.5 dB.
double RmsDifference(const std::vector<double>& a, const std::vector<double>& b) {
    double squares = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        squares += (a[i] - b[i]) * (a[i] - b[i]);
    }
    return a.empty() ? 0.0 : std::sqrt(squares / static_cast<double>(a.size()));
}

}  // namespace

SeatAverage PowerAverage(std::span<const Measurement> positions) {
    SeatAverage result;
    if (positions.empty()) {
        return result;
    }
    result.Average.Hz = positions.front().Hz;
    for (const double hz : result.Average.Hz) {
        double power = 0.0;
        double loudest = -std::numeric_limits<double>::infinity();
        double quietest = std::numeric_limits<double>::infinity();
        for (const Measurement& position : positions) {
            const double db = LevelAt(position, hz);
            // Powers are averaged, not decibels: 80 and 90 dB give about 87.4 dB, not 85, with a
            // spread of 10.
            power += std::pow(10.0, db / 10.0);
            loudest = std::max(loudest, db);
            quietest = std::min(quietest, db);
        }
        result.Average.Db.push_back(10.0 *
                                    std::log10(power / static_cast<double>(positions.size())));
        result.SpreadDb.push_back(loudest - quietest);
    }
    return result;
}

std::optional<HeldOutFigures> HeldOutCheck(std::span<const Measurement> positions,
                                           const FitRequest& request) {
    if (positions.size() < kMinHeldOutPositions) {
        return std::nullopt;
    }
    const auto all = FittedEq(PowerAverage(positions).Average, request);
    const auto first = FittedEq(positions.front(), request);
    if (!all || !first) {
        return std::nullopt;
    }
    HeldOutFigures figures;
    for (std::size_t out = 0; out < positions.size(); ++out) {
        std::vector<Measurement> rest;
        for (std::size_t k = 0; k < positions.size(); ++k) {
            if (k != out) {
                rest.push_back(positions[k]);
            }
        }
        const auto without = FittedEq(PowerAverage(rest).Average, request);
        if (!without) {
            return std::nullopt;
        }
        figures.AveragedDb += RmsDifference(*all, *without);
        // Position 0 is the reference for the single fits, so it is not compared with itself; that
        // is why SingleDb is divided by one less than AveragedDb. Five positions take 11 fits in
        // all.
        if (out > 0) {
            const auto other = FittedEq(positions[out], request);
            if (!other) {
                return std::nullopt;
            }
            figures.SingleDb += RmsDifference(*first, *other);
        }
    }
    figures.AveragedDb /= static_cast<double>(positions.size());
    figures.SingleDb /= static_cast<double>(positions.size() - 1);
    return figures;
}

}  // namespace orvan
