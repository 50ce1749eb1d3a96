#include "tuning/eq_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "model/response.h"
#include "model/scales.h"
#include "tuning/eq_grid.h"
#include "tuning/fit_notches.h"
#include "tuning/fit_request.h"
#include "tuning/fit_search.h"

namespace orvan {

namespace {

using fit::BandIndices;
using fit::KeptBands;
using fit::PlainTarget;
using fit::TargetLevels;

// The limits hold for the new EQ's curve with this much room for the rounding of the
// tables the search reads.
constexpr double kLimitTolerance = 0.05;
// No boost into a notch above this; the search keeps a little further below it, for the
// rounding of its tables.
constexpr double kNotchCeilingDb = 0.5;
constexpr double kSearchNotchCeilingDb = 0.4;
// Around a notch the smoothed deviation is the notch's, within half the smoothing width of it.
constexpr int kNotchMargin = 4;
// The deviation the search starts from, in steps of this: far below anything audible, and
// coarse enough that a measurement moved by a constant level rounds to the very same values.
constexpr double kDeviationStepDb = 1e-6;
// The final check on the model's curve gives way a decibel at a time, at most this often.
constexpr int kMaxRepairs = 64;
constexpr int kLevelTop = 30;  // the gain code of 0 dB
// The shelves' fit is kept while its RMS deviation is at most this much above the fit without
// them: a tilt that shelves take costs no band.
constexpr double kShelfPreferenceDb = 0.02;

// The work is cut into steps of a few milliseconds.
constexpr int kScoreChunks = 4;
constexpr int kAdjustmentsPerStep = 2;
constexpr int kMaxAdjustments = 40;
constexpr int kCoordinates = 4;
constexpr int kMaxSweeps = 12;
constexpr int kMaxReplaceRounds = 3;

// The curve the fit changes: the EQ, and the shelves when it sets them.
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
        Plain,  // with shelves asked for: the fit without them, to hold the shelves' fit to
        Shelves,
        Score,
        Adjust,
        ReplaceFree,
        Quantise,
        Refine,
        Replace,
        Prune,
        Finish,
        Done
    };

    FitRequest Request;
    Phase Stage = Phase::Prepare;
    FitOutcome Result;
    std::optional<fit::FitSearch> Search;
    std::unique_ptr<EqFitJob> Plain;
    std::vector<double> Hz;
    std::vector<double> Measured;  // smoothed
    std::vector<double> Target;
    std::array<bool, kEqBandCount> Kept{};
    std::vector<fit::NotchSpan> Notches;
    double LowestDb = 0.0;  // the limits, relative to the new EQ's mean, as the search has them
    double HighestDb = 0.0;
    int Chunk = 0;
    int Adjustments = 0;
    bool TakenOut = false;
    std::size_t Band = 0;
    int Coordinate = 0;
    int Sweep = 0;
    bool Improved = false;
    bool GridFull = false;  // no band more helps on the grid
    int ReplaceRound = 0;
    int ShelfStep = 0;
    int Steps = 0;

    void Prepare();
    void Score();
    void Adjust();
    void ReplaceFreeStep();
    void RefineStep();
    void ReplaceStep();
    void PruneStep();
    void Finish();
    void HoldLimits(ChannelSettings& settings, const std::array<bool, kEqBandCount>& fitted) const;
    void BridgeNotches(std::vector<double>& deviation) const;
};

// Across a notch, and as far as the smoothing carries it beyond, the deviation is what it
// would be without the notch: a straight line between its two sides. The bands then neither
// chase the notch nor lose their hold on what lies around it, and the fit stays the same
// when the notch moves a little.
void EqFitJob::State::BridgeNotches(std::vector<double>& deviation) const {
    const std::size_t last = deviation.size() - 1;
    for (const fit::NotchSpan& notch : Notches) {
        const std::size_t from = notch.First > kNotchMargin ? notch.First - kNotchMargin : 0;
        const std::size_t to = std::min(last, notch.Last + kNotchMargin);
        const double before = from > 0 ? deviation[from - 1] : deviation[std::min(last, to + 1)];
        const double after = to < last ? deviation[to + 1] : before;
        for (std::size_t k = from; k <= to; ++k) {
            const double t = static_cast<double>(k - from + 1) / static_cast<double>(to - from + 2);
            deviation[k] = before + t * (after - before);
        }
    }
}

