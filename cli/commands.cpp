#include "cli/commands.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/link_session.h"
#include "cli/amp_report.h"
#include "cli/diff_command.h"
#include "cli/get_set_command.h"
#include "cli/measure_command.h"
#include "cli/response_command.h"
#include "cli/tuning_commands.h"
#include "cli/verify_command.h"
#include "files/apply_settings.h"
#include "files/controller_slots.h"
#include "files/profile_file.h"
#include "files/zov_file.h"
#include "link/bulk_operations.h"
#include "link/link_failures.h"
#include "link/link_outcome.h"

namespace orvan {
namespace {

namespace fs = std::filesystem;

using Problem = std::optional<std::string>;

// Returns the status along with printing the line, so that a caller can end with "return
// Fail(...)".
int Fail(TerminalIo& io, const std::string& reason) {
    io.err << "orvan-cli: " << reason << '\n';
    return 1;
}

std::string CommandName(const CliRequest& request) {
    switch (request.command) {
        case CliCommand::Scan:
            return "scan";
        case CliCommand::Dump:
            return "dump";
        case CliCommand::Apply:
            return "apply";
        case CliCommand::Store:
            return "store";
        case CliCommand::Reset:
            return "reset";
        case CliCommand::Link:
            return "link";
        case CliCommand::SlotSave:
            return "slot save";
        case CliCommand::SlotRead:
            return "slot read";
        case CliCommand::Show:
            return "show";
        case CliCommand::Response:
            return "response";
        case CliCommand::Get:
            return "get";
        case CliCommand::Set:
            return "set";
        case CliCommand::Diff:
            return "diff";
        case CliCommand::FitEq:
            return "fit-eq";
        case CliCommand::ImportFilters:
            return "import-filters";
        case CliCommand::Align:
            return "align";
        case CliCommand::Measure:
            return "measure";
    }
    return {};
}

// The question the command's operation asks, if it asks one.
std::optional<std::string> QuestionOf(const CliRequest& request) {
    // Must name the same question the operation asks later, since RunCommand uses it to refuse
    // before the link is opened when nobody can answer. Set asks only with --store; without it a
    // run needs neither a terminal nor --yes.
    switch (request.command) {
        case CliCommand::Apply:
            return kApplyQuestion;
        case CliCommand::Store:
            return kSaveToAmpQuestion;
        case CliCommand::Reset:
            return kFactoryDefaultQuestion;
        case CliCommand::Link:
            return kLinkQuestion;
        case CliCommand::SlotSave:
            return SaveConfigQuestion(request.slot);
        case CliCommand::SlotRead:
            return ReadConfigQuestion(request.slot);
        case CliCommand::Set:
            return request.store ? std::optional<std::string>(kSaveToAmpQuestion) : std::nullopt;
        default:
            return std::nullopt;
    }
}

std::string CannotAsk(const std::string& question) {
    return "cannot ask \"" + question + "\" without a terminal; pass --yes to answer yes";
}

// A settings file to send must be there and look like one: a mistyped or wrong path must
// never send the reading defaults to every amplifier.
Problem CheckSettingsFileToSend(const fs::path& path) {
    if (auto problem = SettingsFileProblem(path)) {
        return *problem + "; nothing was sent";
    }
    return std::nullopt;
}

// Whether a file can be written at `path`: settings files are replaced in one step, which
// needs a folder we may write in.
Problem CheckWritable(const fs::path& path) {
    // With an error_code, is_directory answers false instead of throwing when the path cannot be
    // examined. A file that does not exist yet is thus simply no folder, and the check goes on.
    std::error_code error;
    if (fs::is_directory(path, error)) {
        return path.string() + ": is a folder";
    }
    // A bare "car.zov" has no parent path, so the current directory is the one tested; for
    // "sets/car.zov" it is "sets".
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, error)) {
        return path.string() + ": folder " + folder.string() + " does not exist";
    }
    // Creating or replacing an entry takes both write and search permission on the folder. The
    // permissions of a file already at the path are not looked at, because it is replaced rather
    // than written into.
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        return path.string() + ": folder " + folder.string() + " is not writable";
    }
    return std::nullopt;
}

