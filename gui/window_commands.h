#pragma once

#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "app/link_session.h"
#include "gui/main_window.h"
#include "link/operation_questions.h"
#include "panel/control_panel.h"
#include "panel/stored_state.h"

namespace orvan {

class OperationRunner;
class TuningTools;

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
// Told when File -> Open Recent names a file that is no longer there.
std::string MissingRecentText(const std::string& file);
// Told when Save as could not write the file.
std::string SaveFailedText(const std::filesystem::path& path, const std::error_code& error);

// The main window's commands: what each menu item does, Open, Save as and the question at
// the exit, and what the caption and the Edit menu say. The operations run through the
// OperationRunner; the tools' items open the TuningTools.
class WindowCommands {
  public:
    // Picks the file for Open (save = false) or Save as (save = true); nothing when the
    // user cancelled.
    using FileChooser = std::function<std::optional<std::filesystem::path>(bool save)>;
    struct Hooks {
        // Takes the keyboard out of the edit box that has it.
        std::function<void()> LeaveEditBox;
        // The painted faces, the caption and the Edit menu as the panel now says.
        std::function<void()> RefreshFaces;
        // Amplifiers -> Find amplifiers again.
        std::function<void()> FindAmplifiersAgain;
    };

    // Everything handed in must outlive the commands.
    WindowCommands(Questions& questions, LinkSession& session, ControlPanel& panel,
                   MainWindow& window, OperationRunner& runner, TuningTools& tools, Hooks hooks);

    // Gives every menu item its command.
    void Connect();

    void SetFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    // Where the file dialogs start: the folder remembered from the last one, while it is
    // there, else the current folder.
    static QString StartFolder();
    // A settings file named when the program was started: once the event loop runs, the
    // same question and operation as Open File, on that file.
    void OpenFileWhenReady(const std::filesystem::path& path);
    // Open File on a file already chosen: its question, then the file applied.
    void OpenFileAt(const std::filesystem::path& path);
    // Save as: true when the file was written.
    bool SaveAs();
    // The question before the program ends; without the amplifiers it offers a file instead.
    // When every amplifier's memory holds what the window shows, the close box and Exit end
    // at once and Escape only asks whether to close.
    Answer AskOnExit(MainWindow::ExitWay way);

    // The Edit menu's texts and greying, and the A|B indicator.
    void RefreshEditMenu();
    // The caption and the Amplifiers menu's line say what is not stored.
    void RefreshStoredMarks(bool offline);

  private:
    void ConnectFileMenu();
    void ConnectEditMenu();
    void ConnectAmplifierMenu();
    void ConnectToolsMenu();
    void ConnectRemoteMenu();
    void ConnectHelpMenu();
    void SaveToAmplifiers();
    void OpenFile();
    // File -> Open Recent: the file opened as by Open File, or, when it is gone, taken off
    // the list and told.
    void OpenRecent(const QString& file);
    void RefreshRecentFiles();
    // After Open or Save as: the current folder (where the slot files are) is the file's,
    // and the next run's dialogs start there.
    void MoveToFolderOf(const std::filesystem::path& file);
    // The settings file at `path` now holds the records: its name goes into the caption.
    void TakeFileBaseline(const std::filesystem::path& path);
    std::optional<std::filesystem::path> AskForFile(bool save);

    Questions& questions_;
    LinkSession& session_;
    ControlPanel& panel_;
    MainWindow& window_;
    OperationRunner& runner_;
    TuningTools& tools_;
    Hooks hooks_;
    FileChooser chooseFile_;
    // What the settings file last opened or saved holds, and its name.
    std::optional<HeldRecords> inFile_;
    std::string fileName_;
};

}  // namespace orvan
