#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/terminal_ui.h"
#include "model/response_export.h"

// orvan-cli response: the frequency-response curves of one amplifier of a settings file,
// worked out from the file alone, the same curves the window's response view draws.
namespace orvan {

// The curves of one amplifier, ready to be written.
struct ResponseTable {
    std::vector<double> Frequencies;    // log-spaced, 20 Hz to 20 kHz
    std::vector<ResponseCurve> Curves;  // one per channel, named "CH1" ... "CH5"
    std::string Title;                  // for the chart
};

struct LoadedResponse {
    std::optional<ResponseTable> table;
    std::string error;  // one line when there are no curves
};

// Reads section "AMP-<address>" of the settings file at `path` and works out the curves
// of `channel` (1..5), or of every channel of the amplifier when `channel` is 0, at
// `points` frequencies. The amplifier's kind comes from the section's "Device Info";
// a section that names no known kind (a file saved without a device) has all five. An
// address that had no amplifier when the file was read back from the link is refused.
LoadedResponse LoadResponse(const std::filesystem::path& path, int address, int channel,
                            int points);

// Runs the response command of `request`: the CSV or SVG on `out` for the output "-",
// else into the output file with a one-line note on `out`. The reason of a failure goes
// to the terminal's stderr. Returns the exit status.
int RunResponse(const CliRequest& request, TerminalIo& io, std::ostream& out);

}  // namespace orvan
