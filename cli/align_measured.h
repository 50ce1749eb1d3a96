#pragma once

#include <ostream>

#include "cli/cli_options.h"
#include "cli/terminal_ui.h"

// orvan-cli align --from-measurements: the car as a whole, from the figures measure --json
// printed for each channel and the curves it wrote. The delays that make every measured
// speaker arrive together at the seat, or (--crossover) the delay and polarity that make two
// channels sum best where they meet; the polarity of each; the sum at the seat as a CSV. The
// delays (and a phase found for CH5) go into the sections of SETTINGS, written as OUT in one
// step, as align with distances does; apply sends them. No device is needed.
namespace orvan {

int AlignFromMeasurements(const CliRequest& request, TerminalIo& io, std::ostream& out);

}  // namespace orvan
