/*
 * Builds the one window from the menu table, scales it to fit the screen and routes menu commands,
 * keys and timer ticks to handlers set from outside. The constructor fills the menu and an
 * id-to-action map, and OnCommand later looks the same id up among the handlers. Two timers drive
 * the live work, but they run only between StartLiveTimer and StopLiveTimer and hold back while
 * the watched clock is busy. The Exit command, Escape and the close box each pass ConfirmExit
 * before Shutdown, which runs its handler once. The flags ending_ and shutDown_ keep the question
 * and the shutdown from happening twice on the way out.
 */
#include "gui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>
#include <QtMath>
#include <algorithm>

#include "gui/app_icon.h"
#include "gui/gui_clock.h"
#include "gui/label_painter.h"
#include "gui/main_menu.h"
#include "gui/panel_placement.h"
#include "gui/panel_surface.h"
#include "link/bulk_operations.h"
#include "panel/skin_layout.h"

namespace orvan {
namespace {

// Also the colour of the bar between the two letters, whichever sides are stored.
constexpr const char* kAbStoredColour = "#ffffff";
constexpr const char* kAbNotStoredColour = "#a8aed2";

// The keys of a menu item: the desktop's for its standard key, else its own, and the one it
// also answers to.
QList<QKeySequence> EntryShortcuts(const MenuEntry& entry) {
    // For Redo on a desktop that binds Ctrl+Shift+Z alone, the result is that key and then Ctrl+Y.
    // Where the desktop already lists Ctrl+Y, the check below keeps it from appearing twice in the
    // list.
    QList<QKeySequence> keys;
    if (entry.Shortcut != QKeySequence::UnknownKey) {
        keys = QKeySequence::keyBindings(entry.Shortcut);
    }
    // Entries with UnknownKey arrive here with an empty list, so Switch A/B gets its F2 from this
    // branch.
    if (keys.isEmpty() && entry.FallbackShortcut != nullptr) {
        keys.append(QKeySequence(QString::fromLatin1(entry.FallbackShortcut)));
    }
    if (entry.AlsoShortcut != nullptr) {
        const QKeySequence also(QString::fromLatin1(entry.AlsoShortcut));
        if (!keys.contains(also)) {
            keys.append(also);
        }
    }
    return keys;
}

}  // namespace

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

    // Single shot: one ArmTick gives one tick, and arming again before it fires only moves it
    // later. The repaint timer below repeats instead, until OnRepaint has counted it down.
    tick_.setTimerType(Qt::PreciseTimer);
    tick_.setSingleShot(true);
    connect(&tick_, &QTimer::timeout, this, &MainWindow::OnTick);
    repaint_.setTimerType(Qt::PreciseTimer);
    repaint_.setInterval(kRepaintIntervalMs);
    connect(&repaint_, &QTimer::timeout, this, &MainWindow::OnRepaint);

    // Installed on the application, so that keys are seen before an edit box or button in the
    // window handles them. It therefore sees the events of other windows too, and eventFilter has
    // to sort those out.
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow() {
    qApp->removeEventFilter(this);
}

void MainWindow::BuildMenu() {
    // The table is flat, so these two remember where the next entry belongs: depth 1 goes into the
    // latest top menu, depth 2 into the latest submenu. A depth 2 entry must follow its submenu's
    // entry, since sub is null again after each new top menu.
    QMenu* top = nullptr;
    QMenu* sub = nullptr;
    QMenu* amplifiers = nullptr;
    QMenu* remote = nullptr;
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
        // This test has to come before the one for command 0, because separators carry command 0
        // as well and would otherwise become submenus without a name.
        if (entry.Text == nullptr) {
            holder->addSeparator();
            continue;
        }
        if (entry.Command == 0) {
            sub = holder->addMenu(text);
            continue;
        }
        // This submenu is kept in recent_ and not in actions_, so Action() returns nullptr for its
        // id and OnCommand is not connected to it.
        if (entry.Command == command::kOpenRecent) {
            recent_ = holder->addMenu(text);
            continue;
        }
        QAction* action = holder->addAction(text);
        const QList<QKeySequence> keys = EntryShortcuts(entry);
        if (!keys.isEmpty()) {
            action->setShortcuts(keys);
        }
        const int id = entry.Command;
        actions_[id] = action;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        if (id == command::kSaveToAmplifiers) {
            amplifiers = holder;
        }
        // Here holder is the Config 1 submenu, while the folder line belongs at the end of the
        // whole menu, hence top.
        if (id == command::kConfig1Save) {
            remote = top;
        }
    }
    // Done after the loop so that these lines land below all the table's entries.
    AddInformationItems(amplifiers, remote);
    SetRecentFiles({});
    BuildAbIndicator();
}

