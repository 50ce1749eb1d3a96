#include "gui/tuning_program.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <numeric>
#include <utility>

#include "files/apply_settings.h"
#include "files/controller_slots.h"
#include "files/filter_import.h"
#include "files/zov_file.h"
#include "gui/help_commands.h"
#include "gui/label_painter.h"
#include "gui/main_menu.h"
#include "gui/measure_channels.h"
#include "gui/panel_accessible.h"
#include "gui/panel_labels.h"
#include "gui/panel_surface.h"
#include "gui/program_settings.h"
#include "gui/response_window.h"
#include "gui/tuning_dialogs.h"
#include "gui/verify_dialog.h"
#include "link/amplifier_check.h"
#include "link/bulk_operations.h"
#include "panel/field_values.h"
#include "panel/held_differences.h"
#include "panel/skin_layout.h"
#include "panel/stored_state.h"
#include "panel/tooltips.h"

namespace orvan {

namespace {

// Repaints the panel makes on its own after start-up and after the window comes back.
constexpr std::uint8_t kStartRepaints = 5;

template <typename Visit>
void ForEachEditSlot(Visit visit) {
    for (const auto& slot : skin::kGainEdits)
        visit(slot);
    visit(skin::kHighPassEdit);
    visit(skin::kLowPassEdit);
    for (const auto& slot : skin::kDelayEdits)
        visit(slot);
    for (const auto& slot : skin::kToneEdits)
        visit(slot);
    for (const auto* columns : {&skin::kEqCh5Columns, &skin::kEqCh1to4Columns}) {
        for (const auto& column : *columns) {
            visit(column.GainEdit);
            visit(column.FreqEdit);
            visit(column.QEdit);
        }
    }
}

template <typename Visit>
void ForEachSliderSlot(Visit visit) {
    for (const auto& slot : skin::kGainSliders)
        visit(slot);
    visit(skin::kHighPassSlider);
    visit(skin::kLowPassSlider);
    for (const auto& slot : skin::kDelaySliders)
        visit(slot);
    for (const auto& slot : skin::kToneSliders)
        visit(slot);
    for (const auto* columns : {&skin::kEqCh5Columns, &skin::kEqCh1to4Columns}) {
        for (const auto& column : *columns) {
            visit(column.Slider);
        }
    }
}

skin::SkinRect EditRect(int editId) {
    skin::SkinRect found;
    ForEachEditSlot([&](const skin::ControlSlot& slot) {
        if (slot.Id == editId)
            found = slot.Rect;
    });
    return found;
}

// The addresses where an amplifier answered, ascending.
std::vector<int> FoundAmplifiers(const AmpModel& model) {
    std::vector<int> found;
    for (int address = 1; address <= kAddressCount; ++address) {
        if ((model.AddressMask >> (address - 1) & 1u) != 0) {
            found.push_back(address);
        }
    }
    return found;
}

std::vector<int> Without(const std::vector<int>& addresses, const std::vector<int>& left) {
    std::vector<int> kept;
    for (int address : addresses) {
        if (std::find(left.begin(), left.end(), address) == left.end()) {
            kept.push_back(address);
        }
    }
    return kept;
}

// A step's name as the first word of a message: "time alignment" -> "Time alignment".
std::string Capitalised(std::string name) {
    if (!name.empty() && name.front() >= 'a' && name.front() <= 'z') {
        name.front() = static_cast<char>(name.front() - 'a' + 'A');
    }
    return name;
}

skin::SkinRect SliderRect(int sliderId) {
    skin::SkinRect found;
    ForEachSliderSlot([&](const skin::ControlSlot& slot) {
        if (slot.Id == sliderId)
            found = slot.Rect;
    });
    return found;
}

}  // namespace

std::string AllHeldText(const std::vector<int>& addresses) {
    std::string list;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const char* separator = i == 0 ? "" : i + 1 == addresses.size() ? " and " : ", ";
        list += separator + std::string("AMP-") + std::to_string(addresses[i]);
    }
    return list + (addresses.size() == 1 ? " was" : " were") + " read back and " +
           (addresses.size() == 1 ? "holds" : "hold") + " every setting the window shows.";
}

std::string MissingRecentText(const std::string& file) {
    return file + " is no longer there: it was moved, renamed or deleted. It is taken off File " +
           "\u2192 Open Recent; File \u2192 Open File finds it where it is now.";
}

std::string FindAgainQuestion(const std::vector<int>& notStored) {
    std::string list;
    for (std::size_t i = 0; i < notStored.size(); ++i) {
        list += (i == 0 ? "" : ", ") + std::string("AMP-") + std::to_string(notStored[i]);
    }
    return "The window shows settings that are not stored in the amplifiers (" + list +
           "). Finding the amplifiers again reads their settings back: the window's would be "
           "replaced and the edit history cleared. Find the amplifiers again?";
}

std::string NotFoundAgainText(const std::string& why) {
    return "The amplifiers were not found: " + why +
           ". Check the USB cable, then Amplifiers \u2192 Find amplifiers again.";
}

std::string SaveFailedText(const std::filesystem::path& path, const std::error_code& error) {
    return "The settings could not be saved to " + path.string() + ": " + error.message() +
           ". Nothing was written; choose another folder or name and save again.";
}

TuningProgram::TuningProgram(Questions& questions) : questions_(questions) {}

TuningProgram::~TuningProgram() {
    // The widgets go before the panel they talk to; the session closes the link last.
    measureTool_.reset();
    keyboard_.reset();
    edits_.clear();
    sliders_.clear();
    editIds_.clear();
    if (window_) {
        qApp->removeEventFilter(this);
    }
    bar_.reset();
    dots_.reset();
    window_.reset();
    panel_.reset();
    dispatcher_.reset();
    if (session_) {
        EndSession();
    }
}

bool TuningProgram::EndSession() {
    if (!sessionEnded_) {
        sessionEnded_ = true;
        if (auto problem = session_->Finish()) {
            std::fprintf(stderr, "orvan: %s\n", problem->c_str());
            sessionEndFailed_ = true;
        }
    }
    return !sessionEndFailed_;
}

