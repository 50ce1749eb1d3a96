#include "gui/window_commands.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QTimer>
#include <numeric>
#include <utility>
#include <vector>

#include "files/apply_settings.h"
#include "files/slot_commands.h"
#include "files/zov_file.h"
#include "gui/help_commands.h"
#include "gui/main_menu.h"
#include "gui/measure_channels.h"
#include "gui/operation_runner.h"
#include "gui/program_settings.h"
#include "gui/tuning_tools.h"
#include "link/bulk_operations.h"

namespace orvan {

using Reach = OperationRunner::Reach;

std::string MissingRecentText(const std::string& file) {
    return file + " is no longer there: it was moved, renamed or deleted. It is taken off File " +
           "\u2192 Open Recent; File \u2192 Open File finds it where it is now.";
}

std::string SaveFailedText(const std::filesystem::path& path, const std::error_code& error) {
    return "The settings could not be saved to " + path.string() + ": " + error.message() +
           ". Nothing was written; choose another folder or name and save again.";
}

WindowCommands::WindowCommands(Questions& questions, LinkSession& session, ControlPanel& panel,
                               MainWindow& window, OperationRunner& runner, TuningTools& tools,
                               Hooks hooks)
    : questions_(questions),
      session_(session),
      panel_(panel),
      window_(window),
      runner_(runner),
      tools_(tools),
      hooks_(std::move(hooks)) {}

void WindowCommands::Connect() {
    ConnectFileMenu();
    ConnectEditMenu();
    ConnectAmplifierMenu();
    ConnectToolsMenu();
    ConnectRemoteMenu();
    ConnectHelpMenu();
}

void WindowCommands::ConnectFileMenu() {
    window_.SetCommandHandler(command::kOpenFile, [this] { OpenFile(); });
    window_.SetCommandHandler(command::kSaveAs, [this] { SaveAs(); });
    window_.SetRecentFileHandler([this](const QString& file) { OpenRecent(file); });
    RefreshRecentFiles();
    window_.SetCommandHandler(command::kImportFilters, [this] { tools_.ImportFilters(); });
}

void WindowCommands::ConnectEditMenu() {
    // Each of them acts at once, like a click on the panel: a box being typed into gives
    // its text up first, as a click elsewhere does.
    // The message names the step as the menu did.
    const auto edit = [this](void (ControlPanel::*act)(), std::function<std::string()> name) {
        return [this, act, name] {
            hooks_.LeaveEditBox();
            runner_.RunPanelCommand(name(), [this, act] { (panel_.*act)(); });
        };
    };
    const auto named = [this](const char* verb, bool undo) {
        return [this, verb, undo] {
            const EditHistory& history = panel_.History();
            const std::string step = undo ? history.UndoName() : history.RedoName();
            return step.empty() ? std::string(verb) : std::string(verb) + " " + step;
        };
    };
    window_.SetCommandHandler(command::kUndo, edit(&ControlPanel::Undo, named("Undo", true)));
    window_.SetCommandHandler(command::kRedo, edit(&ControlPanel::Redo, named("Redo", false)));
    window_.SetCommandHandler(command::kPasteChannel, edit(&ControlPanel::PasteChannel, [] {
                                  return std::string("Paste Channel");
                              }));
    window_.SetCommandHandler(command::kSwitchAb, edit(&ControlPanel::SwitchAb,
                                                       [] { return std::string("Switch A/B"); }));
    window_.SetCommandHandler(command::kCopyChannel, [this] {
        panel_.CopyChannel();
        RefreshEditMenu();
    });
    for (const auto& [id, side] :
         {std::pair{command::kStoreA, AbSide::A}, std::pair{command::kStoreB, AbSide::B}}) {
        window_.SetCommandHandler(id, [this, side = side] {
            panel_.StoreAb(side);
            RefreshEditMenu();
        });
    }
}

void WindowCommands::ConnectAmplifierMenu() {
    window_.SetCommandHandler(command::kSaveToAmplifiers, [this] { SaveToAmplifiers(); });
    window_.SetCommandHandler(command::kVerifyAmplifiers, [this] { tools_.VerifyAmplifiers(); });
    window_.SetCommandHandler(command::kFindAgain, [this] { hooks_.FindAmplifiersAgain(); });
    if (QAction* verify = window_.Action(command::kVerifyAmplifiers)) {
        verify->setStatusTip(QString::fromLatin1(kVerifyTip));
        verify->setToolTip(QString::fromLatin1(kVerifyTip));
    }
    // Both send every setting of the current amplifier once their question was answered
    // yes.
    const auto current = [this](const OperationQuestions& asked) {
        const int address = session_.Model().CurrentAddress;
        return asked.Asked() && !asked.Declined() ? std::vector<int>{address} : std::vector<int>{};
    };
    window_.SetCommandHandler(command::kFactoryDefault, [this, current] {
        runner_.RunStep("factory default", "Factory Default Setting",
                        [this, current](const OperationUi& ui, const OperationQuestions& asked) {
                            panel_.FactoryDefault(ui);
                            return Reach{.sentWhole = current(asked), .replaced = current(asked)};
                        });
    });
    window_.SetCommandHandler(command::kLinkChannels, [this, current] {
        runner_.RunStep("link all channels", "Link All Channel(s)",
                        [this, current](const OperationUi& ui, const OperationQuestions& asked) {
                            panel_.LinkAllChannels(ui);
                            return Reach{.sentWhole = current(asked)};
                        });
    });
}

void WindowCommands::ConnectToolsMenu() {
    window_.SetCommandHandler(command::kFrequencyResponse, [this] { tools_.ShowResponse(); });
    window_.SetCommandHandler(command::kTimeAlignment, [this] { tools_.OpenTimeAlignment(); });
    window_.SetCommandHandler(command::kMeasureChannels, [this] { tools_.MeasureTool().Open(); });
    window_.SetCommandHandler(command::kAlignFromMeasurements,
                              [this] { tools_.AlignFromMeasurements(); });
}

void WindowCommands::ConnectRemoteMenu() {
    for (int slot = 1; slot <= 4; ++slot) {
        const int save = command::kConfig1Save + 2 * (slot - 1);
        const std::string number = std::to_string(slot);
        window_.SetCommandHandler(save, [this, slot, number] {
            // The slot file and the controller's slot are made of the panel's values.
            if (!runner_.ConfirmUnread(kSlotCaption,
                                       "Config_" + number + ".zov and the remote controller")) {
                return;
            }
            runner_.RunCommand("Save Config " + number,
                               [this, slot](const OperationUi& ui, const OperationQuestions&) {
                                   SaveConfigCommand(session_.Link(), ui, slot);
                                   return Reach{.framesKnown = false};
                               });
        });
        window_.SetCommandHandler(save + 1, [this, slot, number] {
            runner_.RunStep(
                "Config " + number + " read", "Read Config " + number,
                [this, slot](const OperationUi& ui, const OperationQuestions& asked) {
                    WholeSends applied;
                    const bool refused =
                        ReadConfigCommand(session_.Link(), ui, slot, &applied).has_value();
                    panel_.TakeWholeSends(applied);
                    if (refused || !asked.Asked() || asked.Declined()) {
                        return Reach{.framesKnown = false};
                    }
                    const std::vector<int> found = FoundAmplifiers(session_.Model());
                    return Reach{.sentWhole = found, .replaced = found, .framesKnown = false};
                });
        });
    }
}

void WindowCommands::ConnectHelpMenu() {
    for (int id : {command::kManual, command::kWeb, command::kSoftwareUpdate, command::kAbout}) {
        window_.SetCommandHandler(
            id, [this, id] { RunHelpCommand(id, &window_, DesktopOpener(), &questions_); });
    }
}

void WindowCommands::SaveToAmplifiers() {
    // Without amplifiers the save would only run its bar for an "AMP-0": nothing can be
    // stored, in the words the exit question uses for it, and nothing is sent.
    if (runner_.Offline()) {
        questions_.Inform(kOrvanCaption, kNothingCanBeStoredOffline);
        return;
    }
    runner_.RunCommand("Save Settings to AMP(s)", [this](const OperationUi& ui, const auto&) {
        // Which amplifiers stored is told by what arrived; without amplifiers nothing was
        // stored at all.
        return Reach{.stores = orvan::SaveToAmplifiers(session_.Link(), session_.Model(), ui)};
    });
}

void WindowCommands::RefreshEditMenu() {
    const EditHistory& history = panel_.History();
    const auto set = [this](int id, const QString& text, bool enabled) {
        if (QAction* action = window_.Action(id)) {
            action->setText(text);
            action->setEnabled(enabled);
        }
    };
    const auto named = [](const char* verb, const std::string& name) {
        return QString::fromLatin1(verb) +
               (name.empty() ? QString() : QStringLiteral(" ") + QString::fromStdString(name));
    };
    set(command::kUndo, named("&Undo", history.UndoName()), history.CanUndo());
    set(command::kRedo, named("&Redo", history.RedoName()), history.CanRedo());
    const int copied = panel_.CopiedChannel();
    set(command::kPasteChannel,
        copied == 0 ? QStringLiteral("&Paste Channel")
                    : QStringLiteral("&Paste Channel (CH%1)").arg(copied),
        panel_.CanPaste());
    set(command::kSwitchAb, QStringLiteral("S&witch A/B"), panel_.CanSwitchAb());
    window_.SetAbIndicator(panel_.AbLive(), panel_.AbStored(AbSide::A), panel_.AbStored(AbSide::B));
}

void WindowCommands::RefreshStoredMarks(bool offline) {
    const AmpModel& model = session_.Model();
    // Nothing to compare with before start-up has read the amplifiers back.
    const std::vector<int> notStored = runner_.Stored().NotStored(model);
    const bool notInFile = inFile_ && !AddressesThatDiffer(model, *inFile_).empty();
    const std::string caption = WindowCaption(
        MainWindow::kCaption,
        {.FileName = fileName_, .Offline = offline, .NotStored = !notStored.empty() || notInFile});
    window_.setWindowTitle(QString::fromStdString(caption));
    window_.SetNotStoredText(QString::fromStdString(NotStoredText(notStored)));
}

std::optional<std::filesystem::path> WindowCommands::AskForFile(bool save) {
    if (chooseFile_) {
        return chooseFile_(save);
    }
    QFileDialog dialog(&window_, QString::fromLatin1(save ? kSaveTitle : kOpenTitle), StartFolder(),
                       QString::fromLatin1(kZovFilter));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("zov"));
    // No overwrite question: saving updates the file in place.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return std::filesystem::path(dialog.selectedFiles().first().toStdString());
}

