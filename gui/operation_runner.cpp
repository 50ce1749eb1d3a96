/*
 * Runs operations on the amplifiers and works out from the link's failure counters what did not
 * arrive. RunCommand marks the counters before the work and looks at what was added afterwards,
 * which feeds both the marks in stored_ and the message. Live edits are counted from liveMark_,
 * which MarkLive moves on after an operation or a look, so that an operation's failures are not
 * told again as a live edit's. While running_ is set, the live checks return at once, since an
 * operation's waits let events in.
 */
#include "gui/operation_runner.h"

#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <utility>

#include "gui/main_window.h"
#include "gui/panel_surface.h"
#include "link/bulk_operations.h"

namespace orvan {

namespace {

// Keeps the order of `addresses`: {1, 2, 3, 5} without {2, 5} gives {1, 3}.
std::vector<int> Without(const std::vector<int>& addresses, const std::vector<int>& left) {
    std::vector<int> kept;
    for (int address : addresses) {
        if (std::find(left.begin(), left.end(), address) == left.end()) {
            kept.push_back(address);
        }
    }
    return kept;
}

}  // namespace

std::vector<int> FoundAmplifiers(const AmpModel& model) {
    std::vector<int> found;
    for (int address = 1; address <= kAddressCount; ++address) {
        // Bit 0 stands for address 1, so a mask of binary 101 gives addresses 1 and 3.
        if ((model.AddressMask >> (address - 1) & 1u) != 0) {
            found.push_back(address);
        }
    }
    return found;
}

OperationRunner::OperationRunner(Questions& questions, LinkSession& session, ControlPanel& panel,
                                 MainWindow& window, DotsWindow& dots, BarWindow& bar, Hooks hooks)
    : questions_(questions),
      session_(session),
      panel_(panel),
      window_(window),
      dots_(dots),
      bar_(bar),
      hooks_(std::move(hooks)) {}

bool OperationRunner::RunCommand(const std::string& name, const Operation& operation) {
    // What live edits left untold belongs to them, not to this operation.
    TellLive();
    DeviceLink& link = session_.Link();
    const AmpModel& model = session_.Model();
    const LinkMark mark = MarkLink(link);
    // Read before the run because the link can be lost during it. With a link closed from the
    // start nothing was sent, so nothing may be marked as sent or stored.
    const bool wasOpen = link.IsOpen();
    OperationQuestions questions(questions_);
    running_ = true;
    const Reach reach = operation(OperationUi{questions, dots_, bar_}, questions);
    running_ = false;

    // An amplifier is in step once all of a whole send to it arrived, and stored once all
    // of a store did; whatever did not arrive leaves it marked.
    const std::vector<int> incomplete =
        IncompleteAddresses(model, link.Failures().Since(mark.failures));
    if (reach.stores) {
        stored_.StoreMissed(incomplete);
        if (wasOpen) {
            // With 1, 2 and 3 found and 2 incomplete, only 1 and 3 count as stored.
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
    // Moves the live mark past this operation's failures; otherwise the next TellLive would report
    // them again as a live edit's.
    MarkLive();
    hooks_.RefreshControls();
    window_.Surface().update();
    // Told last, when the marks and controls already show the outcome.
    questions.Finish(kOrvanCaption, shortfall);
    return !shortfall;
}

void OperationRunner::RunStep(const std::string& stepName, const std::string& name,
                              const Operation& operation) {
    panel_.BeginStep(stepName);
    // The result is not looked at: the step is finished and the Edit menu refreshed even when part
    // of the command did not arrive.
    RunCommand(name, operation);
    panel_.FinishStep();
    hooks_.RefreshEditMenu();
}

void OperationRunner::RunPanelCommand(const std::string& name, const std::function<void()>& act) {
    RunCommand(name, [&act](const OperationUi&, const OperationQuestions&) {
        act();
        // An empty Reach claims no whole send, so a panel command can mark amplifiers as missed
        // but not as in step.
        return Reach{};
    });
}

bool OperationRunner::FindAtStartUp() {
    startUpReport_ = FindAndReadBack();
    return startUpReport_.has_value();
}

std::optional<std::string> OperationRunner::FindAgain() {
    startUpReport_.reset();
    return RunQuietly([this] { return FindAndReadBack(); });
}

std::optional<std::string> OperationRunner::FindAndReadBack() {
    DeviceLink& link = session_.Link();
    link.RemotePresent = true;
    // A missing interface is no error: the panel works on the records alone.
    session_.ResetAndOpen();
    panel_.PutStartValues();
    session_.DiscoverAmplifiers(dots_);
    const LinkFailures& discovery = session_.DiscoveryFailures();
    std::optional<std::string> report;
    if (auto failed = DiscoveryShortfallText(session_.Model(), discovery)) {
        report = discovery.linksLost > 0 ? *failed + "\n\n" + kLinkLostAdvice : *failed;
    }
    panel_.BuildPages();
    panel_.SetActivePanel(skin::PanelId::AmplifierAddress);
    // The amplifiers were just read back: their memory holds what the window shows, but for
    // those that did not come back whole.
    stored_ = StoredAmplifiers{};
    // stored_ was just emptied, so marks from before this discovery do not carry over.
    stored_.TakeStartUp(session_.Model(), IncompleteAddresses(session_.Model(), discovery));
    // Discovery's failures are in the report already and must not count as a live edit's.
    MarkLive();
    return report;
}

void OperationRunner::MarkLive() {
    liveMark_ = MarkLink(session_.Link());
}

void OperationRunner::NoticeLiveFailures() {
    if (running_) {
        return;
    }
    if (session_.Link().Failures() == liveMark_.failures) {
        // The next live edit's frames count from here.
        MarkLive();
    } else if (!liveCheckQueued_) {
        // Several failures before the timer fires lead to one check, not one message each.
        liveCheckQueued_ = true;
        // A zero timer fires once control is back in the event loop; with window_ as its context
        // it is dropped if the window goes first.
        QTimer::singleShot(0, &window_, [this] {
            // Cleared before TellLive, whose message box runs an event loop: an edit that fails
            // meanwhile can then queue a check of its own.
            liveCheckQueued_ = false;
            TellLive();
        });
    }
}

std::optional<std::string> OperationRunner::ShortfallMessage(const std::string& name,
                                                             const LinkMark& mark,
                                                             bool framesKnown) {
    const DeviceLink& link = session_.Link();
    std::optional<std::string> text = OperationShortfallText(name, link, mark, framesKnown);
    if (link.Failures().Since(mark.failures).linksLost > 0) {
        // The notice is taken even when there is no text to add the advice to, so the loss does
        // not come up again later.
        TakeLossNotice();
        if (text) {
            *text += std::string("\n\n") + kLinkLostAdvice;
        }
    }
    return text;
}

void OperationRunner::TakeLossNotice() {
    if (session_.Link().TakeLinkLostNotice()) {
        if (const std::optional<std::string> lost = session_.TakeLinkLossReport()) {
            std::fprintf(stderr, "orvan: %s\n", lost->c_str());
        }
    }
}

void OperationRunner::TellStartUp() {
    if (!startUpReport_) {
        return;
    }
    // Moved out and reset before the box opens, because its event loop can lead back here and
    // would tell the report twice.
    const std::string text = std::move(*startUpReport_);
    startUpReport_.reset();
    TakeLossNotice();
    questions_.Inform(kOrvanCaption, text);
}

void OperationRunner::TellLive() {
    if (running_) {
        return;
    }
    TellStartUp();
    DeviceLink& link = session_.Link();
    const LinkFailures failures = link.Failures().Since(liveMark_.failures);
    if (!failures.Any()) {
        return;
    }
    // Comes before the test for news, so an edit made after the link was lost still marks its
    // amplifier although no message follows.
    stored_.Missed(IncompleteAddresses(session_.Model(), failures));
    // After the loss every edit counts as not sent; the loss was told and the window says
    // offline, so only news is told.
    const bool news = failures.linksLost > 0 || failures.writes > 0 || failures.registerReads > 0 ||
                      failures.controllerReads > 0;
    const std::optional<std::string> text =
        news ? ShortfallMessage(kLiveEditName, liveMark_) : std::nullopt;
    // Has to follow ShortfallMessage, which counts from the old mark, and precede the box, during
    // which another look would find the same failures again.
    MarkLive();
    hooks_.RefreshControls();
    if (text) {
        questions_.Inform(kOrvanCaption, *text);
    }
}

bool OperationRunner::ConfirmUnread(std::string_view caption, std::string_view target) {
    const std::vector<int> unread = stored_.Unread();
    // With nothing unread the question is skipped and the answer is true; otherwise only Yes lets
    // the caller go on.
    return unread.empty() || questions_.Ask(caption, NotReadBackQuestion(unread, target),
                                            Buttons::YesNo) == Answer::Yes;
}

bool OperationRunner::Offline() const {
    const AmpModel& model = session_.Model();
    // An open link is not enough: with no address bit set there is still no amplifier to reach.
    return !model.DeviceOpen || model.AddressMask == 0;
}

}  // namespace orvan
