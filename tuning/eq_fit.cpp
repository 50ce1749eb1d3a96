#include "tuning/eq_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "model/channel_names.h"
#include "model/response.h"
#include "model/scales.h"
#include "tuning/eq_grid.h"
#include "tuning/fit_search.h"

namespace orvan {

namespace {

constexpr double kLowestHz = kFreqFloorHz;
constexpr double kHighestHz = kFreqCeilingHz;
constexpr double kMaxTiltDbPerDecade = 20.0;
constexpr double kMaxShelfDb = 20.0;
// The limits hold for the new EQ's curve with this much room for the rounding of the
// tables the search reads.
constexpr double kLimitTolerance = 0.05;

// The work is cut into steps of a few milliseconds.
constexpr int kScoreChunks = 4;
constexpr int kAdjustmentsPerStep = 2;
constexpr int kMaxAdjustments = 40;
constexpr int kCoordinates = 4;
constexpr int kMaxSweeps = 12;
constexpr int kMaxReplaceRounds = 3;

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
    return std::nullopt;
}

bool Enabled(const ChannelSettings& settings, int band) {
    return IsEqBandOn(settings.EQ_Status, band);
}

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

// The EQ alone: the curve the fit changes.
ChannelFilters EqFilters(const ChannelSettings& settings, int channel, bool bypassed) {
    return ChannelFilters(settings, channel, bypassed, false,
                          ResponseParts{false, true, false, false});
}

double Mean(const std::vector<double>& values) {
    double sum = 0.0;
    for (const double v : values) {
        sum += v;
    }
    return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

FitFigures FiguresOf(const std::vector<double>& curve, const std::vector<double>& target) {
    std::vector<double> deviation(curve.size());
    for (std::size_t k = 0; k < curve.size(); ++k) {
        deviation[k] = curve[k] - target[k];
    }
    const double level = Mean(deviation);
    FitFigures figures;
    double squares = 0.0;
    for (const double d : deviation) {
        figures.MaxDb = std::max(figures.MaxDb, std::fabs(d - level));
        squares += (d - level) * (d - level);
    }
    figures.RmsDb =
        deviation.empty() ? 0.0 : std::sqrt(squares / static_cast<double>(deviation.size()));
    return figures;
}

}  // namespace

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
    const auto [first, last] = BandIndices(request);
    if (first > last) {
        return "no EQ frequency of " + ChannelName(request.Channel) + " lies in the range " +
               RangeText(request.LowHz, request.HighHz) +
               (IsSubChannel(request.Channel) ? " (its bands reach 500 Hz)" : "");
    }
    const auto kept = KeptBands(request);
    if (std::ranges::all_of(kept, [](bool k) { return k; })) {
        return "every band of " + ChannelName(request.Channel) +
               " is switched on; with the bands that are on kept, none is left to fit (switch "
               "off the bands the fit may set)";
    }
    return std::nullopt;
}

struct EqFitJob::State {
    enum class Phase {
        Prepare,
        Score,
        Adjust,
        ReplaceFree,
        Quantise,
        Refine,
        Replace,
        Finish,
        Done
    };

    FitRequest Request;
    Phase Stage = Phase::Prepare;
    FitOutcome Result;
    std::optional<fit::FitSearch> Search;
    std::vector<double> Hz;
    std::vector<double> Measured;  // smoothed
    std::vector<double> Target;
    std::array<bool, kEqBandCount> Kept{};
    int Chunk = 0;
    int Adjustments = 0;
    bool TakenOut = false;
    std::size_t Band = 0;
    int Coordinate = 0;
    int Sweep = 0;
    bool Improved = false;
    bool GridFull = false;  // no band more helps on the grid
    int ReplaceRound = 0;
    int Steps = 0;

    void Prepare();
    void Score();
    void Adjust();
    void ReplaceFreeStep();
    void RefineStep();
    void ReplaceStep();
    void Finish();
};