void MainWindow::AddInformationItems(QMenu* amplifiers, QMenu* remote) {
    // Below the amplifier commands: information only, never a command.
    if (amplifiers != nullptr) {
        notStoredSeparator_ = amplifiers->addSeparator();
        notStored_ = amplifiers->addAction(QString());
        // Neither this action nor the folder line is entered in actions_, so shortcut lookup and
        // the enabling of remote commands pass them by.
        notStored_->setEnabled(false);
        SetNotStoredText(QString());
    }
    if (remote != nullptr) {
        remote->addSeparator();
        slotFolder_ = remote->addAction(QString());
        slotFolder_->setEnabled(false);
        connect(remote, &QMenu::aboutToShow, this, &MainWindow::RefreshSlotFolder);
        RefreshSlotFolder();
    }
}

void MainWindow::BuildAbIndicator() {
    abIndicator_ = new QLabel(menuBar());
    abIndicator_->setObjectName(QStringLiteral("abIndicator"));
    abIndicator_->setContentsMargins(0, 0, 8, 0);
    menuBar()->setCornerWidget(abIndicator_, Qt::TopRightCorner);
    // Its own background, whatever the style paints the menu bar with (the bar gives its
    // corner widget the button role).
    QPalette ab = abIndicator_->palette();
    ab.setColor(QPalette::Window, ToQColor(skin::kWindowBackground));
    abIndicator_->setPalette(ab);
    abIndicator_->setBackgroundRole(QPalette::Window);
    abIndicator_->setAutoFillBackground(true);
    SetAbIndicator(AbSide::None, false, false);
}

void MainWindow::SetRecentFiles(const QStringList& files) {
    if (recent_ == nullptr) {
        return;
    }
    // The old items go first, so each call replaces the whole list and numbering starts again at
    // 1.
    recent_->clear();
    for (int i = 0; i < files.size(); ++i) {
        const QString file = files[i];
        // A '&' of the path is shown, not taken as an access key.
        QString shown = QDir::toNativeSeparators(file);
        shown.replace(QLatin1Char('&'), QLatin1String("&&"));
        // A first file /music/a&b.zov is listed as "&1 /music/a&&b.zov", with 1 as its access key.
        // The path is put in last, so a "%1" within it is not taken for a placeholder. The handler
        // gets the unchanged path, captured by value.
        QAction* item = recent_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(shown));
        connect(item, &QAction::triggered, this, [this, file] {
            if (onRecent_) {
                onRecent_(file);
            }
        });
    }
    recent_->menuAction()->setEnabled(!files.isEmpty());
}

void MainWindow::RefreshSlotFolder() {
    if (slotFolder_ != nullptr) {
        QString folder = QDir::toNativeSeparators(QDir::currentPath());
        folder.replace(QLatin1Char('&'), QLatin1String("&&"));
        slotFolder_->setText(QStringLiteral("Slot files Config_N.zov in ") + folder);
    }
}

