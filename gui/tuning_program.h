#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/link_options.h"
#include "app/link_session.h"
#include "gui/bar_window.h"
#include "gui/dots_window.h"
#include "gui/gui_clock.h"
#include "gui/main_window.h"
#include "gui/operation_runner.h"
#include "gui/panel_widgets.h"
#include "gui/tuning_tools.h"
#include "gui/window_commands.h"
#include "link/dispatcher.h"
#include "link/operation_questions.h"
#include "panel/control_panel.h"
#include "panel/panel_view.h"

class QLineEdit;
class QSlider;

namespace orvan {

class ResponseWindow;
class TimeAlignmentDialog;
class FilterImportDialog;
class MeasureChannelsTool;
class VerifyDialog;

// The whole tuning program behind the window, and where its parts are put together: the
// link session, the live dispatcher, the control panel and the main window; the panel's
// widgets (PanelWidgets), the operations (OperationRunner), the menu commands
// (WindowCommands) and the tuning tools (TuningTools). The window forwards every event to
// the panel and then copies what the panel's views say back into the widgets.
class TuningProgram : public QObject, public PanelView {
    Q_OBJECT

  public:
    using FileChooser = WindowCommands::FileChooser;
    using FilterFileChooser = TuningTools::FilterFileChooser;

    struct Created;
    // `questions` must outlive the program.
    static Created Create(const LinkOptions& options, Questions& questions);
    ~TuningProgram() override;

    // The start-up order: records reset, start values, link opened, amplifiers
    // discovered (dots window), the current amplifier shown, the pages built, the first
    // panel active, the repaint countdown set, the live timer running and the remote
    // items greyed when no controller answered.
    void StartUp();
    // Amplifiers -> Find amplifiers again: the link opened anew and the amplifiers found
    // and read back as at start-up (the same frames), after a question when the window
    // shows settings the amplifiers' memory does not hold. The edit history is cleared.
    // What went wrong, or that nothing was found, is told.
    void FindAmplifiersAgain();
    // A USB interface plugged in while the link is closed: asks whether to find the
    // amplifiers now. The tick calls it; tests too.
    void NoticePlugIn();
    // Where NoticePlugIn learns of a plug-in: LinkSession::TakePlugIn once StartUp found
    // libusb's hot-plug. Tests of the window hand in their own, on the simulated bus.
    void WatchPlugInWith(std::function<bool()> takePlugIn);

    // The window's tick, armed only while a change is pending (Dispatcher::kDebounceMs
    // after the last one): the change goes out, and what of it did not arrive is told.
    void Tick();
    // Return in the window: the text of the focused field's box is applied.
    void ApplyReturn() { widgets_->ApplyReturn(); }

    void SetFileChooser(FileChooser chooser) { commands_->SetFileChooser(std::move(chooser)); }
    static QString StartFolder() { return WindowCommands::StartFolder(); }
    void SetFilterFileChooser(FilterFileChooser chooser) {
        tools_->SetFilterFileChooser(std::move(chooser));
    }

    // The tools (see TuningTools).
    TimeAlignmentDialog* OpenTimeAlignment() { return tools_->OpenTimeAlignment(); }
    TimeAlignmentDialog* AlignmentDialog() const { return tools_->AlignmentDialog(); }
    FilterImportDialog* ImportFiltersFrom(const std::filesystem::path& path) {
        return tools_->ImportFiltersFrom(path);
    }
    FilterImportDialog* ImportDialog() const { return tools_->ImportDialog(); }
    VerifyDialog* VerifyAmplifiers() { return tools_->VerifyAmplifiers(); }
    VerifyDialog* VerificationDialog() const { return tools_->VerificationDialog(); }
    MeasureChannelsTool& MeasureTool() { return tools_->MeasureTool(); }
    AlignMeasuredDialog* AlignMeasuredWindow() const { return tools_->AlignMeasuredWindow(); }

    // Open File (see WindowCommands).
    void OpenFileWhenReady(const std::filesystem::path& path) {
        commands_->OpenFileWhenReady(path);
    }
    void OpenFileAt(const std::filesystem::path& path) { commands_->OpenFileAt(path); }

    // Ends the link session once (LinkSession::Finish: the link closed, the trace ended, the
    // simulated devices kept) and tells on stderr what could not be written. The window's
    // end does this; the program's end asks again. Returns whether the session ended
    // without a problem, on every call.
    bool EndSession();

    MainWindow& Window() { return *window_; }
    // The frequency-response window, once View -> Frequency Response opened it.
    ResponseWindow* Response() { return tools_->Response(); }
    // View -> Frequency Response: opens the window beside the panel, or raises it.
    void ShowResponse() { tools_->ShowResponse(); }
    ControlPanel& Panel() { return *panel_; }
    LinkSession& Session() { return *session_; }
    Dispatcher& Live() { return *dispatcher_; }
    QLineEdit* EditBox(int editId) const { return widgets_->EditBox(editId); }
    QSlider* Slider(int sliderId) const { return widgets_->Slider(sliderId); }

    // The tooltip of the clickable label at a point of the panel (empty: none there).
    QString LabelToolTipAt(QPoint at) const;
    // No amplifier can be reached: the link is closed (never opened, or lost) or nothing
    // answered on it. The caption and the amplifier buttons say so.
    bool Offline() const { return runner_->Offline(); }

    // Copies every view of the panel into the widgets and the painted faces.
    void RefreshControls();

    // PanelView.
    void RepaintWindow() override;
    void RedrawPanels() override;
    void DrawTitles() override;

  private:
    TuningProgram(Questions& questions);

    void CreateParts();
    void ConnectWindow();
    void ConnectSurface();
    // While the interface is watched for and the link is closed, the tick runs every
    // kPlugInPollMs to look for it.
    void ArmPlugInPoll();
    void RefreshFaces();

    Questions& questions_;
    GuiClock clock_;
    std::unique_ptr<LinkSession> session_;
    std::unique_ptr<Dispatcher> dispatcher_;
    std::unique_ptr<ControlPanel> panel_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<DotsWindow> dots_;
    std::unique_ptr<BarWindow> bar_;
    std::unique_ptr<OperationRunner> runner_;
    std::unique_ptr<TuningTools> tools_;
    std::unique_ptr<WindowCommands> commands_;
    std::unique_ptr<PanelWidgets> widgets_;
    bool watchingPlugIn_ = false;  // libusb tells when an interface is plugged in
    std::function<bool()> takePlugIn_;
    bool askingPlugIn_ = false;
    bool sessionEnded_ = false;
    bool sessionEndFailed_ = false;
};

struct TuningProgram::Created {
    std::unique_ptr<TuningProgram> program;
    std::string error;  // one line, empty on success
};

// The name the main window's position is remembered under (ProgramSettings).
inline constexpr const char* kMainWindowKey = "main";
// How often the tick looks for a plugged-in interface while the link is closed.
inline constexpr int kPlugInPollMs = 500;
// Asked when the interface is plugged in while the link is closed.
inline constexpr const char* kPluggedInQuestion =
    "The amplifier interface was plugged in. Find the amplifiers now?";
// Find amplifiers again: the question when the read-back would replace settings the
// amplifiers' memory does not hold (`notStored`, ascending); what is told when the link
// still cannot be opened (`why`: the transport's reason), or nothing answered on it.
std::string FindAgainQuestion(const std::vector<int>& notStored);
std::string NotFoundAgainText(const std::string& why);
inline constexpr const char* kNoAmplifierAnswered =
    "No amplifier answered. Check the cables and the amplifiers' power, then choose "
    "Amplifiers \u2192 Find amplifiers again.";

}  // namespace orvan
