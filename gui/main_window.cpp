#include "gui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>

#include "gui/app_icon.h"
#include "gui/gui_clock.h"
#include "gui/label_painter.h"
#include "gui/main_menu.h"
#include "gui/panel_surface.h"
#include "link/bulk_operations.h"
#include "panel/skin_layout.h"

namespace orvan {

MainWindow::MainWindow(Questions& questions, QWidget* parent)
    : QMainWindow(parent), questions_(questions), surface_(new PanelSurface(this)) {
    setWindowTitle(QString::fromLatin1(kCaption));
    setWindowIcon(AppIcon());
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ToQColor(skin::kWindowBackground));
    palette.setColor(QPalette::WindowText, ToQColor(skin::kWhite));
    setPalette(palette);

    BuildMenu();
    setCentralWidget(surface_);
    // The window is exactly the panel plus the menu bar; it cannot be resized.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    tick_.setTimerType(Qt::PreciseTimer);
    tick_.setSingleShot(true);
    connect(&tick_, &QTimer::timeout, this, &MainWindow::OnTick);
    repaint_.setTimerType(Qt::PreciseTimer);
    repaint_.setInterval(kRepaintIntervalMs);
    connect(&repaint_, &QTimer::timeout, this, &MainWindow::OnRepaint);

    qApp->installEventFilter(this);
}

MainWindow::~MainWindow() {
    qApp->removeEventFilter(this);
}

void MainWindow::BuildMenu() {
    QMenu* top = nullptr;
    QMenu* sub = nullptr;
    QMenu* amplifiers = nullptr;
    for (const MenuEntry& entry : kMainMenu) {
        if (!InMenu(entry)) {
            continue;
        }
        const QString text = QString::fromLatin1(entry.Text);
        if (entry.Depth == 0) {
            top = menuBar()->addMenu(text);
            sub = nullptr;
            continue;
        }
        QMenu* holder = entry.Depth == 1 ? top : sub;
        if (entry.Text == nullptr) {
            holder->addSeparator();
            continue;
        }
        if (entry.Command == 0) {
            sub = holder->addMenu(text);
            continue;
        }
        QAction* action = holder->addAction(text);
        QList<QKeySequence> keys;
        if (entry.Shortcut != QKeySequence::UnknownKey) {
            keys = QKeySequence::keyBindings(entry.Shortcut);
        }
        if (keys.isEmpty() && entry.FallbackShortcut != nullptr) {
            keys.append(QKeySequence(QString::fromLatin1(entry.FallbackShortcut)));
        }
        if (entry.AlsoShortcut != nullptr) {
            const QKeySequence also(QString::fromLatin1(entry.AlsoShortcut));
            if (!keys.contains(also)) {
                keys.append(also);
            }
        }
        if (!keys.isEmpty()) {
            action->setShortcuts(keys);
        }
        const int id = entry.Command;
        actions_[id] = action;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        if (id == command::kSaveToAmplifiers) {
            amplifiers = holder;
        }
    }
    // Below the amplifier commands: information only, never a command.
    if (amplifiers != nullptr) {
        notStoredSeparator_ = amplifiers->addSeparator();
        notStored_ = amplifiers->addAction(QString());
        notStored_->setEnabled(false);
        SetNotStoredText(QString());
    }
    abIndicator_ = new QLabel(menuBar());
    abIndicator_->setObjectName(QStringLiteral("abIndicator"));
    abIndicator_->setContentsMargins(0, 0, 8, 0);
    menuBar()->setCornerWidget(abIndicator_, Qt::TopRightCorner);
    SetAbIndicator(AbSide::None, false, false);
}

void MainWindow::SetAbIndicator(AbSide live, bool aStored, bool bStored) {
    const auto side = [live](const char* name, AbSide which, bool stored) {
        if (live == which) {
            return QStringLiteral("<b style=\"color:#ffd200\">%1</b>").arg(QLatin1String(name));
        }
        return stored ? QString::fromLatin1(name)
                      : QStringLiteral("<span style=\"color:#808080\">%1</span>")
                            .arg(QLatin1String(name));
    };
    abIndicator_->setText(side("A", AbSide::A, aStored) + QStringLiteral("|") +
                          side("B", AbSide::B, bStored));
    abIndicator_->setToolTip(
        live == AbSide::None
            ? QStringLiteral("A/B comparison: Edit \u2192 Store as A, Store as B, then F2 switches")
            : QStringLiteral("A/B comparison: %1 is on the amplifier (F2 switches)")
                  .arg(QLatin1String(live == AbSide::A ? "A" : "B")));
}

