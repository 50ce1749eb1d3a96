#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "app/link_session.h"
#include "cli/cli_options.h"

// orvan-cli measure: one channel swept through the car, its measurement written as the text
// export fit-eq reads, and its figures told (--json: as JSON).
namespace orvan {

// What can be checked before the link is opened: the sweep's length and level, the
// calibration file, and that --audio sim has simulated amplifiers to play through. One line
// when something is wrong.
std::optional<std::string> CheckMeasureArguments(const CliRequest& request);

// With the amplifiers found and read back: the audio interface opened, the channel measured
// (app/measure_run.h), OUT written and the figures printed on `out`. The reason when it was
// not done.
std::optional<std::string> RunMeasure(const CliRequest& request, LinkSession& session,
                                      std::ostream& out);

}  // namespace orvan
