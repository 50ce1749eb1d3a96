#pragma once

// A measurement of one channel and what follows from it while the channel is tuned: the
// measured level drawn around 0 dB, the curve the channel would measure with its settings
// now, the fit's target on the same scale, and the request for an EQ fit. The window's
// response view and orvan-cli fit-eq build their fit requests here, so that both fit the
// same thing for the same measurement and settings.

#include <span>
#include <vector>

#include "model/amp_record.h"
#include "model/response.h"
#include "model/working_settings.h"
#include "tuning/eq_fit.h"
#include "tuning/measurement.h"

namespace orvan {

// A channel's settings, whether its equaliser is bypassed, and the filters they make.
struct ChannelState {
    ChannelSettings Settings;
    bool EqBypassed = false;
    ChannelFilters Filters;
};

// Channel 1..5 of the working set, with its live EQ bypass flag.
ChannelState WorkingChannelState(const WorkingSettings& working, int channel);
// Channel 1..5 of a record, with the record's EQ bypass copy.
ChannelState RecordChannelState(const AmpRecord& record, int channel);

// A level curve at the drawn frequencies, and the level drawn at 0 dB.
struct LevelledCurve {
    std::vector<double> Db;  // not-a-number where there is nothing to draw
    double LevelDb = 0.0;
};

// The measurement smoothed for the fit at `frequencies`, not-a-number outside the range it
// covers; its level is the mean of the rest (0 when nothing is left).
LevelledCurve SmoothedWithin(const Measurement& measured, std::span<const double> frequencies);

// A measurement of one channel of one amplifier, with what the channel was when it was
// taken: the prediction (measured − then + now) follows every later edit.
struct MeasurementSession {
    int Address = 0;
    int Channel = 1;
    Measurement Measured;
    ChannelState Then;
    LevelledCurve Smoothed;  // at the frequencies the session was started with
};

MeasurementSession StartSession(int address, int channel, Measurement measured, ChannelState then,
                                std::span<const double> frequencies);

// The session's curves at its frequencies, less its level; each is not-a-number where the
// measurement has no data. The target is drawn over the range it covers.
std::vector<double> MeasuredCurve(const MeasurementSession& session);
std::vector<double> PredictedCurve(const MeasurementSession& session, const ChannelFilters& now,
                                   std::span<const double> frequencies);
std::vector<double> TargetCurve(const MeasurementSession& session, const Measurement& target,
                                std::span<const double> frequencies);

// The fit's bands put on a channel of the working set, switched as the fit left them and
// meant to be heard (live bypass as the fitted settings say).
void PutFittedBands(WorkingSettings& working, int channel, const ChannelSettings& fitted);
// The whole fit applied to a channel: its bands as PutFittedBands puts them, and the level and
// the tone shelves too when the fit changed them.
void PutFit(WorkingSettings& working, int channel, const FitResult& result);

// The fit request for the session's channel as it is `now`: the measurement is first
// brought to the settings made since it was taken. The range, target and limits are
// `choices`'.
FitRequest SessionFitRequest(const MeasurementSession& session, const ChannelState& now,
                             const FitRequest& choices = {});
// The same for a measurement taken with the channel as `record` holds it, as a settings
// file gives it.
FitRequest RecordFitRequest(const AmpRecord& record, int address, int channel, Measurement measured,
                            const FitRequest& choices = {});

}  // namespace orvan
