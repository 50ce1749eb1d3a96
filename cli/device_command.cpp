/*
 * Takes one command from an unopened link to a one-line result. Run opens the link, discovers the
 * amplifiers and stops if that cannot be relied on, then passes this object to the function in the
 * command's table row. Answered, NotReadBack and Outcome let that function turn questions,
 * discovery failures and link errors into the same wording. An empty Problem means success
 * throughout, and a filled one is the reason to report.
 */
#include "cli/device_command.h"

#include <algorithm>
#include <utility>

#include "cli/amp_report.h"
#include "cli/command_table.h"
#include "link/bulk_operations.h"
#include "link/link_failures.h"

namespace orvan {
namespace {

// Reads the failure the session kept, so it is only meaningful after ResetAndOpen has returned
// false.
std::string NoDeviceText(const LinkSession& session) {
    switch (session.OpenFailure()) {
        case OpenError::NoDevice:
            return "no device: no CH375 USB interface found (USB id 4348:5537 or 1a86:5537)";
        default:
            return "no device: " + session.OpenFailureText();
    }
}

}  // namespace

std::string CannotAsk(const std::string& question) {
    return "cannot ask \"" + question + "\" without a terminal; pass --yes to answer yes";
}

// The request, streams and session are held by reference and must outlive this object. The written
// check is switched off for store, because Verified sends that command to VerifyStore instead.
DeviceCommand::DeviceCommand(const CliRequest& request, TerminalIo& io, std::ostream& out,
                             LinkSession& session, CheckedBeforeLink checked)
    : request_(request),
      out_(out),
      err_(io.err),
      session_(session),
      questions_(io, request.yes),
      status_(io),
      progress_(io),
      written_(session.Link(), request.verify && request.command != CliCommand::Store),
      checked_(std::move(checked)) {}

Problem DeviceCommand::Run() {
    // Without a device the command line refuses rather than work on the model alone.
    if (!session_.ResetAndOpen()) {
        return NoDeviceText(session_);
    }
    session_.DiscoverAmplifiers(status_);
    const LinkFailures& discovery = session_.DiscoveryFailures();
    if (discovery.linksLost > 0 || !Link().IsOpen()) {
        // What discovery found before the loss may miss amplifiers and holds values that
        // were never read: nothing is done with it.
        const std::size_t frames = Link().FramesWritten();
        return NotDoneText() + ": the link was lost during discovery, after " +
               std::to_string(frames) + (frames == 1 ? " frame" : " frames");
    }
    // Tested after the loss of the link, so an empty list means that nothing answered, not that
    // the search was cut short.
    if (FoundAddresses(Model()).empty()) {
        return "no amplifier found on the link";
    }
    const CommandRow& row = RowOf(request_.command);
    if (row.runOnDevice == nullptr) {
        return "not a device command";
    }
    return row.runOnDevice(*this);
}

std::string DeviceCommand::NotDoneText() const {
    const CommandRow& row = RowOf(request_.command);
    return row.notDone != nullptr ? row.notDone(request_) : std::string(row.name) + ": not done";
}

// Keeps only the incomplete amplifiers that the command needs, so a bad read elsewhere does not
// stop it. The count of failed reads is that of the whole discovery.
Problem DeviceCommand::NotReadBack(const std::vector<int>& addresses) const {
    const LinkFailures& discovery = session_.DiscoveryFailures();
    std::vector<int> unread;
    for (int address : IncompleteAddresses(session_.Model(), discovery)) {
        if (std::ranges::find(addresses, address) != addresses.end()) {
            unread.push_back(address);
        }
    }
    if (unread.empty()) {
        return std::nullopt;
    }
    const std::size_t failed = discovery.registerReads;
    return NotDoneText() + ": " + AmpList(unread) + (unread.size() == 1 ? " was" : " were") +
           " not read back whole (" + std::to_string(failed) +
           (failed == 1 ? " register read" : " register reads") + " failed)";
}

// Failures since `mark` come first. If the sending went through but discovery had failed in part,
// the text starts with `done` yet is returned as a Problem: nothing goes to stdout and no
// verification runs.
Problem DeviceCommand::Outcome(const LinkMark& mark, const std::string& done,
                               const std::string& notDone) {
    if (auto why = ShortfallSince(Link(), mark)) {
        return notDone + ": " + *why;
    }
    const LinkFailures& discovery = session_.DiscoveryFailures();
    if (discovery.Any()) {
        const std::string unread = IncompleteDevicesText(Model(), discovery);
        return done + ", but discovery before it failed in part" +
               (unread.empty() ? std::string() : " (" + unread + " not read back whole)");
    }
    out_ << done << '\n';
    return Verified();
}

Problem DeviceCommand::Verified() {
    if (!request_.verify) {
        return std::nullopt;
    }
    if (request_.command == CliCommand::Store) {
        return VerifyStore(Link(), status_, out_, err_);
    }
    // True for set with --store, not for the store command, which has returned above.
    const bool stored = request_.command == CliCommand::Set && request_.store;
    return written_.Run(std::string(RowOf(request_.command).name), progress_, out_, err_, stored);
}

// An unasked question is reported first, so a missing terminal is not told as an answer of no.
Problem DeviceCommand::Answered() const {
    if (questions_.Unasked()) {
        return CannotAsk(*questions_.Unasked());
    }
    if (questions_.Declined()) {
        return std::string("not done: the question was answered no");
    }
    return std::nullopt;
}

}  // namespace orvan
