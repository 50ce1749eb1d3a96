/*
 * Holds the table that defines every command: its texts, whether it needs a device, its question,
 * the checks before the link is opened, the text for when it was not done, its run and its
 * options. ParseCli builds the parser from the same rows, so a new command is added here and in
 * CliCommand. A command on the amplifiers has its run in amplifier_commands, while one on files
 * alone has a run that returns the exit status itself. Row fields are given by position, with
 * nullptr for what a command does not have.
 */
#include "cli/command_table.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <filesystem>

#include "cli/amp_report.h"
#include "cli/amplifier_commands.h"
#include "cli/command_options.h"
#include "cli/diff_command.h"
#include "cli/file_options.h"
#include "cli/get_set_command.h"
#include "cli/live_options.h"
#include "cli/measure_command.h"
#include "cli/response_command.h"
#include "cli/tuning_commands.h"
#include "files/apply_settings.h"
#include "files/slot_commands.h"
#include "files/zov_file.h"
#include "link/bulk_operations.h"

namespace orvan {
namespace {

namespace fs = std::filesystem;

using Question = std::optional<std::string>;

// Store has its own wording because it writes no values to compare against: its check is a
// comparison with what was held before. The other commands with --verify use AddVerifyFlag.
constexpr const char* kVerifyStoreHelp =
    "Then read the amplifiers back and compare every setting with what they held before the "
    "store (exit status 1 when one differs)";

// ---- Whether a device is needed ---------------------------------------------------------

bool Always(const CliRequest&) {
    // A function and not a plain bool, because for diff the answer depends on the request: it
    // needs a device only when amplifiers are one of the sides.
    return true;
}

// Rows with this answer have no question, no check before the link and no run on the link; their
// device-free run does everything.
bool Never(const CliRequest&) {
    return false;
}

// ---- Questions ---------------------------------------------------------------------------

Question AskApply(const CliRequest&) {
    // A returned text is asked before the command goes on; --yes answers it.
    return kApplyQuestion;
}

Question AskStore(const CliRequest&) {
    return kSaveToAmpQuestion;
}

Question AskReset(const CliRequest&) {
    return kFactoryDefaultQuestion;
}

Question AskLink(const CliRequest&) {
    return kLinkQuestion;
}

// The slot number is part of the text, so the user sees which configuration is about to be
// replaced.
Question AskSlotSave(const CliRequest& request) {
    return SaveConfigQuestion(request.slot);
}

Question AskSlotRead(const CliRequest& request) {
    return ReadConfigQuestion(request.slot);
}

Question AskSetStore(const CliRequest& request) {
    // Sending values live is not asked about; only keeping them with --store is. The explicit
    // Question gives both branches one type, which the text and nullopt do not have in common.
    return request.store ? Question(kSaveToAmpQuestion) : std::nullopt;
}

// ---- Checks before the link is opened -----------------------------------------------------

// Whether a file can be written at `path`: settings files are replaced in one step, which
// needs a folder we may write in.
Problem CheckWritable(const fs::path& path) {
    // The overloads with an error code do not throw; a path that cannot be looked at counts as no
    // folder, which the second test then reports for the parent.
    std::error_code error;
    if (fs::is_directory(path, error)) {
        return path.string() + ": is a folder";
    }
    // A bare "car.zov" has no parent path, so the current directory is tested; "out/car.zov" tests
    // "out".
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, error)) {
        return path.string() + ": folder " + folder.string() + " does not exist";
    }
    // Creating or replacing an entry in a folder takes both write and search permission on it. The
    // permission of an existing file at the path is not looked at, as replacing it depends on the
    // folder.
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        return path.string() + ": folder " + folder.string() + " is not writable";
    }
    return std::nullopt;
}

Problem CheckDumpFile(const CliRequest& request, CheckedBeforeLink&) {
    // Tests the folder only. That FILE must be new for --partial is tested later by DumpPartly,
    // once the amplifiers have been read.
    return CheckWritable(request.file);
}

// A settings file to send must be there and look like one: a mistyped or wrong path must
// never send the reading defaults to every amplifier.
Problem CheckFileToSend(const CliRequest& request, CheckedBeforeLink& checked) {
    // The file is read and judged once, here. Its document is what ApplyFile sends later, so a
    // change on disk while the question is open does not reach the amplifiers.
    CheckedSettingsFile file = CheckSettingsFile(request.file);
    if (file.Problem) {
        return *file.Problem + "; nothing was sent";
    }
    // Moved out of a local that is not used again; on failure `checked.settings` stays empty.
    checked.settings = std::move(file.Document);
    return std::nullopt;
}

