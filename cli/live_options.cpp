/*
 * Holds the help texts of get, set and diff and binds their command-line words to the fields of a
 * CliRequest. The Add functions register options that CLI11 fills in while parsing, so the request
 * passed to them must outlive the parse. Only the addresses and channel numbers are range-checked
 * here; parameter names and values are taken as plain text and judged later, by
 * CheckGetSetArguments for get and set.
 */
#include "cli/live_options.h"

#include <CLI/CLI.hpp>

#include "cli/command_options.h"
#include "cli/parameter_table.h"
#include "model/amp_record.h"

namespace orvan {
namespace {

// The exceptions named at the end have to agree with IsKept, by which CheckGetSetArguments refuses
// a parameter of get.
const char* const kGetAbout =
    R"(Finds the amplifiers, reads them back and prints the values of the amplifier at ADDRESS,
of its channel CHANNEL (1..5), or of one PARAMETER of that channel, in the texts and
units of show. A parameter alone prints its value and nothing else, written as set takes
it. --json prints the JSON of show --json cut down to what was asked. PARAMETER is one of
those of orvan-cli set --help that an amplifier keeps (not mute, eq.bypass or eq.flat).)";

// Followed by the parameters' table.
const char* const kSetIntro =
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

// The three exit statuses are a promise to scripts: 1 means that differences were found, so a
// failure has to end with 2 and not with 1.
const char* const kDiffAbout =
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
read, no amplifier found, bad arguments, failed transfers).)";

}  // namespace

// The text begins right after the opening parenthesis, so no blank line comes first, and the two
// leading spaces are part of what is printed. The other example blocks are laid out the same way.
const char* const kGetExamples =
    R"(  orvan-cli get 1
  orvan-cli get 2 3 lp.frequency
  orvan-cli --simulate demo --virtual-time get 1 5 --json)";

const char* const kSetExamples =
    R"(  orvan-cli set 1 3 gain -6 lp.frequency 80 lp.slope 24
  orvan-cli set 2 1 eq.4.gain -3 eq.4.q 1.5 eq.4 on
  orvan-cli --yes set 4 5 subsonic on hp.frequency 25 --store)";

const char* const kDiffExamples =
    R"(  orvan-cli diff old.zov new.zov
  orvan-cli diff amps car.zov
  orvan-cli --simulate demo --sim-state demo.json diff --json amps car.zov)";

constexpr const char* kVerifyHelp =
    "Then read back every register written, send once more what does not read back as sent, "
    "and name what still differs (exit status 1)";

std::string GetAbout() {
    return kGetAbout;
}

// The parameter table is generated by SetParametersHelp and not written out here, so the help
// follows the table that set reads its names from.
std::string SetAbout() {
    std::string about = kSetIntro + SetParametersHelp();
    // The table ends its last line; the examples follow after one blank line.
    if (about.ends_with('\n')) {
        // Takes off exactly one line end; a second one would remain and show as an extra blank
        // line.
        about.pop_back();
    }
    return about;
}

std::string DiffAbout() {
    return kDiffAbout;
}

// Positional words are bound in the order they are added, so ADDRESS, CHANNEL, PARAMETER must stay
// in this sequence. "get 2 3 gain" fills address 2, channel 3 and parameter gain.
void AddGetOptions(CLI::App& command, CliRequest& request) {
    command.add_option("ADDRESS", request.address, "Amplifier address 1..10")
        ->required()
        ->check(NumberIn(1, kAddressCount));
    // Not required: left out, request.channel keeps its initial value, and GetValues takes 0 as
    // all channels. The check refuses a typed 0.
    command.add_option("CHANNEL", request.channel, "Only channel 1..5")
        ->check(NumberIn(1, kChannelCount));
    command.add_option("PARAMETER", request.parameter, "Only this parameter of the channel");
    command.add_flag("--json", request.json, "Print JSON instead of text");
}

void AddSetOptions(CLI::App& command, CliRequest& request) {
    command.add_option("ADDRESS", request.address, "Amplifier address 1..10")
        ->required()
        ->check(NumberIn(1, kAddressCount));
    command.add_option("CHANNEL", request.channel, "Channel 1..5")
        ->required()
        ->check(NumberIn(1, kChannelCount));
    // A list that takes the remaining words, names and values alike. The even count is not checked
    // here but in ReadPairs, which can name the word that has no value.
    command.add_option("SETTINGS", request.settings, "PARAMETER VALUE [PARAMETER VALUE ...]")
        ->required();
    command.add_flag("--store", request.store,
                     "Then store the settings in the amplifiers' own memory");
    AddVerifyFlag(command, request);
}

void AddDiffOptions(CLI::App& command, CliRequest& request) {
    // Both sides are plain strings without a check that the file exists, because the word amps is
    // allowed in place of a path.
    command.add_option("A", request.file, "Settings file, or amps")->required();
    command.add_option("B", request.otherFile, "Settings file, or amps")->required();
    command.add_flag("--json", request.json, "Print JSON instead of text");
}

// Kept separate so that each command that sends settings offers the flag with the same text;
// AddSetOptions calls it too.
void AddVerifyFlag(CLI::App& command, CliRequest& request) {
    command.add_flag("--verify", request.verify, kVerifyHelp);
}

}  // namespace orvan
