#pragma once

#include <string>

#include "cli/cli_options.h"

// The help and the options of the live commands get, set and diff: values of the amplifiers
// found, read back, sent, or compared with a file.
namespace CLI {
class App;
}

namespace orvan {

extern const char* const kGetExamples;
extern const char* const kSetExamples;
extern const char* const kDiffExamples;
std::string GetAbout();
// With the table of set's parameters.
std::string SetAbout();
std::string DiffAbout();

void AddGetOptions(CLI::App& command, CliRequest& request);
void AddSetOptions(CLI::App& command, CliRequest& request);
void AddDiffOptions(CLI::App& command, CliRequest& request);

// --verify of the commands that send settings: what they wrote, read back.
void AddVerifyFlag(CLI::App& command, CliRequest& request);

}  // namespace orvan