Problem CheckGetSet(const CliRequest& request, CheckedBeforeLink&) {
    return CheckGetSetArguments(request);
}

Problem CheckDiffFiles(const CliRequest& request, CheckedBeforeLink&) {
    return DiffFileProblem(request);
}

Problem CheckSlotFileWritable(const CliRequest& request, CheckedBeforeLink&) {
    // Slot save writes a file besides the controller's memory, so a folder that cannot be written
    // is found before any transfer.
    return CheckWritable(SlotFilePath(request.slot));
}

// The read refuses this itself; asking first fails before the link is opened.
Problem CheckSlotFile(const CliRequest& request, CheckedBeforeLink&) {
    // Adds "nothing was sent" to the reason, which holds because the link is not open yet.
    if (auto problem = SlotFileProblem(request.slot)) {
        return *problem + "; nothing was sent";
    }
    return std::nullopt;
}

Problem CheckMeasure(const CliRequest& request, CheckedBeforeLink&) {
    // The sweep takes place before its result is written, so the output path is tested first; a
    // measurement should not be lost to a mistyped folder.
    if (auto problem = CheckWritable(request.tuning.out)) {
        return problem;
    }
    return CheckMeasureArguments(request);
}

// ---- What was not done --------------------------------------------------------------------

std::string Amp(const CliRequest& request) {
    // Names the amplifier as the reports do, "AMP-3" for address 3, for the texts of what was not
    // done.
    return "AMP-" + std::to_string(request.address);
}

std::string Slot(const CliRequest& request) {
    return "config " + std::to_string(request.slot);
}

// ---- Runs without a device -----------------------------------------------------------------

int Show(const CliRequest& request, TerminalIo& io, std::ostream& out, bool&) {
    // The unnamed bool reference is part of the signature shared by the device-free runs; show has
    // no use for it.
    const LoadedSettingsFile loaded = LoadSettingsForShow(request.file);
    if (!loaded.view) {
        // There is no Problem to return on this path, so the run prints its own error with the
        // program's name and gives the exit status directly.
        io.err << "orvan-cli: " << loaded.error << '\n';
        return 1;
    }
    if (request.json) {
        out << SettingsFileJson(*loaded.view).dump(2) << '\n';
    } else {
        out << SettingsFileText(*loaded.view);
    }
    return 0;
}

// ---- Options -------------------------------------------------------------------------------

void AddAddressArgument(CLI::App& command, CliRequest& request, const char* help) {
    // A name without dashes makes a positional argument. The range follows kAddressCount, while
    // the help texts passed in spell out 1..10 and have to be kept in step by hand.
    command.add_option("ADDRESS", request.address, help)
        ->required()
        ->check(NumberIn(1, kAddressCount));
}

void AddSlotArgument(CLI::App& command, CliRequest& request) {
    // As with the address, the check follows the constant but the help text has its own "1..4".
    command.add_option("N", request.slot, "Configuration 1..4")
        ->required()
        ->check(NumberIn(1, kControllerSlotCount));
}

void AddJsonFlag(CLI::App& command, CliRequest& request) {
    // Has the signature of a row's options function, so scan uses it directly without a lambda.
    command.add_flag("--json", request.json, "Print JSON instead of text");
}

