#pragma once

#include <ostream>

#include "cli/cli_options.h"
#include "cli/terminal_ui.h"

// orvan-cli fit-eq, import-filters and align: a channel of a settings file tuned from a
// measurement, from filters designed elsewhere, or from the speakers' distances, and the file
// written again with nothing else changed. No device is needed.
namespace orvan {

// Each of the three: the report on `out` (text or JSON), the one-line reason of a failure on
// the terminal's stderr. Returns the exit status, 0 or 1.
int FitEqCommand(const CliRequest& request, TerminalIo& io, std::ostream& out);
int ImportFiltersCommand(const CliRequest& request, TerminalIo& io, std::ostream& out);
int AlignCommand(const CliRequest& request, TerminalIo& io, std::ostream& out);

}  // namespace orvan