void EqFitJob::State::Prepare() {
    if (auto problem = FitRequestProblem(Request)) {
        Result.Error = *problem;
        Stage = Phase::Done;
        return;
    }
    const FitRequest& r = Request;
    const double span = std::log2(r.HighHz / r.LowHz);
    const int points = static_cast<int>(std::lround(span * fit::kPointsPerOctave)) + 1;
    Hz = LogFrequencies(r.LowHz, r.HighHz, points);
    Measured = SmoothedLevels(r.Measured, Hz, kFitSmoothingOctaves);
    Target = TargetLevels(r.Target, Hz);
    Kept = KeptBands(r);

    // The channel as the search starts from it: its EQ is the kept bands alone.
    ChannelSettings keptOnly = r.Current;
    keptOnly.EQ_Status = 0;
    int free = 0;
    for (int band = 1; band <= kEqBandCount; ++band) {
        if (Kept[band - 1]) {
            keptOnly.EQ_Status |= EqBandBit(band);
        } else {
            ++free;
        }
    }
    const ChannelFilters current = EqFilters(r.Current, r.Channel, r.EqBypassed);
    const ChannelFilters kept = EqFilters(keptOnly, r.Channel, false);

    fit::SearchSetup setup;
    setup.LowHz = r.LowHz;
    setup.Step = span / (points - 1);
    setup.Points = points;
    setup.Deviation = PredictedLevels(r.Measured, current, kept, Hz, kFitSmoothingOctaves);
    for (std::size_t k = 0; k < Hz.size(); ++k) {
        setup.Deviation[k] -= Target[k];
    }
    setup.KeptEq = kept.MagnitudesDb(Hz);
    std::tie(setup.FirstIndex, setup.LastIndex) = BandIndices(r);
    setup.MinGain = kFlatEqGainCode - static_cast<int>(std::floor(r.Limits.MaxCutDb + 1e-9));
    setup.MaxGain = kFlatEqGainCode + static_cast<int>(std::floor(r.Limits.MaxBoostDb + 1e-9));
    // Kept bands may already reach beyond the limits; the new ones must not make it worse.
    const auto [lowest, highest] = std::minmax_element(setup.KeptEq.begin(), setup.KeptEq.end());
    setup.LowestDb = std::min(-r.Limits.MaxCutDb, *lowest) - kLimitTolerance;
    setup.HighestDb = std::max(r.Limits.MaxBoostDb, *highest) + kLimitTolerance;
    setup.MaxBands = std::min(r.Limits.Bands, free);
    Search.emplace(std::move(setup));
    Stage = Phase::Score;
}

void EqFitJob::State::Score() {
    Search->ScoreFree(Chunk, kScoreChunks);
    if (++Chunk < kScoreChunks) {
        return;
    }
    Chunk = 0;
    if (Search->AddFree()) {
        Stage = Phase::Adjust;
        return;
    }
    Stage = Search->FreeBands().empty() ? Phase::Quantise : Phase::ReplaceFree;
}

void EqFitJob::State::Adjust() {
    bool converged = false;
    for (int i = 0; i < kAdjustmentsPerStep && !converged; ++i) {
        converged = !Search->AdjustFree();
        ++Adjustments;
    }
    if (!converged && Adjustments < kMaxAdjustments) {
        return;
    }
    Adjustments = 0;
    Stage = Search->CanAdd() ? Phase::Score : Phase::ReplaceFree;
}

void EqFitJob::State::ReplaceFreeStep() {
    // Each band in two steps: out, then in again.
    if (!TakenOut) {
        Search->TakeOutFree(Band);
        TakenOut = true;
        return;
    }
    Search->PutBackFree();
    TakenOut = false;
    if (++Band < Search->FreeBands().size()) {
        return;
    }
    Band = 0;
    Stage = Phase::Quantise;
}

void EqFitJob::State::RefineStep() {
    Improved = Search->Refine(Band, Coordinate) || Improved;
    if (++Coordinate < kCoordinates) {
        return;
    }
    Coordinate = 0;
    if (++Band < Search->Bands().size()) {
        return;
    }
    Band = 0;
    ++Sweep;
    if (Improved && Sweep < kMaxSweeps) {
        Improved = false;
        return;
    }
    Improved = false;
    Sweep = 0;
    // Rounding onto the grid may have dropped a band, or left room for one more.
    if (!GridFull && Search->AddOnGrid()) {
        return;
    }
    GridFull = true;
    Stage = ReplaceRound < kMaxReplaceRounds ? Phase::Replace : Phase::Finish;
}

void EqFitJob::State::ReplaceStep() {
    Improved = Search->Replace(Band) || Improved;
    if (++Band < Search->Bands().size()) {
        return;
    }
    Band = 0;
    ++ReplaceRound;
    Stage = Improved ? Phase::Refine : Phase::Finish;
    Improved = false;
}

