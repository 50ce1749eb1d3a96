#pragma once

#include <optional>
#include <string>

#include "cli/cli_options.h"

// The help and the options of show and response, which read a settings file without any
// device.
namespace CLI {
class App;
}

namespace orvan {

extern const char* const kResponseExamples;
std::string ResponseAbout();

void AddShowOptions(CLI::App& command, CliRequest& request);
void AddResponseOptions(CLI::App& command, CliRequest& request);
// Which of --csv, --svg and --png was given, into the request; the one-line reason when not
// exactly one usable output was.
std::optional<std::string> TakeResponseOutput(const CLI::App& command, CliRequest& request);

}  // namespace orvan
