#include "cli/cli_options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <sstream>

#include "app/version.h"
#include "model/amp_record.h"

namespace orvan {
namespace {

constexpr const char* kProgram = "orvan-cli";

constexpr const char* kProgramFooter =
    R"(Devices: by default the amplifiers on the CH375 USB interface. --simulate takes a
comma-separated list of ADDRESS=KIND items (ADDRESS 1..10, KIND 5ch, 4ch, 2ch or sub) and
the word remote for a DORVEX remote controller; demo stands for 1=5ch,2=4ch,3=2ch,4=sub,remote.

--sim-faults (with --simulate) injects faults on the simulated link: a comma-separated list
of drop=F, corrupt=F, length=F, late=F (fractions of the replies, 0..1, lost, altered, of
the wrong length, or held back past their read for the next one), unplug=N (the cable comes
out after N frames), remote-silent and seed=S. When an injected fault struck, the exit
status is 1 and the last line names what happened.

Questions are asked on the terminal; without one, a command that would ask refuses unless
--yes is given. Exit status: 0 when the command was done, 1 when it was not. Transfers that
failed on the link make it 1 as well, with a line each for register reads, remote
controller reads and writes, e.g. "3 register reads failed; the values read may be wrong".

Examples:
  orvan-cli scan
  orvan-cli --simulate demo --virtual-time scan --json
  orvan-cli dump car.zov
  orvan-cli --yes apply car.zov
  orvan-cli --simulate demo --sim-state demo.json --yes apply car.zov
  orvan-cli show car.zov
  orvan-cli response car.zov --address 1 --svg amp1.svg
  orvan-cli response car.zov --address 2 --channel 3 --points 100 --csv -
  orvan-cli --trace wire.txt --yes reset 2
  orvan-cli --yes slot save 1

Run "orvan-cli COMMAND --help" for the help of one command.)";

// Whole decimal numbers only: "3", not "3.0", "+3", " 3" or "03x".
// The parser puts the option's name in front of the message.
CLI::Validator NumberIn(int first, int last) {
    return CLI::Validator(
        [first, last](std::string& text) -> std::string {
            int value = 0;
            const char* end = text.data() + text.size();
            const auto [rest, error] = std::from_chars(text.data(), end, value);
            if (text.empty() || error != std::errc{} || rest != end || value < first ||
                value > last) {
                return "expected a number from " + std::to_string(first) + " to " +
                       std::to_string(last) + ", not '" + text + "'";
            }
            return {};
        },
        std::to_string(first) + ".." + std::to_string(last));
}

CLI::Validator NumberFrom1To(int last) {
    return NumberIn(1, last);
}

// CLI11 words its errors over several lines; the command line says everything in one.
std::string OneLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) {
        text.replace(at, 1, "; ");
    }
    return text;
}

CLI::App* AddCommand(CLI::App& app, const char* name, const char* description,
                     const std::string& examples) {
    CLI::App* command = app.add_subcommand(name, description);
    command->footer("Examples:\n" + examples);
    return command;
}

struct Commands {
    CLI::App* scan;
    CLI::App* dump;
    CLI::App* apply;
    CLI::App* store;
    CLI::App* reset;
    CLI::App* link;
    CLI::App* slotSave;
    CLI::App* slotRead;
    CLI::App* show;
    CLI::App* response;
};

// The three ways a response can be written; exactly one is given.
struct ResponseOutputs {
    std::string csv;
    std::string svg;
    std::string png;
    CLI::Option* csvOption = nullptr;
    CLI::Option* svgOption = nullptr;
    CLI::Option* pngOption = nullptr;
};

constexpr const char* kResponseFooter =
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
it, or export PNG from the window's Frequency Response view.

Examples:
  orvan-cli response car.zov --address 1 --svg amp1.svg
  orvan-cli response car.zov --address 2 --channel 3 --points 100 --csv -)";

