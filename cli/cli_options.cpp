#include "cli/cli_options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <sstream>

#include "app/version.h"
#include "cli/diff_command.h"
#include "cli/parameter_table.h"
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
status is 1 and the last line names what happened. --sim-car FILE (with --simulate) names
the car the simulated amplifiers play into for measure (JSON; the built-in one otherwise).

Questions are asked on the terminal; without one, a command that would ask refuses unless
--yes is given. Exit status: 0 when the command was done, 1 when it was not (diff: 0 no
differences, 1 differences, 2 trouble, as diff(1)). Transfers that failed on the link make
it 1 as well (diff: 2), with a line each for register reads, remote controller reads and
writes, e.g. "3 register reads failed; the values read may be wrong".

--verify (apply, set, reset, link, slot read) reads back every register the command wrote,
sends once more what does not read back as sent, and names what still differs (exit status
1); store --verify reads the amplifiers back and compares every setting with what they held
before the store.

Examples:
  orvan-cli scan
  orvan-cli --simulate demo --virtual-time scan --json
  orvan-cli dump car.zov
  orvan-cli --yes apply car.zov
  orvan-cli --simulate demo --sim-state demo.json --yes apply car.zov
  orvan-cli --yes apply car.zov --verify
  orvan-cli show car.zov
  orvan-cli get 1 3
  orvan-cli set 1 3 gain -6 lp.frequency 80 lp.slope 24
  orvan-cli diff amps car.zov
  orvan-cli response car.zov --address 1 --svg amp1.svg
  orvan-cli response car.zov --address 2 --channel 3 --points 100 --csv -
  orvan-cli fit-eq car.zov front-left.txt --address 1 --channel 1 --range 20:20000 --out fit.zov
  orvan-cli import-filters car.zov filters.txt --address 1 --channel 2 --out tuned.zov
  orvan-cli align car.zov --address 1 --distances CH1=95,CH2=130 --out aligned.zov
  orvan-cli --simulate demo --virtual-time measure --address 1 --channel 1 --out fl.txt --json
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

constexpr const char* kVerifyHelp =
    "Then read back every register written, send once more what does not read back as sent, "
    "and name what still differs (exit status 1)";
constexpr const char* kVerifyStoreHelp =
    "Then read the amplifiers back and compare every setting with what they held before the "
    "store (exit status 1 when one differs)";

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
    CLI::App* get;
    CLI::App* set;
    CLI::App* diff;
    TuningCommands tuning;  // fit-eq, import-filters, align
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

constexpr const char* kGetFooter =
    R"(Finds the amplifiers, reads them back and prints the values of the amplifier at ADDRESS,
of its channel CHANNEL (1..5), or of one PARAMETER of that channel, in the texts and
units of show. A parameter alone prints its value and nothing else, written as set takes
it. --json prints the JSON of show --json cut down to what was asked. PARAMETER is one of
those of orvan-cli set --help that an amplifier keeps (not mute, eq.bypass or eq.flat).

Examples:
  orvan-cli get 1
  orvan-cli get 2 3 lp.frequency
  orvan-cli --simulate demo --virtual-time get 1 5 --json)";

constexpr const char* kSetIntro =
    R"(Finds the amplifiers, reads them back, then sends each VALUE to channel CHANNEL of the
amplifier at ADDRESS, live, with the write commands and waits of the window: a number is
typed into its edit box and entered, a family or slope button is clicked, a switch is
clicked when it is not yet as asked. Every pair is checked before anything is sent: a
value outside its range, a parameter the channel or the amplifier lacks, or a slope the
family lacks (Linkwitz-Riley: 12 or 24) is refused with one line and exit status 1. The
pairs are sent in the order given. Nothing is stored in the amplifiers' own memory unless
--store is given, which then runs Save Settings to AMP(s) (a question; --yes answers it).

As on the crossover page, a channel has one family and one slope for both sections: lp.family
and hp.family are one setting, and so are lp.slope and hp.slope. mute on sends level 0 as
the window's mute does, and mute off the level back; the amplifier keeps no mute of its
own, so a channel muted by an earlier run gets its level back with gain.

Parameters (N is a band, 1..8):
)";

constexpr const char* kSetExamples = R"(
Examples:
  orvan-cli set 1 3 gain -6 lp.frequency 80 lp.slope 24
  orvan-cli set 2 1 eq.4.gain -3 eq.4.q 1.5 eq.4 on
  orvan-cli --yes set 4 5 subsonic on hp.frequency 25 --store)";

constexpr const char* kDiffFooter =
    R"(A and B are each a settings file or the word amps: the amplifiers on the link, read back.
Prints one line per value that differs, as "AMP-1 CH3 lp.frequency: 80 → 63", in the
texts of show (--json: one JSON object). Files are compared as the program reads them, not as
text: two files as show reads them (each AMP-n section for the kind its Device Info
names), a file and amps as apply reads it (each section for the amplifier found at its
address; other sections, and channels the amplifier lacks, are not compared). A file's
values are compared as an amplifier would hold them once sent: frequencies on its grid, Q
in steps of 0.05, delay in its steps, the crossover as the crossover page makes it; and,
against amps, a band switched off or a bypassed equaliser as gains of 0 dB, since an
amplifier keeps neither switch. Right after apply FILE, diff amps FILE finds nothing.

