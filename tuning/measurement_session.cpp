/*
 * Turns one channel's measurement into curves drawn around 0 dB and into a fit request, and writes
 * a fit's outcome back to the working settings. StartSession comes first: it fixes the smoothed
 * curve and its mean level, and the measured, predicted and target curves all subtract that one
 * mean, so they can be compared directly. The state kept in Then is the baseline from which
 * predictions and fit requests carry the measurement to the present filters. PutFit needs no
 * session and changes only the working set it is given.
 */
#include "tuning/measurement_session.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace orvan {

namespace {

constexpr double kNoLevel = std::numeric_limits<double>::quiet_NaN();

}  // namespace

ChannelState WorkingChannelState(const WorkingSettings& working, int channel) {
    // Channels count from 1 but the bypass array from 0. The flag comes from that array, not from
    // the EqBypass inside the settings, which RecordChannelState uses. Without filters for the
    // channel, a default ChannelFilters stands in.
    return {working.Channel(channel), working.EqBypass[static_cast<std::size_t>(channel - 1)],
            WorkingChannelFilters(working, channel).value_or(ChannelFilters{})};
}

ChannelState RecordChannelState(const AmpRecord& record, int channel) {
    const ChannelSettings& settings = record.Channel(channel);
    return {settings, settings.EqBypass,
            RecordChannelFilters(record, channel).value_or(ChannelFilters{})};
}

// Needs a measurement with at least one frequency, in rising order, since its ends set the range.
// Levels of 80 and 84 dB inside it give LevelDb 82, so they are later drawn at -2 and +2; points
// outside count neither in the sum nor in the divisor.
LevelledCurve SmoothedWithin(const Measurement& measured, std::span<const double> frequencies) {
    LevelledCurve curve{SmoothedLevels(measured, frequencies, kFitSmoothingOctaves), 0.0};
    const double low = measured.Hz.front();
    const double high = measured.Hz.back();
    double sum = 0.0;
    int count = 0;
    for (std::size_t i = 0; i < frequencies.size(); ++i) {
        if (frequencies[i] < low || frequencies[i] > high) {
            curve.Db[i] = kNoLevel;
            continue;
        }
        sum += curve.Db[i];
        ++count;
    }
    curve.LevelDb = count > 0 ? sum / count : 0.0;
    return curve;
}

MeasurementSession StartSession(int address, int channel, Measurement measured, ChannelState then,
                                std::span<const double> frequencies) {
    // The smoothed curve does not change with the settings: worked out once, here.
    LevelledCurve smoothed = SmoothedWithin(measured, frequencies);
    // The measurement is moved from here, so the smoothing above has to be done before this.
    return {address, channel, std::move(measured), std::move(then), std::move(smoothed)};
}

namespace {

// Drawn around 0 dB, so that the measurement shares the scale of the filters' curves.
std::vector<double> Levelled(const MeasurementSession& session, std::vector<double> db) {
    // The smoothed measurement acts as a mask by index: a point that is not-a-number there is left
    // out of any curve passed in, even if that curve has a value for it.
    const std::vector<double>& smoothed = session.Smoothed.Db;
    for (std::size_t i = 0; i < db.size(); ++i) {
        db[i] = i < smoothed.size() && std::isfinite(smoothed[i]) ? db[i] - session.Smoothed.LevelDb
                                                                  : kNoLevel;
    }
    return db;
}

}  // namespace

std::vector<double> MeasuredCurve(const MeasurementSession& session) {
    return Levelled(session, session.Smoothed.Db);
}

std::vector<double> PredictedCurve(const MeasurementSession& session, const ChannelFilters& now,
                                   std::span<const double> frequencies) {
    // The frequencies must be the ones the session was started with, because Levelled pairs the
    // two curves by index. The level subtracted is still the measured one, so a change of gain
    // shows as a shift of the curve.
    return Levelled(session, PredictedLevels(session.Measured, session.Then.Filters, now,
                                             frequencies, kFitSmoothingOctaves));
}

std::vector<double> TargetCurve(const MeasurementSession& session, const Measurement& target,
                                std::span<const double> frequencies) {
    std::vector<double> db(frequencies.size(), kNoLevel);
    if (target.Hz.empty()) {
        return db;
    }
    for (std::size_t i = 0; i < frequencies.size(); ++i) {
        // The target's own range decides here, not the measurement's, so the target can be drawn
        // where the measured curve has a gap.
        if (frequencies[i] >= target.Hz.front() && frequencies[i] <= target.Hz.back()) {
            db[i] = LevelAt(target, frequencies[i]) - session.Smoothed.LevelDb;
        }
    }
    return db;
}

void PutFittedBands(WorkingSettings& working, int channel, const ChannelSettings& fitted) {
    ChannelSettings& settings = working.Channel(channel);
    settings.Bands = fitted.Bands;
    settings.EQ_Status = fitted.EQ_Status;
    // The bypass goes to the working set's live flag, the one WorkingChannelState reads back; the
    // EqBypass within the settings stays as it was.
    working.LiveEqBypass(channel) = fitted.EqBypass;
}

void PutFit(WorkingSettings& working, int channel, const FitResult& result) {
    PutFittedBands(working, channel, result.Settings);
    ChannelSettings& settings = working.Channel(channel);
    // The codes decide, not the gain values: with equal codes the channel keeps the Gain it has.
    if (result.GainCodeAfter != result.GainCodeBefore) {
        settings.Gain = result.Settings.Gain;
    }
    if (result.ShelvesFitted) {
        settings.Tone = result.Settings.Tone;
    }
}

FitRequest SessionFitRequest(const MeasurementSession& session, const ChannelState& now,
                             const FitRequest& choices) {
    FitRequest request = choices;
    request.Channel = session.Channel;
    // The fit starts from the channel as it is now.
    request.Current = now.Settings;
    request.EqBypassed = now.EqBypassed;
    request.Measured = session.Measured;
    // With nothing changed since the measurement, its levels go to the fit untouched. Otherwise
    // they are predicted at the measurement's own frequencies, so Db still matches Hz entry by
    // entry, and with 0.0 in place of the smoothing width the curves use.
    if (now.Settings != session.Then.Settings || now.EqBypassed != session.Then.EqBypassed) {
        request.Measured.Db = PredictedLevels(session.Measured, session.Then.Filters, now.Filters,
                                              session.Measured.Hz, 0.0);
    }
    return request;
}

FitRequest RecordFitRequest(const AmpRecord& record, int address, int channel, Measurement measured,
                            const FitRequest& choices) {
    const ChannelState state = RecordChannelState(record, channel);
    // The same state serves as then and now, so the measurement is passed on as taken. No
    // frequencies are needed, as the fit request does not read the smoothed curve.
    const MeasurementSession session =
        StartSession(address, channel, std::move(measured), state, {});
    return SessionFitRequest(session, state, choices);
}

}  // namespace orvan
