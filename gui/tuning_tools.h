#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/link_session.h"
#include "gui/dots_window.h"
#include "link/dispatcher.h"
#include "panel/control_panel.h"

namespace orvan {

class AlignMeasuredDialog;
class FilterImportDialog;
class MainWindow;
class MeasureChannelsTool;
class OperationRunner;
class ResponseWindow;
class TimeAlignmentDialog;
class VerifyDialog;

// Amplifiers -> Verify amplifiers: told without amplifiers to read, and when every one
// read back holds what the window shows ("AMP-1, AMP-2 and AMP-3 were read back and hold
// every setting the window shows."); the step its button makes; what the item says of it.
inline constexpr const char* kVerifyOffline =
    "The amplifiers are not connected: there is nothing to verify. Reconnect the USB cable "
    "and choose Amplifiers \u2192 Find amplifiers again to verify them.";
std::string AllHeldText(const std::vector<int>& addresses);
inline constexpr const char* kVerifyStepName = "send the window's values";
// The times are bench/verify_bench's: 20 ms a register read, nothing else.
inline constexpr const char* kVerifyTip =
    "Reads every amplifier back and lists where it holds other values than the window "
    "shows (about 4.2 s for a five-channel amplifier, 3.4 s four-channel, 1.7 s "
    "two-channel, 0.8 s subwoofer)";
// The name the response window's position is remembered under (ProgramSettings).
inline constexpr const char* kResponseWindowKey = "response";

// The tools an installer tunes with: time alignment, filters imported from a file, the
// frequency-response window with its measurement and EQ fit, and the check of what the
// amplifiers hold. Their edits reach the panel as one undoable step each.
class TuningTools : public QObject {
  public:
    struct Hooks {
        // Copies every view of the panel into the widgets and the painted faces.
        std::function<void()> RefreshControls;
        // The Edit menu's texts and greying.
        std::function<void()> RefreshEditMenu;
        // Takes the keyboard out of the edit box that has it.
        std::function<void()> LeaveEditBox;
    };
    // Picks the filter-settings file for File -> Import filters; nothing when cancelled.
    using FilterFileChooser = std::function<std::optional<std::filesystem::path>()>;

    // Everything handed in must outlive the tools.
    TuningTools(Questions& questions, LinkSession& session, Dispatcher& dispatcher,
                ControlPanel& panel, MainWindow& window, DotsWindow& dots, OperationRunner& runner,
                Hooks hooks);
    ~TuningTools() override;

    // Tools -> Time alignment: opens its dialog for the amplifier shown (window-modal, so
    // the event loop keeps running); Apply sets the delays as one step.
    TimeAlignmentDialog* OpenTimeAlignment();
    TimeAlignmentDialog* AlignmentDialog() const;
    // File -> Import filters: the file chosen, then ImportFiltersFrom.
    void ImportFilters();
    void SetFilterFileChooser(FilterFileChooser chooser) { chooseFilters_ = std::move(chooser); }
    // File -> Import filters on a file already chosen: the filters go into the lowest
    // selected channel of the amplifier shown once the report's Apply is pressed. Nothing,
    // and one message, when the file holds none.
    FilterImportDialog* ImportFiltersFrom(const std::filesystem::path& path);
    FilterImportDialog* ImportDialog() const;
    // Amplifiers -> Verify amplifiers: every amplifier read back (the dots window), then a
    // message when all hold what the window shows, when nothing can be read or when reads
    // failed, or else the dialog that lists the differences (window-modal), whose button
    // sends the window's values for exactly those settings as one undoable step.
    VerifyDialog* VerifyAmplifiers();
    VerifyDialog* VerificationDialog() const;

    // Tools -> Measure channels…: its dialog and run (gui/measure_channels.h), made when
    // first asked for; each channel measured goes into the Frequency Response window.
    MeasureChannelsTool& MeasureTool();
    // Tools -> Align from measurements…: the delays the arrivals of the channels measured call
    // for (tuning/car_alignment.h), shown before OK sets them on the amplifier shown as one
    // step; without two channels measured, one message and nothing sent.
    AlignMeasuredDialog* AlignFromMeasurements();
    AlignMeasuredDialog* AlignMeasuredWindow() const;

    // View -> Frequency Response: opens the window beside the panel, or raises it.
    void ShowResponse();
    // The frequency-response window, once it was opened.
    ResponseWindow* Response() { return response_.get(); }
    // The response window reads the model again, when there is one.
    void RefreshResponse();
    // The response window goes with the panel; left open it would keep the program running.
    void CloseResponse();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // An edit made in a dialog (fitted bands, delays, imported filters): shown, sent and
    // one undoable step named `name`.
    void ApplyEdit(const std::string& name, const std::function<void(WorkingSettings&)>& change);
    // The channels the amplifier shown has.
    std::uint8_t ChannelsShown() const;
    void CreateResponse();

    Questions& questions_;
    LinkSession& session_;
    Dispatcher& dispatcher_;
    ControlPanel& panel_;
    MainWindow& window_;
    DotsWindow& dots_;
    OperationRunner& runner_;
    Hooks hooks_;
    FilterFileChooser chooseFilters_;
    std::unique_ptr<ResponseWindow> response_;
    QPointer<QDialog> alignmentDialog_;
    QPointer<QDialog> importDialog_;
    QPointer<QDialog> verifyDialog_;
    QPointer<QDialog> alignMeasuredDialog_;
    std::unique_ptr<MeasureChannelsTool> measureTool_;
};

}  // namespace orvan
