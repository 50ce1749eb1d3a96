#pragma once

#include <ostream>

#include "cli/cli_options.h"
#include "cli/terminal_ui.h"

namespace orvan {

// Runs one command of orvan-cli: results on `out`, progress, questions and the one-line
// reason of a failure on the terminal's stderr. Returns the exit status: 0 when the
// command was done, 1 when it was not.
int RunCli(const CliRequest& request, TerminalIo& io, std::ostream& out);

}  // namespace orvan
