#pragma once

// Settings files (".zov"): the settings of all ten amplifier addresses in the profile-file
// layout. Section "System" tells what was on the link when the file was written; section
// "AMP-n" holds the record of address n, always with all of its keys, whatever amplifier is
// (or is not) at that address. Every value is a plain unsigned decimal: frequencies in hertz,
// everything else as the code the record holds.
//
// Reading applies section "AMP-n" to whatever amplifier the model holds at address n now:
// its kind decides which channels are taken, and every value is range-tested on the way in.
// "Device Info" and section "System" are written for information only and never read.

#include <cstddef>
#include <filesystem>
#include <string>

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
bool SaveSettingsFile(AmpModel& model, const std::filesystem::path& path);

// Reads section "AMP-<address>" of a settings file into the record of that address, for the
// channels its amplifier has (none for an empty address or an unknown kind). A missing file,
// section or key gives the key's default; a value outside its range is replaced. Nothing is
// sent and the working settings are not touched. An address outside 1..10 does nothing.
void ReadAmpSection(AmpModel& model, int address, const ProfileDocument& document);
void ReadAmpSection(AmpModel& model, int address, const std::filesystem::path& path);

// ReadAmpSection for addresses 1..10 in turn, reading the file once.
void ReadSettingsFile(AmpModel& model, const std::filesystem::path& path);

}  // namespace orvan
