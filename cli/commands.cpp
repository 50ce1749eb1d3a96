#include "cli/commands.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/link_session.h"
#include "cli/command_table.h"
#include "cli/device_command.h"
#include "cli/diff_command.h"
#include "link/link_failures.h"

namespace orvan {
namespace {

int Fail(TerminalIo& io, const std::string& reason) {
    io.err << "orvan-cli: " << reason << '\n';
    return 1;
}

// A command on files alone: its own status, and the output written whole.
int RunWithoutDevice(const CommandRow& row, const CliRequest& request, TerminalIo& io,
                     std::ostream& out, bool& differ) {
    const int status = row.runWithoutDevice(request, io, out, differ);
    out.flush();
    if (status == 0 && !out) {
        return Fail(io, "cannot write the output");
    }
    return status;
}

// What the session met besides the command's own outcome `problem`, told on stderr, and the
// exit status of the whole run.
int EndOfRun(LinkSession& session, const Problem& problem, TerminalIo& io, std::ostream& out) {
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

// The command, on `clock` when one is given, with `decorate`'s transport between the devices
// and the link; `differ` tells diff's finding.
int RunCommand(const CliRequest& request, TerminalIo& io, std::ostream& out, Clock* clock,
               const LinkSession::WireDecorator& decorate, bool& differ) {
    const CommandRow& row = RowOf(request.command);
    if (!row.needsDevice(request)) {
        return RunWithoutDevice(row, request, io, out, differ);
    }
    if (row.question != nullptr) {
        if (const auto question = row.question(request); question && !request.yes && !io.canAsk) {
            return Fail(io, CannotAsk(*question));
        }
    }
    CheckedBeforeLink checked;
    if (row.checkBeforeLink != nullptr) {
        if (auto problem = row.checkBeforeLink(request, checked)) {
            return Fail(io, *problem);
        }
    }
    LinkSession::Created created = LinkSession::Create(request.link, clock, decorate);
    if (!created.session) {
        return Fail(io, created.error);
    }
    LinkSession& session = *created.session;
    session.Comment("orvan-cli " + std::string(row.name));
    DeviceCommand command(request, io, out, session, std::move(checked));
    const Problem problem = command.Run();
    differ = command.Differ();
    return EndOfRun(session, problem, io, out);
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
