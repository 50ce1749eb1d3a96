#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/link_session.h"
#include "cli/cli_options.h"
#include "cli/terminal_ui.h"
#include "cli/verify_command.h"
#include "files/profile_file.h"
#include "link/link_outcome.h"

// One command of orvan-cli on the amplifiers: the link opened, the amplifiers found and read
// back, then the command's own run (cli/command_table.h), told in the words every command
// uses for what it did and did not do.
namespace orvan {

using Problem = std::optional<std::string>;

// What the checks before the link is opened read, for the run to use as it was checked.
struct CheckedBeforeLink {
    std::optional<ProfileDocument> settings;  // apply: the settings file to send
};

// "cannot ask "QUESTION" without a terminal; pass --yes to answer yes".
std::string CannotAsk(const std::string& question);

class DeviceCommand {
  public:
    DeviceCommand(const CliRequest& request, TerminalIo& io, std::ostream& out,
                  LinkSession& session, CheckedBeforeLink checked);

    // Discovery, then the command. A reason when it was not done.
    Problem Run();
    // diff: whether the sides differed.
    bool Differ() const { return differ_; }
    bool& DifferFound() { return differ_; }

    const CliRequest& Request() const { return request_; }
    const CheckedBeforeLink& Checked() const { return checked_; }
    std::ostream& Out() { return out_; }
    OperationUi Ui() { return OperationUi{questions_, status_, progress_}; }
    const TerminalQuestions& Questions() const { return questions_; }
    LinkSession& Session() { return session_; }
    DeviceLink& Link() { return session_.Link(); }
    AmpModel& Model() { return session_.Model(); }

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

  private:
    const CliRequest& request_;
    std::ostream& out_;
    std::ostream& err_;
    LinkSession& session_;
    TerminalQuestions questions_;
    TerminalStatusWindow status_;
    TerminalProgressWindow progress_;
    WrittenCheck written_;
    CheckedBeforeLink checked_;
    bool differ_ = false;
};

}  // namespace orvan