QString WindowCommands::StartFolder() {
    const std::optional<QString> last = ProgramSettings().LastFolder();
    return last && QDir(*last).exists() ? *last : QDir::currentPath();
}

void WindowCommands::MoveToFolderOf(const std::filesystem::path& file) {
    const QString folder = QString::fromStdString(file.parent_path().string());
    QDir::setCurrent(folder);
    ProgramSettings().SetLastFolder(QDir::currentPath());
    window_.RefreshSlotFolder();
}

void WindowCommands::RefreshRecentFiles() {
    window_.SetRecentFiles(ProgramSettings().RecentFiles());
}

void WindowCommands::OpenRecent(const QString& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file.toStdString(), error)) {
        ProgramSettings().RemoveRecentFile(file);
        RefreshRecentFiles();
        questions_.Inform(kOrvanCaption, MissingRecentText(file.toStdString()));
        return;
    }
    OpenFileAt(file.toStdString());
}

void WindowCommands::OpenFile() {
    if (const auto path = AskForFile(false)) {
        OpenFileAt(*path);
    }
}

void WindowCommands::OpenFileWhenReady(const std::filesystem::path& path) {
    // Queued, so that the window is painted behind the question.
    QTimer::singleShot(0, &window_, [this, path] { OpenFileAt(path); });
}

