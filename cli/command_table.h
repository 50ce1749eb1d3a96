#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "cli/cli_options.h"
#include "cli/device_command.h"
#include "cli/terminal_ui.h"

// The commands of orvan-cli, one row each: what the command line registers, what --help
// says, and how the command runs.
namespace CLI {
class App;
}

namespace orvan {

struct CommandRow {
    CliCommand command;
    std::string_view name;  // as typed: "scan", "slot save"
    const char* summary;    // its line in the help of the program
    // Its help before the examples; nullptr when the examples are all there is.
    std::string (*about)();
    const char* examples;  // lines of "  orvan-cli ..."
    // Whether it runs on the amplifiers found (runOnDevice) rather than on files alone
    // (runWithoutDevice).
    bool (*needsDevice)(const CliRequest& request);
    // The question its operation asks, if it asks one; nullptr when it never asks.
    std::optional<std::string> (*question)(const CliRequest& request);
    // What can be checked before the link is opened, so that a mistake fails at once;
    // nullptr when there is nothing.
    Problem (*checkBeforeLink)(const CliRequest& request, CheckedBeforeLink& checked);
    // What it would have done, as the start of the line that says it was not:
    // "apply: car.zov not sent".
    std::string (*notDone)(const CliRequest& request);
    Problem (*runOnDevice)(DeviceCommand& command);
    // The exit status; `differ` tells diff's finding.
    int (*runWithoutDevice)(const CliRequest& request, TerminalIo& io, std::ostream& out,
                            bool& differ);
    // Its arguments and options, on its own command of the parser.
    void (*options)(CLI::App& command, CliRequest& request);
    // What the parser leaves to be checked and taken into the request; nullptr when nothing.
    Problem (*afterParse)(const CLI::App& command, CliRequest& request);
    // The exit status when its arguments are wrong (diff: 2, as diff(1) has it).
    int troubleStatus;
};

// A word that only groups commands ("slot" of "slot save"), with its own help.
struct CommandGroupRow {
    std::string_view name;
    const char* summary;
    const char* examples;
    const char* incomplete;  // the error when none of its commands is given
};

// Every command, in the order of the program's help.
std::span<const CommandRow> CommandRows();
std::span<const CommandGroupRow> CommandGroupRows();
const CommandRow& RowOf(CliCommand command);

// The help after a command's options: its about text, then its examples.
std::string CommandFooter(const CommandRow& row);

}  // namespace orvan