void EqFitJob::State::Prepare() {
    if (auto problem = FitRequestProblem(Request)) {
        Result.Error = *problem;
        Stage = Phase::Done;
        return;
    }
    const FitRequest& r = Request;
    const bool shelves = r.Limits.Shelves;
    const double span = std::log2(r.HighHz / r.LowHz);
    const int points = static_cast<int>(std::lround(span * fit::kPointsPerOctave)) + 1;
    Hz = LogFrequencies(r.LowHz, r.HighHz, points);
    Measured = SmoothedLevels(r.Measured, Hz, kFitSmoothingOctaves);
    Target = TargetLevels(r.Target, Hz);
    Kept = KeptBands(r);

    // The channel as the search starts from it: its EQ is the kept bands alone, and with
    // shelves to fit, its shelves are flat.
    ChannelSettings keptOnly = r.Current;
    keptOnly.EQ_Status = 0;
    if (shelves) {
        keptOnly.Tone.Bass_Gain = keptOnly.Tone.Treble_Gain = kToneFlatGainCode;
    }
    int free = 0;
    fit::SearchSetup setup;
    for (int band = 1; band <= kEqBandCount; ++band) {
        if (Kept[band - 1]) {
            keptOnly.EQ_Status |= static_cast<std::uint16_t>(1u << (band - 1));
            const EqBand& b = r.Current.Band(band);
            setup.Kept.push_back({std::log2(SentFrequencyHz(b.EQ_Freq)), b.EQ_Gain, b.EQ_Q});
        } else {
            ++free;
        }
    }
    const ChannelFilters current = EqFilters(r.Current, r.Channel, r.EqBypassed, shelves);
    const ChannelFilters kept = EqFilters(keptOnly, r.Channel, false, shelves);

    // Notches are found on the plain curve: smoothing would fill them in.
    const std::vector<double> plainTarget = PlainTarget(r.Target, Hz);
    std::vector<double> plain(Hz.size());
    for (std::size_t k = 0; k < Hz.size(); ++k) {
        plain[k] = LevelAt(r.Measured, Hz[k]) - current.MagnitudeDb(Hz[k]) +
                   kept.MagnitudeDb(Hz[k]) - plainTarget[k];
    }
    Notches = fit::FindNotches(plain, fit::kPointsPerOctave);

    setup.LowHz = r.LowHz;
    setup.Step = span / (points - 1);
    setup.Points = points;
    const double half = setup.Step / 2.0;
    for (const fit::NotchSpan& notch : Notches) {
        for (std::size_t k = notch.First; k <= notch.Last; ++k) {
            setup.NotchPoints.push_back(static_cast<int>(k));
        }
        setup.NotchOctaves.emplace_back(std::log2(Hz[notch.First]) - half,
                                        std::log2(Hz[notch.Last]) + half);
    }
    setup.Deviation = PredictedLevels(r.Measured, current, kept, Hz, kFitSmoothingOctaves);
    for (std::size_t k = 0; k < Hz.size(); ++k) {
        setup.Deviation[k] -= Target[k];
    }
    BridgeNotches(setup.Deviation);
    // Above the treble frequency the deviation is its mean there: the EQ is to set the
    // treble's level, not to chase what a microphone makes of it point by point.
    const auto treble =
        static_cast<std::size_t>(std::ranges::upper_bound(Hz, r.TrebleAverageHz) - Hz.begin());
    if (treble < Hz.size()) {
        const std::vector<double> high(
            setup.Deviation.begin() + static_cast<std::ptrdiff_t>(treble), setup.Deviation.end());
        std::fill(setup.Deviation.begin() + static_cast<std::ptrdiff_t>(treble),
                  setup.Deviation.end(), Mean(high));
    }
    // The level first: the deviation as the search sees it has no mean, so that the overall
    // level of the measurement cannot make the slightest difference to what is found.
    const double mean = Mean(setup.Deviation);
    for (double& d : setup.Deviation) {
        d = std::round((d - mean) / kDeviationStepDb) * kDeviationStepDb;
    }
    setup.KeptEq = kept.MagnitudesDb(Hz);
    std::tie(setup.FirstIndex, setup.LastIndex) = BandIndices(r);
    setup.LowOctave = std::log2(r.LowHz);
    setup.HighOctave = std::log2(r.HighHz);
    const int cut = static_cast<int>(std::floor(r.Limits.MaxCutDb + 1e-9));
    const int boost = static_cast<int>(std::floor(r.Limits.MaxBoostDb + 1e-9));
    setup.MinGain = kFlatEqGainCode - cut;
    setup.MaxGain = kFlatEqGainCode + boost;
    // Kept bands may already reach beyond the limits; the new ones must not make it worse.
    const double keptMean = Mean(setup.KeptEq);
    const auto [lowest, highest] = std::minmax_element(setup.KeptEq.begin(), setup.KeptEq.end());
    LowestDb = std::min(-r.Limits.MaxCutDb, *lowest - keptMean) - kLimitTolerance;
    HighestDb = std::max(r.Limits.MaxBoostDb, *highest - keptMean) + kLimitTolerance;
    setup.LowestDb = LowestDb;
    setup.HighestDb = HighestDb;
    setup.NotchCeilingDb = kSearchNotchCeilingDb;
    setup.MaxBands = std::min(r.Limits.Bands, free);
    setup.MinSpacing = r.Limits.MinSpacingOctaves;
    setup.Shelves = shelves;
    setup.MinToneGain = std::max(kToneMinGainCode, kToneFlatGainCode - cut);
    setup.MaxToneGain = std::min(kToneMaxGainCode, kToneFlatGainCode + boost);
    Search.emplace(std::move(setup));
    if (shelves) {
        // Shelves placed first can crowd out bands that would have done better: the same fit
        // without them runs too, step by step, and the shelves stay only if they do as well.
        FitRequest plain = r;
        plain.Limits.Shelves = false;
        Plain = std::make_unique<EqFitJob>(std::move(plain));
    }
    Stage = shelves ? Phase::Plain : Phase::Score;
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
    if (Search->Bands().empty()) {
        // Nothing came through from the free stage: the grid may still have room for one.
        if (!GridFull && Search->AddOnGrid()) {
            return;
        }
        GridFull = true;
        Stage = Phase::Prune;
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
    // Rounding onto the grid may have dropped a band, or left room for one more.
    if (!GridFull && Search->AddOnGrid()) {
        return;
    }
    GridFull = true;
    Stage = ReplaceRound < kMaxReplaceRounds ? Phase::Replace : Phase::Prune;
}

void EqFitJob::State::ReplaceStep() {
    Improved = Search->Replace(Band) || Improved;
    if (++Band < Search->Bands().size()) {
        return;
    }
    Band = 0;
    ++ReplaceRound;
    // Bands re-placed may leave room for one more.
    GridFull = !Improved;
    Stage = Improved ? Phase::Refine : Phase::Prune;
    Improved = false;
}

void EqFitJob::State::PruneStep() {
    // A band dropped leaves the others to settle once more, without adding or re-placing
    // any, so that the same band cannot come back.
    if (Search->DropWeakest()) {
        GridFull = true;
        ReplaceRound = kMaxReplaceRounds;
        Band = 0;
        Coordinate = 0;
        Stage = Phase::Refine;
        return;
    }
    Stage = Phase::Finish;
}

// The search's tables are the model's curves sampled; here the model's own curve decides. At
// the fit frequencies and at each band's centre, the new EQ curve must keep within the limits
// relative to its mean, and below the ceiling in the notches: where it does not, the fitted
// band or shelf that does most at the worst place gives way a decibel at a time.
void EqFitJob::State::HoldLimits(ChannelSettings& settings,
                                 const std::array<bool, kEqBandCount>& fitted) const {
    const FitRequest& r = Request;
    const bool shelves = r.Limits.Shelves;
    std::vector<bool> inNotch(Hz.size(), false);
    for (const fit::NotchSpan& notch : Notches) {
        std::fill(inNotch.begin() + static_cast<std::ptrdiff_t>(notch.First),
                  inNotch.begin() + static_cast<std::ptrdiff_t>(notch.Last) + 1, true);
    }
    const auto notchAt = [&](double hz) {
        return std::ranges::any_of(Notches, [&](const fit::NotchSpan& n) {
            return hz >= Hz[n.First] && hz <= Hz[n.Last];
        });
    };
    for (int repair = 0; repair < kMaxRepairs; ++repair) {
        const ChannelFilters eq = EqFilters(settings, r.Channel, false, shelves);
        const std::vector<double> levels = eq.MagnitudesDb(Hz);
        const double mean = Mean(levels);
        double worstHz = 0.0;
        double worstBy = 0.0;
        bool tooHigh = false;
        bool absolute = false;  // a notch's ceiling, not a limit relative to the mean
        const auto consider = [&](double hz, double level, bool notch) {
            const double over = level - mean - HighestDb;
            const double ceiling = notch ? level - kNotchCeilingDb : -1e9;
            const double under = LowestDb - (level - mean);
            const double by = std::max({over, ceiling, under});
            if (by > worstBy) {
                worstHz = hz;
                worstBy = by;
                tooHigh = by != under;
                absolute = by == ceiling && by != over;
            }
        };
        for (std::size_t k = 0; k < Hz.size(); ++k) {
            consider(Hz[k], levels[k], inNotch[k]);
        }
        for (int band = 1; band <= kEqBandCount; ++band) {
            const EqBand& b = settings.Band(band);
            if ((settings.EQ_Status & (1u << (band - 1))) != 0 && b.EQ_Gain != kFlatEqGainCode) {
                const double hz = SentFrequencyHz(b.EQ_Freq);
                consider(hz, eq.MagnitudeDb(hz), notchAt(hz));
            }
        }
        if (!(worstBy > 0.0)) {
            return;
        }
        // The fitted part that does most, the right way, at the worst place.
        double strongestDb = 0.0;
        std::uint8_t* gain = nullptr;
        std::uint8_t flat = 0;
        const auto weigh = [&](const std::optional<AnalogFilter>& filter, std::uint8_t* code,
                               std::uint8_t flatCode) {
            if (!filter) {
                return;
            }
            // Its share of the level less the mean (see FitSearch::Quantise).
            double db = MagnitudeDb(FilterResponse(*filter, worstHz));
            if (!absolute) {
                double filterMean = 0.0;
                for (const double hz : Hz) {
                    filterMean += MagnitudeDb(FilterResponse(*filter, hz));
                }
                db -= filterMean / static_cast<double>(Hz.size());
            }
            if ((tooHigh ? db : -db) > strongestDb) {
                strongestDb = tooHigh ? db : -db;
                gain = code;
                flat = flatCode;
            }
        };
        for (int band = 1; band <= kEqBandCount; ++band) {
            if (fitted[band - 1]) {
                weigh(EqBandFilter(settings.Band(band)), &settings.Band(band).EQ_Gain,
                      kFlatEqGainCode);
            }
        }
        if (shelves) {
            ToneSettings& tone = settings.Tone;
            weigh(ToneShelfFilter(FilterKind::LowShelf, tone.Bass_Freq, tone.Bass_Gain),
                  &tone.Bass_Gain, kToneFlatGainCode);
            weigh(ToneShelfFilter(FilterKind::HighShelf, tone.Treble_Freq, tone.Treble_Gain),
                  &tone.Treble_Gain, kToneFlatGainCode);
        }
        if (gain == nullptr) {
            return;  // the kept bands alone are beyond the limits
        }
        *gain = static_cast<std::uint8_t>(*gain + (*gain > flat ? -1 : 1));
    }
}

void EqFitJob::State::Finish() {
    const FitRequest& r = Request;
    const bool shelves = r.Limits.Shelves;
    FitResult result;
    result.Settings = r.Current;
    ChannelSettings& settings = result.Settings;
    settings.EqBypass = false;
    // The new bands go into the free slots from the lowest frequency up.
    std::vector<fit::Band> bands;
    if (shelves) {
        settings.Tone.Bass_Gain = settings.Tone.Treble_Gain = kToneFlatGainCode;
        result.ShelvesFitted = true;
    }
    for (const fit::Band& b : Search->Bands()) {
        if (b.Kind == fit::ShapeKind::Peak) {
            bands.push_back(b);
        } else if (b.Kind == fit::ShapeKind::LowShelf) {
            settings.Tone.Bass_Freq = FreqFromIndex(b.Index);
            settings.Tone.Bass_Gain = static_cast<std::uint8_t>(b.Gain);
        } else {
            settings.Tone.Treble_Freq = FreqFromIndex(b.Index);
            settings.Tone.Treble_Gain = static_cast<std::uint8_t>(b.Gain);
        }
    }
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
            settings.EQ_Status |= static_cast<std::uint16_t>(1u << (band - 1));
            result.Fitted[band - 1] = true;
        } else {
            slot.EQ_Gain = kFlatEqGainCode;
        }
    }
    HoldLimits(settings, result.Fitted);
    for (int band = 1; band <= kEqBandCount; ++band) {
        result.Fitted[band - 1] =
            result.Fitted[band - 1] && settings.Band(band).EQ_Gain != kFlatEqGainCode;
    }
    // The figures come from the model's own curves, not from the search's tables.
    const ChannelFilters then = EqFilters(r.Current, r.Channel, r.EqBypassed, shelves);
    const ChannelFilters now = EqFilters(settings, r.Channel, false, shelves);
    result.Hz = Hz;
    result.MeasuredDb = Measured;
    result.PredictedDb = PredictedLevels(r.Measured, then, now, Hz, kFitSmoothingOctaves);
    std::vector<double> change(Hz.size());
    for (std::size_t k = 0; k < Hz.size(); ++k) {
        change[k] = result.PredictedDb[k] - Measured[k];
    }
    result.LevelChangeDb = Mean(change);
    if (r.Limits.SetGain) {
        // 1 dB a step, and no higher than 0 dB: a level the code cannot reach stays told.
        const int wanted = static_cast<int>(std::lround(-result.LevelChangeDb));
        const int code = std::clamp(static_cast<int>(settings.Gain) + wanted, 0, kLevelTop);
        result.GainChangeDb = code - std::clamp(static_cast<int>(settings.Gain), 0, kLevelTop);
        settings.Gain = static_cast<std::uint8_t>(code);
        for (double& db : result.PredictedDb) {
            db += result.GainChangeDb;
        }
    }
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
    for (const fit::NotchSpan& notch : Notches) {
        result.NotchesLeft.push_back(
            {Hz[notch.Deepest], Hz[notch.First], Hz[notch.Last], notch.DepthDb});
    }
    Result.Result = std::move(result);
    if (Plain) {
        const FitOutcome& plain = Plain->Outcome();
        if (plain.Result &&
            plain.Result->After.RmsDb + kShelfPreferenceDb < Result.Result->After.RmsDb) {
            Result.Result = plain.Result;
        }
        Plain.reset();
    }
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
        case State::Phase::Plain:
            if (!s.Plain->Step()) {
                s.Stage = State::Phase::Shelves;
            }
            break;
        case State::Phase::Shelves:
            // Both shelves together, then each again, at every frequency and gain, with the
            // other in place.
            if (s.ShelfStep == 0) {
                s.Search->PlaceShelvesTogether();
            } else {
                s.Search->PlaceShelf(s.ShelfStep == 1 ? fit::ShapeKind::LowShelf
                                                      : fit::ShapeKind::HighShelf);
            }
            if (++s.ShelfStep == 3) {
                s.Search->StartFree();
                s.Stage = State::Phase::Score;
            }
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
            s.Stage = State::Phase::Refine;
            break;
        case State::Phase::Refine:
            s.RefineStep();
            break;
        case State::Phase::Replace:
            s.ReplaceStep();
            break;
        case State::Phase::Prune:
            s.PruneStep();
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
    if (s.Stage == State::Phase::Plain) {
        return 0.5 * s.Plain->Progress();
    }
    const double own = OwnProgress();
    // With shelves the fit without them took the first half.
    return s.Plain && s.Stage != State::Phase::Done ? 0.5 + 0.5 * own : own;
}

double EqFitJob::OwnProgress() const {
    const State& s = *state_;
    switch (s.Stage) {
        case State::Phase::Prepare:
        case State::Phase::Plain:
            return 0.0;
        case State::Phase::Shelves:
            return 0.05 * s.ShelfStep / 3.0;
        case State::Phase::Score:
        case State::Phase::Adjust: {
            const double bands = std::max(1, s.Request.Limits.Bands);
            // Placements, not bands: two bands merged into one must not take the bar back.
            const double placed = static_cast<double>(s.Search->Placements()) +
                                  static_cast<double>(s.Chunk) / kScoreChunks;
            return 0.05 + 0.45 * std::min(1.0, placed / bands);
        }
        case State::Phase::ReplaceFree:
        case State::Phase::Quantise:
        case State::Phase::Refine:
        case State::Phase::Replace:
        case State::Phase::Prune:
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