TuningProgram::Created TuningProgram::Create(const LinkOptions& options, Questions& questions) {
    InstallPanelAccessibility();
    std::unique_ptr<TuningProgram> program(new TuningProgram(questions));
    LinkSession::Created created = LinkSession::Create(options, &program->clock_);
    if (!created.session) {
        return {nullptr, created.error};
    }
    program->session_ = std::move(created.session);
    program->dispatcher_ = std::make_unique<Dispatcher>(program->session_->Link());
    program->panel_ = std::make_unique<ControlPanel>(program->session_->Link(),
                                                     *program->dispatcher_, program.get());
    program->window_ = std::make_unique<MainWindow>(questions);
    program->window_->WatchClock(&program->clock_);
    // Where the user left it last time; the fit to the screen keeps it wholly on one.
    if (const auto at = ProgramSettings().WindowPosition(QLatin1String(kMainWindowKey))) {
        program->window_->move(*at);
    }
    program->dots_ = std::make_unique<DotsWindow>(program->window_.get());
    program->bar_ = std::make_unique<BarWindow>(program->window_.get());
    program->CreateControls();
    program->keyboard_ = std::make_unique<PanelKeyboard>(
        *program->panel_, program->window_->Surface(),
        PanelKeyboard::Hooks{[p = program.get()](int editId) { return p->EditBox(editId); },
                             [p = program.get()] { p->RefreshControls(); },
                             [p = program.get()] { p->ApplyReturn(); }});
    program->keyboard_->NameControls(program->edits_, program->sliders_);
    program->ConnectWindow();
    program->ConnectMenu();
    return {std::move(program), {}};
}

void TuningProgram::StartUp() {
    // What discovery could not read is told once the window is up (or at the first tick):
    // failed reads leave plausible but wrong values behind, and the user must know for which
    // amplifiers.
    startUpReport_ = FindAndReadBack();
    if (startUpReport_) {
        QTimer::singleShot(0, window_.get(), [this] { TellStartUp(); });
    }
    window_->StartRepaints(kStartRepaints);
    RefreshControls();
    window_->StartLiveTimer();
    if (!session_->Link().RemotePresent) {
        window_->SetRemoteMenuEnabled(false);
    }
    // An interface plugged in later is offered from the tick (NoticePlugIn).
    if (session_->WatchForPlugIn()) {
        WatchPlugInWith([this] { return session_->TakePlugIn(); });
    }
}

void TuningProgram::WatchPlugInWith(std::function<bool()> takePlugIn) {
    takePlugIn_ = std::move(takePlugIn);
    watchingPlugIn_ = static_cast<bool>(takePlugIn_);
    ArmPlugInPoll();
}

std::optional<std::string> TuningProgram::FindAndReadBack() {
    DeviceLink& link = session_->Link();
    link.RemotePresent = true;
    // A missing interface is no error: the panel works on the records alone.
    session_->ResetAndOpen();
    panel_->PutStartValues();
    session_->DiscoverAmplifiers(*dots_);
    const LinkFailures& discovery = session_->DiscoveryFailures();
    std::optional<std::string> report;
    if (auto failed = DiscoveryShortfallText(session_->Model(), discovery)) {
        report = discovery.linksLost > 0 ? *failed + "\n\n" + kLinkLostAdvice : *failed;
    }
    panel_->BuildPages();
    panel_->SetActivePanel(skin::PanelId::AmplifierAddress);
    // The amplifiers were just read back: their memory holds what the window shows, but for
    // those that did not come back whole.
    stored_ = StoredAmplifiers{};
    stored_.TakeStartUp(session_->Model(), IncompleteAddresses(session_->Model(), discovery));
    liveMark_ = MarkLink(link);
    return report;
}

void TuningProgram::FindAmplifiersAgain() {
    LeaveEditBox();
    // What the panel still has to send goes first, and what live edits left untold is
    // theirs.
    dispatcher_->Flush();
    TellLive();
    const std::vector<int> notStored = stored_.NotStored(session_->Model());
    if (!notStored.empty() && questions_.Ask(kOrvanCaption, FindAgainQuestion(notStored),
                                             Buttons::YesNo) != Answer::Yes) {
        return;
    }
    // A start-up report still untold is about amplifiers about to be read anew.
    startUpReport_.reset();
    running_ = true;
    std::optional<std::string> report = FindAndReadBack();
    running_ = false;
    // The steps were taken on what the panel showed before; see ControlPanel::ForgetEdits.
    panel_->ForgetEdits();
    window_->SetRemoteMenuEnabled(session_->Link().RemotePresent);
    window_->StartRepaints(kStartRepaints);
    RefreshControls();
    window_->Surface().update();
    ArmPlugInPoll();
    const AmpModel& model = session_->Model();
    if (report) {
        TakeLossNotice();
        questions_.Inform(kOrvanCaption, *report);
    } else if (!model.DeviceOpen) {
        questions_.Inform(kOrvanCaption, NotFoundAgainText(session_->OpenFailureText()));
    } else if (model.AddressMask == 0) {
        questions_.Inform(kOrvanCaption, kNoAmplifierAnswered);
    }
}

void TuningProgram::NoticePlugIn() {
    if (!watchingPlugIn_ || running_ || askingPlugIn_) {
        return;
    }
    // Only a closed link is worth reopening; an arrival while one is open is another
    // interface, which this run does not use.
    if (!takePlugIn_() || session_->Model().DeviceOpen) {
        ArmPlugInPoll();
        return;
    }
    // Never behind the user's back: discovery takes over the panel for seconds.
    askingPlugIn_ = true;
    const Answer answer = questions_.Ask(kOrvanCaption, kPluggedInQuestion, Buttons::YesNo);
    askingPlugIn_ = false;
    if (answer == Answer::Yes) {
        FindAmplifiersAgain();
    } else {
        ArmPlugInPoll();
    }
}

void TuningProgram::ArmPlugInPoll() {
    // Only while the link is closed: an idle window with its amplifiers lets the computer
    // sleep, and a pending change keeps the tick it was armed with.
    if (watchingPlugIn_ && !session_->Model().DeviceOpen && !window_->TickArmed()) {
        window_->ArmTick(kPlugInPollMs);
    }
}

