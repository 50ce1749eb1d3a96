#pragma once

#include <QDialog>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/link_options.h"
#include "app/link_session.h"
#include "gui/bar_window.h"
#include "gui/dots_window.h"
#include "gui/gui_clock.h"
#include "gui/main_window.h"
#include "gui/panel_keyboard.h"
#include "link/dispatcher.h"
#include "link/link_outcome.h"
#include "link/operation_questions.h"
#include "panel/control_panel.h"
#include "panel/panel_view.h"
#include "panel/stored_state.h"

class QLineEdit;

namespace orvan {
class MeasureChannelsTool;
class ResponseWindow;
class TimeAlignmentDialog;
class FilterImportDialog;
class VerifyDialog;
}  // namespace orvan
class QSlider;

namespace orvan {

// The whole tuning program behind the window: the link session, the live dispatcher, the
// control panel and the main window with its edit boxes and sliders. The window forwards
// every event to the panel and then copies what the panel's views say back into the
// widgets; the menu commands run the operations with real dialogs.
class TuningProgram : public QObject, public PanelView {
    Q_OBJECT

  public:
    // Picks the file for Open (save = false) or Save as (save = true); nothing when the
    // user cancelled.
    using FileChooser = std::function<std::optional<std::filesystem::path>(bool save)>;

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
    void ApplyReturn();

    void SetFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    // Where the file dialogs start: the folder remembered from the last one, while it is
    // there, else the current folder.
    static QString StartFolder();
    // Picks the filter-settings file for File -> Import filters; nothing when cancelled.
    using FilterFileChooser = std::function<std::optional<std::filesystem::path>()>;
    void SetFilterFileChooser(FilterFileChooser chooser) { chooseFilters_ = std::move(chooser); }

    // Tools -> Time alignment: opens its dialog for the amplifier shown (window-modal, so
    // the event loop keeps running); Apply sets the delays as one step.
    TimeAlignmentDialog* OpenTimeAlignment();
    TimeAlignmentDialog* AlignmentDialog() const;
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

    // A settings file named when the program was started: once the event loop runs, the
    // same question and operation as Open File, on that file.
    void OpenFileWhenReady(const std::filesystem::path& path);
    // Open File on a file already chosen: its question, then the file applied.
    void OpenFileAt(const std::filesystem::path& path);

    // Ends the link session once (LinkSession::Finish: the link closed, the trace ended, the
    // simulated devices kept) and tells on stderr what could not be written. The window's
    // end does this; the program's end asks again. Returns whether the session ended
    // without a problem, on every call.
    bool EndSession();

    MainWindow& Window() { return *window_; }
    // The frequency-response window, once View -> Frequency Response opened it.
    ResponseWindow* Response() { return response_.get(); }
    // View -> Frequency Response: opens the window beside the panel, or raises it.
    void ShowResponse();
    ControlPanel& Panel() { return *panel_; }
    LinkSession& Session() { return *session_; }
    Dispatcher& Live() { return *dispatcher_; }
    QLineEdit* EditBox(int editId) const;
    QSlider* Slider(int sliderId) const;

    // The tooltip of the clickable label at a point of the panel (empty: none there).
    QString LabelToolTipAt(QPoint at) const;
    // No amplifier can be reached: the link is closed (never opened, or lost) or nothing
    // answered on it. The caption and the amplifier buttons say so.
    bool Offline() const;

    // Copies every view of the panel into the widgets and the painted faces.
    void RefreshControls();

    // PanelView.
    void RepaintWindow() override;
    void RedrawPanels() override;
    void DrawTitles() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    TuningProgram(Questions& questions);

