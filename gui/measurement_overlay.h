#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "gui/fit_eq_dialog.h"
#include "gui/response_plot.h"
#include "model/amp_model.h"
#include "model/working_settings.h"
#include "tuning/eq_fit.h"
#include "tuning/measurement_session.h"

class QWidget;

namespace orvan {

// How far a channel measured again lies from what its earlier measurement predicted, over
// the range the applied fit looked at (or the range both measurements cover).
struct PredictionGap {
    double MaxDb = 0.0;  // the largest difference, either way
    double RmsDb = 0.0;
    double LowHz = 0.0;
    double HighHz = 0.0;
    bool OverFit = false;  // the range is the fit's
};

// "CH1 measured again: 0.21 dB RMS and 0.63 dB at most from the prediction, 100–8000 Hz
// (the fitted range)".
QString PredictionGapText(int channel, const PredictionGap& gap);

// The measurement the frequency-response window draws over its curves: a measured channel
// drawn around 0 dB with what it would measure after every later edit, and the Fit EQ
// dialog on it, whose result is drawn (with its target) until it is applied or dropped.
class MeasurementOverlay : public QObject {
  public:
    struct Hooks {
        // One message to the user, about the measurement or the dialog's fields.
        std::function<void(const QString& text)> Tell;
        // The curves are out of date.
        std::function<void()> Refresh;
        // Puts an edit on the amplifier shown as one undoable step; false when nobody takes
        // edits.
        std::function<bool(const std::string& name,
                           const std::function<void(WorkingSettings&)>& change)>
            ApplyEdit;
    };
    // `model` and `window` (the dialog's parent) must outlive the overlay.
    MeasurementOverlay(const AmpModel& model, QWidget& window, Hooks hooks);

    // A measurement of `channel` (0: none selected) of the amplifier shown, with the
    // settings the channel has now, its curves at `frequencies`. False, with one message,
    // when it cannot be taken; the measurement loaded before stays.
    bool Load(const std::filesystem::path& path, int channel, std::span<const double> frequencies);
    // A measurement of `channel` of the amplifier at `address` taken just now, with the
    // settings the channel has now, kept for when that channel is the one shown.
    void Keep(int address, int channel, Measurement measured, std::span<const double> frequencies);
    // Shows the measurement kept of `channel` of the amplifier shown, unless it shows
    // already; true when it was put in place.
    bool ShowKept(int channel);
    // The channel measured, 0 when no measurement is loaded, and the level drawn at 0 dB.
    int MeasuredChannel() const;
    double LevelDb() const;
    // The curves to draw at `frequencies`: measured, predicted and (while the dialog shows a
    // result) the target; only over the amplifier measured, while its channel is shown.
    std::vector<PlotCurve> Curves(std::span<const double> frequencies,
                                  const std::function<bool(int channel)>& channelShown) const;
    // Opens the Fit EQ dialog for the measured channel, or raises it; nothing (and one
    // message) without a measurement of the amplifier shown.
    FitEqDialog* OpenFitDialog();
    // How `fresh`, a new measurement of `channel` of the amplifier at `address`, lies from
    // what the one kept of it predicts with the settings the channel has now (both smoothed
    // as for a fit); nothing without an earlier measurement of it, or a range they share.
    std::optional<PredictionGap> GapTo(int address, int channel, const Measurement& fresh) const;

  private:
    // A session of the channel as it is now: the working settings for the amplifier shown,
    // its record for another.
    MeasurementSession Taken(int address, int channel, Measurement measured,
                             std::span<const double> frequencies) const;
    // `session` drawn from now on, without the result of a fit made on the one before.
    void Show(MeasurementSession session);
    void ApplyFit(const FitResult& result);

    const AmpModel& model_;
    QWidget& window_;
    Hooks hooks_;
    std::optional<MeasurementSession> session_;
    // The measurements Tools → Measure channels… took, by amplifier and channel.
    std::map<std::pair<int, int>, MeasurementSession> kept_;
    // The range of the fit applied last to each channel, by amplifier and channel.
    std::map<std::pair<int, int>, std::pair<double, double>> fittedRange_;
    std::optional<FitResult> preview_;  // the Fit EQ dialog's result, not yet applied
    QPointer<FitEqDialog> fitDialog_;
    // What the Fit EQ dialog showed when it last closed, for the next one.
    std::optional<FitEqDialog::Choices> fitChoices_;
};

}  // namespace orvan
