#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/profile_file.h"
#include "model/amp_kind.h"
#include "model/amp_model.h"

// One amplifier's section of a settings file, read for a command that changes a channel of it
// without any device and writes the file again with nothing else changed.
namespace orvan {

struct AmpSection {
    ProfileDocument Document;  // the whole file, to be written back with the change
    AmpModel Model;            // the section, read into Record(Address)
    int Address = 0;
    // The channels of the kind the section's "Device Info" names; all five when it names no
    // kind the program knows, as in a file saved without a device.
    std::vector<int> Channels;
    std::string Kind;  // "five-channel amplifier", or "amplifier" when no kind is named

    ChannelSettings& Channel(int channel) { return Model.Record(Address).Channel(channel); }
};

struct LoadedAmpSection {
    std::optional<AmpSection> Section;
    std::string Error;  // one line when there is no section
};

// Reads section "AMP-<address>" of the settings file at `path`. Errors, each naming the file:
// "no such file", "cannot be read", "too large for a settings file", "no settings for AMP-3
// in it (it has AMP-1, AMP-2)", "no amplifier was at AMP-3 when it was written
// (amplifiers: AMP-1)".
LoadedAmpSection LoadAmpSection(const std::filesystem::path& path, int address);

// Why `channel` cannot be tuned in the section ("AMP-3 in car.zov is a two-channel amplifier
// without CH3 (it has CH1-CH2)"), or nothing.
std::optional<std::string> ChannelProblem(const AmpSection& section,
                                          const std::filesystem::path& path, int channel);

// Puts the given channels of the section's record into its document and writes the document
// to `out` in one step; the reason as one line when that fails.
std::optional<std::string> WriteChannels(AmpSection& section, const std::vector<int>& channels,
                                         const std::filesystem::path& out);

}  // namespace orvan
