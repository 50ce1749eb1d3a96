/*
 * Works out how far a repeated measurement lies from what the earlier one predicts with the
 * channel's present settings. GapTo picks the earlier session and the frequency range, samples
 * both smoothed curves on one logarithmic grid and reduces the differences to a maximum and a root
 * mean square, which PredictionGapText puts into a sentence.
 */
#include <algorithm>
#include <cmath>

#include "gui/measurement_overlay.h"
#include "model/channel_names.h"

namespace orvan {

namespace {

// The fit's own spacing: 48 points an octave.
constexpr double kPointsPerOctave = 48.0;

// Both ends are included: 100 to 200 Hz is one octave, so 48 steps and 49 points.
std::vector<double> LogSpaced(double lowHz, double highHz) {
    // The small subtraction keeps a rounding error from adding a step: 48.0000000001 still gives
    // 48.
    const auto steps =
        static_cast<int>(std::ceil(std::log2(highHz / lowHz) * kPointsPerOctave - 1e-9));
    std::vector<double> hz;
    for (int i = 0; i <= steps; ++i) {
        // A range too narrow for one step gives steps = 0; the divisor of at least 1 then yields
        // the low end instead of 0/0.
        hz.push_back(lowHz * std::pow(highHz / lowHz, double(i) / std::max(steps, 1)));
    }
    return hz;
}

}  // namespace

std::optional<PredictionGap> MeasurementOverlay::GapTo(int address, int channel,
                                                       const Measurement& fresh) const {
    const MeasurementSession* earlier = nullptr;
    // A kept measurement wins over the shown session, which may be an older one of the same
    // channel.
    if (const auto kept = kept_.find({address, channel}); kept != kept_.end()) {
        earlier = &kept->second;
    } else if (session_ && session_->Address == address && session_->Channel == channel) {
        earlier = &*session_;
    }
    if (earlier == nullptr || fresh.Hz.size() < 2 || earlier->Measured.Hz.size() < 2) {
        return std::nullopt;
    }
    PredictionGap gap;
    if (const auto fitted = fittedRange_.find({address, channel}); fitted != fittedRange_.end()) {
        std::tie(gap.LowHz, gap.HighHz) = fitted->second;
        gap.OverFit = true;
    } else {
        // Without a fit, the overlap counts: 20–20000 Hz and 50–10000 Hz give 50–10000 Hz.
        gap.LowHz = std::max(fresh.Hz.front(), earlier->Measured.Hz.front());
        gap.HighHz = std::min(fresh.Hz.back(), earlier->Measured.Hz.back());
    }
    // Written as a negation so that a NaN limit is refused too; LogSpaced needs the high end above
    // the low one.
    if (!(gap.HighHz > gap.LowHz)) {
        return std::nullopt;
    }
    const ChannelState now = address == model_.CurrentAddress
                                 ? WorkingChannelState(model_.Working, channel)
                                 : RecordChannelState(model_.Record(address), channel);
    const std::vector<double> hz = LogSpaced(gap.LowHz, gap.HighHz);
    const std::vector<double> predicted = PredictedLevels(earlier->Measured, earlier->Then.Filters,
                                                          now.Filters, hz, kFitSmoothingOctaves);
    const std::vector<double> measured = SmoothedLevels(fresh, hz, kFitSmoothingOctaves);
    double squares = 0.0;
    for (std::size_t i = 0; i < hz.size(); ++i) {
        const double difference = measured[i] - predicted[i];
        // Differences of 0.3 and -0.4 dB give a maximum of 0.4 and an RMS of sqrt(0.25 / 2), about
        // 0.35.
        gap.MaxDb = std::max(gap.MaxDb, std::abs(difference));
        squares += difference * difference;
    }
    gap.RmsDb = std::sqrt(squares / static_cast<double>(hz.size()));
    return gap;
}

QString PredictionGapText(int channel, const PredictionGap& gap) {
    return QStringLiteral(
               "%1 measured again: %2 dB RMS and %3 dB at most from the prediction, "
               "%4\u2013%5 Hz (%6)")
        .arg(QString::fromStdString(ChannelName(channel)))
        .arg(gap.RmsDb, 0, 'f', 2)
        .arg(gap.MaxDb, 0, 'f', 2)
        .arg(gap.LowHz, 0, 'f', 0)
        .arg(gap.HighHz, 0, 'f', 0)
        .arg(gap.OverFit ? QStringLiteral("the fitted range")
                         : QStringLiteral("the measured range"));
}

}  // namespace orvan