// What can be checked before the link is opened, so that a mistake fails at once.
Problem CheckBeforeLink(const CliRequest& request) {
    switch (request.command) {
        case CliCommand::Dump:
            return CheckWritable(request.file);
        case CliCommand::Apply:
            return CheckSettingsFileToSend(request.file);
        case CliCommand::SlotSave:
            return CheckWritable(SlotFilePath(request.slot));
        case CliCommand::SlotRead:
            // The read refuses this itself; asking first fails before the link is opened.
            if (auto problem = SlotFileProblem(request.slot)) {
                return *problem + "; nothing was sent";
            }
            return std::nullopt;
        case CliCommand::Get:
        case CliCommand::Set:
            return CheckGetSetArguments(request);
        case CliCommand::Diff:
            return DiffFileProblem(request);
        case CliCommand::Measure:
            if (auto problem = CheckWritable(request.tuning.out)) {
                return problem;
            }
            return CheckMeasureArguments(request);
        default:
            return std::nullopt;
    }
}

std::string NoDeviceText(const LinkSession& session) {
    switch (session.OpenFailure()) {
        case OpenError::NoDevice:
            return "no device: no CH375 USB interface found (USB id 4348:5537 or 1a86:5537)";
        default:
            return "no device: " + session.OpenFailureText();
    }
}

class DeviceCommand {
  public:
    DeviceCommand(const CliRequest& request, TerminalIo& io, std::ostream& out,
                  LinkSession& session)
        : request_(request),
          out_(out),
          err_(io.err),
          session_(session),
          questions_(io, request.yes),
          status_(io),
          progress_(io),
          written_(session.Link(), request.verify && request.command != CliCommand::Store) {}

    // Discovery, then the command. A reason when it was not done.
    Problem Run();
    // diff: whether the sides differed.
    bool Differ() const { return differ_; }

  private:
    // Hands the operations the members themselves to work with, so that an answer given during an
    // operation can be found in questions_ afterwards.
    OperationUi Ui() { return OperationUi{questions_, status_, progress_}; }
    DeviceLink& Link() { return session_.Link(); }
    AmpModel& Model() { return session_.Model(); }

    Problem RunCommand();
    Problem Scan();
    Problem Dump();
    Problem DumpPartly();
    Problem Apply();
    Problem Store();
    Problem OnAmplifier(bool linkChannels);
    Problem SlotSave();
    Problem SlotRead();
    // What the questions say about the operation that just ran.
    Problem Answered() const;
    // What the command would have done, as the start of the line that says it was not:
    // "apply: car.zov not sent".
    std::string NotDoneText() const;
    // The amplifiers among `addresses` whose values discovery could not read back whole,
    // as the reason the command refuses to use them; nothing when all were read.
    Problem NotReadBack(const std::vector<int>& addresses) const;
    // The end of an operation started at `mark`: `done` on stdout when everything it had
    // to send went through and nothing failed before it; otherwise the reason, which says
    // what was done and what was not.
    Problem Outcome(const LinkMark& mark, const std::string& done, const std::string& notDone);
    // With --verify, after an operation that was done: what it did, read back.
    Problem Verified();

    const CliRequest& request_;
    std::ostream& out_;
    std::ostream& err_;
    LinkSession& session_;
    TerminalQuestions questions_;
    TerminalStatusWindow status_;
    TerminalProgressWindow progress_;
    WrittenCheck written_;
    // Written only by a diff against the amplifiers, so it stays false for other commands and when
    // Run() stops before the comparison.
    bool differ_ = false;
};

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
    if (FoundAddresses(Model()).empty()) {
        return "no amplifier found on the link";
    }
    return RunCommand();
}

Problem DeviceCommand::RunCommand() {
    const std::vector<int> target{request_.address};
    switch (request_.command) {
        case CliCommand::Scan:
            return Scan();
        case CliCommand::Dump:
            return Dump();
        case CliCommand::Apply:
            return Apply();
        case CliCommand::Store:
            return Store();
        case CliCommand::Reset:
            return OnAmplifier(false);
        case CliCommand::Link:
            return OnAmplifier(true);
        case CliCommand::SlotSave:
            return SlotSave();
        case CliCommand::SlotRead:
            return SlotRead();
        case CliCommand::Get:
            if (auto problem = NotReadBack(target)) {
                return problem;
            }
            return GetValues(request_, Model(), out_);
        case CliCommand::Set:
            // Every group set sends carries the channel's other values as read back.
            if (auto problem = NotReadBack(target)) {
                return problem;
            }
            if (auto problem = SetValues(request_, Link(), Ui(), out_)) {
                return problem;
            }
            if (auto problem = Answered()) {
                return problem;
            }
            return Verified();
        case CliCommand::Diff:
            if (auto problem = NotReadBack(FoundAddresses(Model()))) {
                return problem;
            }
            return DiffWithAmplifiers(request_, Model(), out_, differ_);
        case CliCommand::Measure:
            // The sweep starts from the channel's high-pass as read back.
            if (auto problem = NotReadBack({request_.tuning.address})) {
                return problem;
            }
            return RunMeasure(request_, session_, out_);
        case CliCommand::Show:
        case CliCommand::Response:
        case CliCommand::FitEq:
        case CliCommand::ImportFilters:
        case CliCommand::Align:
            break;
    }
    return "not a device command";
}

