/*
 * Searches the delays and polarity of two channels for the setting whose sum scores best around
 * their crossover. The pair is checked first, then the crossover region is placed, and both curves
 * are read at that region's frequencies. The search does not try every pair of delay codes: only
 * the shift between the channels changes the level of the sum, so the pairs are first reduced to
 * one per shift. Each shift is then scored with the second channel upright and turned over, and
 * the winner is translated back into delay codes and polarity advice.
 */
#include "tuning/crossover_alignment.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>

#include "model/amp_record.h"
#include "tuning/car_alignment.h"
#include "tuning/time_alignment.h"

namespace orvan {

namespace {

// A phase from this value up counts as already turned over.
constexpr double kHalfTurnDegrees = 90.0;

std::string Hz(double hz) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", hz);
    return text;
}

// The delay codes a channel may get: its whole range on CH1..CH4, what it has on CH5.
std::vector<int> DelayChoices(const CrossoverChannel& c) {
    // A single choice keeps the pair loop in Shifts running for CH5; this 0 is a placeholder and
    // is not reported as a delay.
    if (IsSubChannel(c.Channel)) {
        return {0};
    }
    std::vector<int> codes;
    for (int code = 0; code <= kMaxDelayCm; ++code) {
        codes.push_back(code);
    }
    return codes;
}

// Zero on CH5 matches its only choice in DelayChoices, so CH5 adds nothing to a shift or to the
// distance moved.
double MeasuredDelay(const CrossoverChannel& c) {
    return IsSubChannel(c.Channel) ? 0.0 : c.DelayCm;
}

// Where A's level crosses B's, nearest the middle of the common range (on a log axis).
std::optional<double> LevelsCross(const ComplexCurve& a, const ComplexCurve& b,
                                  std::span<const double> frequencies) {
    const std::vector<double> dbA = CurveDb(a);
    const std::vector<double> dbB = CurveDb(b);
    // The geometric mean is the middle on a log axis: for 20 to 20000 Hz it is about 632 Hz. The
    // list must not be empty.
    const double middle = std::sqrt(frequencies.front() * frequencies.back());
    std::optional<double> best;
    for (std::size_t i = 1; i < frequencies.size(); ++i) {
        const double before = dbA[i - 1] - dbB[i - 1];
        const double after = dbA[i] - dbB[i];
        // Exactly one of the two differences is negative past this point, so the division below
        // cannot be by zero.
        if ((before < 0.0) == (after < 0.0)) {
            continue;
        }
        // Straight-line crossing in dB over log frequency: with A 3 dB above at 80 Hz and 1 dB
        // below at 100 Hz, share is 3 / 4 and the crossing lies near 94.6 Hz.
        const double share = before / (before - after);
        const double hz = frequencies[i - 1] * std::pow(frequencies[i] / frequencies[i - 1], share);
        if (!best || std::fabs(std::log(hz / middle)) < std::fabs(std::log(*best / middle))) {
            best = hz;
        }
    }
    return best;
}

// A pair of delay codes, and how far it moves the channels from what they were measured with.
struct DelayPair {
    int A = 0;
    int B = 0;
    // Both channels' moves added together, in centimetres.
    double Moved = 0.0;
};

// For every shift of A against B that the delays can make, the pair that moves them least.
std::map<double, DelayPair> Shifts(const CrossoverChannel& a, const CrossoverChannel& b) {
    // With whole-number measured delays on two delayable channels, the 136 x 136 pairs shrink to
    // 271 shifts, and the costly scoring runs once per shift and polarity.
    std::map<double, DelayPair> shifts;
    const double a0 = MeasuredDelay(a);
    const double b0 = MeasuredDelay(b);
    for (const int codeA : DelayChoices(a)) {
        for (const int codeB : DelayChoices(b)) {
            // Relative to the measured delays, because the measured curves already contain them.
            // With A measured at 10 and B at 0, codes 20/0 and 30/10 both shift by 10, but move 10
            // and 30 cm, so 20/0 is kept.
            const double shift = (codeA - a0) - (codeB - b0);
            const double moved = std::fabs(codeA - a0) + std::fabs(codeB - b0);
            const auto [it, added] = shifts.try_emplace(shift, DelayPair{codeA, codeB, moved});
            // Strictly less, so among equal moves the pair with the smallest code for A stays.
            if (!added && moved < it->second.Moved) {
                it->second = {codeA, codeB, moved};
            }
        }
    }
    return shifts;
}

int TurnedPhase(const CrossoverChannel& c) {
    return c.PhaseDegrees >= kHalfTurnDegrees ? 0 : 180;
}

// How the one turned over is turned: CH5 by its phase, the others by their wires.
void SetPolarity(const CrossoverRequest& request, CrossoverAlignment& result) {
    const CrossoverChannel& a = request.A;
    const CrossoverChannel& b = request.B;
    // Turning either over makes the same sum; a channel 5 has a control for it.
    const CrossoverChannel& turned = !IsSubChannel(b.Channel) && IsSubChannel(a.Channel) ? a : b;
    const std::string name = AmpChannelName(turned.Address, turned.Channel);
    // The address comparison below works because turned refers to a member of the request itself;
    // a copy would match neither channel.
    if (IsSubChannel(turned.Channel)) {
        (&turned == &a ? result.PhaseA : result.PhaseB) = TurnedPhase(turned);
        result.Notes.push_back(name + ": set its phase to " + std::to_string(TurnedPhase(turned)) +
                               " degrees");
    } else {
        result.Notes.push_back(name +
                               ": turn it over: CH1 to CH4 have no polarity control; swap the "
                               "wires (+ and -) of its speaker");
    }
    result.TurnOver = true;
}

// Has to pass before PlaceRegion runs, which takes the first and last common frequency and needs
// two points to find a crossing.
std::optional<std::string> PairProblem(const CrossoverRequest& request,
                                       std::span<const double> common) {
    const CrossoverChannel& a = request.A;
    const CrossoverChannel& b = request.B;
    const std::string names =
        AmpChannelName(a.Address, a.Channel) + " and " + AmpChannelName(b.Address, b.Channel);
    if (a.Address == b.Address && a.Channel == b.Channel) {
        return names + " are the same channel";
    }
    // Each CH5 has one delay choice, so two of them would leave a single shift.
    if (IsSubChannel(a.Channel) && IsSubChannel(b.Channel)) {
        return names + " both have phase, not delay: nothing to search";
    }
    if (common.size() < 2) {
        return "the measurements of " + names + " have no frequencies in common";
    }
    return std::nullopt;
}

// The crossover frequency (given, or where the levels cross) and the region an octave either
// side of it; the reason when there is none.
std::optional<std::string> PlaceRegion(const CrossoverRequest& request,
                                       std::span<const double> common, CrossoverAlignment& result) {
    const CrossoverChannel& a = request.A;
    const CrossoverChannel& b = request.B;
    result.CrossoverHz = request.CrossoverHz;
    // Zero or less asks for the crossover to be found. A crossing found lies between two common
    // frequencies, so only a given one needs the range check.
    if (result.CrossoverHz <= 0.0) {
        const auto cross = LevelsCross(MeasuredCurve(a.Measured, common),
                                       MeasuredCurve(b.Measured, common), common);
        if (!cross) {
            return "the levels of " + AmpChannelName(a.Address, a.Channel) + " and " +
                   AmpChannelName(b.Address, b.Channel) +
                   " do not cross; give the crossover frequency";
        }
        result.CrossoverHz = *cross;
    } else if (result.CrossoverHz < common.front() || result.CrossoverHz > common.back()) {
        return "crossover " + Hz(result.CrossoverHz) +
               " Hz is outside the measurements' common range, " + Hz(common.front()) + ".." +
               Hz(common.back()) + " Hz";
    }
    // Cut to the common range: 80 Hz gives 40 to 160 Hz, or 50 to 160 Hz when the measurements
    // start at 50 Hz.
    result.LowHz = std::max(result.CrossoverHz / 2.0, common.front());
    result.HighHz = std::min(result.CrossoverHz * 2.0, common.back());
    return std::nullopt;
}

}  // namespace