    void CreateControls();
    void AddEditBox(int editId);
    void AddSlider(int sliderId);
    void ConnectWindow();
    void ConnectMenu();
    // What an operation set out to do to the amplifiers, for the marks of what they hold.
    struct Reach {
        std::vector<int> sentWhole = {};  // sent every setting (when the link was open)
        std::vector<int> replaced = {};   // their records replaced whole
        bool stores = false;              // every amplifier found was told to store
        // How many frames it had to send is known up front; a slot's depend on what the
        // remote controller gives back, so its shortfall is told without a total.
        bool framesKnown = true;
    };
    using Operation = std::function<Reach(const OperationUi&, const OperationQuestions&)>;
    // Runs an operation named `name` (as the message names it) and then tells, once, what
    // it said itself and what of it the link did not get done; the marks of what the
    // amplifiers hold follow what arrived. True when everything did.
    bool RunCommand(const std::string& name, const Operation& operation);
    // The same for an operation that changes settings, as one undoable step `stepName`.
    void RunStep(const std::string& stepName, const std::string& name, const Operation& operation);
    // A panel command that sends (undo, paste, A/B), run as an operation named `name`.
    void RunPanelCommand(const std::string& name, const std::function<void()>& act);
    // What live edits since the last look did not get to the amplifiers: marked, and told
    // once unless the link had already been lost (the window says offline then). The
    // start-up's own report, if still untold, comes first. Nothing while an operation runs.
    void TellLive();
    // Start-up's work, also for Find amplifiers again: the link opened, discovery and the
    // read-back, the pages built, what the amplifiers hold taken. Returns what discovery
    // could not do, as the message tells it.
    std::optional<std::string> FindAndReadBack();
    // While the interface is watched for and the link is closed, the tick runs every
    // kPlugInPollMs to look for it.
    void ArmPlugInPoll();
    // The start-up's report of what discovery could not read, once.
    void TellStartUp();
    // The message for what failed since `mark` in the operation `name`, with the advice
    // when the link was lost in it; the link's loss notice is taken, so it is told once.
    std::optional<std::string> ShortfallMessage(const std::string& name, const LinkMark& mark,
                                                bool framesKnown = true);
    // Takes the link's loss notice; the reason goes to the terminal, as orvan-cli tells it,
    // for whoever started the window from one.
    void TakeLossNotice();
    // Asks before a file is written from the panel while it shows values start-up could
    // not read back; true to go on (also when there are none).
    bool ConfirmUnread(std::string_view caption, std::string_view target);
    void ConnectEditMenu();
    // An edit made in a dialog (fitted bands, delays, imported filters): shown, sent and
    // one undoable step named `name`.
    void ApplyEdit(const std::string& name, const std::function<void(WorkingSettings&)>& change);
    // The Edit menu's texts and greying, and the A|B indicator.
    void RefreshEditMenu();
    void OpenFile();
    // File -> Open Recent: the file opened as by Open File, or, when it is gone, taken off
    // the list and told.
    void OpenRecent(const QString& file);
    void RefreshRecentFiles();
    // After Open or Save as: the current folder (where the slot files are) is the file's,
    // and the next run's dialogs start there.
    void MoveToFolderOf(const std::filesystem::path& file);
    // Save as: true when the file was written.
    bool SaveAs();
    // The question before the program ends; without the amplifiers it offers a file instead.
    // When every amplifier's memory holds what the window shows, the close box and Exit end
    // at once and Escape only asks whether to close.
    Answer AskOnExit(MainWindow::ExitWay way);
    // The settings file at `path` now holds the records: its name goes into the caption.
    void TakeFileBaseline(const std::filesystem::path& path);
    // The caption and the Amplifiers menu's line say what is not stored.
    void RefreshStoredMarks(bool offline);
    std::optional<std::filesystem::path> AskForFile(bool save);
    void RefreshEditBox(int editId, QLineEdit& box);
    // The box the keyboard is in, with text typed and not yet taken by Enter: the typed
    // text goes and the field's value shows again. False when there is no such box.
    bool DropTypedText();
    // Takes the keyboard out of the edit box that has it, if one has.
    void LeaveEditBox();
    // What the window does with the events of its edit boxes; true when it took one.
    bool FilterEditBoxEvent(int editId, QLineEdit& box, QEvent* event);
    void RefreshSlider(int sliderId, QSlider& slider);
    void RefreshFaces();