void WindowCommands::OpenFileAt(const std::filesystem::path& given) {
    std::error_code ignored;
    const std::filesystem::path path = std::filesystem::absolute(given, ignored);
    // A file that holds no amplifier settings would apply every default value to the
    // amplifiers; it is refused as the command line refuses it.
    const CheckedSettingsFile checked = CheckSettingsFile(given);
    if (checked.Problem) {
        questions_.Inform("Orvan", *checked.Problem + "; nothing was sent");
        return;
    }
    // The next dialog starts where this file is, and the slot files are there now.
    MoveToFolderOf(path);
    runner_.RunStep("apply settings file", "Apply settings file",
                    [this, &path, &checked](const OperationUi& ui, const OperationQuestions&) {
                        // The file as it was checked, not read again.
                        const auto applied = ApplySettingsFile(session_.Link(), session_.Model(),
                                                               ui, *checked.Document, true, 0);
                        if (!panel_.TakeWholeSends(applied)) {
                            return Reach{};
                        }
                        TakeFileBaseline(path);
                        // The file gave every record; each amplifier found was sent its own.
                        std::vector<int> every(kAddressCount);
                        std::iota(every.begin(), every.end(), 1);
                        return Reach{.sentWhole = FoundAmplifiers(session_.Model()),
                                     .replaced = every};
                    });
}

