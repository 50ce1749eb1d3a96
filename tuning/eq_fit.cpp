#include "tuning/eq_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "model/channel_names.h"
#include "model/response.h"
#include "model/scales.h"
#include "tuning/eq_grid.h"
#include "tuning/fit_notches.h"
#include "tuning/fit_request.h"
#include "tuning/fit_search.h"
#include "tuning/fit_shelves.h"

namespace orvan {

namespace {

// The limits hold for the new EQ's curve with this much room for the rounding of the
// tables the search reads.
constexpr double kLimitTolerance = 0.05;
constexpr int kGainTop = 30;  // the channel gain code of 0 dB
constexpr double kNoCapDb = 1e9;
// The deviation the search starts from is rounded to this (dB), so that a measurement that
// differs only in its level gives the very same numbers once its mean is taken away.
constexpr double kDeviationQuantum = 1e-7;

// The work is cut into steps of a few milliseconds.
constexpr int kScoreChunks = 4;
constexpr int kAdjustmentsPerStep = 2;
// Counted afresh for each added band: at two a step, Adjust moves on after 20 steps at the latest,
// converged or not.
constexpr int kMaxAdjustments = 40;
constexpr int kCoordinates = 4;
// Counted afresh whenever a band is added on the grid or a replace round has gained something.
constexpr int kMaxSweeps = 12;
constexpr int kMaxReplaceRounds = 3;

// The EQ alone: the curve the fit changes.
ChannelFilters EqFilters(const ChannelSettings& settings, int channel, bool bypassed,
                         bool shelves) {
    return ChannelFilters(settings, channel, bypassed, false,
                          ResponseParts{false, true, shelves, false});
}

double Mean(const std::vector<double>& values) {
    double sum = 0.0;
    for (const double v : values) {
        sum += v;
    }
    return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

// The notches of the unsmoothed deviation `plain`, as far as the smoothed one feels them:
// each widened by half the smoothing's width either way.
std::vector<fit::NotchSpan> SmoothedSpans(const std::vector<fit::NotchSpan>& notches,
                                          std::size_t points) {
    const auto reach =
        static_cast<std::size_t>(std::lround(kFitSmoothingOctaves / 2.0 * fit::kPointsPerOctave));
    std::vector<fit::NotchSpan> widened = notches;
    for (fit::NotchSpan& notch : widened) {
        notch.First = notch.First > reach ? notch.First - reach : 0;
        notch.Last = std::min(points - 1, notch.Last + reach);
    }
    return widened;
}

// The (smoothed) deviation as the search sees it: its mean taken away, the notches bridged
// and the treble from `trebleHz` on flattened to its mean.
void ShapeDeviation(std::vector<double>& deviation, const std::vector<fit::NotchSpan>& notches,
                    const std::vector<double>& hz, double trebleHz) {
    const double mean = Mean(deviation);
    for (double& d : deviation) {
        d -= mean;
    }
    fit::BridgeNotches(deviation, notches);
    const auto treble = std::ranges::lower_bound(hz, trebleHz);
    fit::FlattenFrom(deviation, static_cast<std::size_t>(treble - hz.begin()));
    const double again = Mean(deviation);
    for (double& d : deviation) {
        d = std::round((d - again) / kDeviationQuantum) * kDeviationQuantum;
    }
}

// The limits' room at each fit frequency and at the bands' centres, with the kept bands'
// curve: the kept bands may already reach beyond the limits, and the new ones must not make
// it worse.
void SetLimits(const FitRequest& r, const ChannelFilters& kept,
               const std::vector<fit::NotchSpan>& notches, fit::SearchSetup& setup) {
    setup.MinGain = kFlatEqGainCode - static_cast<int>(std::floor(r.Limits.MaxCutDb + 1e-9));
    setup.MaxGain = kFlatEqGainCode + static_cast<int>(std::floor(r.Limits.MaxBoostDb + 1e-9));
    const double mean = Mean(setup.KeptEq);
    const auto [lowest, highest] = std::minmax_element(setup.KeptEq.begin(), setup.KeptEq.end());
    setup.LowestDb = std::min(-r.Limits.MaxCutDb, *lowest - mean) - kLimitTolerance;
    setup.HighestDb = std::max(r.Limits.MaxBoostDb, *highest - mean) + kLimitTolerance;
    // No boost into a notch: the curve as it stands, not against its mean, for cutting
    // elsewhere does not fill the notch.
    setup.Cap.assign(setup.KeptEq.size(), kNoCapDb);
    for (const fit::NotchSpan& notch : notches) {
        for (std::size_t k = notch.First; k <= notch.Last; ++k) {
            setup.Cap[k] = std::max(fit::kNotchBoostDb - kLimitTolerance, setup.KeptEq[k]);
        }
    }
    std::vector<double> centres;
    for (int index = setup.FirstIndex; index <= setup.LastIndex; ++index) {
        centres.push_back(SentFrequencyHz(FreqFromIndex(index)));
    }
    setup.KeptAtCentres = kept.MagnitudesDb(centres);
    setup.MinSpacing = r.Limits.MinSpacingOctaves;
}

// The mean deviation is the least-squares level of the target, so it is taken out before
// measuring. Deviations of 1, 3 and 5 dB have a mean of 3 and leave -2, 0 and 2: MaxDb is 2 and
// RmsDb about 1.63.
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
    std::vector<fit::NotchSpan> Notches;
    ToneSettings Tone;  // the shelves the bands are fitted with
    // With shelves the fit runs twice, once with the shelves it chose and once with them
    // flat, for shelves chosen first may leave the bands worse off than none; the better
    // fit stays. The first pass's result waits here.
    int Pass = 0;
    bool ShelvesFlat = false;  // the pass fits the bands with flat shelves
    std::optional<FitResult> FirstPass;
    int Chunk = 0;
    int Adjustments = 0;
    bool TakenOut = false;
    // A position in the search's own list of bands, from 0, not the amplifier's band number.
    std::size_t Band = 0;
    int Coordinate = 0;
    int Sweep = 0;
    bool Improved = false;
    bool GridFull = false;  // no band more helps on the grid
    int ReplaceRound = 0;
    // Feeds the progress figure alone; the fit's decisions do not depend on it.
    int Steps = 0;

    void Prepare();
    void Score();
    void Adjust();
    void ReplaceFreeStep();
    void RefineStep();
    void ReplaceStep();
    void Finish();
    void Conclude(FitResult result);
    int Passes() const { return Request.Limits.Shelves ? 2 : 1; }
    void TellLevel(FitResult& result) const;
    void SetDeviation(const ChannelSettings& keptOnly, fit::SearchSetup& setup);
};

// The deviation the search starts from, the kept curve, the notches and the limits, with
// `keptOnly` the channel's EQ (and shelves) before any band is fitted.
void EqFitJob::State::SetDeviation(const ChannelSettings& keptOnly, fit::SearchSetup& setup) {
    const FitRequest& r = Request;
    const bool shelves = r.Limits.Shelves;
    const ChannelFilters current = EqFilters(r.Current, r.Channel, r.EqBypassed, shelves);
    const ChannelFilters kept = EqFilters(keptOnly, r.Channel, false, shelves);
    setup.Deviation = PredictedLevels(r.Measured, current, kept, Hz, kFitSmoothingOctaves);
    for (std::size_t k = 0; k < Hz.size(); ++k) {
        setup.Deviation[k] -= Target[k];
    }
    // Notches are found on the unsmoothed curve, which shows them as deep as they are.
    std::vector<double> plain = PredictedLevels(r.Measured, current, kept, Hz, 0.0);
    for (std::size_t k = 0; k < Hz.size(); ++k) {
        plain[k] -= Target[k];
    }
    Notches = fit::FindNotches(plain, fit::kPointsPerOctave);
    const std::vector<fit::NotchSpan> felt = SmoothedSpans(Notches, Hz.size());
    ShapeDeviation(setup.Deviation, felt, Hz, r.TrebleAverageHz);
    setup.KeptEq = kept.MagnitudesDb(Hz);
    SetLimits(r, kept, felt, setup);
}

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
    Target = fit::TargetLevels(r.Target, Hz);
    Kept = fit::KeptBands(r);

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
    fit::SearchSetup setup;
    setup.LowHz = r.LowHz;
    setup.Step = span / (points - 1);
    setup.Points = points;
    std::tie(setup.FirstIndex, setup.LastIndex) = fit::BandIndices(r);
    if (r.Limits.Shelves) {
        // The shelves first, against what the bands are to fit, then the bands with them.
        keptOnly.Tone = fit::FlatShelves(keptOnly.Tone);
        if (!ShelvesFlat) {
            SetDeviation(keptOnly, setup);
            keptOnly.Tone = fit::FitShelves(
                keptOnly.Tone,
                {Hz, setup.Deviation, setup.KeptEq, setup.LowestDb, setup.HighestDb, r.Channel});
        }
    }
    Tone = keptOnly.Tone;
    SetDeviation(keptOnly, setup);
    for (int band = 1; band <= kEqBandCount; ++band) {
        const EqBand& b = r.Current.Band(band);
        if (Kept[band - 1] && b.EQ_Gain != kFlatEqGainCode) {
            setup.KeptOctaves.push_back(std::log2(SentFrequencyHz(b.EQ_Freq)));
        }
    }
    setup.MaxBands = std::min(r.Limits.Bands, free);
    Search.emplace(std::move(setup));
    Stage = Phase::Score;
}

// Four steps score all candidates against the present bands, and only then is the best one added,
// so the bands must not change in between.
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
    // With no band placed there is nothing to take out and put back, so that stage is skipped.
    Stage = Search->FreeBands().empty() ? Phase::Quantise : Phase::ReplaceFree;
}

