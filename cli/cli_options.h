#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/link_options.h"
#include "cli/tuning_options.h"

// The command line of orvan-cli: the shared link options, --yes, and one command.
namespace orvan {

enum class CliCommand {
    Scan,
    Dump,
    Apply,
    Store,
    Reset,
    Link,
    SlotSave,
    SlotRead,
    Show,
    Response,
    Get,
    Set,
    Diff,
    FitEq,
    ImportFilters,
    Align,
    Measure,
};

// The file a response is written as; a PNG is refused by the parser (no picture renderer
// without the window program).
enum class ResponseFormat { Csv, Svg };

// How many log-spaced frequencies a response takes from 20 Hz to 20 kHz.
inline constexpr int kResponsePointsDefault = 500;
inline constexpr int kResponsePointsMin = 2;
inline constexpr int kResponsePointsMax = 10000;

struct CliRequest {
    CliCommand command = CliCommand::Scan;
    LinkOptions link;
    bool yes = false;   // answer every question with yes
    bool json = false;  // scan, show, get, diff: JSON instead of text
    std::string file;   // dump, apply, show, response; diff: side A
    int address = 0;    // reset, link, response, get, set: 1..10
    int slot = 0;       // slot save, slot read: 1..4
    // response, get: one channel 1..5, or 0 for every channel of the amplifier; set: 1..5.
    int channel = 0;
    int points = kResponsePointsDefault;
    ResponseFormat format = ResponseFormat::Csv;
    std::string output;  // response: the file to write, "-" for stdout
    // get: one parameter ("lp.frequency"), empty for every one of the channel.
    std::string parameter;
    // set: PARAMETER VALUE PARAMETER VALUE ..., in the order given.
    std::vector<std::string> settings;
    bool store = false;  // set: Save Settings to AMP(s) after sending
    // dump: write what was read to a new file even when some amplifiers could not be read.
    bool partial = false;
    // apply, set, reset, link, store, slot read: read back what was written and compare.
    bool verify = false;
    std::string otherFile;  // diff: side B ("amps" or a file)
    TuningOptions tuning;   // fit-eq, import-filters, align, measure
};

// What the arguments ask for: a request to run, or text to print and the exit status
// (help on stdout with 0, a one-line error on stderr with 1).
struct ParsedCli {
    std::optional<CliRequest> request;
    std::string out;
    std::string error;  // one line without its line end, empty when none
    int exitCode = 0;
};

ParsedCli ParseCli(int argc, const char* const* argv);

}  // namespace orvan
