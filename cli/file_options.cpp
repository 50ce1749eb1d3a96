/*
 * Declares the command-line options of show and response and checks what the parser cannot. The
 * Add functions bind options to fields of a CliRequest, which parsing then fills, so the request
 * must stay alive until parsing is over. TakeResponseOutput has to run after that, on the same
 * command, because it counts which output options were given.
 */
#include "cli/file_options.h"

#include <CLI/CLI.hpp>

#include "cli/command_options.h"
#include "model/amp_record.h"

namespace orvan {
namespace {

// Printed as laid out here, line breaks included. The last paragraph is what the "see below" in
// the help of --png points to.
const char* const kResponseAbout =
    R"(The curves are those of the window's Frequency Response view: crossover, equaliser, bass
and treble, and level of each channel, drawn as the filters' analog prototypes (the
amplifiers' sample rate is not known to the program), at K frequencies spaced evenly on a
log scale from 20 Hz to 20 kHz. Nothing is sent; no device is needed.

The channels are those of the amplifier kind the section's "Device Info" names (CH1-CH5,
CH1-CH4, CH1-CH2 or CH5); when it names none the program knows, as in a file saved
without a device, all five channels are drawn. An address where a file read back from the
amplifiers had none is refused.

The CSV has a column "Hz" and one column of dB per channel; the SVG is a chart with one
curve per channel. PNG is not written by the command-line tool: write --svg and convert
it, or export PNG from the window's Frequency Response view.)";

}  // namespace

// The first example draws all channels of one amplifier to a file; the second writes 100
// frequencies of a single channel to stdout.
const char* const kResponseExamples =
    R"(  orvan-cli response car.zov --address 1 --svg amp1.svg
  orvan-cli response car.zov --address 2 --channel 3 --points 100 --csv -)";

std::string ResponseAbout() {
    return kResponseAbout;
}

void AddShowOptions(CLI::App& command, CliRequest& request) {
    command.add_option("FILE", request.file, "Settings file to show")->required();
    command.add_flag("--json", request.json, "Print JSON instead of tables");
}

void AddResponseOptions(CLI::App& command, CliRequest& request) {
    command.add_option("FILE", request.file, "Settings file to read")->required();
    // The range in the help is plain text while the check uses kAddressCount, so the two must be
    // changed together. The same goes for --channel and kChannelCount.
    command.add_option("--address", request.address, "Amplifier section AMP-N of the file, 1..10")
        ->type_name("N")
        ->required()
        ->check(NumberIn(1, kAddressCount));
    command
        .add_option("--channel", request.channel,
                    "Only channel C, 1..5 (default: every channel of the amplifier)")
        ->type_name("C")
        ->check(NumberIn(1, kChannelCount));
    // An absent option leaves request.points as it was, so the default comes from the field's
    // initial value, not from this text.
    command
        .add_option("--points", request.points,
                    "Number of frequencies, " + std::to_string(kResponsePointsMin) + ".." +
                        std::to_string(kResponsePointsMax) + " (default " +
                        std::to_string(kResponsePointsDefault) + ")")
        ->type_name("K")
        ->check(NumberIn(kResponsePointsMin, kResponsePointsMax));
    // Whichever is given is taken; TakeResponseOutput refuses more than one.
    command
        .add_option_function<std::string>(
            "--csv",
            [&request](const std::string& out) {
                // Format and destination are set together, so the output name cannot end up with
                // the other format.
                request.format = ResponseFormat::Csv;
                request.output = out;
            },
            "Write a CSV table to OUT (- for stdout)")
        ->type_name("OUT");
    command
        .add_option_function<std::string>(
            "--svg",
            [&request](const std::string& out) {
                request.format = ResponseFormat::Svg;
                request.output = out;
            },
            "Write an SVG chart to OUT (- for stdout)")
        ->type_name("OUT");
    // Accepted with an empty callback so that its use can be counted and answered with advice,
    // instead of the parser's unknown-option error.
    command
        .add_option_function<std::string>(
            "--png", [](const std::string&) {}, "Not available here (see below)")
        ->type_name("OUT");
}

// The command must have been set up by AddResponseOptions, since get_option throws for an option
// that was not declared.
std::optional<std::string> TakeResponseOutput(const CLI::App& command, CliRequest& request) {
    const std::size_t csv = command.get_option("--csv")->count();
    const std::size_t svg = command.get_option("--svg")->count();
    const std::size_t png = command.get_option("--png")->count();
    const std::size_t given = csv + svg + png;
    if (given == 0) {
        return "response needs one of --csv OUT, --svg OUT or --png OUT (see orvan-cli response "
               "--help)";
    }
    // Checked before --png alone, so --png with --svg is told to choose one.
    if (given > 1) {
        return "response writes one output: give only one of --csv, --svg and --png";
    }
    if (png > 0) {
        return "--png is not available in the command-line tool; write --svg and convert it, or "
               "export PNG from the window's Frequency Response view";
    }
    // Exactly one of --csv and --svg is left here. An empty name, as from --csv "", would give no
    // place to write to.
    if (request.output.empty()) {
        return std::string(csv > 0 ? "--csv" : "--svg") +
               ": needs a file name, or - for standard output";
    }
    return std::nullopt;
}

}  // namespace orvan