void MainWindow::SetAbIndicator(AbSide live, bool aStored, bool bStored) {
    // A, | and B each in a colour of its own on the window's blue, which the label paints
    // itself: a letter left to the menu bar's text colour was black on that blue whenever
    // it was not the live side. Each stands out from the blue at least 4.5 : 1; the live side in
    // the panel's yellow and bold, a stored side white, a side not stored a dimmer blue-grey.
    const auto side = [live](const char* name, AbSide which, bool stored) {
        // Being live outranks being stored. With A live and B not stored, A is yellow and bold and
        // B has the dimmer colour.
        if (live == which) {
            return QStringLiteral("<b style=\"color:%1\">%2</b>")
                .arg(ToQColor(skin::kYellow).name(), QLatin1String(name));
        }
        return QStringLiteral("<span style=\"color:%1\">%2</span>")
            .arg(QLatin1String(stored ? kAbStoredColour : kAbNotStoredColour), QLatin1String(name));
    };
    abIndicator_->setText(
        side("A", AbSide::A, aStored) +
        QStringLiteral("<b style=\"color:%1\">|</b>").arg(QLatin1String(kAbStoredColour)) +
        side("B", AbSide::B, bStored));
    abIndicator_->setToolTip(
        live == AbSide::None
            ? QStringLiteral("A/B comparison: Edit \u2192 Store as A, Store as B, then F2 switches")
            : QStringLiteral("A/B comparison: %1 is on the amplifier (F2 switches)")
                  .arg(QLatin1String(live == AbSide::A ? "A" : "B")));
}

void MainWindow::SetAvailableArea(std::optional<QRect> area) {
    // An empty optional returns to the screen's own area. On a hidden window the area is just
    // remembered, and showEvent does the fit.
    area_ = area;
    if (isVisible()) {
        FitToScreen();
    }
}

QRect MainWindow::AvailableArea() const {
    if (area_) {
        return *area_;
    }
    const QScreen* on = screen();
    return on != nullptr ? on->availableGeometry() : QRect();
}

int MainWindow::MenuHeightAt(int width) {
    const int height = menuBar()->heightForWidth(width);
    // heightForWidth gives a negative value when the height does not depend on the width; the size
    // hint serves then.
    return height > 0 ? height : menuBar()->sizeHint().height();
}

void MainWindow::FitToScreen() {
    const QRect area = AvailableArea();
    // Scaling and moving below can bring a moveEvent, which calls back into this method; fitting_
    // ends that recursion. With no screen the area is an invalid rectangle and the window stays as
    // it is.
    if (fitting_ || !area.isValid()) {
        return;
    }
    fitting_ = true;
    // The window manager's decoration; nothing before it has decorated the window, which
    // is why the fit is done again once the frame is known.
    const QSize frame = frameGeometry().size() - geometry().size();
    // Noted before anything moves, for moveEvent to compare with. If the first fit saw a frame of
    // 0 x 0 and the decoration later adds 2 x 30, the difference triggers a second fit; a plain
    // move by the user does not.
    fittedFrame_ = frame;
    surface_->SetScale(
        FittedScale(area.size() - frame, [this](int width) { return MenuHeightAt(width); }));
    // Applies the new fixed size at once. Left to the event loop, size() in the next step would
    // still be the old one and the window would be placed by it.
    layout()->activate();
    // Wholly inside the area, with the menu on the screen.
    const QRect placed = MovedInside(QRect(frameGeometry().topLeft(), size() + frame), area);
    if (placed.topLeft() != frameGeometry().topLeft()) {
        move(placed.topLeft());
    }
    fitting_ = false;
}

void MainWindow::WatchScreen() {
    // The native window exists once the widget is being shown, which is why showEvent calls this
    // and the constructor does not.
    QWindow* window = windowHandle();
    if (window == nullptr) {
        return;
    }
    const auto follow = [this](QScreen* screen) {
        // Drops the connection to the previous screen, so that a change there no longer refits
        // this window.
        disconnect(screenArea_);
        if (screen != nullptr) {
            screenArea_ = connect(screen, &QScreen::availableGeometryChanged, this,
                                  [this] { FitToScreen(); });
        }
    };
    // showEvent runs at every showing; the flag keeps the screenChanged connection from being made
    // again each time.
    if (!watchingScreen_) {
        watchingScreen_ = true;
        follow(window->screen());
        connect(window, &QWindow::screenChanged, this, [this, follow](QScreen* screen) {
            follow(screen);
            FitToScreen();
        });
    }
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    WatchScreen();
    FitToScreen();
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    // The decoration arrives once the window manager has framed the window; a window
    // moved by the user is left where it was put.
    if (isVisible() && frameGeometry().size() - geometry().size() != fittedFrame_) {
        FitToScreen();
    }
}