// clang-format off
const CommandRow kRows[] = {
    {CliCommand::Scan, "scan", "Find the amplifiers and the remote controller, print them",
     nullptr, "  orvan-cli scan\n  orvan-cli --simulate demo --virtual-time scan --json",
     Always, nullptr, nullptr,
     [](const CliRequest&) -> std::string { return "scan: the scan is incomplete"; },
     ScanAmplifiers, nullptr, AddJsonFlag, nullptr, 1},
    {CliCommand::Dump, "dump", "Find them, read every amplifier back, save FILE (.zov)",
     nullptr,
     "  orvan-cli dump car.zov\n  orvan-cli --simulate demo --sim-state demo.json dump demo.zov",
     Always, nullptr, CheckDumpFile,
     [](const CliRequest& r) { return "dump: nothing was written to " + r.file; },
     DumpAmplifiers, nullptr,
     [](CLI::App& command, CliRequest& request) {
         command.add_option("FILE", request.file, "Settings file to write")->required();
         // Turns the refusal of an incomplete dump into a file without the amplifiers that failed.
         command.add_flag("--partial", request.partial,
                          "When some amplifiers could not be read back, write the others to FILE "
                          "(which must not exist yet)");
     },
     nullptr, 1},
    {CliCommand::Apply, "apply", "Find them, send FILE to every amplifier", nullptr,
     "  orvan-cli apply car.zov\n  orvan-cli --yes apply car.zov --verify",
     Always, AskApply, CheckFileToSend,
     [](const CliRequest& r) { return "apply: " + r.file + " not sent"; },
     ApplyFile, nullptr,
     [](CLI::App& command, CliRequest& request) {
         command.add_option("FILE", request.file, "Settings file to send (must exist)")
             ->required();
         AddVerifyFlag(command, request);
     },
     nullptr, 1},
    {CliCommand::Store, "store", "Find them, store their settings in their own memory", nullptr,
     "  orvan-cli store\n  orvan-cli --yes store --verify",
     Always, AskStore, nullptr,
     [](const CliRequest&) -> std::string { return "store: nothing stored"; },
     StoreSettings, nullptr,
     [](CLI::App& command, CliRequest& request) {
         // The same request field as AddVerifyFlag sets elsewhere, but with the help text for
         // store.
         command.add_flag("--verify", request.verify, kVerifyStoreHelp);
     },
     nullptr, 1},
    {CliCommand::Reset, "reset", "Factory defaults for the amplifier at ADDRESS, sent", nullptr,
     "  orvan-cli reset 1\n  orvan-cli --yes --trace reset.txt reset 3",
     Always, AskReset, nullptr,
     [](const CliRequest& r) { return "reset: " + Amp(r) + " not reset"; },
     ResetAmplifier, nullptr,
     [](CLI::App& command, CliRequest& request) {
         // Only the number can be checked at this point; whether an amplifier answers there is
         // found out by OnAmplifier after discovery.
         AddAddressArgument(command, request, "Amplifier address 1..10");
         AddVerifyFlag(command, request);
     },
     nullptr, 1},
    {CliCommand::Link, "link", "Copy channel 1 to every channel of ADDRESS, sent", nullptr,
     "  orvan-cli link 2\n  orvan-cli --yes link 2",
     Always, AskLink, nullptr,
     [](const CliRequest& r) { return "link: the channels of " + Amp(r) + " not linked"; },
     LinkChannels, nullptr,
     [](CLI::App& command, CliRequest& request) {
         // The kind named in the help is not checked by the parser, since it is known only once
         // the amplifiers have been found.
         AddAddressArgument(command, request, "Amplifier address 1..10 (two- or four-channel)");
         AddVerifyFlag(command, request);
     },
     nullptr, 1},
    {CliCommand::SlotSave, "slot save",
     "Save DORVEX config N (Config_N.zov in the current directory)", nullptr,
     "  orvan-cli slot save 2\n  orvan-cli --yes slot save 4",
     Always, AskSlotSave, CheckSlotFileWritable,
     [](const CliRequest& r) { return "slot save: " + Slot(r) + " not saved"; },
     SaveSlot, nullptr, AddSlotArgument, nullptr, 1},
    {CliCommand::SlotRead, "slot read",
     "Read DORVEX config N (needs Config_N.zov in the current directory)", nullptr,
     "  orvan-cli slot read 2\n  orvan-cli --yes slot read 4",
     Always, AskSlotRead, CheckSlotFile,
     [](const CliRequest& r) { return "slot read: " + Slot(r) + " not read"; },
     ReadSlot, nullptr,
     [](CLI::App& command, CliRequest& request) {
         // Slot read sends values to the amplifiers and so offers --verify as well; slot save
         // takes the slot number alone.
         AddSlotArgument(command, request);
         AddVerifyFlag(command, request);
     },
     nullptr, 1},
    {CliCommand::Show, "show", "Print a settings file as readable tables (no device)", nullptr,
     "  orvan-cli show car.zov\n  orvan-cli show --json car.zov",
     Never, nullptr, nullptr, nullptr, nullptr, Show, AddShowOptions, nullptr, 1},
    {CliCommand::Response, "response",
     "Frequency-response curves of one amplifier of FILE as CSV or SVG (no device)",
     ResponseAbout, kResponseExamples,
     Never, nullptr, nullptr, nullptr, nullptr,
     [](const CliRequest& r, TerminalIo& io, std::ostream& out, bool&) {
         // Adapts RunResponse to the shared signature by dropping the flag it does not take. The
         // tuning commands below do the same.
         return RunResponse(r, io, out);
     },
     AddResponseOptions, TakeResponseOutput, 1},
    {CliCommand::Get, "get", "Find them, read them back, print one amplifier's values",
     GetAbout, kGetExamples,
     Always, nullptr, CheckGetSet,
     [](const CliRequest&) -> std::string { return "get: nothing shown"; },
     GetOnLink, nullptr, AddGetOptions, nullptr, 1},
    {CliCommand::Set, "set", "Find them, send values to one channel live", SetAbout,
     kSetExamples,
     Always, AskSetStore, CheckGetSet,
     [](const CliRequest&) -> std::string { return "set: nothing sent"; },
     SetOnLink, nullptr, AddSetOptions, nullptr, 1},
    {CliCommand::Diff, "diff", "What differs between two settings files or amps", DiffAbout,
     kDiffExamples,
     DiffReadsAmplifiers, nullptr, CheckDiffFiles,
     [](const CliRequest&) -> std::string { return "diff: the amplifiers could not be compared"; },
     DiffOnLink, DiffFiles, AddDiffOptions, nullptr, kDiffTrouble},
    {CliCommand::FitEq, "fit-eq",
     "Fit a channel's EQ to a target from a measurement, write a file (no device)",
     [] { return std::string(kFitEqAbout); }, kFitEqExamples,
     Never, nullptr, nullptr, nullptr, nullptr,
     [](const CliRequest& r, TerminalIo& io, std::ostream& out, bool&) {
         return FitEqCommand(r, io, out);
     },
     [](CLI::App& command, CliRequest& request) { AddFitEqOptions(command, request.tuning); },
     nullptr, 1},
    {CliCommand::ImportFilters, "import-filters",
     "Take REW or Equalizer APO filters into a channel, write a file (no device)",
     [] { return std::string(kImportFiltersAbout); }, kImportFiltersExamples,
     Never, nullptr, nullptr, nullptr, nullptr,
     [](const CliRequest& r, TerminalIo& io, std::ostream& out, bool&) {
         return ImportFiltersCommand(r, io, out);
     },
     [](CLI::App& command, CliRequest& request) {
         // The tuning commands get request.tuning and not the whole request, so their address and
         // channel are held there and not in request.address and request.channel.
         AddImportFiltersOptions(command, request.tuning);
     },
     nullptr, 1},
    {CliCommand::Align, "align", "Delays from the speakers' distances or measurements, write a file (no device)",
     [] { return std::string(kAlignAbout); }, kAlignExamples,
     Never, nullptr, nullptr, nullptr, nullptr,
     [](const CliRequest& r, TerminalIo& io, std::ostream& out, bool&) {
         return AlignCommand(r, io, out);
     },
     [](CLI::App& command, CliRequest& request) { AddAlignOptions(command, request.tuning); },
     nullptr, 1},
    {CliCommand::Measure, "measure",
     "Find them, sweep one channel through the car, write the measurement (a file fit-eq reads)",
     [] { return std::string(kMeasureAbout); }, kMeasureExamples,
     Always, nullptr, CheckMeasure,
     [](const CliRequest&) -> std::string { return "measure: nothing measured"; },
     MeasureOnLink, nullptr,
     [](CLI::App& command, CliRequest& request) { AddMeasureOptions(command, request.tuning); },
     nullptr, 1},
};