void TuningProgram::Tick() {
    dispatcher_->Flush();
    TellLive();
    NoticePlugIn();
}

QLineEdit* TuningProgram::EditBox(int editId) const {
    const auto found = edits_.find(editId);
    return found != edits_.end() ? found->second : nullptr;
}

QSlider* TuningProgram::Slider(int sliderId) const {
    const auto found = sliders_.find(sliderId);
    return found != sliders_.end() ? found->second : nullptr;
}

void TuningProgram::CreateControls() {
    ForEachEditSlot([this](const skin::ControlSlot& slot) { AddEditBox(slot.Id); });
    ForEachSliderSlot([this](const skin::ControlSlot& slot) { AddSlider(slot.Id); });
    qApp->installEventFilter(this);
}

void TuningProgram::AddEditBox(int editId) {
    auto* box = new FieldBox(&window_->Surface());  // owned by the surface
    box->setFrame(false);
    box->setAlignment(Qt::AlignCenter);
    box->setTextMargins(0, 0, 0, 0);
    box->setFont(LabelFont(skin::kEditBoxPoints, skin::kEditBoxWeight));
    // With its font, which shrinks with the panel on a small screen.
    window_->Surface().Place(box, ToQRect(EditRect(editId)));
    // Only a click, or typing on the field the panel's Tab reached, puts the keyboard into
    // a box: no widget Tab chain, and no box takes the focus when the window is activated.
    box->setFocusPolicy(Qt::ClickFocus);
    box->setToolTip(QString::fromStdString(EditToolTip(editId)));
    if (const EditField* field = FieldOfEdit(editId)) {
        const EditInput input = EditInputOf(*field);
        box->setMaxLength(input.MaxLength);
        if (input.DigitsOnly) {
            static const QRegularExpression kDigits(QStringLiteral("[0-9]*"));
            box->setValidator(new QRegularExpressionValidator(kDigits, box));
        }
    }
    edits_[editId] = box;
    editIds_[box] = editId;
}

void TuningProgram::AddSlider(int sliderId) {
    auto* slider = new FieldSlider(Qt::Vertical, &window_->Surface());
    window_->Surface().Place(slider, ToQRect(SliderRect(sliderId)));
    // Position 0 is the top end, the largest value; the keys move the thumb the way
    // their arrows point.
    slider->setInvertedAppearance(true);
    slider->setInvertedControls(true);
    slider->setFocusPolicy(Qt::ClickFocus);
    slider->setToolTip(QString::fromStdString(SliderToolTip(sliderId)));
    sliders_[sliderId] = slider;
    connect(slider, &QSlider::actionTriggered, this, [this](int action) { lastAction_ = action; });
    connect(slider, &QSlider::valueChanged, this, [this, sliderId](int position) {
        if (refreshing_) {
            return;
        }
        const int action = lastAction_;
        lastAction_ = QAbstractSlider::SliderNoAction;
        // A page step is no edit: the value stays, and the thumb goes straight back to it,
        // so that what the thumb shows is always the value (and the next arrow key steps
        // from there).
        if (action == QAbstractSlider::SliderPageStepAdd ||
            action == QAbstractSlider::SliderPageStepSub) {
            panel_->SliderMoved(sliderId,
                                action == QAbstractSlider::SliderPageStepAdd
                                    ? SliderNotification::PageDown
                                    : SliderNotification::PageUp,
                                position);
            if (QSlider* moved = Slider(sliderId)) {
                RefreshSlider(sliderId, *moved);
            }
            return;
        }
        // A drag goes on until the thumb is let go (one undoable step); a key, a wheel
        // notch or a jump to an end is a step of its own.
        panel_->SliderMoved(sliderId,
                            action == QAbstractSlider::SliderMove ? SliderNotification::ThumbTrack
                                                                  : SliderNotification::LineDown,
                            position);
        RefreshControls();
    });
    connect(slider, &QSlider::sliderReleased, this, [this, sliderId] {
        panel_->SliderMoved(sliderId, SliderNotification::EndScroll, 0);
        RefreshEditMenu();
    });
}

void TuningProgram::ConnectWindow() {
    MainWindow& window = *window_;
    window.SetReturnHandler([this] { ApplyReturn(); });
    window.SetEscapeHandler([this] { return DropTypedText(); });
    window.SetTickHandler([this] { Tick(); });
    window.SetRepaintHandler([this] { RepaintWindow(); });
    dispatcher_->SetScheduledHook([this] { window_->ArmTick(Dispatcher::kDebounceMs); });
    window.SetExitQuestion([this](MainWindow::ExitWay way) { return AskOnExit(way); });
    window.SetShutdownHandler([this] {
        ProgramSettings().SetWindowPosition(QLatin1String(kMainWindowKey), window_->pos());
        // The response window goes with the panel; left open it would keep the program
        // running.
        if (response_) {
            response_->close();
        }
        EndSession();
    });
    PanelSurface& surface = window.Surface();
    surface.SetToolTipSource([this](QPoint at) { return LabelToolTipAt(at); });
    // A drag of a value starts as far from the press as any drag on this desktop does.
    panel_->SetDragStartDistance(QApplication::startDragDistance());
    connect(&surface, &PanelSurface::MousePressed, this, [this](QPoint at) {
        // A click elsewhere on the panel leaves the box being typed into.
        LeaveEditBox();
        panel_->MouseDown(at.x(), at.y());
        RefreshControls();
    });
    connect(&surface, &PanelSurface::MouseReleased, this, [this](QPoint) {
        panel_->MouseUp();
        RefreshControls();
    });
    connect(&surface, &PanelSurface::MouseMoved, this, [this](QPoint at) {
        panel_->MouseMove(at.x(), at.y());
        RefreshControls();
    });
    // A screen reader's press of a label is a press from the keyboard.
    connect(&surface, &PanelSurface::LabelPressRequested, this, [this](LabelId label) {
        panel_->PressLabel(label);
        RefreshControls();
    });
}