CLI::App* AddResponseCommand(CLI::App& app, CliRequest& request, ResponseOutputs& outputs) {
    CLI::App* response = app.add_subcommand(
        "response", "Frequency-response curves of one amplifier of FILE as CSV or SVG (no device)");
    response->footer(kResponseFooter);
    response->add_option("FILE", request.file, "Settings file to read")->required();
    response->add_option("--address", request.address, "Amplifier section AMP-N of the file, 1..10")
        ->type_name("N")
        ->required()
        ->check(NumberFrom1To(10));
    response
        ->add_option("--channel", request.channel,
                     "Only channel C, 1..5 (default: every channel of the amplifier)")
        ->type_name("C")
        ->check(NumberFrom1To(kChannelCount));
    response
        ->add_option("--points", request.points,
                     "Number of frequencies, " + std::to_string(kResponsePointsMin) + ".." +
                         std::to_string(kResponsePointsMax) + " (default " +
                         std::to_string(kResponsePointsDefault) + ")")
        ->type_name("K")
        ->check(NumberIn(kResponsePointsMin, kResponsePointsMax));
    outputs.csvOption =
        response->add_option("--csv", outputs.csv, "Write a CSV table to OUT (- for stdout)")
            ->type_name("OUT");
    outputs.svgOption =
        response->add_option("--svg", outputs.svg, "Write an SVG chart to OUT (- for stdout)")
            ->type_name("OUT");
    outputs.pngOption = response->add_option("--png", outputs.png, "Not available here (see below)")
                            ->type_name("OUT");
    return response;
}

// Which of --csv, --svg and --png was given, into the request; the one-line reason when
// not exactly one usable output was.
std::optional<std::string> TakeResponseOutput(const ResponseOutputs& outputs, CliRequest& request) {
    const std::size_t given =
        outputs.csvOption->count() + outputs.svgOption->count() + outputs.pngOption->count();
    if (given == 0) {
        return "response needs one of --csv OUT, --svg OUT or --png OUT (see orvan-cli response "
               "--help)";
    }
    if (given > 1) {
        return "response writes one output: give only one of --csv, --svg and --png";
    }
    if (outputs.pngOption->count() > 0) {
        return "--png is not available in the command-line tool; write --svg and convert it, or "
               "export PNG from the window's Frequency Response view";
    }
    const bool csv = outputs.csvOption->count() > 0;
    request.format = csv ? ResponseFormat::Csv : ResponseFormat::Svg;
    request.output = csv ? outputs.csv : outputs.svg;
    if (request.output.empty()) {
        return std::string(csv ? "--csv" : "--svg") +
               ": needs a file name, or - for standard output";
    }
    return std::nullopt;
}

Commands AddCommands(CLI::App& app, CliRequest& request, ResponseOutputs& outputs) {
    Commands c{};
    c.scan = AddCommand(app, "scan", "Find the amplifiers and the remote controller, print them",
                        "  orvan-cli scan\n  orvan-cli --simulate demo --virtual-time scan --json");
    c.scan->add_flag("--json", request.json, "Print JSON instead of text");

    c.dump = AddCommand(app, "dump", "Find them, read every amplifier back, save FILE (.zov)",
                        "  orvan-cli dump car.zov\n"
                        "  orvan-cli --simulate demo --sim-state demo.json dump demo.zov");
    c.dump->add_option("FILE", request.file, "Settings file to write")->required();

    c.apply = AddCommand(app, "apply", "Find them, send FILE to every amplifier",
                         "  orvan-cli apply car.zov\n  orvan-cli --yes apply car.zov");
    c.apply->add_option("FILE", request.file, "Settings file to send (must exist)")->required();

    c.store = AddCommand(app, "store", "Find them, store their settings in their own memory",
                         "  orvan-cli store\n  orvan-cli --yes store");

    c.reset = AddCommand(app, "reset", "Factory defaults for the amplifier at ADDRESS, sent",
                         "  orvan-cli reset 1\n  orvan-cli --yes --trace reset.txt reset 3");
    c.reset->add_option("ADDRESS", request.address, "Amplifier address 1..10")
        ->required()
        ->check(NumberFrom1To(10));

    c.link = AddCommand(app, "link", "Copy channel 1 to every channel of ADDRESS, sent",
                        "  orvan-cli link 2\n  orvan-cli --yes link 2");
    c.link
        ->add_option("ADDRESS", request.address,
                     "Amplifier address 1..10 (two- or "
                     "four-channel)")
        ->required()
        ->check(NumberFrom1To(10));

    CLI::App* slot = AddCommand(app, "slot", "DORVEX remote-controller configurations",
                                "  orvan-cli slot save 1\n  orvan-cli --yes slot read 1");
    c.slotSave =
        AddCommand(*slot, "save", "Save DORVEX config N (Config_N.zov in the current directory)",
                   "  orvan-cli slot save 2\n  orvan-cli --yes slot save 4");
    c.slotRead = AddCommand(*slot, "read",
                            "Read DORVEX config N (needs Config_N.zov in the current directory)",
                            "  orvan-cli slot read 2\n  orvan-cli --yes slot read 4");
    for (CLI::App* command : {c.slotSave, c.slotRead}) {
        command->add_option("N", request.slot, "Configuration 1..4")
            ->required()
            ->check(NumberFrom1To(4));
    }

    c.show = AddCommand(app, "show", "Print a settings file as readable tables (no device)",
                        "  orvan-cli show car.zov\n  orvan-cli show --json car.zov");
    c.show->add_option("FILE", request.file, "Settings file to show")->required();
    c.show->add_flag("--json", request.json, "Print JSON instead of tables");
    c.response = AddResponseCommand(app, request, outputs);
    return c;
}

