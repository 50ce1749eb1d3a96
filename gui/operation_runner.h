#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/link_session.h"
#include "gui/bar_window.h"
#include "gui/dots_window.h"
#include "link/link_outcome.h"
#include "link/operation_questions.h"
#include "panel/control_panel.h"
#include "panel/stored_state.h"

namespace orvan {

class MainWindow;

// Follows the message of the operation in which the USB link went away.
inline constexpr const char* kLinkLostAdvice =
    "Orvan goes on without the amplifiers: your settings stay in the window and can be saved "
    "to a file. Reconnect the USB cable and choose Amplifiers \u2192 Find amplifiers again to "
    "tune the amplifiers.";
// What the message calls the edits the panel sends as they are made.
inline constexpr const char* kLiveEditName = "Live edit";

// The addresses where an amplifier answered, ascending.
std::vector<int> FoundAmplifiers(const AmpModel& model);

// Runs the window's operations on the amplifiers and tells, once, what of each the link did
// not get done; a lost link is told once, with the advice. It keeps what the amplifiers hold
// as far as this run knows, and looks after what live edits did not get to them.
class OperationRunner {
  public:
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
    struct Hooks {
        // Copies every view of the panel into the widgets and the painted faces.
        std::function<void()> RefreshControls;
        // The Edit menu's texts and greying, once a step was made.
        std::function<void()> RefreshEditMenu;
    };

    // Everything handed in must outlive the runner.
    OperationRunner(Questions& questions, LinkSession& session, ControlPanel& panel,
                    MainWindow& window, DotsWindow& dots, BarWindow& bar, Hooks hooks);

    // Runs an operation named `name` (as the message names it) and then tells, once, what
    // it said itself and what of it the link did not get done; the marks of what the
    // amplifiers hold follow what arrived. True when everything did.
    bool RunCommand(const std::string& name, const Operation& operation);
    // The same for an operation that changes settings, as one undoable step `stepName`.
    void RunStep(const std::string& stepName, const std::string& name, const Operation& operation);
    // A panel command that sends (undo, paste, A/B, a dialog's edit), run as an operation
    // named `name`.
    void RunPanelCommand(const std::string& name, const std::function<void()>& act);
    // Work on the amplifiers that tells its own outcome (discovery, the check of what they
    // hold): while it runs, what live edits did not get done is not looked at, and the
    // next live edit's frames count from its end.
    template <typename Work>
    auto RunQuietly(Work&& work) {
        running_ = true;
        auto result = work();
        running_ = false;
        MarkLive();
        return result;
    }
    bool Running() const { return running_; }

    // Start-up's discovery: the link opened, the amplifiers found and read back, the pages
    // built. What it could not read is told once the window is up (TellStartUp); true when
    // there is such a report.
    bool FindAtStartUp();
    // The same for Find amplifiers again; a start-up report still untold is about
    // amplifiers read anew and goes. Returns what discovery could not do.
    std::optional<std::string> FindAgain();

    // What live edits since the last look did not get to the amplifiers: marked, and told
    // once unless the link had already been lost (the window says offline then). The
    // start-up's own report, if still untold, comes first. Nothing while an operation runs.
    void TellLive();
    // The start-up's report of what discovery could not read, once.
    void TellStartUp();
    // After the controls were refreshed outside an operation: a click or Enter sends at once,
    // and what of it failed is told once this event is handled.
    void NoticeLiveFailures();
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

    // No amplifier can be reached: the link is closed (never opened, or lost) or nothing
    // answered on it.
    bool Offline() const;
    // What the amplifiers hold, as far as this run knows: taken once start-up read them
    // back, and kept up with every send and save to them by what arrived.
    const StoredAmplifiers& Stored() const { return stored_; }

  private:
    std::optional<std::string> FindAndReadBack();
    void MarkLive();

    Questions& questions_;
    LinkSession& session_;
    ControlPanel& panel_;
    MainWindow& window_;
    DotsWindow& dots_;
    BarWindow& bar_;
    Hooks hooks_;
    StoredAmplifiers stored_;
    bool running_ = false;  // an operation runs; its waits let events and timers in
    bool liveCheckQueued_ = false;
    // The link's counters when live edits were last looked at.
    LinkMark liveMark_;
    // What start-up could not read back, until it is told.
    std::optional<std::string> startUpReport_;
};

}  // namespace orvan