Exit status, as diff(1): 0 no differences, 1 differences, 2 trouble (a file that cannot be
read, no amplifier found, bad arguments, failed transfers).

Examples:
  orvan-cli diff old.zov new.zov
  orvan-cli diff amps car.zov
  orvan-cli --simulate demo --sim-state demo.json diff --json amps car.zov)";

void AddTuningCommands(CLI::App& app, CliRequest& request, Commands& c) {
    c.get = app.add_subcommand("get", "Find them, read them back, print one amplifier's values");
    c.get->footer(kGetFooter);
    c.get->add_option("ADDRESS", request.address, "Amplifier address 1..10")
        ->required()
        ->check(NumberFrom1To(10));
    c.get->add_option("CHANNEL", request.channel, "Only channel 1..5")
        ->check(NumberFrom1To(kChannelCount));
    c.get->add_option("PARAMETER", request.parameter, "Only this parameter of the channel");
    c.get->add_flag("--json", request.json, "Print JSON instead of text");

    c.set = app.add_subcommand("set", "Find them, send values to one channel live");
    c.set->footer(kSetIntro + SetParametersHelp() + kSetExamples);
    c.set->add_option("ADDRESS", request.address, "Amplifier address 1..10")
        ->required()
        ->check(NumberFrom1To(10));
    c.set->add_option("CHANNEL", request.channel, "Channel 1..5")
        ->required()
        ->check(NumberFrom1To(kChannelCount));
    c.set->add_option("SETTINGS", request.settings, "PARAMETER VALUE [PARAMETER VALUE ...]")
        ->required();
    c.set->add_flag("--store", request.store,
                    "Then store the settings in the amplifiers' own memory");
    c.set->add_flag("--verify", request.verify, kVerifyHelp);

    c.diff = app.add_subcommand("diff", "What differs between two settings files or amps");
    c.diff->footer(kDiffFooter);
    c.diff->add_option("A", request.file, "Settings file, or amps")->required();
    c.diff->add_option("B", request.otherFile, "Settings file, or amps")->required();
    c.diff->add_flag("--json", request.json, "Print JSON instead of text");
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
    c.dump->add_flag("--partial", request.partial,
                     "When some amplifiers could not be read back, write the others to FILE "
                     "(which must not exist yet)");

    c.apply = AddCommand(app, "apply", "Find them, send FILE to every amplifier",
                         "  orvan-cli apply car.zov\n  orvan-cli --yes apply car.zov --verify");
    c.apply->add_option("FILE", request.file, "Settings file to send (must exist)")->required();

    c.store = AddCommand(app, "store", "Find them, store their settings in their own memory",
                         "  orvan-cli store\n  orvan-cli --yes store --verify");
    c.store->add_flag("--verify", request.verify, kVerifyStoreHelp);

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
    // What the commands that send settings wrote can be read back; a slot save sends the
    // amplifiers nothing.
    for (CLI::App* command : {c.apply, c.reset, c.link, c.slotRead}) {
        command->add_flag("--verify", request.verify, kVerifyHelp);
    }

    c.show = AddCommand(app, "show", "Print a settings file as readable tables (no device)",
                        "  orvan-cli show car.zov\n  orvan-cli show --json car.zov");
    c.show->add_option("FILE", request.file, "Settings file to show")->required();
    c.show->add_flag("--json", request.json, "Print JSON instead of tables");
    c.response = AddResponseCommand(app, request, outputs);
    AddTuningCommands(app, request, c);
    c.tuning = AddMeasurementCommands(app, request.tuning);
    return c;
}

std::optional<CliCommand> ChosenCommand(const Commands& c) {
    const std::pair<CLI::App*, CliCommand> table[] = {
        {c.scan, CliCommand::Scan},
        {c.dump, CliCommand::Dump},
        {c.apply, CliCommand::Apply},
        {c.store, CliCommand::Store},
        {c.reset, CliCommand::Reset},
        {c.link, CliCommand::Link},
        {c.slotSave, CliCommand::SlotSave},
        {c.slotRead, CliCommand::SlotRead},
        {c.show, CliCommand::Show},
        {c.response, CliCommand::Response},
        {c.get, CliCommand::Get},
        {c.set, CliCommand::Set},
        {c.diff, CliCommand::Diff},
        {c.tuning.fitEq, CliCommand::FitEq},
        {c.tuning.importFilters, CliCommand::ImportFilters},
        {c.tuning.align, CliCommand::Align},
        {c.tuning.measure, CliCommand::Measure},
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
    app.add_option("--sim-car", request.link.SimCar,
                   "The car the simulated amplifiers play into, for measure (JSON)")
        ->type_name("FILE");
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
        parsed.exitCode = commands.diff->parsed() ? kDiffTrouble : 1;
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
        parsed.exitCode = request.command == CliCommand::Diff ? kDiffTrouble : 1;
        return parsed;
    }
    parsed.request = request;
    return parsed;
}

}  // namespace orvan
