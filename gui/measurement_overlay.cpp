/*
 * Keeps one measurement session to draw over the response curves and a store of further sessions
 * by amplifier address and channel. Load and Keep both build a session through Taken, but Load
 * shows it at once, while Keep only stores it until ShowKept copies it into place. Curves is
 * computed from the shown session, the model's working settings and the dialog's unapplied result.
 * OpenFitDialog ties the dialog to that state: a result goes into preview_ and asks for a refresh,
 * and an applied one goes through ApplyFit to the ApplyEdit hook.
 */
#include "gui/measurement_overlay.h"

#include <QWidget>
#include <utility>

#include "files/measurement_import.h"
#include "gui/message_boxes.h"
#include "model/channel_names.h"

namespace orvan {

MeasurementOverlay::MeasurementOverlay(const AmpModel& model, QWidget& window, Hooks hooks)
    : model_(model), window_(window), hooks_(std::move(hooks)) {}

bool MeasurementOverlay::Load(const std::filesystem::path& path, int channel,
                              std::span<const double> frequencies) {
    if (!AmpModel::IsAddress(model_.CurrentAddress) || channel == 0) {
        hooks_.Tell(
            QStringLiteral("The measurement was not loaded: select the channel it was taken "
                           "of first."));
        return false;
    }
    ImportedMeasurement imported = ReadMeasurementFile(path);
    // Nothing has changed up to here, so a file that cannot be read leaves the shown session and
    // the kept ones as they were.
    if (!imported.measurement) {
        hooks_.Tell(QStringLiteral("The measurement was not loaded.\n\n%1")
                        .arg(QString::fromStdString(imported.error)));
        return false;
    }
    // A file loaded for the channel takes the place of what was measured of it.
    kept_.erase({model_.CurrentAddress, channel});
    // Had the kept entry stayed, the next ShowKept of this channel could put it back over the
    // file's measurement, and GapTo, which looks in kept_ first, would compare with it.
    Show(Taken(model_.CurrentAddress, channel, std::move(*imported.measurement), frequencies));
    return true;
}

MeasurementSession MeasurementOverlay::Taken(int address, int channel, Measurement measured,
                                             std::span<const double> frequencies) const {
    // With CurrentAddress 2, a call for address 2 takes the working settings and one for address 5
    // takes Record(5).
    const ChannelState then = address == model_.CurrentAddress
                                  ? WorkingChannelState(model_.Working, channel)
                                  : RecordChannelState(model_.Record(address), channel);
    return StartSession(address, channel, std::move(measured), then, frequencies);
}

void MeasurementOverlay::Show(MeasurementSession session) {
    session_ = std::move(session);
    preview_.reset();
    // The dialog works on a request built from the session before; left open, its result would be
    // applied to the channel of the new one. Rejecting it emits finished, so its choices are still
    // saved.
    if (fitDialog_ && fitDialog_->isVisible()) {
        fitDialog_->reject();
    }
}

void MeasurementOverlay::Keep(int address, int channel, Measurement measured,
                              std::span<const double> frequencies) {
    // A second measurement of a channel replaces the first, so a caller that wants the gap between
    // them has to call GapTo before this.
    kept_.insert_or_assign({address, channel},
                           Taken(address, channel, std::move(measured), frequencies));
}

bool MeasurementOverlay::ShowKept(int channel) {
    const auto found = kept_.find({model_.CurrentAddress, channel});
    // Address and channel alone do not settle it: after another Keep of the same channel the shown
    // session is the older one, and the levels tell them apart. Showing the same one again would
    // needlessly close an open fit dialog.
    if (found == kept_.end() ||
        (session_ && session_->Address == found->second.Address && session_->Channel == channel &&
         session_->Measured.Db == found->second.Measured.Db)) {
        return false;
    }
    // Show gets a copy; the kept entry stays for GapTo and for a later return to this channel.
    Show(found->second);
    return true;
}

int MeasurementOverlay::MeasuredChannel() const {
    return session_ ? session_->Channel : 0;
}

// 0.0 without a session looks the same as a measured level of 0 dB; MeasuredChannel tells the two
// apart.
double MeasurementOverlay::LevelDb() const {
    return session_ ? session_->Smoothed.LevelDb : 0.0;
}

std::vector<PlotCurve> MeasurementOverlay::Curves(
    std::span<const double> frequencies,
    const std::function<bool(int channel)>& channelShown) const {
    std::vector<PlotCurve> curves;
    if (!session_ || session_->Address != model_.CurrentAddress ||
        !channelShown(session_->Channel)) {
        return curves;
    }
    const MeasurementSession& m = *session_;
    const std::string channel = ChannelName(m.Channel);
    curves.push_back(
        {{channel + " measured", m.Channel, MeasuredCurve(m)}, false, CurveStyle::Measured});
    // While the Fit EQ dialog shows a result, the prediction is that of the fitted bands.
    WorkingSettings now = model_.Working;
    // The bands go into the local copy, so an unapplied fit moves the predicted curve without
    // touching the model.
    if (preview_) {
        PutFittedBands(now, m.Channel, preview_->Settings);
    }
    curves.push_back({{channel + " predicted", m.Channel,
                       PredictedCurve(m, WorkingChannelState(now, m.Channel).Filters, frequencies)},
                      false,
                      CurveStyle::Predicted});
    // A result without frequencies still changes the prediction above but has no target to draw.
    if (preview_ && !preview_->Hz.empty()) {
        curves.push_back(
            {{"target", m.Channel,
              TargetCurve(m, Measurement{preview_->Hz, preview_->TargetDb}, frequencies)},
             false,
             CurveStyle::Target});
    }
    return curves;
}

FitEqDialog* MeasurementOverlay::OpenFitDialog() {
    // The session outlives a switch to another amplifier, so its address is compared too: the
    // dialog's filters come from the working settings, which are those of the amplifier shown.
    if (!session_ || session_->Address != model_.CurrentAddress) {
        hooks_.Tell(QStringLiteral("Load a measurement of a channel of this amplifier first."));
        return nullptr;
    }
    // A closed dialog may not be deleted yet.
    if (fitDialog_ && fitDialog_->isVisible()) {
        fitDialog_->raise();
        return fitDialog_.data();
    }
    FitRequest request =
        SessionFitRequest(*session_, WorkingChannelState(model_.Working, session_->Channel));
    auto* dialog = new FitEqDialog(std::move(request), fitChoices_, &window_);
    // The dialog deletes itself once closed, and fitDialog_, a QPointer, then becomes null.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // What the dialog tells is about its fields: the message opens over it.
    dialog->SetMessenger([this, dialog](const QString&, const QString& text) {
        const MessageOwner owner(dialog);
        hooks_.Tell(text);
    });
    // The next dialog starts where this one was left, however it was closed.
    connect(dialog, &QDialog::finished, this,
            [this, dialog] { fitChoices_ = dialog->CurrentChoices(); });
    dialog->SetPreviewHandler([this](const FitResult* result) {
        if (result != nullptr) {
            preview_ = *result;
        } else {
            preview_.reset();
        }
        hooks_.Refresh();
    });
    dialog->SetApplyHandler([this](const FitResult& result) { ApplyFit(result); });
    fitDialog_ = dialog;
    dialog->show();
    return dialog;
}

void MeasurementOverlay::ApplyFit(const FitResult& result) {
    if (!session_) {
        return;
    }
    const int channel = session_->Channel;
    if (!result.Hz.empty()) {
        // GapTo later compares over this range: frequencies running from 100 to 8000 Hz are kept
        // as {100, 8000}.
        fittedRange_[{session_->Address, channel}] = {result.Hz.front(), result.Hz.back()};
    }
    // The change holds its own copies of the channel and the result, so it needs neither session_
    // nor the dialog when it runs.
    if (hooks_.ApplyEdit(
            "fit EQ " + ChannelName(channel),
            [channel, result](WorkingSettings& working) { PutFit(working, channel, result); })) {
        hooks_.Refresh();
    }
}

}  // namespace orvan