void EqFitJob::State::Finish() {
    const FitRequest& r = Request;
    FitResult result;
    result.Settings = r.Current;
    ChannelSettings& settings = result.Settings;
    settings.EqBypass = false;
    // The new bands go into the free slots from the lowest frequency up.
    std::vector<fit::Band> bands = Search->Bands();
    std::ranges::sort(bands, {}, [](const fit::Band& b) { return b.Index; });
    std::size_t next = 0;
    for (int band = 1; band <= kEqBandCount; ++band) {
        if (Kept[band - 1]) {
            continue;
        }
        EqBand& slot = settings.Band(band);
        if (next < bands.size()) {
            const fit::Band& b = bands[next++];
            slot = {FreqFromIndex(b.Index), static_cast<std::uint8_t>(b.Width),
                    static_cast<std::uint8_t>(b.Gain)};
            settings.EQ_Status |= EqBandBit(band);
            result.Fitted[band - 1] = true;
        } else {
            slot.EQ_Gain = kFlatEqGainCode;
        }
    }
    // The figures come from the model's own curves, not from the search's tables.
    const ChannelFilters then = EqFilters(r.Current, r.Channel, r.EqBypassed);
    const ChannelFilters now = EqFilters(settings, r.Channel, false);
    result.Hz = Hz;
    result.MeasuredDb = Measured;
    result.PredictedDb = PredictedLevels(r.Measured, then, now, Hz, kFitSmoothingOctaves);
    result.Before = FiguresOf(Measured, Target);
    result.After = FiguresOf(result.PredictedDb, Target);
    std::vector<double> deviation(Hz.size());
    for (std::size_t k = 0; k < Hz.size(); ++k) {
        deviation[k] = result.PredictedDb[k] - Target[k];
    }
    const double level = Mean(deviation);
    result.TargetDb = Target;
    for (double& t : result.TargetDb) {
        t += level;
    }
    Result.Result = std::move(result);
    Search.reset();
    Stage = Phase::Done;
}

EqFitJob::EqFitJob(FitRequest request) : state_(std::make_unique<State>()) {
    state_->Request = std::move(request);
}

EqFitJob::~EqFitJob() = default;

bool EqFitJob::Step() {
    State& s = *state_;
    switch (s.Stage) {
        case State::Phase::Prepare:
            s.Prepare();
            break;
        case State::Phase::Score:
            s.Score();
            break;
        case State::Phase::Adjust:
            s.Adjust();
            break;
        case State::Phase::ReplaceFree:
            s.ReplaceFreeStep();
            break;
        case State::Phase::Quantise:
            s.Search->Quantise();
            s.Stage = s.Search->Bands().empty() ? State::Phase::Finish : State::Phase::Refine;
            break;
        case State::Phase::Refine:
            s.RefineStep();
            break;
        case State::Phase::Replace:
            s.ReplaceStep();
            break;
        case State::Phase::Finish:
            s.Finish();
            break;
        case State::Phase::Done:
            return false;
    }
    ++s.Steps;
    return s.Stage != State::Phase::Done;
}

bool EqFitJob::Done() const {
    return state_->Stage == State::Phase::Done;
}

double EqFitJob::Progress() const {
    const State& s = *state_;
    switch (s.Stage) {
        case State::Phase::Prepare:
            return 0.0;
        case State::Phase::Score:
        case State::Phase::Adjust: {
            const double bands = std::max(1, s.Request.Limits.Bands);
            const double placed = static_cast<double>(s.Search->FreeBands().size()) +
                                  static_cast<double>(s.Chunk) / kScoreChunks;
            return 0.05 + 0.45 * std::min(1.0, placed / bands);
        }
        case State::Phase::ReplaceFree:
        case State::Phase::Quantise:
        case State::Phase::Refine:
        case State::Phase::Replace:
        case State::Phase::Finish:
            // How long refinement goes on is not known in advance: the bar creeps on.
            return 0.5 + 0.45 * (1.0 - std::exp(-s.Steps / 100.0));
        case State::Phase::Done:
            return 1.0;
    }
    return 1.0;
}

const FitOutcome& EqFitJob::Outcome() const {
    return state_->Result;
}

FitOutcome FitEq(const FitRequest& request) {
    EqFitJob job(request);
    while (job.Step()) {
    }
    return job.Outcome();
}

}  // namespace orvan