// Mean and spread are taken over the dB values, both limits included: levels of 0 and 6 dB give a
// mean of 3 and a deviation of 3. With no frequency in the range the figures keep their defaults.
SumFigures FiguresOf(const ComplexCurve& sum, std::span<const double> frequencies, double lowHz,
                     double highHz) {
    std::vector<double> levels;
    for (std::size_t i = 0; i < sum.size() && i < frequencies.size(); ++i) {
        if (frequencies[i] >= lowHz && frequencies[i] <= highHz) {
            levels.push_back(MagnitudeDb(sum[i]));
        }
    }
    SumFigures figures;
    if (levels.empty()) {
        return figures;
    }
    double total = 0.0;
    for (const double db : levels) {
        total += db;
    }
    figures.MeanDb = total / static_cast<double>(levels.size());
    double squares = 0.0;
    for (const double db : levels) {
        squares += (db - figures.MeanDb) * (db - figures.MeanDb);
    }
    figures.DeviationDb = std::sqrt(squares / static_cast<double>(levels.size()));
    return figures;
}

CrossoverOutcome AlignCrossover(const CrossoverRequest& request) {
    CrossoverOutcome outcome;
    const CrossoverChannel& a = request.A;
    const CrossoverChannel& b = request.B;
    const SeatMeasurement both[] = {a.Measured, b.Measured};
    const std::vector<double> common = CommonFrequencies(both);
    CrossoverAlignment result;
    if (auto problem = PairProblem(request, common)) {
        outcome.Error = *problem;
        return outcome;
    }
    if (auto problem = PlaceRegion(request, common, result)) {
        outcome.Error = *problem;
        return outcome;
    }
    std::vector<double> region;
    for (const double hz : common) {
        if (hz >= result.LowHz && hz <= result.HighHz) {
            region.push_back(hz);
        }
    }
    // Read at the region's own frequencies, so that curve points and region entries share an index
    // in everything sumOf does.
    const ComplexCurve curveA = MeasuredCurve(a.Measured, region);
    const ComplexCurve curveB = MeasuredCurve(b.Measured, region);
    const auto sumOf = [&](double shiftCm, bool invert) {
        // The whole shift goes on A and the inversion on B; only the difference between the two
        // affects the level of their sum.
        const ComplexCurve parts[] = {Changed(curveA, {shiftCm, false}, region),
                                      Changed(curveB, {0.0, invert}, region)};
        return FiguresOf(SeatSum(parts), region, result.LowHz, result.HighHz);
    };
    // No shift and no inversion is the pair as it was measured, with its delays at that time.
    result.Before = sumOf(0.0, false);
    double bestScore = -std::numeric_limits<double>::infinity();
    DelayPair best;
    bool bestInverted = false;
    for (const bool invert : {false, true}) {
        for (const auto& [shift, pair] : Shifts(a, b)) {
            const SumFigures figures = sumOf(shift, invert);
            // Scores within 1e-9 count as equal, and then the smaller move wins. Upright is tried
            // first, so turning over needs a better score or a smaller move.
            if (figures.Score() > bestScore + 1e-9 ||
                (std::fabs(figures.Score() - bestScore) <= 1e-9 && pair.Moved < best.Moved)) {
                bestScore = figures.Score();
                best = pair;
                bestInverted = invert;
                result.After = figures;
            }
        }
    }
    // DelayA and DelayB are filled only for channels that have a delay, so the placeholder code of
    // CH5 does not get out.
    if (!IsSubChannel(a.Channel)) {
        result.DelayA = best.A;
    }
    if (!IsSubChannel(b.Channel)) {
        result.DelayB = best.B;
    }
    // Inverted here means relative to the measured state, not to an absolute polarity.
    if (bestInverted) {
        SetPolarity(request, result);
    }
    outcome.Result = std::move(result);
    return outcome;
}

}  // namespace orvan
