/*
 * Turns the arguments into a checked request, or into text and an exit status. The parser is built
 * from the command table: each row becomes a CLI11 command whose options write straight into one
 * CliRequest, and the pairs of parser command and row are kept to find out afterwards which one
 * was given. Checks that need the whole line follow the parse, first the command's own, then those
 * of the link options. No device is touched and nothing is printed here; the caller gets
 * everything in a ParsedCli.
 */
#include "cli/cli_options.h"

#include <CLI/CLI.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/version.h"
#include "cli/command_table.h"

namespace orvan {
namespace {

constexpr const char* kProgram = "orvan-cli";

// Shown below the program's help; the commands have footers of their own from CommandFooter. The
// exit statuses promised here are carried by troubleStatus in the table's rows, so the two have to
// change together.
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

// CLI11 words its errors over several lines; the command line says everything in one.
std::string OneLine(std::string text) {
    // The end is trimmed first, or a closing line break would become a dangling "; ".
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    // "a\nb\n" becomes "a; b". The search goes on from the replaced spot, and as the replacement
    // holds no line break the loop ends.
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) {
        text.replace(at, 1, "; ");
    }
    return text;
}

// The shared options of app/link_options.h, with --yes.
void AddProgramOptions(CLI::App& app, CliRequest& request) {
    for (const LinkOptionSpec& option : LinkOptionList()) {
        const std::string name(option.name);
        const std::string help(option.help);
        // The list describes options by pointers to members of LinkOptions: one with a value
        // member takes an argument, one without is a flag. Either way CLI11 keeps a reference into
        // `request`, which therefore has to outlive the parser.
        if (option.value != nullptr) {
            app.add_option(name, request.link.*option.value, help)
                ->type_name(std::string(option.valueName));
        } else {
            app.add_flag(name, request.link.*option.flag, help);
        }
    }
    app.add_flag("-y,--yes", request.yes, "Answer the program's yes/no questions with yes");
}

// The parser's command of `row`: under its group ("slot") when its name has two words.
CLI::App* AddCommand(CLI::App& app, const CommandRow& row, CliRequest& request) {
    CLI::App* parent = &app;
    std::string_view name = row.name;
    if (const std::size_t space = name.find(' '); space != std::string_view::npos) {
        const std::string group(name.substr(0, space));
        // The first row of a group finds nothing here and creates the group below; the later ones
        // find it and join it. So "slot save" makes "slot" and "slot read" is added to the same
        // one.
        const std::vector<CLI::App*> made =
            app.get_subcommands([&group](CLI::App* sub) { return sub->get_name() == group; });
        parent = made.empty() ? nullptr : made.front();
        // A row with a two-word name needs its group in CommandGroupRows: without an entry the
        // parent stays null, and it is used just below.
        for (const CommandGroupRow& g : CommandGroupRows()) {
            if (parent == nullptr && g.name == group) {
                parent = app.add_subcommand(group, g.summary);
                parent->footer(std::string("Examples:\n") + g.examples);
            }
        }
        // What follows the space is the name inside the group: "slot save" is registered as
        // "save".
        name = name.substr(space + 1);
    }
    CLI::App* command = parent->add_subcommand(std::string(name), row.summary);
    command->footer(CommandFooter(row));
    // Called without a null check, so every row has to bring a function for its options.
    row.options(*command, request);
    return command;
}

using Registered = std::vector<std::pair<CLI::App*, const CommandRow*>>;

// Searches in table order for the command the parser met. Null means that none was given, or only
// a group's name. It is also used after a failed parse, to pick the exit status of the command at
// hand.
const CommandRow* Chosen(const Registered& commands) {
    for (const auto& [command, row] : commands) {
        if (command->parsed()) {
            return row;
        }
    }
    return nullptr;
}

// A result without a request: the caller has nothing to run, just the error and the status.
ParsedCli Refused(std::string error, int exitCode) {
    ParsedCli parsed;
    parsed.error = std::move(error);
    parsed.exitCode = exitCode;
    return parsed;
}

// Commands are checked here rather than by the parser, which would report a mistyped one as
// missing instead of naming it.
ParsedCli Finish(const CLI::App& app, const Registered& commands, CliRequest& request) {
    const CommandRow* row = Chosen(commands);
    if (row == nullptr) {
        // "orvan-cli slot" alone parses without an error but chooses no row; the group's own text
        // then says what has to follow.
        for (const CommandGroupRow& group : CommandGroupRows()) {
            if (app.got_subcommand(std::string(group.name))) {
                return Refused(group.incomplete, 1);
            }
        }
        return Refused("a command is required (see orvan-cli --help)", 1);
    }
    request.command = row->command;
    // The row's check needs the parser's command as well, to see which options were given, so the
    // pair is looked up again. Rows without such a check pass through.
    for (const auto& [command, r] : commands) {
        if (r == row && row->afterParse != nullptr) {
            if (auto problem = row->afterParse(*command, request)) {
                return Refused(*problem, 1);
            }
        }
    }
    // Here the command is known, so a bad link option ends with that command's status: for diff,
    // the one that means trouble and not differences.
    if (auto problem = CheckLinkOptions(request.link)) {
        return Refused(*problem, row->troubleStatus);
    }
    ParsedCli parsed;
    parsed.request = request;
    return parsed;
}

}  // namespace

ParsedCli ParseCli(int argc, const char* const* argv) {
    // Declared before the parser because the options hold references to its fields; it is copied
    // into the result only once every check has passed.
    CliRequest request;
    CLI::App app("Finds, reads, sets and stores the amplifiers on the link.", kProgram);
    app.footer(kProgramFooter);
    app.set_version_flag("--version", std::string(kProgram) + " " + kVersion,
                         "Print the program's version and end");
    // Link options may also follow the command: "orvan-cli scan --simulate demo".
    app.fallthrough();
    AddProgramOptions(app, request);
    Registered commands;
    // The commands are added after fallthrough() is set, since CLI11 hands that setting to a
    // subcommand when it is created. The row pointers stay valid because the table is static.
    for (const CommandRow& row : CommandRows()) {
        commands.emplace_back(AddCommand(app, row, request), &row);
    }
    try {
        // CLI11 reports help and version requests as CLI::Success, which derives from ParseError.
        // It has to be caught first, or --help would be returned as an error.
        app.parse(argc, argv);
    } catch (const CLI::Success& finished) {
        // --help or --version: their text is the whole output.
        std::ostringstream out;
        std::ostringstream err;
        ParsedCli parsed;
        // exit() writes the help or version text into the stream and returns the status, so
        // printing is left to the caller.
        parsed.exitCode = app.exit(finished, out, err);
        parsed.out = out.str();
        return parsed;
    } catch (const CLI::ParseError& error) {
        // A mistyped option of diff has to end with diff's trouble status, as 1 would say that the
        // two sides differ.
        const CommandRow* row = Chosen(commands);
        return Refused(OneLine(error.what()) + " (see orvan-cli --help)",
                       row != nullptr ? row->troubleStatus : 1);
    }
    return Finish(app, commands, request);
}

}  // namespace orvan