// A group is needed for every first word of a two-word command name above. Its last text is the
// error for a group given without a command, as in "orvan-cli slot".
const CommandGroupRow kGroups[] = {
    {"slot", "DORVEX remote-controller configurations",
     "  orvan-cli slot save 1\n  orvan-cli --yes slot read 1",
     "slot needs save N or read N (see orvan-cli slot --help)"},
};
// clang-format on

}  // namespace

// The span refers to a static array, so the parser may keep pointers to its rows.
std::span<const CommandRow> CommandRows() {
    return kRows;
}

std::span<const CommandGroupRow> CommandGroupRows() {
    return kGroups;
}

// Finds the row by its command and not by position, so the rows may stand in another order than
// the enumerators.
const CommandRow& RowOf(CliCommand command) {
    for (const CommandRow& row : kRows) {
        if (row.command == command) {
            return row;
        }
    }
    // Every CliCommand has a row above, so this is reached only if a new one is added without it;
    // the result would then be the row of scan.
    return kRows[0];
}

std::string CommandFooter(const CommandRow& row) {
    // Runs for every row whenever the command line is parsed, so the `about` functions are called
    // even when no help is printed. Where there is one, its text comes first, then an empty line
    // and the examples.
    const std::string examples = std::string("Examples:\n") + row.examples;
    return row.about == nullptr ? examples : row.about() + "\n\n" + examples;
}

}  // namespace orvan
