#pragma once

// Settings files (".zov"): the settings of all ten amplifier addresses in the profile-file
// layout. Section "System" tells what was on the link when the file was written; section
// "AMP-n" holds the record of address n, always with all of its keys, whatever amplifier is
// (or is not) at that address. Every value is a plain unsigned decimal: frequencies in hertz,
// everything else as the code the record holds.
//
// Who reads it and why:
//  - Open File, `orvan-cli apply` and the DORVEX slot files read it onto the amplifiers found:
//    section "AMP-n" goes to whatever amplifier the model holds at address n now, its kind
//    decides which channels are taken, and every value is range-tested on the way in. For
//    them "Device Info" and section "System" are information only; SettingsFileProblem
//    first makes sure the file is one, so that a wrong file never sends the defaults.
//  - The commands that work without a device (show, diff of two files, response, fit-eq,
//    import-filters, align) have no amplifier to go by: files/file_sections.h takes each
//    section for the kind its "Device Info" names, and "AMP Found" to tell a file read back
//    from the link from one saved without a device.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "files/profile_file.h"
#include "model/amp_model.h"

namespace orvan {

inline constexpr const char* kSystemSection = "System";
inline constexpr const char* kAmpFoundKey = "AMP Found";
inline constexpr const char* kAmpSelectKey = "AMP Select";
inline constexpr const char* kAmpTotalKey = "AMP Total";
inline constexpr const char* kDeviceInfoKey = "Device Info";

// Keys of one "AMP-n" section: "Device Info" and the parameter keys of CH1..CH5.
inline constexpr std::size_t kAmpSectionKeyCount = 192;

// "AMP-1" … "AMP-10".
std::string AmpSectionName(int address);

// Stores the working settings into the record of the current address, so that edits not yet
// stored are saved, and writes the file: "System", then "AMP-1" … "AMP-10". An existing file
// is updated in place -- sections, keys and comments this format does not write stay exactly
// as they were -- and replaced in one step. Returns false, leaving both the file and the model
// untouched, when the file cannot be written.
[[nodiscard]] bool SaveSettingsFile(AmpModel& model, const std::filesystem::path& path,
                                    std::error_code* error = nullptr);

// Reads section "AMP-<address>" of a settings file into the record of that address, for the
// channels its amplifier has (none for an empty address or an unknown kind). A missing file,
// section or key gives the key's default; a value outside its range is replaced. Nothing is
// sent and the working settings are not touched. An address outside 1..10 does nothing.
void ReadAmpSection(AmpModel& model, int address, const ProfileDocument& document);
void ReadAmpSection(AmpModel& model, int address, const std::filesystem::path& path);

// How many values of the record of `address` ReadAmpSection would change: the keys of the
// channels its amplifier has whose value, as read (a missing key as its default), differs
// from the record's. A file that names one amplifier, or a few keys, still sets every value
// of every amplifier; this is how many of them actually change.
struct ReadingChanges {
    int Changed = 0;  // values that differ
    int Values = 0;   // values read for the amplifier
};
ReadingChanges ValuesReadingChanges(const AmpModel& model, int address,
                                    const ProfileDocument& document);

// ReadAmpSection for addresses 1..10 in turn, reading the file once.
void ReadSettingsFile(AmpModel& model, const std::filesystem::path& path);
void ReadSettingsFile(AmpModel& model, const ProfileDocument& document);

// Puts the values of channel `channel` (1..5) of `record` into section "AMP-<address>" of the
// document: only the keys whose value differs from what ReadAmpSection reads there, so that
// every other line stays byte for byte as it was. Returns false, with the document perhaps
// half changed, only when the document refuses a key (see ProfileDocument::Set).
[[nodiscard]] bool UpdateChannelKeys(ProfileDocument& document, int address, int channel,
                                     const AmpRecord& record);

// Whether section "AMP-<address>" holds at least one key of this format: "Device Info" or
// any parameter key of CH1..CH5. A bare header, or a section of some other program that
// happens to be called AMP-n, holds none.
bool HoldsAmpSettings(const ProfileDocument& document, int address);

// What keeps the document from holding amplifier settings -- "no AMP-1 to AMP-10 section",
// "section AMP-2 holds no setting key" or "sections AMP-1, AMP-2 hold no setting key" --
// or nothing when some AMP-1..AMP-10 section holds a key of this format.
std::optional<std::string> MissingAmpSettings(const ProfileDocument& document);

// Why the file at `path` must not be read as a settings file, as one line naming the path,
// or nothing when it is one. Reading anything else would give every amplifier the reading
// defaults, so whatever reads a file the user named checks it first. The problems:
//   "<path>: no such file"
//   "<path>: cannot be read"
//   "<path>: too large for a settings file"
//   "<path>: no amplifier settings in it (<what MissingAmpSettings says>)"
std::optional<std::string> SettingsFileProblem(const std::filesystem::path& path);
// The same check, keeping what it read: the document when the file is a settings file, so
// that what was checked is what is applied, without reading the file again.
struct CheckedSettingsFile {
    std::optional<ProfileDocument> Document;
    std::optional<std::string> Problem;  // when there is no document
};
CheckedSettingsFile CheckSettingsFile(const std::filesystem::path& path);
// Why a settings file read with `status` cannot be used ("<path>: no such file", ...);
// nothing when it was read whole.
std::optional<std::string> SettingsReadProblem(const std::filesystem::path& path,
                                               FileReadStatus status);

}  // namespace orvan