    Questions& questions_;
    GuiClock clock_;
    std::unique_ptr<LinkSession> session_;
    std::unique_ptr<Dispatcher> dispatcher_;
    std::unique_ptr<ControlPanel> panel_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<DotsWindow> dots_;
    std::unique_ptr<BarWindow> bar_;
    std::unique_ptr<ResponseWindow> response_;
    std::unique_ptr<PanelKeyboard> keyboard_;
    std::map<int, QLineEdit*> edits_;
    std::map<int, QSlider*> sliders_;
    std::map<QObject*, int> editIds_;
    int lastAction_ = 0;  // the slider action whose value change is coming
    bool refreshing_ = false;
    bool liveCheckQueued_ = false;
    bool running_ = false;  // an operation runs; its waits let events and timers in
    // The link's counters when live edits were last looked at.
    LinkMark liveMark_;
    // What start-up could not read back, until it is told.
    std::optional<std::string> startUpReport_;
    bool watchingPlugIn_ = false;  // libusb tells when an interface is plugged in
    std::function<bool()> takePlugIn_;
    bool askingPlugIn_ = false;
    bool sessionEnded_ = false;
    bool sessionEndFailed_ = false;
    FileChooser chooseFile_;
    FilterFileChooser chooseFilters_;
    QPointer<QDialog> alignmentDialog_;
    QPointer<QDialog> importDialog_;
    // What the amplifiers hold, as far as this run knows: taken once start-up read them
    // back, and kept up with every send and save to them by what arrived.
    StoredAmplifiers stored_;
    QPointer<QDialog> verifyDialog_;
    std::unique_ptr<MeasureChannelsTool> measureTool_;
    // What the settings file last opened or saved holds, and its name.
    std::optional<HeldRecords> inFile_;
    std::string fileName_;
};

struct TuningProgram::Created {
    std::unique_ptr<TuningProgram> program;
    std::string error;  // one line, empty on success
};

// The file dialogs' filter and titles.
inline constexpr const char* kZovFilter = "ZOV Config File(*.zov)";
inline constexpr const char* kOpenTitle = "Open a ZOV config file...";
inline constexpr const char* kSaveTitle = "Save as ZOV config file...";
// The main window's caption while no amplifier can be reached, no settings file is named and
// nothing differs from what the amplifiers hold (see WindowCaption).
inline constexpr const char* kOfflineCaption = "Orvan Ver1.3 \u2014 offline";
// The exit question answered Yes while the amplifiers are not connected.
inline constexpr const char* kNothingStoredOffline =
    "The amplifiers are not connected; nothing was stored.";
// Escape's question when nothing would be lost.
inline constexpr const char* kCloseQuestion = "Do you want to close Orvan?";
// Amplifiers -> Save Settings to AMP(s) while no amplifier can be reached.
inline constexpr const char* kNothingCanBeStoredOffline =
    "The amplifiers are not connected; nothing can be stored. File \u2192 Save as... keeps the "
    "settings in a file.";
inline constexpr const char* kSaveFileBeforeExit =
    "Do you want to save the settings to a file before Orvan closes?";
// The names the windows' positions are remembered under (ProgramSettings).
inline constexpr const char* kMainWindowKey = "main";
inline constexpr const char* kResponseWindowKey = "response";
// Told when File -> Open Recent names a file that is no longer there.
std::string MissingRecentText(const std::string& file);
// Told when Save as could not write the file.
std::string SaveFailedText(const std::filesystem::path& path, const std::error_code& error);
// Follows the message of the operation in which the USB link went away.
inline constexpr const char* kLinkLostAdvice =
    "Orvan goes on without the amplifiers: your settings stay in the window and can be saved "
    "to a file. Reconnect the USB cable and choose Amplifiers \u2192 Find amplifiers again to "
    "tune the amplifiers.";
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
// What the message calls the edits the panel sends as they are made.
inline constexpr const char* kLiveEditName = "Live edit";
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

}  // namespace orvan