std::string DeviceCommand::NotDoneText() const {
    const std::string amp = "AMP-" + std::to_string(request_.address);
    const std::string slot = "config " + std::to_string(request_.slot);
    switch (request_.command) {
        case CliCommand::Scan:
            return "scan: the scan is incomplete";
        case CliCommand::Dump:
            return "dump: nothing was written to " + request_.file;
        case CliCommand::Apply:
            return "apply: " + request_.file + " not sent";
        case CliCommand::Store:
            return "store: nothing stored";
        case CliCommand::Reset:
            return "reset: " + amp + " not reset";
        case CliCommand::Link:
            return "link: the channels of " + amp + " not linked";
        case CliCommand::SlotSave:
            return "slot save: " + slot + " not saved";
        case CliCommand::SlotRead:
            return "slot read: " + slot + " not read";
        case CliCommand::Get:
            return "get: nothing shown";
        case CliCommand::Set:
            return "set: nothing sent";
        case CliCommand::Diff:
            return "diff: the amplifiers could not be compared";
        case CliCommand::Measure:
            return "measure: nothing measured";
        default:
            return CommandName(request_) + ": not done";
    }
}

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
    const bool stored = request_.command == CliCommand::Set && request_.store;
    return written_.Run(CommandName(request_), progress_, out_, err_, stored);
}

// Valid only after an operation has run. A question that could not be put is told apart from one
// answered no, because only the first is helped by passing --yes.
Problem DeviceCommand::Answered() const {
    if (questions_.Unasked()) {
        return CannotAsk(*questions_.Unasked());
    }
    if (questions_.Declined()) {
        return std::string("not done: the question was answered no");
    }
    return std::nullopt;
}

Problem DeviceCommand::Scan() {
    // The list comes from the presence replies, which the read-back failures do not
    // touch; those are told, and make the run fail, after it.
    if (request_.json) {
        out_ << ScanJson(Model(), Link().RemotePresent).dump(2) << '\n';
    } else {
        out_ << ScanText(Model(), Link().RemotePresent);
    }
    const std::vector<int> unread = IncompleteAddresses(Model(), session_.DiscoveryFailures());
    if (unread.empty()) {
        return std::nullopt;
    }
    return "scan: " + AmpList(unread) + (unread.size() == 1 ? " was" : " were") +
           " found but not read back whole";
}

Problem DeviceCommand::Dump() {
    if (request_.partial) {
        return DumpPartly();
    }
    // A file of values some of which were never read would pass for what the amplifiers
    // hold, and it would replace a good one: the file is left as it is.
    if (auto problem = NotReadBack(FoundAddresses(Model()))) {
        return *problem + "; --partial writes the others to a new file";
    }
    if (!SaveSettingsFile(Model(), request_.file)) {
        return "cannot write " + request_.file;
    }
    out_ << "dump: " << AmpList(FoundAddresses(Model())) << " read back and saved to "
         << request_.file << '\n';
    return std::nullopt;
}

Problem DeviceCommand::DumpPartly() {
    std::error_code error;
    if (fs::exists(request_.file, error) || error) {
        return "dump --partial: " + request_.file +
               " exists; --partial writes only a file that does not exist yet";
    }
    // The amplifiers that were not read whole are written as absent, so that nothing in
    // the file passes for read that was not.
    AmpModel partial = Model();
    const std::vector<int> unread = IncompleteAddresses(Model(), session_.DiscoveryFailures());
    for (int address : unread) {
        const int nibble = partial.AmpTable[address] & kIdentityAddressNibble;
        partial.AddressMask &= ~(1u << (nibble - 1));
        partial.ResetRecord(address);
        partial.AmpTable[address] = 0;
    }
    if (!SaveSettingsFile(partial, request_.file)) {
        return "cannot write " + request_.file;
    }
    const std::vector<int> saved = FoundAddresses(partial);
    if (unread.empty()) {
        out_ << "dump: " << AmpList(saved) << " read back and saved to " << request_.file << '\n';
        return std::nullopt;
    }
    return "dump: " + (saved.empty() ? std::string("no amplifier") : AmpList(saved)) +
           " saved to " + request_.file + "; " + AmpList(unread) +
           " not read back whole and left out";
}