QAction* MainWindow::Action(int commandId) const {
    const auto found = actions_.find(commandId);
    return found != actions_.end() ? found->second : nullptr;
}

void MainWindow::SetCommandHandler(int commandId, std::function<void()> handler) {
    if (commandId != command::kExit) {
        handlers_[commandId] = std::move(handler);
    }
}

void MainWindow::SetRemoteMenuEnabled(bool enabled) {
    for (const auto& [id, action] : actions_) {
        if (command::IsRemoteCommand(id)) {
            action->setEnabled(enabled);
        }
    }
}

void MainWindow::SetNotStoredText(const QString& text) {
    if (notStored_ == nullptr) {
        return;
    }
    notStored_->setText(text);
    notStored_->setVisible(!text.isEmpty());
    notStoredSeparator_->setVisible(!text.isEmpty());
}

void MainWindow::SetReturnHandler(std::function<void()> handler) {
    onReturn_ = std::move(handler);
}

void MainWindow::SetEscapeHandler(std::function<bool()> handler) {
    onEscape_ = std::move(handler);
}

void MainWindow::SetExitQuestion(std::function<Answer()> question) {
    exitQuestion_ = std::move(question);
}

void MainWindow::SetShutdownHandler(std::function<void()> handler) {
    onShutdown_ = std::move(handler);
}

void MainWindow::SetTickHandler(std::function<void()> handler) {
    onTick_ = std::move(handler);
}

void MainWindow::SetRepaintHandler(std::function<void()> handler) {
    onRepaint_ = std::move(handler);
}

void MainWindow::StartLiveTimer() {
    live_ = true;
    if (repaintsLeft_ > 0) {
        repaint_.start();
    }
}

void MainWindow::StopLiveTimer() {
    live_ = false;
    tick_.stop();
    repaint_.stop();
}

void MainWindow::ArmTick(int ms) {
    if (live_) {
        tick_.start(ms);
    }
}

void MainWindow::StartRepaints(int count) {
    repaintsLeft_ = count;
    if (live_ && count > 0) {
        repaint_.start();
    }
}

bool MainWindow::OperationRunning() const {
    return clock_ != nullptr && clock_->Busy();
}

void MainWindow::OnTick() {
    // A running operation owns the link until it ends; the change waits for its end.
    if (OperationRunning()) {
        tick_.start();
        return;
    }
    if (onTick_) {
        onTick_();
    }
}

void MainWindow::OnRepaint() {
    if (OperationRunning()) {
        return;
    }
    if (--repaintsLeft_ <= 0) {
        repaintsLeft_ = 0;
        repaint_.stop();
    }
    if (onRepaint_) {
        onRepaint_();
    }
}

void MainWindow::OnCommand(int commandId) {
    if (commandId == command::kExit) {
        if (ConfirmExit()) {
            EndWith(kExitCommandStatus);
        }
        return;
    }
    const auto found = handlers_.find(commandId);
    if (found != handlers_.end() && found->second) {
        found->second();
    }
}

bool MainWindow::ConfirmExit() {
    const Answer answer = exitQuestion_
                              ? exitQuestion_()
                              : questions_.Ask(kOrvanCaption, kExitQuestion, Buttons::YesNoCancel);
    return answer != Answer::Cancel;
}

void MainWindow::EndWith(int status) {
    exitStatus_ = status;
    ending_ = true;
    Shutdown();
    close();
}

void MainWindow::Shutdown() {
    if (shutDown_) {
        return;
    }
    shutDown_ = true;
    StopLiveTimer();
    if (onShutdown_) {
        onShutdown_();
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (ending_) {
        event->accept();
        return;
    }
    if (OperationRunning() || !ConfirmExit()) {
        event->ignore();
        return;
    }
    ending_ = true;
    Shutdown();
    event->accept();
}

// Return and Escape are the window's own wherever the focus is in it, edit boxes
// included: Return applies the typed value and never closes the window, Escape asks
// before the program ends.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) {
        return false;
    }
    if (static_cast<QWidget*>(watched)->window() != this) {
        return false;
    }
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (onReturn_) {
            onReturn_();
        }
        return true;
    }
    if (key == Qt::Key_Escape) {
        if (onEscape_ && onEscape_()) {
            return true;
        }
        if (!ending_ && ConfirmExit()) {
            EndWith(0);
        }
        return true;
    }
    return false;
}

}  // namespace orvan