std::optional<CliCommand> ChosenCommand(const Commands& c) {
    const std::pair<CLI::App*, CliCommand> table[] = {
        {c.scan, CliCommand::Scan},         {c.dump, CliCommand::Dump},
        {c.apply, CliCommand::Apply},       {c.store, CliCommand::Store},
        {c.reset, CliCommand::Reset},       {c.link, CliCommand::Link},
        {c.slotSave, CliCommand::SlotSave}, {c.slotRead, CliCommand::SlotRead},
        {c.show, CliCommand::Show},         {c.response, CliCommand::Response},
    };
    for (const auto& [app, command] : table) {
        if (app->parsed()) {
            return command;
        }
    }
    return std::nullopt;
}

}  // namespace

ParsedCli ParseCli(int argc, const char* const* argv) {
    CliRequest request;
    CLI::App app("Finds, reads, sets and stores the amplifiers on the link.", kProgram);
    app.footer(kProgramFooter);
    app.set_version_flag("--version", std::string(kProgram) + " " + kVersion,
                         "Print the program's version and end");
    // Link options may also follow the command: "orvan-cli scan --simulate demo".
    app.fallthrough();
    app.add_option("--simulate", request.link.Simulate,
                   "Simulated devices instead of the USB link (see below)")
        ->type_name("DEVICES");
    app.add_option("--sim-state", request.link.SimState,
                   "Keep the simulated devices in FILE between runs (JSON)")
        ->type_name("FILE");
    app.add_flag("--virtual-time", request.link.VirtualTime,
                 "Run every protocol wait on a virtual clock (only with --simulate)");
    app.add_option("--trace", request.link.Trace, "Write every transfer to FILE")
        ->type_name("FILE");
    app.add_option("--sim-faults", request.link.SimFaults,
                   "Inject faults on the simulated link, e.g. drop=0.1,unplug=200 (see below)")
        ->type_name("LIST");
    app.add_flag("-y,--yes", request.yes, "Answer the program's yes/no questions with yes");
    ResponseOutputs responseOutputs;
    const Commands commands = AddCommands(app, request, responseOutputs);

    ParsedCli parsed;
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& finished) {
        // --help or --version: their text is the whole output.
        std::ostringstream out;
        std::ostringstream err;
        parsed.exitCode = app.exit(finished, out, err);
        parsed.out = out.str();
        return parsed;
    } catch (const CLI::ParseError& error) {
        parsed.error = OneLine(error.what()) + " (see orvan-cli --help)";
        parsed.exitCode = 1;
        return parsed;
    }
    // Commands are checked here rather than by the parser, which would report a mistyped
    // one as missing instead of naming it.
    const std::optional<CliCommand> chosen = ChosenCommand(commands);
    if (!chosen) {
        parsed.error = app.got_subcommand("slot")
                           ? "slot needs save N or read N (see orvan-cli slot --help)"
                           : "a command is required (see orvan-cli --help)";
        parsed.exitCode = 1;
        return parsed;
    }
    request.command = *chosen;
    if (request.command == CliCommand::Response) {
        if (auto problem = TakeResponseOutput(responseOutputs, request)) {
            parsed.error = *problem;
            parsed.exitCode = 1;
            return parsed;
        }
    }
    if (auto problem = CheckLinkOptions(request.link)) {
        parsed.error = *problem;
        parsed.exitCode = 1;
        return parsed;
    }
    parsed.request = request;
    return parsed;
}

}  // namespace orvan