void EqFitJob::State::Adjust() {
    bool converged = false;
    for (int i = 0; i < kAdjustmentsPerStep && !converged; ++i) {
        // AdjustFree returns false both when no step helps and when the gain has become too small
        // to matter.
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
    // The list is as long after PutBackFree as before TakeOutFree, whether the new band stays or
    // the old ones return, so the loop ends after one pass.
    if (++Band < Search->FreeBands().size()) {
        return;
    }
    Band = 0;
    Stage = Phase::Quantise;
}

void EqFitJob::State::RefineStep() {
    if (Search->Bands().empty()) {
        // The last band went: at most one can take its place.
        if (GridFull || !Search->AddOnGrid()) {
            GridFull = true;
            Stage = Phase::Finish;
        }
        return;
    }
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
    // A band that hardly helps goes, and the others take its part.
    if (Search->DropWeakest()) {
        return;
    }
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
    // A round that gained something goes back to refining; after the third round, Refine itself
    // leads on to Finish.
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
    if (r.Limits.Shelves) {
        settings.Tone = Tone;
        result.ShelvesFitted = true;
    }
    const ChannelFilters then = EqFilters(r.Current, r.Channel, r.EqBypassed, r.Limits.Shelves);
    const ChannelFilters now = EqFilters(settings, r.Channel, false, r.Limits.Shelves);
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
    TellLevel(result);
    for (const fit::NotchSpan& notch : Notches) {
        result.NotchesLeft.push_back(
            {Hz[notch.Deepest], Hz[notch.First], Hz[notch.Last], notch.DepthDb});
    }
    Search.reset();
    Conclude(std::move(result));
}

void EqFitJob::State::Conclude(FitResult result) {
    if (Request.Limits.Shelves && Pass == 0 && Tone != fit::FlatShelves(Tone)) {
        // Once more with the shelves flat, from the start.
        FirstPass = std::move(result);
        Pass = 1;
        ShelvesFlat = true;
        GridFull = false;
        ReplaceRound = 0;
        Band = 0;
        Coordinate = 0;
        Sweep = 0;
        Improved = false;
        Steps = 0;
        Stage = Phase::Prepare;
        return;
    }
    // The shelves stay unless the bands alone do better by what a shelf must earn to be set,
    // as they spare bands.
    if (FirstPass && FirstPass->After.RmsDb <= result.After.RmsDb + fit::kWeakBandDb) {
        result = std::move(*FirstPass);
    }
    Result.Result = std::move(result);
    Stage = Phase::Done;
}

void EqFitJob::State::TellLevel(FitResult& result) const {
    double change = 0.0;
    for (std::size_t k = 0; k < Hz.size(); ++k) {
        change += (result.PredictedDb[k] - Measured[k]) / static_cast<double>(Hz.size());
    }
    result.LevelChangeDb = change;
    result.GainCodeBefore = Request.Current.Gain;
    result.GainCodeAfter = Request.Current.Gain;
    if (!Request.Limits.SetGain) {
        return;
    }
    // The gain takes up the change as far as its range allows; a muted channel (code 0)
    // stays muted.
    if (Request.Current.Gain > 0) {
        result.GainCodeAfter =
            std::clamp(Request.Current.Gain - static_cast<int>(std::lround(change)), 1, kGainTop);
    }
    result.Settings.Gain = static_cast<std::uint8_t>(result.GainCodeAfter);
    const int step = result.GainCodeAfter - result.GainCodeBefore;
    for (double& db : result.PredictedDb) {
        db += step;
    }
    for (double& db : result.TargetDb) {
        db += step;
    }
}

EqFitJob::EqFitJob(FitRequest request) : state_(std::make_unique<State>()) {
    state_->Request = std::move(request);
}

// Defined here because the unique_ptr can delete State only where its definition is known.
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
            // Refine starts at band 0, which does not exist if rounding has left no band.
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
    // The step that completes the fit already returns false; further calls change nothing.
    return s.Stage != State::Phase::Done;
}

bool EqFitJob::Done() const {
    return state_->Stage == State::Phase::Done;
}

double EqFitJob::Progress() const {
    const State& s = *state_;
    if (s.Stage == State::Phase::Done) {
        return 1.0;
    }
    return (s.Pass + PassProgress()) / s.Passes();
}

double EqFitJob::PassProgress() const {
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

// Before the fit is done both the result and the error are empty. The reference lives as long as
// the job, which is why FitEq returns a copy.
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