QAction* MainWindow::Action(int commandId) const {
    const auto found = actions_.find(commandId);
    return found != actions_.end() ? found->second : nullptr;
}

bool MainWindow::IsMenuShortcut(const QKeyEvent& key) const {
    // A key from the number pad is the same key to a shortcut.
    const QKeySequence pressed(
        QKeyCombination(key.modifiers() & ~Qt::KeypadModifier, Qt::Key(key.key())));
    // Compares with all keys of each action, so both Ctrl+Y and the desktop's own redo key count.
    for (const auto& [id, action] : actions_) {
        if (action->shortcuts().contains(pressed)) {
            return true;
        }
    }
    return false;
}

void MainWindow::SetCommandHandler(int commandId, std::function<void()> handler) {
    // A handler given for Exit is silently dropped; OnCommand deals with that id before it looks
    // at handlers_.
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

void MainWindow::SetExitQuestion(std::function<Answer(ExitWay)> question) {
    exitQuestion_ = std::move(question);
}

void MainWindow::SetExitQuestion(std::function<Answer()> question) {
    // Cleared first, so an empty function brings back the plain exit question instead of wrapping
    // something that cannot be called.
    exitQuestion_ = nullptr;
    if (question) {
        exitQuestion_ = [question = std::move(question)](ExitWay) { return question(); };
    }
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
    // Repaints asked for before the timers were allowed to run were only counted; they start here.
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
    // Unlike repaints, a tick asked for while the timers are stopped is not remembered, so the
    // caller has to arm it again later.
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
        // Starts again with the last interval: after ArmTick(40) it looks every 40 ms until the
        // operation has ended.
        tick_.start();
        return;
    }
    if (onTick_) {
        onTick_();
    }
}

void MainWindow::OnRepaint() {
    // The repaint is put off, not used up: the count stays and the repeating timer comes back.
    if (OperationRunning()) {
        return;
    }
    // A count of 3 gives three handler calls, the timer stopping just before the third. Counting
    // comes before the call, so a handler that asks for new repaints does not have its request
    // undone here.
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
        if (ConfirmExit(ExitWay::ExitCommand)) {
            EndWith(kExitCommandStatus);
        }
        return;
    }
    const auto found = handlers_.find(commandId);
    if (found != handlers_.end() && found->second) {
        found->second();
    }
}

bool MainWindow::ConfirmExit(ExitWay way) {
    const Answer answer = exitQuestion_
                              ? exitQuestion_(way)
                              : questions_.Ask(kOrvanCaption, kExitQuestion, Buttons::YesNoCancel);
    // Only Cancel keeps the program running; Yes and No both let it end, and what else they mean
    // is up to the question's owner.
    return answer != Answer::Cancel;
}

void MainWindow::EndWith(int status) {
    exitStatus_ = status;
    // Must be set before close(), or closeEvent would ask the exit question a second time.
    ending_ = true;
    Shutdown();
    close();
}

void MainWindow::Shutdown() {
    if (shutDown_) {
        return;
    }
    // Set before the handler runs, so a handler that leads back here does not start a second
    // shutdown. The timers stop first, so no tick or repaint follows into a closed session.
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
    // The running operation is tested first, so the user is not asked a question whose answer
    // could not be followed. exitStatus_ is left alone on this path and stays 0.
    if (OperationRunning() || !ConfirmExit(ExitWay::CloseBox)) {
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
    // False passes the event on as usual. The widget test also makes the cast below valid.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) {
        return false;
    }
    // Dialogs and open menus are windows of their own, so Return and Escape keep their usual
    // meaning there.
    if (static_cast<QWidget*>(watched)->window() != this) {
        return false;
    }
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (onReturn_) {
            onReturn_();
        }
        // Taken even when no handler is set, so that Return cannot press a focused button.
        return true;
    }
    if (key == Qt::Key_Escape) {
        if (onEscape_ && onEscape_()) {
            return true;
        }
        // Escape pressed again while the program is already ending is swallowed without another
        // question.
        if (!ending_ && ConfirmExit(ExitWay::Escape)) {
            EndWith(0);
        }
        return true;
    }
    return false;
}

}  // namespace orvan