void TuningProgram::ConnectMenu() {
    MainWindow& window = *window_;
    window.SetCommandHandler(command::kOpenFile, [this] { OpenFile(); });
    window.SetCommandHandler(command::kSaveAs, [this] { SaveAs(); });
    window.SetRecentFileHandler([this](const QString& file) { OpenRecent(file); });
    RefreshRecentFiles();
    window.SetCommandHandler(command::kSaveToAmplifiers, [this] {
        // Without amplifiers the save would only run its bar for an "AMP-0": nothing can be
        // stored, in the words the exit question uses for it, and nothing is sent.
        if (Offline()) {
            questions_.Inform(kOrvanCaption, kNothingCanBeStoredOffline);
            return;
        }
        RunCommand("Save Settings to AMP(s)", [this](const OperationUi& ui, const auto&) {
            // Which amplifiers stored is told by what arrived; without amplifiers nothing
            // was stored at all.
            return Reach{.stores = SaveToAmplifiers(session_->Link(), session_->Model(), ui)};
        });
    });
    window.SetCommandHandler(command::kFrequencyResponse, [this] { ShowResponse(); });
    window.SetCommandHandler(command::kVerifyAmplifiers, [this] { VerifyAmplifiers(); });
    window.SetCommandHandler(command::kFindAgain, [this] { FindAmplifiersAgain(); });
    if (QAction* verify = window.Action(command::kVerifyAmplifiers)) {
        verify->setStatusTip(QString::fromLatin1(kVerifyTip));
        verify->setToolTip(QString::fromLatin1(kVerifyTip));
    }
    window.SetCommandHandler(command::kTimeAlignment, [this] { OpenTimeAlignment(); });
    window.SetCommandHandler(command::kMeasureChannels, [this] { MeasureTool().Open(); });
    window.SetCommandHandler(command::kImportFilters, [this] {
        std::optional<std::filesystem::path> path;
        if (chooseFilters_) {
            path = chooseFilters_();
        } else {
            const QString chosen = QFileDialog::getOpenFileName(
                window_.get(), QStringLiteral("Import filters"), QDir::currentPath(),
                QStringLiteral("Filter settings (*.txt *.cfg);;All files (*)"));
            if (!chosen.isEmpty()) {
                path = std::filesystem::path(chosen.toStdString());
            }
        }
        if (path) {
            ImportFiltersFrom(*path);
        }
    });
    for (int id : {command::kManual, command::kWeb, command::kSoftwareUpdate, command::kAbout}) {
        window.SetCommandHandler(
            id, [this, id] { RunHelpCommand(id, window_.get(), DesktopOpener(), &questions_); });
    }
    // Both send every setting of the current amplifier once their question was answered
    // yes.
    const auto current = [this](const OperationQuestions& asked) {
        const int address = session_->Model().CurrentAddress;
        return asked.Asked() && !asked.Declined() ? std::vector<int>{address} : std::vector<int>{};
    };
    window.SetCommandHandler(command::kFactoryDefault, [this, current] {
        RunStep("factory default", "Factory Default Setting",
                [this, current](const OperationUi& ui, const OperationQuestions& asked) {
                    panel_->FactoryDefault(ui);
                    return Reach{.sentWhole = current(asked), .replaced = current(asked)};
                });
    });
    window.SetCommandHandler(command::kLinkChannels, [this, current] {
        RunStep("link all channels", "Link All Channel(s)",
                [this, current](const OperationUi& ui, const OperationQuestions& asked) {
                    panel_->LinkAllChannels(ui);
                    return Reach{.sentWhole = current(asked)};
                });
    });
    ConnectEditMenu();
    for (int slot = 1; slot <= 4; ++slot) {
        const int save = command::kConfig1Save + 2 * (slot - 1);
        const std::string number = std::to_string(slot);
        window.SetCommandHandler(save, [this, slot, number] {
            // The slot file and the controller's slot are made of the panel's values.
            if (!ConfirmUnread(kSlotCaption,
                               "Config_" + number + ".zov and the remote controller")) {
                return;
            }
            RunCommand("Save Config " + number,
                       [this, slot](const OperationUi& ui, const OperationQuestions&) {
                           SaveConfigCommand(session_->Link(), ui, slot);
                           return Reach{.framesKnown = false};
                       });
        });
        window.SetCommandHandler(save + 1, [this, slot, number] {
            RunStep("Config " + number + " read", "Read Config " + number,
                    [this, slot](const OperationUi& ui, const OperationQuestions& asked) {
                        WholeSends applied;
                        const bool refused =
                            ReadConfigCommand(session_->Link(), ui, slot, &applied).has_value();
                        panel_->TakeWholeSends(applied);
                        if (refused || !asked.Asked() || asked.Declined()) {
                            return Reach{.framesKnown = false};
                        }
                        const std::vector<int> found = FoundAmplifiers(session_->Model());
                        return Reach{.sentWhole = found, .replaced = found, .framesKnown = false};
                    });
        });
    }
}

void TuningProgram::ConnectEditMenu() {
    MainWindow& window = *window_;
    // Each of them acts at once, like a click on the panel: a box being typed into gives
    // its text up first, as a click elsewhere does.
    // The message names the step as the menu did.
    const auto edit = [this](void (ControlPanel::*act)(), std::function<std::string()> name) {
        return [this, act, name] {
            LeaveEditBox();
            RunPanelCommand(name(), [this, act] { (panel_.get()->*act)(); });
        };
    };
    const auto named = [this](const char* verb, bool undo) {
        return [this, verb, undo] {
            const EditHistory& history = panel_->History();
            const std::string step = undo ? history.UndoName() : history.RedoName();
            return step.empty() ? std::string(verb) : std::string(verb) + " " + step;
        };
    };
    window.SetCommandHandler(command::kUndo, edit(&ControlPanel::Undo, named("Undo", true)));
    window.SetCommandHandler(command::kRedo, edit(&ControlPanel::Redo, named("Redo", false)));
    window.SetCommandHandler(command::kPasteChannel, edit(&ControlPanel::PasteChannel, [] {
                                 return std::string("Paste Channel");
                             }));
    window.SetCommandHandler(command::kSwitchAb, edit(&ControlPanel::SwitchAb,
                                                      [] { return std::string("Switch A/B"); }));
    window.SetCommandHandler(command::kCopyChannel, [this] {
        panel_->CopyChannel();
        RefreshEditMenu();
    });
    for (const auto& [id, side] :
         {std::pair{command::kStoreA, AbSide::A}, std::pair{command::kStoreB, AbSide::B}}) {
        window.SetCommandHandler(id, [this, side = side] {
            panel_->StoreAb(side);
            RefreshEditMenu();
        });
    }
}

