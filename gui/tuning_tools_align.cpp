/*
 * Turns the arrivals held by the measuring tool into channel delays and offers them in a dialog.
 * Too few arrivals or a failed calculation end in a message and a null return. The dialog is
 * opened without blocking, so the delays reach ApplyEdit later, through the handler set here.
 */
#include <QPointer>

#include "gui/align_measured_dialog.h"
#include "gui/main_window.h"
#include "gui/measure_channels.h"
#include "gui/tuning_tools.h"
#include "model/amp_record.h"

namespace orvan {

AlignMeasuredDialog* TuningTools::AlignFromMeasurements() {
    const std::vector<MeasuredArrival> arrivals =
        measureTool_ ? measureTool_->Arrivals() : std::vector<MeasuredArrival>{};
    if (arrivals.size() < 2) {
        questions_.Inform(AlignMeasuredDialog::kTitle, kAlignNeedsTwo);
        return nullptr;
    }
    const ArrivalAlignmentOutcome outcome = AlignByArrival(arrivals);
    if (!outcome.Result) {
        questions_.Inform(AlignMeasuredDialog::kTitle,
                          "No delays were found: " + outcome.Error + ". Nothing was sent.");
        return nullptr;
    }
    // An earlier dialog still on screen is rejected first, as the pointer can follow just one.
    if (alignMeasuredDialog_ && alignMeasuredDialog_->isVisible()) {
        alignMeasuredDialog_->reject();
    }
    const int shown = session_.Model().CurrentAddress;
    auto* dialog = new AlignMeasuredDialog(*outcome.Result, shown, &window_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The delays are captured by value because `outcome` is gone by the time the handler runs.
    dialog->SetApplyHandler([this, shown, delays = outcome.Result->Delays] {
        ApplyEdit("align from measurements", [shown, &delays](WorkingSettings& working) {
            for (const ArrivalDelay& delay : delays) {
                // Entries for other amplifiers, subwoofer channels and entries without a delay
                // code leave the working settings untouched.
                if (delay.Address == shown && delay.DelayCode && !IsSubChannel(delay.Channel)) {
                    working.Channel(delay.Channel).Delay_Time =
                        static_cast<std::uint8_t>(*delay.DelayCode);
                }
            }
        });
    });
    alignMeasuredDialog_ = dialog;
    dialog->open();
    return dialog;
}

AlignMeasuredDialog* TuningTools::AlignMeasuredWindow() const {
    return static_cast<AlignMeasuredDialog*>(alignMeasuredDialog_.data());
}

}  // namespace orvan
