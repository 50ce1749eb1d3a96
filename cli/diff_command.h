#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/terminal_ui.h"
#include "model/amp_model.h"

// orvan-cli diff: which values differ between two settings files, or between a settings
// file and the amplifiers on the link ("amps"), one line per value in the texts of show.
// Files are compared as the program reads them, and their values as an amplifier would
// hold them once sent, so that right after `apply FILE` the amplifiers and FILE do not
// differ.
namespace orvan {

// The side that stands for the amplifiers on the link, read back.
inline constexpr const char* kAmplifiersSide = "amps";

// Exit statuses, as diff(1) has them.
inline constexpr int kDiffSame = 0;
inline constexpr int kDiffDiffer = 1;
inline constexpr int kDiffTrouble = 2;

// What is compared at one address: the amplifier's kind, its identity word (which tells an
// unknown kind apart) and its settings.
struct ComparedAmplifier {
    AmpKind Kind = AmpKind::None;
    std::uint16_t Identity = 0;
    AmpRecord Record;
};
// Address a at index a; index 0 unused. Empty: no amplifier there.
using ComparedSettings = std::array<std::optional<ComparedAmplifier>, kAddressCount + 1>;

// A record's channels of `kind` as the device words carry them: every value through its
// word and back (frequencies on their grid, Q in steps of 0.05, the delay's steps), and
// each channel's crossover as the crossover page makes it from the stored modes (one
// family and slope for both sections, Linkwitz-Riley without 6 and 18 dB/oct).
AmpRecord AsSent(const AmpRecord& record, AmpKind kind);
// What an amplifier holds after the record was sent to it and what it reads back as: as
// sent, with the gain of a band switched off or of a bypassed equaliser at 0 dB, and every
// band switched on and no bypass, since the amplifier keeps neither switch.
AmpRecord AsHeld(const AmpRecord& record, AmpKind kind);

struct SettingDifference {
    int Address = 0;
    int Channel = 0;        // 0: the amplifier as a whole (its kind)
    std::string Parameter;  // "lp.frequency", "eq.3.q"; "kind" for the amplifier
    std::string A;          // as show prints it
    std::string B;
    nlohmann::ordered_json AJson;  // as show --json has it; the kind's words for "kind"
    nlohmann::ordered_json BJson;
};

// Every difference, by address, then channel, then parameter in show's order. An address
// with an amplifier on one side only, or of another kind on each side, differs in its
// "kind" ("none" where there is none); the channels both kinds have are compared.
std::vector<SettingDifference> CompareSettings(const ComparedSettings& a,
                                               const ComparedSettings& b);
// "AMP-1 CH3 lp.frequency: 80 → 63", "AMP-3 kind: two-channel → none".
std::string DifferenceLine(const SettingDifference& difference);

// Whether either side of the request is the amplifiers.
bool DiffReadsAmplifiers(const CliRequest& request);
// Why a file side cannot be compared with the amplifiers, before the link is opened.
std::optional<std::string> DiffFileProblem(const CliRequest& request);
// diff of two files: prints the differences and sets `differ`; returns 0 when the files
// were compared, 1 (with the reason on the terminal's stderr) when not.
int DiffFiles(const CliRequest& request, TerminalIo& io, std::ostream& out, bool& differ);
// diff with the amplifiers found and read back into `amps`: the same; a reason when not.
std::optional<std::string> DiffWithAmplifiers(const CliRequest& request, const AmpModel& amps,
                                              std::ostream& out, bool& differ);
// The exit status of diff from the status of the command run (0 done) and what it found.
int DiffExitStatus(int commandStatus, bool differ);

}  // namespace orvan
