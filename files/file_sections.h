#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/profile_file.h"
#include "model/amp_model.h"

// A settings file read without any device, for the commands that show, draw, compare or tune
// what it holds. Each "AMP-n" section is taken for the kind of amplifier its "Device Info"
// names, as the program that wrote the file saw the amplifier there; "AMP Found" tells a file
// read back from the link (it names the amplifiers found, and every other address has a
// "Device Info" of 0 and factory values) from one saved without a device (it names none, and
// its sections hold what was edited).
namespace orvan {

// The file as read, with its "Device Info" and "AMP Found" values: plain decimals, nothing
// for a missing key or any other text (an identity only up to 65535).
struct FileSections {
    ProfileDocument Document;
    std::optional<std::uint32_t> AmpFound;
    std::array<std::optional<std::uint16_t>, kAddressCount + 1> DeviceInfo{};  // by address

    // Whether "Device Info" of `address` names an amplifier (not 0), of any kind.
    bool NamesAmplifierAt(int address) const;
    // Whether the file was read back from the link with no amplifier at `address`.
    bool WrittenWithoutAmplifierAt(int address) const;
};

struct LoadedFileSections {
    std::optional<FileSections> Sections;
    std::string Error;  // one line naming the file when it could not be read
};

// Reads the "Device Info" and "AMP Found" values of `document`, read from `path`. Errors:
// "<path>: no such file", "cannot be read", "too large for a settings file".
LoadedFileSections ReadFileSections(ProfileDocument document, const std::filesystem::path& path);
LoadedFileSections LoadFileSections(const std::filesystem::path& path);

// One amplifier's section, read for a command that changes a channel of it and writes the
// file again with nothing else changed.
struct AmpSection {
    ProfileDocument Document;  // the whole file, to be written back with the change
    AmpModel Model;            // the section, read into Record(Address)
    int Address = 0;
    // The channels of the kind the section's "Device Info" names; all five when it names no
    // kind the program knows (KnownKind false), as in a file saved without a device.
    std::vector<int> Channels;
    bool KnownKind = false;

    AmpKind Kind() const { return Model.KindOf(Address); }
    ChannelSettings& Channel(int channel) { return Model.Record(Address).Channel(channel); }
};

struct LoadedAmpSection {
    std::optional<AmpSection> Section;
    std::string Error;  // one line when there is no section
};

// Section "AMP-<address>" of the file. Errors, each naming the file: those of
// LoadFileSections, "no settings for AMP-3 in it (it has AMP-1, AMP-2)", "no amplifier was at
// AMP-3 when it was written (amplifiers: AMP-1)".
LoadedAmpSection TakeAmpSection(FileSections sections, const std::filesystem::path& path,
                                int address);
LoadedAmpSection LoadAmpSection(const std::filesystem::path& path, int address);

// Puts the given channels of the section's record into its document and writes the document
// to `out` in one step; the reason as one line when that fails.
std::optional<std::string> WriteChannels(AmpSection& section, const std::vector<int>& channels,
                                         const std::filesystem::path& out);

// A settings file read for showing: the records of the sections whose "Device Info" names a
// known kind of amplifier, and the sections that name one the program does not know.
struct SettingsFileView {
    AmpModel model;
    std::vector<int> addresses;  // sections read, ascending
    std::vector<int> unknown;    // sections with a Device Info of no known kind
};

struct LoadedSettingsFile {
    std::optional<SettingsFileView> view;
    std::string error;  // one line when the file cannot be shown
};

// Every section of the file as show reads it; an error when no section names an amplifier.
LoadedSettingsFile ViewSettings(const FileSections& sections, const std::filesystem::path& path);
LoadedSettingsFile LoadSettingsForShow(const std::filesystem::path& path);

}  // namespace orvan