void TuningProgram::ApplyEdit(const std::string& name,
                              const std::function<void(WorkingSettings&)>& change) {
    LeaveEditBox();
    RunPanelCommand(Capitalised(name), [this, &name, &change] { panel_->ApplyEdit(name, change); });
}

TimeAlignmentDialog* TuningProgram::OpenTimeAlignment() {
    // A closed dialog may not be deleted yet.
    if (alignmentDialog_ && alignmentDialog_->isVisible()) {
        alignmentDialog_->raise();
        return AlignmentDialog();
    }
    const AmpModel& model = session_->Model();
    const std::uint8_t channels = model.AvailableChannels != 0
                                      ? model.AvailableChannels
                                      : AvailableChannelsFor(model.KindOf(model.CurrentAddress));
    auto* dialog = new TimeAlignmentDialog(channels, window_.get());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->SetApplyHandler([this](const std::vector<ChannelDelay>& delays) {
        ApplyEdit("time alignment", [&delays](WorkingSettings& working) {
            for (const ChannelDelay& delay : delays) {
                // Channel 5 has a phase control, which distances do not set.
                if (delay.DelayCode && delay.Channel >= 1 && delay.Channel <= kFourChannelCount) {
                    working.Channel(delay.Channel).Delay_Time =
                        static_cast<std::uint8_t>(*delay.DelayCode);
                }
            }
        });
    });
    alignmentDialog_ = dialog;
    dialog->open();
    return dialog;
}

TimeAlignmentDialog* TuningProgram::AlignmentDialog() const {
    return static_cast<TimeAlignmentDialog*>(alignmentDialog_.data());
}

FilterImportDialog* TuningProgram::ImportFiltersFrom(const std::filesystem::path& path) {
    const AmpModel& model = session_->Model();
    const std::uint8_t channels = model.AvailableChannels != 0
                                      ? model.AvailableChannels
                                      : AvailableChannelsFor(model.KindOf(model.CurrentAddress));
    const int channel = LowestChannel(model.ChannelMask & channels);
    if (channel == 0) {
        questions_.Inform("Orvan",
                          "No filters were imported: select the channel to take them "
                          "first.");
        return nullptr;
    }
    ImportedFilters imported = ReadFilterFile(path, model.Working.Channel(channel), channel);
    if (!imported.Settings) {
        questions_.Inform("Orvan", "No filters were imported. " + imported.Error);
        return nullptr;
    }
    if (importDialog_ && importDialog_->isVisible()) {
        importDialog_->reject();
    }
    auto* dialog = new FilterImportDialog(
        imported, channel, QString::fromStdString(path.filename().string()), window_.get());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->SetApplyHandler([this, channel, settings = *imported.Settings] {
        ApplyEdit("import filters CH" + std::to_string(channel),
                  [channel, &settings](WorkingSettings& working) {
                      ChannelSettings& target = working.Channel(channel);
                      target.Bands = settings.Bands;
                      target.EQ_Status = settings.EQ_Status;
                      target.Tone = settings.Tone;
                  });
    });
    importDialog_ = dialog;
    dialog->open();
    return dialog;
}

FilterImportDialog* TuningProgram::ImportDialog() const {
    return static_cast<FilterImportDialog*>(importDialog_.data());
}

VerifyDialog* TuningProgram::VerifyAmplifiers() {
    LeaveEditBox();
    // What the panel still has to send goes first: the window already shows it.
    dispatcher_->Flush();
    // What live edits left untold belongs to them, not to the check.
    TellLive();
    if (Offline()) {
        questions_.Inform("Orvan", kVerifyOffline);
        return nullptr;
    }
    DeviceLink& link = session_->Link();
    const HeldRecords shown = HeldSettings(session_->Model());
    const LinkMark mark = MarkLink(link);
    running_ = true;
    const AmplifierCheck check = CheckAmplifiers(link, session_->Model(), *dots_, shown);
    running_ = false;
    liveMark_ = MarkLink(link);
    RefreshControls();
    window_->Surface().update();
    if (!check.Complete) {
        // A lost link is told once, as for any operation; what was read of the amplifiers
        // is not all of it.
        if (const std::optional<std::string> lost = ShortfallMessage("Verify amplifiers", mark)) {
            questions_.Inform(kOrvanCaption, *lost);
        }
        return nullptr;
    }
    std::vector<HeldDifference> differences;
    std::vector<std::string> notes;
    std::vector<int> held;
    for (const AmplifierFinding& found : check.Amplifiers) {
        if (found.FailedReads > 0) {
            notes.push_back("AMP-" + std::to_string(found.Address) +
                            " could not be read back whole (" + std::to_string(found.FailedReads) +
                            (found.FailedReads == 1 ? " register read" : " register reads") +
                            " failed) and was not compared; check the cable and read again.");
            continue;
        }
        const std::vector<HeldDifference> own =
            DescribeHeldDifferences(found, shown[static_cast<std::size_t>(found.Address - 1)]);
        if (own.empty()) {
            held.push_back(found.Address);
        }
        differences.insert(differences.end(), own.begin(), own.end());
    }
    if (differences.empty()) {
        std::string text;
        for (const std::string& note : notes) {
            text += note + "\n";
        }
        questions_.Inform(
            "Orvan", held.empty() ? text.substr(0, text.size() - 1) : text + AllHeldText(held));
        return nullptr;
    }
    if (verifyDialog_ && verifyDialog_->isVisible()) {
        verifyDialog_->reject();
    }
    auto* dialog = new VerifyDialog(differences, notes, window_.get());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->SetSendHandler([this, found = check.Amplifiers] {
        LeaveEditBox();
        RunPanelCommand("Send the window's values", [this, &found] {
            panel_->SendWhereAmplifiersDiffer(kVerifyStepName, found);
        });
        RefreshEditMenu();
    });
    verifyDialog_ = dialog;
    dialog->open();
    return dialog;
}