bool WindowCommands::SaveAs() {
    const auto path = AskForFile(true);
    window_.showNormal();
    window_.raise();
    if (!path) {
        return false;
    }
    // The next dialog opens where the user just was, also after a failed save.
    std::error_code ignored;
    MoveToFolderOf(std::filesystem::absolute(*path, ignored));
    if (!runner_.ConfirmUnread(kOrvanCaption, "the file")) {
        return false;
    }
    std::error_code error;
    if (!SaveSettingsFile(session_.Model(), *path, &error)) {
        questions_.Inform("Orvan", SaveFailedText(*path, error));
        return false;
    }
    TakeFileBaseline(*path);
    hooks_.RefreshFaces();
    return true;
}

void WindowCommands::TakeFileBaseline(const std::filesystem::path& path) {
    // The records, not what the window would store: an open while offline reads the file
    // into the records and leaves the panel as it was, so the window then does not show the
    // file. After a save the two are the same.
    inFile_ = session_.Model().Records;
    fileName_ = path.filename().string();
    std::error_code ignored;
    ProgramSettings().AddRecentFile(
        QString::fromStdString(std::filesystem::absolute(path, ignored).string()));
    RefreshRecentFiles();
}

Answer WindowCommands::AskOnExit(MainWindow::ExitWay way) {
    DeviceLink& link = session_.Link();
    // Nothing would be lost: end as after No. Escape still asks, since one key is hit by
    // mistake far more easily than the close box or a menu item.
    if (runner_.Stored().Known() && runner_.Stored().NotStored(link.Model()).empty()) {
        if (way != MainWindow::ExitWay::Escape) {
            return Answer::No;
        }
        return questions_.Ask(kOrvanCaption, kCloseQuestion, Buttons::YesNo) == Answer::Yes
                   ? Answer::No
                   : Answer::Cancel;
    }
    if (link.Model().DeviceOpen) {
        // A store that did not arrive whole keeps the window, so that the settings can still
        // go to a file.
        Answer answer = Answer::Cancel;
        const bool arrived =
            runner_.RunCommand("Save Settings to AMP(s)", [&](const OperationUi& ui, const auto&) {
                answer = AskSaveOnExit(link, session_.Model(), ui);
                return Reach{.stores = answer == Answer::Yes};
            });
        return arrived ? answer : Answer::Cancel;
    }
    // Nothing can be stored without the amplifiers; a Yes must not end the program as if
    // it had been. The file is then the only place the settings can go.
    const Answer answer = questions_.Ask(kOrvanCaption, kExitQuestion, Buttons::YesNoCancel);
    if (answer != Answer::Yes) {
        return answer;
    }
    questions_.Inform(kOrvanCaption, kNothingStoredOffline);
    switch (questions_.Ask(kOrvanCaption, kSaveFileBeforeExit, Buttons::YesNoCancel)) {
        case Answer::Yes:
            // Ends only once the file is written; a cancelled or failed save keeps the window.
            return SaveAs() ? Answer::No : Answer::Cancel;
        case Answer::No:
            return Answer::No;
        case Answer::Cancel:
            return Answer::Cancel;
    }
    return Answer::Cancel;
}

}  // namespace orvan
