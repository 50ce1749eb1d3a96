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
#include <system_error>

#include "app/link_options.h"
#include "app/link_session.h"
#include "gui/bar_window.h"
#include "gui/dots_window.h"
#include "gui/gui_clock.h"
#include "gui/main_window.h"
#include "link/dispatcher.h"
#include "panel/control_panel.h"
#include "panel/panel_view.h"
#include "panel/stored_state.h"

class QLineEdit;

namespace orvan {
class ResponseWindow;
class TimeAlignmentDialog;
class FilterImportDialog;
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

    // The window's tick, armed only while a change is pending (Dispatcher::kDebounceMs
    // after the last one): the change goes out, and a link lost meanwhile is told.
    void Tick();
    // Return in the window: the text of the focused field's box is applied.
    void ApplyReturn();

    void SetFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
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

    // A settings file named when the program was started: once the event loop runs, the
    // same question and operation as Open File, on that file.
    void OpenFileWhenReady(const std::filesystem::path& path);
    // Open File on a file already chosen: its question, then the file applied.
    void OpenFileAt(const std::filesystem::path& path);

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
    void RunCommand(const std::function<void(const OperationUi&)>& operation);
    // An operation that changes settings, as one undoable step named `name`.
    void RunStep(const std::string& name, const std::function<void(const OperationUi&)>& operation);
    void ConnectEditMenu();
    // An edit made in a dialog (fitted bands, delays, imported filters): shown, sent and
    // one undoable step named `name`.
    void ApplyEdit(const std::string& name, const std::function<void(WorkingSettings&)>& change);
    // The Edit menu's texts and greying, and the A|B indicator.
    void RefreshEditMenu();
    void OpenFile();
    // Tells once that the link was lost, after the operation or tick that lost it.
    void NoticeLinkLoss();
    // Save as: true when the file was written.
    bool SaveAs();
    // The question before the program ends; without the amplifiers it offers a file instead.
    // Not asked when every amplifier's memory holds what the window shows.
    Answer AskOnExit();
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
    std::map<int, QLineEdit*> edits_;
    std::map<int, QSlider*> sliders_;
    std::map<QObject*, int> editIds_;
    int lastAction_ = 0;  // the slider action whose value change is coming
    bool refreshing_ = false;
    bool lossCheckQueued_ = false;
    FileChooser chooseFile_;
    FilterFileChooser chooseFilters_;
    QPointer<QDialog> alignmentDialog_;
    QPointer<QDialog> importDialog_;
    // What the amplifiers' own memory holds, as far as this run knows: taken once start-up
    // read them back and after every save to them that the link lived through.
    std::optional<HeldRecords> inAmplifiers_;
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
// Amplifiers -> Save Settings to AMP(s) while no amplifier can be reached.
inline constexpr const char* kNothingCanBeStoredOffline =
    "The amplifiers are not connected; nothing can be stored. File \u2192 Save as... keeps the "
    "settings in a file.";
inline constexpr const char* kSaveFileBeforeExit =
    "Do you want to save the settings to a file before Orvan closes?";
// Told when Save as could not write the file.
std::string SaveFailedText(const std::filesystem::path& path, const std::error_code& error);
// Told once when the USB link goes away while the program runs.
inline constexpr const char* kLinkLostText =
    "The connection to the amplifiers was lost. Orvan goes on without them: your settings "
    "stay in the window and can be saved to a file. Reconnect the USB cable and start Orvan "
    "again to tune the amplifiers.";

}  // namespace orvan