Problem DeviceCommand::Apply() {
    const LinkMark mark = MarkLink(Link());
    KeepOnModel(Model(), ApplySettingsFile(Link(), Model(), Ui(), request_.file, true, 0));
    if (auto problem = Answered()) {
        return problem;
    }
    return Outcome(mark, "apply: " + request_.file + " sent to " + AmpList(FoundAddresses(Model())),
                   "apply: " + request_.file + " not fully sent");
}

Problem DeviceCommand::Store() {
    const LinkMark mark = MarkLink(Link());
    SaveToAmplifiers(Link(), Model(), Ui());
    if (auto problem = Answered()) {
        return problem;
    }
    return Outcome(mark,
                   "store: settings stored in the memory of " + AmpList(FoundAddresses(Model())),
                   "store: settings not fully stored");
}

Problem DeviceCommand::OnAmplifier(bool linkChannels) {
    const int address = request_.address;
    const std::vector<int> found = FoundAddresses(Model());
    if (std::ranges::find(found, address) == found.end()) {
        return "no amplifier at address " + std::to_string(address) + " (found: " + AmpList(found) +
               ")";
    }
    // Linking copies channel 1 as it was read back to every other channel.
    if (linkChannels) {
        if (auto problem = NotReadBack({address})) {
            return problem;
        }
    }
    SwitchToAmplifierModel(Model(), address);
    const LinkMark mark = MarkLink(Link());
    if (linkChannels) {
        LinkAllChannels(Link(), Model(), Ui());
    } else {
        FactoryDefault(Link(), Model(), Ui());
    }
    if (!questions_.Messages().empty()) {
        return "link: " + questions_.Messages().front();
    }
    if (auto problem = Answered()) {
        return problem;
    }
    const std::string amp = "AMP-" + std::to_string(address);
    return linkChannels
               ? Outcome(mark, "link: channel 1 of " + amp + " copied to every channel and sent",
                         "link: channel 1 of " + amp + " not fully copied")
               : Outcome(mark, "reset: " + amp + " set to factory defaults and sent",
                         "reset: " + amp + " factory defaults not fully sent");
}

Problem DeviceCommand::SlotSave() {
    if (!Link().RemotePresent) {
        return std::string("no DORVEX remote controller answered");
    }
    // The slot and its file are made of the values read back.
    if (auto problem = NotReadBack(FoundAddresses(Model()))) {
        return problem;
    }
    const LinkMark mark = MarkLink(Link());
    SaveConfigCommand(Link(), Ui(), request_.slot);
    if (auto problem = Answered()) {
        return problem;
    }
    const std::string slot = std::to_string(request_.slot);
    const std::string file = SlotFilePath(request_.slot).string();
    if (auto why = ShortfallSince(Link(), mark, false)) {
        return "slot save: config " + slot + " saved to " + file +
               " but not fully to the remote controller: " + *why;
    }
    if (!Link().RemotePresent) {
        return "the remote controller stopped answering; config " + slot + " is incomplete";
    }
    return Outcome(mark,
                   "slot save: config " + slot + " of " + AmpList(FoundAddresses(Model())) +
                       " saved to " + file + " and the remote controller",
                   "slot save: config " + slot + " not fully saved");
}

Problem DeviceCommand::SlotRead() {
    if (!Link().RemotePresent) {
        return std::string("no DORVEX remote controller answered");
    }
    const LinkMark mark = MarkLink(Link());
    const Problem refused = ReadConfigCommand(Link(), Ui(), request_.slot);
    const std::string slot = std::to_string(request_.slot);
    // A refusal because the controller gave no answer is the lost link's doing.
    if (auto why = ShortfallSince(Link(), mark, false)) {
        return "slot read: config " + slot + " not fully read and sent: " + *why;
    }
    if (refused) {
        return refused;
    }
    if (auto problem = Answered()) {
        return problem;
    }
    if (!Link().RemotePresent) {
        return "the remote controller stopped answering; where it gave nothing the amplifiers "
               "got the values of " +
               SlotFilePath(request_.slot).string();
    }
    return Outcome(mark,
                   "slot read: config " + slot + " sent to " + AmpList(FoundAddresses(Model())),
                   "slot read: config " + slot + " not fully sent");
}

