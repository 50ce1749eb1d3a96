#pragma once

#include <QMainWindow>
#include <QRect>
#include <QTimer>
#include <functional>
#include <map>
#include <optional>

#include "link/operation_ui.h"
#include "panel/edit_history.h"

class QAction;
class QKeyEvent;
class QLabel;
class QMenu;

namespace orvan {

class GuiClock;
class PanelSurface;

// The program's one window: the caption, the menu, the fixed 799 x 562 panel surface
// below the menu bar, the keyboard rules and the way the program ends. What the menu
// commands, Return and the live timer do is handed in from outside as handlers, so the
// window stays a view.
class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    static constexpr const char* kCaption = "Orvan Ver1.3";
    // The start-up repaints come this far apart.
    static constexpr int kRepaintIntervalMs = 10;
    // Process status after the menu's Exit; closing the window ends with 0.
    static constexpr int kExitCommandStatus = 1;

    explicit MainWindow(Questions& questions, QWidget* parent = nullptr);
    ~MainWindow() override;

    PanelSurface& Surface() { return *surface_; }

    // The area the whole window, frame included, must fit in: by default the available
    // area of the screen it is on (less the desktop's panels). Where the panel does not fit
    // it is drawn smaller (never larger than its own size), and the window is moved inside
    // the area, so that no control is ever off the screen. `area` replaces the screen's.
    void SetAvailableArea(std::optional<QRect> area);
    QRect AvailableArea() const;
    // Fits the window into the available area now; also done whenever the window is shown,
    // its frame is first known, or its screen or the screen's available area changes.
    void FitToScreen();

    // The menu action of a command id, nullptr for an id the menu does not have.
    QAction* Action(int commandId) const;
    // Whether the key pressed is the shortcut of a menu command (grey ones included).
    bool IsMenuShortcut(const QKeyEvent& key) const;
    // What a menu command does. Exit is the window's own and cannot be replaced.
    void SetCommandHandler(int commandId, std::function<void()> handler);
    // Greys or enables the remote-controller items.
    void SetRemoteMenuEnabled(bool enabled);
    // The greyed line at the end of the Amplifiers menu that names the amplifiers whose
    // memory does not hold what the window shows; it and its separator are hidden while
    // `text` is empty.
    void SetNotStoredText(const QString& text);
    QAction* NotStoredItem() const { return notStored_; }
    // File -> Open Recent: one item per file, the first the most recent ("&1 /path/a.zov");
    // greyed while there is none. A chosen item goes to the handler with its file.
    void SetRecentFiles(const QStringList& files);
    void SetRecentFileHandler(std::function<void(const QString&)> handler) {
        onRecent_ = std::move(handler);
    }
    QMenu* RecentMenu() const { return recent_; }
    // The greyed line at the end of the DORVEX menu: the folder the slot files Config_N.zov
    // are read from and written to, the program's current folder. Shown again as the menu
    // opens, since Open and Save as move the current folder.
    void RefreshSlotFolder();
    QAction* SlotFolderItem() const { return slotFolder_; }
    // The A|B indicator at the right end of the menu bar: the live side of the comparison
    // stands out, a side not stored yet is grey.
    void SetAbIndicator(AbSide live, bool aStored, bool bStored);
    QLabel* AbIndicator() const { return abIndicator_; }

    // Return or Enter anywhere in the window: apply the typed value. The key never
    // closes the window.
    void SetReturnHandler(std::function<void()> handler);
    // Escape anywhere in the window: the handler may take it (true), e.g. to put back the
    // value of a box being typed into; otherwise Escape asks before the program ends.
    void SetEscapeHandler(std::function<bool()> handler);
    // How the user asked the program to end.
    enum class ExitWay { CloseBox, Escape, ExitCommand };
    // The question asked before the program ends, told how it was asked to. Without one, the
    // plain exit question is asked through the window's Questions.
    void SetExitQuestion(std::function<Answer(ExitWay)> question);
    // The same question whichever way the program is ended.
    void SetExitQuestion(std::function<Answer()> question);
    // Runs once, after the exit question allowed the program to end.
    void SetShutdownHandler(std::function<void()> handler);

    // The live timers. Nothing runs while nothing is pending, so an idle window lets the
    // computer sleep: a tick is armed only for a change waiting to go out (ArmTick), and
    // the start-up repaints run out by themselves.
    // What a tick does: send the pending change.
    void SetTickHandler(std::function<void()> handler);
    // One of the start-up repaints.
    void SetRepaintHandler(std::function<void()> handler);
    // While this clock is in a wait (an operation is running), ticks and repaints wait
    // for its end, and the window cannot be closed.
    void WatchClock(const GuiClock* clock) { clock_ = clock; }
    // Lets the timers run (after start-up) or stops them for good (the program ends;
    // tests drive the ticks themselves).
    void StartLiveTimer();
    void StopLiveTimer();
    bool LiveTimerRunning() const { return live_; }
    // (Re)starts the wait of `ms` before the next tick; a new change restarts it.
    void ArmTick(int ms);
    bool TickArmed() const { return tick_.isActive(); }
    // No timer of the window runs.
    bool Idle() const { return !tick_.isActive() && !repaint_.isActive(); }
    // `count` repaints, kRepaintIntervalMs apart.
    void StartRepaints(int count);
    int RepaintsLeft() const { return repaintsLeft_; }

    // The window is closing for good.
    bool Ending() const { return ending_; }
    int ExitStatus() const { return exitStatus_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildMenu();
    // The Amplifiers menu's line of what is not stored and the remote menu's slot folder.
    void AddInformationItems(QMenu* amplifiers, QMenu* remote);
    // The A|B indicator in the menu bar's corner.
    void BuildAbIndicator();
    void OnCommand(int commandId);
    // Asks the exit question; true when the program may end.
    bool ConfirmExit(ExitWay way);
    // Ends the program after a confirmed exit question.
    void EndWith(int status);
    void Shutdown();
    void OnTick();
    void OnRepaint();
    bool OperationRunning() const;
    // Follows the screen the window is on and that screen's available area.
    void WatchScreen();
    // The menu bar's height at a window width: a narrow window may wrap it.
    int MenuHeightAt(int width);

    Questions& questions_;
    PanelSurface* surface_;
    std::map<int, QAction*> actions_;
    QAction* notStoredSeparator_ = nullptr;
    QAction* notStored_ = nullptr;
    QMenu* recent_ = nullptr;
    std::function<void(const QString&)> onRecent_;
    QAction* slotFolder_ = nullptr;
    QLabel* abIndicator_ = nullptr;
    std::map<int, std::function<void()>> handlers_;
    std::function<void()> onReturn_;
    std::function<bool()> onEscape_;
    std::function<Answer(ExitWay)> exitQuestion_;
    std::function<void()> onShutdown_;
    std::function<void()> onTick_;
    std::function<void()> onRepaint_;
    const GuiClock* clock_ = nullptr;
    bool live_ = false;
    QTimer tick_;
    QTimer repaint_;
    int repaintsLeft_ = 0;
    std::optional<QRect> area_;
    QSize fittedFrame_{-1, -1};  // the frame's decoration at the last fit
    bool fitting_ = false;
    QMetaObject::Connection screenArea_;
    bool watchingScreen_ = false;
    bool ending_ = false;
    bool shutDown_ = false;
    int exitStatus_ = 0;
};

}  // namespace orvan