VerifyDialog* TuningProgram::VerificationDialog() const {
    return static_cast<VerifyDialog*>(verifyDialog_.data());
}

void TuningProgram::RunStep(const std::string& stepName, const std::string& name,
                            const Operation& operation) {
    panel_->BeginStep(stepName);
    RunCommand(name, operation);
    panel_->FinishStep();
    RefreshEditMenu();
}

void TuningProgram::RunPanelCommand(const std::string& name, const std::function<void()>& act) {
    RunCommand(name, [&act](const OperationUi&, const OperationQuestions&) {
        act();
        return Reach{};
    });
}

void TuningProgram::RefreshEditMenu() {
    const ControlPanel& panel = *panel_;
    const EditHistory& history = panel.History();
    const auto set = [this](int id, const QString& text, bool enabled) {
        if (QAction* action = window_->Action(id)) {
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
    const int copied = panel.CopiedChannel();
    set(command::kPasteChannel,
        copied == 0 ? QStringLiteral("&Paste Channel")
                    : QStringLiteral("&Paste Channel (CH%1)").arg(copied),
        panel.CanPaste());
    set(command::kSwitchAb, QStringLiteral("S&witch A/B"), panel.CanSwitchAb());
    window_->SetAbIndicator(panel.AbLive(), panel.AbStored(AbSide::A), panel.AbStored(AbSide::B));
}

bool TuningProgram::RunCommand(const std::string& name, const Operation& operation) {
    // What live edits left untold belongs to them, not to this operation.
    TellLive();
    DeviceLink& link = session_->Link();
    const AmpModel& model = session_->Model();
    const LinkMark mark = MarkLink(link);
    const bool wasOpen = link.IsOpen();
    OperationQuestions questions(questions_);
    running_ = true;
    const Reach reach = operation(OperationUi{questions, *dots_, *bar_}, questions);
    running_ = false;

    // An amplifier is in step once all of a whole send to it arrived, and stored once all
    // of a store did; whatever did not arrive leaves it marked.
    const std::vector<int> incomplete =
        IncompleteAddresses(model, link.Failures().Since(mark.failures));
    if (reach.stores) {
        stored_.StoreMissed(incomplete);
        if (wasOpen) {
            stored_.Stored(model, Without(FoundAmplifiers(model), incomplete));
        }
    } else {
        stored_.Missed(incomplete);
        if (wasOpen) {
            stored_.SentWhole(Without(reach.sentWhole, incomplete));
        }
    }
    stored_.Replaced(reach.replaced);
    const std::optional<std::string> shortfall = ShortfallMessage(name, mark, reach.framesKnown);
    liveMark_ = MarkLink(link);
    RefreshControls();
    window_->Surface().update();
    questions.Finish(kOrvanCaption, shortfall);
    return !shortfall;
}

std::optional<std::string> TuningProgram::ShortfallMessage(const std::string& name,
                                                           const LinkMark& mark, bool framesKnown) {
    const DeviceLink& link = session_->Link();
    std::optional<std::string> text = OperationShortfallText(name, link, mark, framesKnown);
    if (link.Failures().Since(mark.failures).linksLost > 0) {
        TakeLossNotice();
        if (text) {
            *text += std::string("\n\n") + kLinkLostAdvice;
        }
    }
    return text;
}

void TuningProgram::TakeLossNotice() {
    if (session_->Link().TakeLinkLostNotice()) {
        if (const std::optional<std::string> lost = session_->TakeLinkLossReport()) {
            std::fprintf(stderr, "orvan: %s\n", lost->c_str());
        }
    }
}

void TuningProgram::TellStartUp() {
    if (!startUpReport_) {
        return;
    }
    const std::string text = std::move(*startUpReport_);
    startUpReport_.reset();
    TakeLossNotice();
    questions_.Inform(kOrvanCaption, text);
}

void TuningProgram::TellLive() {
    if (running_) {
        return;
    }
    TellStartUp();
    DeviceLink& link = session_->Link();
    const LinkFailures failures = link.Failures().Since(liveMark_.failures);
    if (!failures.Any()) {
        return;
    }
    stored_.Missed(IncompleteAddresses(session_->Model(), failures));
    // After the loss every edit counts as not sent; the loss was told and the window says
    // offline, so only news is told.
    const bool news = failures.linksLost > 0 || failures.writes > 0 || failures.registerReads > 0 ||
                      failures.controllerReads > 0;
    const std::optional<std::string> text =
        news ? ShortfallMessage(kLiveEditName, liveMark_) : std::nullopt;
    liveMark_ = MarkLink(link);
    RefreshControls();
    if (text) {
        questions_.Inform(kOrvanCaption, *text);
    }
}

bool TuningProgram::ConfirmUnread(std::string_view caption, std::string_view target) {
    const std::vector<int> unread = stored_.Unread();
    return unread.empty() || questions_.Ask(caption, NotReadBackQuestion(unread, target),
                                            Buttons::YesNo) == Answer::Yes;
}

std::optional<std::filesystem::path> TuningProgram::AskForFile(bool save) {
    if (chooseFile_) {
        return chooseFile_(save);
    }
    QFileDialog dialog(window_.get(), QString::fromLatin1(save ? kSaveTitle : kOpenTitle),
                       StartFolder(), QString::fromLatin1(kZovFilter));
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

QString TuningProgram::StartFolder() {
    const std::optional<QString> last = ProgramSettings().LastFolder();
    return last && QDir(*last).exists() ? *last : QDir::currentPath();
}

void TuningProgram::MoveToFolderOf(const std::filesystem::path& file) {
    const QString folder = QString::fromStdString(file.parent_path().string());
    QDir::setCurrent(folder);
    ProgramSettings().SetLastFolder(QDir::currentPath());
    window_->RefreshSlotFolder();
}

void TuningProgram::RefreshRecentFiles() {
    window_->SetRecentFiles(ProgramSettings().RecentFiles());
}

void TuningProgram::OpenRecent(const QString& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file.toStdString(), error)) {
        ProgramSettings().RemoveRecentFile(file);
        RefreshRecentFiles();
        questions_.Inform(kOrvanCaption, MissingRecentText(file.toStdString()));
        return;
    }
    OpenFileAt(file.toStdString());
}

void TuningProgram::OpenFile() {
    if (const auto path = AskForFile(false)) {
        OpenFileAt(*path);
    }
}

void TuningProgram::OpenFileWhenReady(const std::filesystem::path& path) {
    // Queued, so that the window is painted behind the question.
    QTimer::singleShot(0, window_.get(), [this, path] { OpenFileAt(path); });
}

void TuningProgram::OpenFileAt(const std::filesystem::path& given) {
    std::error_code ignored;
    const std::filesystem::path path = std::filesystem::absolute(given, ignored);
    // A file that holds no amplifier settings would apply every default value to the
    // amplifiers; it is refused as the command line refuses it.
    if (auto problem = SettingsFileProblem(given)) {
        questions_.Inform("Orvan", *problem + "; nothing was sent");
        return;
    }
    // The next dialog starts where this file is, and the slot files are there now.
    MoveToFolderOf(path);
    RunStep("apply settings file", "Apply settings file",
            [this, &path](const OperationUi& ui, const OperationQuestions&) {
                const auto applied =
                    ApplySettingsFile(session_->Link(), session_->Model(), ui, path, true, 0);
                if (!panel_->TakeWholeSends(applied)) {
                    return Reach{};
                }
                TakeFileBaseline(path);
                // The file gave every record; each amplifier found was sent its own.
                std::vector<int> every(kAddressCount);
                std::iota(every.begin(), every.end(), 1);
                return Reach{.sentWhole = FoundAmplifiers(session_->Model()), .replaced = every};
            });
}

bool TuningProgram::SaveAs() {
    const auto path = AskForFile(true);
    window_->showNormal();
    window_->raise();
    if (!path) {
        return false;
    }
    // The next dialog opens where the user just was, also after a failed save.
    std::error_code ignored;
    MoveToFolderOf(std::filesystem::absolute(*path, ignored));
    if (!ConfirmUnread(kOrvanCaption, "the file")) {
        return false;
    }
    std::error_code error;
    if (!SaveSettingsFile(session_->Model(), *path, &error)) {
        questions_.Inform("Orvan", SaveFailedText(*path, error));
        return false;
    }
    TakeFileBaseline(*path);
    RefreshFaces();
    return true;
}

void TuningProgram::TakeFileBaseline(const std::filesystem::path& path) {
    // The records, not what the window would store: an open while offline reads the file
    // into the records and leaves the panel as it was, so the window then does not show the
    // file. After a save the two are the same.
    inFile_ = session_->Model().Records;
    fileName_ = path.filename().string();
    std::error_code ignored;
    ProgramSettings().AddRecentFile(
        QString::fromStdString(std::filesystem::absolute(path, ignored).string()));
    RefreshRecentFiles();
}

Answer TuningProgram::AskOnExit(MainWindow::ExitWay way) {
    DeviceLink& link = session_->Link();
    // Nothing would be lost: end as after No. Escape still asks, since one key is hit by
    // mistake far more easily than the close box or a menu item.
    if (stored_.Known() && stored_.NotStored(link.Model()).empty()) {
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
            RunCommand("Save Settings to AMP(s)", [&](const OperationUi& ui, const auto&) {
                answer = AskSaveOnExit(link, session_->Model(), ui);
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

void TuningProgram::ApplyReturn() {
    // Enter acts on the field being edited, whichever widget has the keyboard: after a
    // slider move that is the slider's field, not a box typed into before.
    QLineEdit* box = EditBox(panel_->FocusedEditId());
    const std::string text = box != nullptr ? box->text().toStdString() : std::string{};
    panel_->ApplyTypedValue(text);
    if (box != nullptr) {
        // Enter took the text. Setting it anew also empties the box's own undo, so that
        // nothing typed later can be undone back past the value the amplifier plays.
        box->setText(QString::fromStdString(panel_->EditBox(panel_->FocusedEditId()).Text));
        box->setModified(false);
    }
    RefreshControls();
}

bool TuningProgram::eventFilter(QObject* watched, QEvent* event) {
    if (response_ && watched == response_.get() && event->type() == QEvent::Hide) {
        ProgramSettings().SetWindowPosition(QLatin1String(kResponseWindowKey), response_->pos());
    }
    if (keyboard_ && keyboard_->Filter(watched, event)) {
        return true;
    }
    const auto found = editIds_.find(watched);
    if (found == editIds_.end()) {
        return false;
    }
    return FilterEditBoxEvent(found->second, *static_cast<QLineEdit*>(watched), event);
}

bool TuningProgram::FilterEditBoxEvent(int editId, QLineEdit& box, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            // A click in a box selects its field; the keyboard focus alone never does (it
            // also comes back when a menu or a dialog closes).
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) {
                return false;
            }
            panel_->FocusEditBox(editId);
            RefreshControls();
            return false;
        case QEvent::FocusIn:
            // The click that brings the keyboard into a box selects its whole text, so that
            // typing replaces it; queued, since the press then places the cursor.
            if (static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason) {
                QTimer::singleShot(0, &box, [&box] { box.selectAll(); });
            }
            return false;
        case QEvent::FocusOut: {
            // Left without Enter: the typed text was not taken, and the box says so by
            // showing the value again. A menu or another window coming up keeps it.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
                box.setModified(false);
                RefreshEditBox(editId, box);
            }
            return false;
        }
        case QEvent::ShortcutOverride:
            // A box claims the editing keys for itself. While text is typed they edit it;
            // otherwise (after Enter, or a click or a menu that only left the keyboard here)
            // Ctrl+Z and its kind are the Edit menu's: the box's own undo would put back a
            // text that the amplifier does not play.
            if (!box.isModified() && window_->IsMenuShortcut(*static_cast<QKeyEvent*>(event))) {
                event->ignore();
                return true;
            }
            return false;
        case QEvent::KeyPress: {
            // Tab and Shift+Tab are the panel keyboard's; Ctrl+Tab just leaves the box.
            const auto* pressed = static_cast<QKeyEvent*>(event);
            if (pressed->key() == Qt::Key_Tab || pressed->key() == Qt::Key_Backtab) {
                box.clearFocus();
                return true;
            }
            // A menu key whose command is grey comes here; it edits no text either.
            return !box.isModified() && window_->IsMenuShortcut(*pressed);
        }
        default:
            return false;
    }
}

QString TuningProgram::LabelToolTipAt(QPoint at) const {
    for (const LabelView& label : panel_->Labels()) {
        if (label.Rect.Contains(at.x(), at.y())) {
            return QString::fromStdString(LabelToolTip(label.Id, Offline()));
        }
    }
    return {};
}

bool TuningProgram::DropTypedText() {
    const auto found = editIds_.find(QApplication::focusWidget());
    if (found == editIds_.end()) {
        return false;
    }
    auto* box = static_cast<QLineEdit*>(found->first);
    if (!box->isModified()) {
        return false;
    }
    box->setModified(false);
    RefreshEditBox(found->second, *box);
    return true;
}

void TuningProgram::LeaveEditBox() {
    QWidget* focused = QApplication::focusWidget();
    if (focused != nullptr && editIds_.contains(focused)) {
        focused->clearFocus();
    }
}

void TuningProgram::ShowResponse() {
    if (!response_) {
        // Owned by the program rather than the main window, so it stays a window of its own.
        response_ = std::make_unique<ResponseWindow>(session_->Model());
        response_->setWindowIcon(window_->windowIcon());
        response_->SetMessenger([this](const QString& caption, const QString& text) {
            questions_.Inform(caption.toStdString(), text.toStdString());
        });
        response_->SetEditApplier(
            [this](const std::string& name, const std::function<void(WorkingSettings&)>& change) {
                ApplyEdit(name, change);
            });
        // Comparing curves is where undo and A/B are wanted most: their keys work while this
        // window is the active one, too.
        for (const int id : {command::kUndo, command::kRedo, command::kSwitchAb}) {
            if (QAction* action = window_->Action(id)) {
                response_->addAction(action);
            }
        }
    }
    response_->Refresh();
    const bool shown = response_->isVisible();
    response_->ShowBeside(*window_);
    // Back where the user last had it, in this run or an earlier one.
    if (!shown) {
        const auto at = ProgramSettings().WindowPosition(QLatin1String(kResponseWindowKey));
        // Not where no screen is any more (a monitor unplugged since).
        if (at && QGuiApplication::screenAt(*at) != nullptr) {
            response_->move(*at);
        }
    }
}

void TuningProgram::RefreshControls() {
    if (response_) {
        response_->Refresh();
    }
    refreshing_ = true;
    for (const auto& [id, box] : edits_) {
        RefreshEditBox(id, *box);
    }
    for (const auto& [id, slider] : sliders_) {
        RefreshSlider(id, *slider);
    }
    refreshing_ = false;
    RefreshFaces();
    // A click or Enter sends at once, and what of it failed is told once this event is
    // handled: no timer runs to notice it later. An operation tells its own.
    if (running_) {
        return;
    }
    if (session_->Link().Failures() == liveMark_.failures) {
        // The next live edit's frames count from here.
        liveMark_ = MarkLink(session_->Link());
    } else if (!liveCheckQueued_) {
        liveCheckQueued_ = true;
        QTimer::singleShot(0, window_.get(), [this] {
            liveCheckQueued_ = false;
            TellLive();
        });
    }
}

void TuningProgram::RefreshEditBox(int editId, QLineEdit& box) {
    const EditBoxView view = panel_->EditBox(editId);
    // What the user is typing stays until Return takes it.
    if (!(box.hasFocus() && box.isModified())) {
        const QString text = QString::fromStdString(view.Text);
        if (box.text() != text) {
            box.setText(text);
        }
        box.setModified(false);
    }
    box.setReadOnly(view.ReadOnly);
    QPalette palette = box.palette();
    palette.setColor(QPalette::Text, ToQColor(view.TextColour));
    palette.setColor(QPalette::Base, ToQColor(view.Background));
    box.setPalette(palette);
}

void TuningProgram::RefreshSlider(int sliderId, QSlider& slider) {
    const SliderView view = panel_->Slider(sliderId);
    const QSignalBlocker quiet(&slider);
    slider.setRange(0, view.Max);
    slider.setValue(view.Position);
    slider.setEnabled(view.Enabled);
}

void TuningProgram::RefreshFaces() {
    window_->Surface().SetFaces(FacesFromViews(panel_->Titles(), panel_->Labels()));
    if (keyboard_) {
        keyboard_->Show(edits_, sliders_);
    }
    // Offline until the amplifiers are found again (Amplifiers -> Find amplifiers again).
    const bool offline = Offline();
    window_->Surface().SetOffline(offline);
    // A link lost just now is looked for again from here on.
    ArmPlugInPoll();
    RefreshStoredMarks(offline);
    RefreshEditMenu();
}

void TuningProgram::RefreshStoredMarks(bool offline) {
    const AmpModel& model = session_->Model();
    // Nothing to compare with before start-up has read the amplifiers back.
    const std::vector<int> notStored = stored_.NotStored(model);
    const bool notInFile = inFile_ && !AddressesThatDiffer(model, *inFile_).empty();
    const std::string caption = WindowCaption(
        MainWindow::kCaption,
        {.FileName = fileName_, .Offline = offline, .NotStored = !notStored.empty() || notInFile});
    window_->setWindowTitle(QString::fromStdString(caption));
    window_->SetNotStoredText(QString::fromStdString(NotStoredText(notStored)));
}

bool TuningProgram::Offline() const {
    const AmpModel& model = session_->Model();
    return !model.DeviceOpen || model.AddressMask == 0;
}

void TuningProgram::RepaintWindow() {
    if (!window_) {
        return;
    }
    RefreshControls();
    window_->Surface().repaint();
}

void TuningProgram::RedrawPanels() {
    if (window_) {
        RefreshFaces();
    }
}

void TuningProgram::DrawTitles() {
    if (window_) {
        RefreshFaces();
    }
}

}  // namespace orvan