int Show(const CliRequest& request, TerminalIo& io, std::ostream& out) {
    const LoadedSettingsFile loaded = LoadSettingsForShow(request.file);
    if (!loaded.view) {
        return Fail(io, loaded.error);
    }
    if (request.json) {
        out << SettingsFileJson(*loaded.view).dump(2) << '\n';
    } else {
        out << SettingsFileText(*loaded.view);
    }
    // A write may fail only when the buffer is emptied, for instance on a full disk. Flushing
    // first makes the test of the stream below see that.
    out.flush();
    return out ? 0 : Fail(io, "cannot write the output");
}

// The command, on `clock` when one is given, with `decorate`'s transport between the devices
// and the link; `differ` tells diff's finding.
int RunCommand(const CliRequest& request, TerminalIo& io, std::ostream& out, Clock* clock,
               const LinkSession::WireDecorator& decorate, bool& differ) {
    if (request.command == CliCommand::Diff && !DiffReadsAmplifiers(request)) {
        return DiffFiles(request, io, out, differ);
    }
    if (request.command == CliCommand::Show) {
        return Show(request, io, out);
    }
    if (IsMeasurementCommand(request.command)) {
        return RunMeasurementCommand(request, io, out);
    }
    if (request.command == CliCommand::Response) {
        return RunResponse(request, io, out);
    }
    if (const auto question = QuestionOf(request); question && !request.yes && !io.canAsk) {
        return Fail(io, CannotAsk(*question));
    }
    if (auto problem = CheckBeforeLink(request)) {
        return Fail(io, *problem);
    }
    LinkSession::Created created = LinkSession::Create(request.link, clock, decorate);
    if (!created.session) {
        return Fail(io, created.error);
    }
    LinkSession& session = *created.session;
    session.Comment("orvan-cli " + CommandName(request));
    DeviceCommand command(request, io, out, session);
    const Problem problem = command.Run();
    differ = command.Differ();
    // An interface unplugged during the run comes first: every failure told below follows
    // from it. The line is the one both programs have always printed for it, prefix and all.
    if (auto lost = session.TakeLinkLossReport()) {
        io.err << "orvan: " << *lost << '\n';
    }
    const Problem finishProblem = session.Finish();
    // Transfers that failed are told whatever else happened, and before the line that
    // ends the run: a failed read still decodes into a plausible setting, so a dump or a
    // scan made of them would otherwise pass for what the amplifiers hold.
    const std::vector<std::string> failed = LinkFailureLines(session.Link().Failures());
    for (const std::string& line : failed) {
        io.err << "orvan-cli: " << line << '\n';
    }
    // Late replies were read away and their requests asked again; the results stand, but
    // a link that answers late is worth knowing about.
    if (const std::size_t stray = session.Link().StrayReplies(); stray > 0) {
        io.err << "orvan-cli: " << stray << (stray == 1 ? " reply" : " replies")
               << " came late for an earlier request and " << (stray == 1 ? "was" : "were")
               << " discarded\n";
    }
    // A run under injected faults that struck never counts as a clean success, even when
    // the command itself coped with them.
    const std::string struck = session.StruckFaults();
    if (problem && finishProblem) {
        io.err << "orvan-cli: " << *finishProblem << '\n';
    }
    if (problem) {
        return Fail(io,
                    struck.empty() ? *problem : *problem + " (injected faults: " + struck + ")");
    }
    if (!struck.empty()) {
        if (finishProblem) {
            io.err << "orvan-cli: " << *finishProblem << '\n';
        }
        out.flush();
        return Fail(io, "injected faults struck: " + struck);
    }
    if (finishProblem) {
        return Fail(io, *finishProblem);
    }
    out.flush();
    if (!out) {
        return Fail(io, "cannot write the output");
    }
    return failed.empty() ? 0 : 1;
}

int RunCliOn(const CliRequest& request, TerminalIo& io, std::ostream& out, Clock* clock,
             const LinkSession::WireDecorator& decorate) {
    bool differ = false;
    const int status = RunCommand(request, io, out, clock, decorate, differ);
    // diff tells its finding by its status, as diff(1) does; any failure is trouble.
    return request.command == CliCommand::Diff ? DiffExitStatus(status, differ) : status;
}

}  // namespace

int RunCli(const CliRequest& request, TerminalIo& io, std::ostream& out) {
    return RunCliOn(request, io, out, nullptr, {});
}

int RunCli(const CliRequest& request, TerminalIo& io, std::ostream& out, Clock& clock) {
    return RunCliOn(request, io, out, &clock, {});
}

int RunCli(const CliRequest& request, TerminalIo& io, std::ostream& out,
           const LinkSession::WireDecorator& decorate) {
    return RunCliOn(request, io, out, nullptr, decorate);
}

}  // namespace orvan
