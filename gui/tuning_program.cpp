#include "gui/tuning_program.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <utility>

#include "gui/panel_accessible.h"
#include "gui/panel_labels.h"
#include "gui/panel_surface.h"
#include "gui/program_settings.h"
#include "link/bulk_operations.h"
#include "panel/tooltips.h"

namespace orvan {

namespace {

// Repaints the panel makes on its own after start-up and after the window comes back.
constexpr std::uint8_t kStartRepaints = 5;

}  // namespace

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

TuningProgram::TuningProgram(Questions& questions) : questions_(questions) {}

TuningProgram::~TuningProgram() {
    // The widgets go before the panel they talk to; the session closes the link last.
    tools_.reset();
    widgets_.reset();
    commands_.reset();
    bar_.reset();
    dots_.reset();
    window_.reset();
    runner_.reset();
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
    program->CreateParts();
    program->ConnectWindow();
    program->commands_->Connect();
    return {std::move(program), {}};
}

void TuningProgram::CreateParts() {
    dispatcher_ = std::make_unique<Dispatcher>(session_->Link());
    panel_ = std::make_unique<ControlPanel>(session_->Link(), *dispatcher_, this);
    window_ = std::make_unique<MainWindow>(questions_);
    window_->WatchClock(&clock_);
    // Where the user left it last time; the fit to the screen keeps it wholly on one.
    if (const auto at = ProgramSettings().WindowPosition(QLatin1String(kMainWindowKey))) {
        window_->move(*at);
    }
    dots_ = std::make_unique<DotsWindow>(window_.get());
    bar_ = std::make_unique<BarWindow>(window_.get());
    const auto refreshControls = [this] { RefreshControls(); };
    const auto refreshEditMenu = [this] { commands_->RefreshEditMenu(); };
    const auto leaveEditBox = [this] { widgets_->LeaveEditBox(); };
    runner_ =
        std::make_unique<OperationRunner>(questions_, *session_, *panel_, *window_, *dots_, *bar_,
                                          OperationRunner::Hooks{refreshControls, refreshEditMenu});
    tools_ = std::make_unique<TuningTools>(
        questions_, *session_, *dispatcher_, *panel_, *window_, *dots_, *runner_,
        TuningTools::Hooks{refreshControls, refreshEditMenu, leaveEditBox});
    commands_ = std::make_unique<WindowCommands>(
        questions_, *session_, *panel_, *window_, *runner_, *tools_,
        WindowCommands::Hooks{leaveEditBox, [this] { RefreshFaces(); },
                              [this] { FindAmplifiersAgain(); }});
    widgets_ = std::make_unique<PanelWidgets>(
        *panel_, *window_, PanelWidgets::Hooks{refreshControls, refreshEditMenu});
}

void TuningProgram::ConnectWindow() {
    MainWindow& window = *window_;
    window.SetReturnHandler([this] { ApplyReturn(); });
    window.SetEscapeHandler([this] { return widgets_->DropTypedText(); });
    window.SetTickHandler([this] { Tick(); });
    window.SetRepaintHandler([this] { RepaintWindow(); });
    dispatcher_->SetScheduledHook([this] { window_->ArmTick(Dispatcher::kDebounceMs); });
    window.SetExitQuestion([this](MainWindow::ExitWay way) { return commands_->AskOnExit(way); });
    window.SetShutdownHandler([this] {
        ProgramSettings().SetWindowPosition(QLatin1String(kMainWindowKey), window_->pos());
        // The response window goes with the panel; left open it would keep the program
        // running.
        tools_->CloseResponse();
        EndSession();
    });
    ConnectSurface();
}

void TuningProgram::ConnectSurface() {
    PanelSurface& surface = window_->Surface();
    surface.SetToolTipSource([this](QPoint at) { return LabelToolTipAt(at); });
    // A drag of a value starts as far from the press as any drag on this desktop does.
    panel_->SetDragStartDistance(QApplication::startDragDistance());
    connect(&surface, &PanelSurface::MousePressed, this, [this](QPoint at) {
        // A click elsewhere on the panel leaves the box being typed into.
        widgets_->LeaveEditBox();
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

void TuningProgram::StartUp() {
    // What discovery could not read is told once the window is up (or at the first tick):
    // failed reads leave plausible but wrong values behind, and the user must know for which
    // amplifiers.
    if (runner_->FindAtStartUp()) {
        QTimer::singleShot(0, window_.get(), [this] { runner_->TellStartUp(); });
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

void TuningProgram::FindAmplifiersAgain() {
    widgets_->LeaveEditBox();
    // What the panel still has to send goes first, and what live edits left untold is
    // theirs.
    dispatcher_->Flush();
    runner_->TellLive();
    const std::vector<int> notStored = runner_->Stored().NotStored(session_->Model());
    if (!notStored.empty() && questions_.Ask(kOrvanCaption, FindAgainQuestion(notStored),
                                             Buttons::YesNo) != Answer::Yes) {
        return;
    }
    std::optional<std::string> report = runner_->FindAgain();
    // The steps were taken on what the panel showed before; see ControlPanel::ForgetEdits.
    panel_->ForgetEdits();
    window_->SetRemoteMenuEnabled(session_->Link().RemotePresent);
    window_->StartRepaints(kStartRepaints);
    RefreshControls();
    window_->Surface().update();
    ArmPlugInPoll();
    const AmpModel& model = session_->Model();
    if (report) {
        runner_->TakeLossNotice();
        questions_.Inform(kOrvanCaption, *report);
    } else if (!model.DeviceOpen) {
        questions_.Inform(kOrvanCaption, NotFoundAgainText(session_->OpenFailureText()));
    } else if (model.AddressMask == 0) {
        questions_.Inform(kOrvanCaption, kNoAmplifierAnswered);
    }
}

void TuningProgram::NoticePlugIn() {
    if (!watchingPlugIn_ || runner_->Running() || askingPlugIn_) {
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
    runner_->TellLive();
    NoticePlugIn();
}

QString TuningProgram::LabelToolTipAt(QPoint at) const {
    for (const LabelView& label : panel_->Labels()) {
        if (label.Rect.Contains(at.x(), at.y())) {
            return QString::fromStdString(LabelToolTip(label.Id, Offline()));
        }
    }
    return {};
}

void TuningProgram::RefreshControls() {
    tools_->RefreshResponse();
    widgets_->Refresh();
    RefreshFaces();
    // A click or Enter sends at once, and what of it failed is told once this event is
    // handled: no timer runs to notice it later. An operation tells its own.
    runner_->NoticeLiveFailures();
}

void TuningProgram::RefreshFaces() {
    window_->Surface().SetFaces(FacesFromViews(panel_->Titles(), panel_->Labels()));
    widgets_->ShowKeyboard();
    // Offline until the amplifiers are found again (Amplifiers -> Find amplifiers again).
    const bool offline = Offline();
    window_->Surface().SetOffline(offline);
    // A link lost just now is looked for again from here on.
    ArmPlugInPoll();
    commands_->RefreshStoredMarks(offline);
    commands_->RefreshEditMenu();
}

void TuningProgram::RepaintWindow() {
    if (!widgets_) {
        return;
    }
    RefreshControls();
    window_->Surface().repaint();
}

void TuningProgram::RedrawPanels() {
    if (widgets_) {
        RefreshFaces();
    }
}

void TuningProgram::DrawTitles() {
    if (widgets_) {
        RefreshFaces();
    }
}

}  // namespace orvan
