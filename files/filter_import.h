#pragma once

// Filters designed by a measurement program, taken into one channel: REW's filter-settings
// text ("Filter  1: ON  PK  Fc 63.0 Hz  Gain -5.0 dB  Q 4.00", or with "BW Oct 0.36" for the
// bandwidth) and Equalizer APO configurations ("Filter: ON PK Fc 63 Hz Gain -5 dB Q 4",
// "Preamp: -6 dB").
//
// Peaking filters (PK, PEQ, Modal) become the channel's EQ bands, moved onto the
// amplifier's grid: the nearest scale frequency, the nearest bandwidth step (a Q is first
// turned into the bandwidth it stands for), the gain in whole decibels within -30..+6.
// When there are more than eight, the eight with the largest gains either way are taken.
// Shelves (LS, HS and their variants) become the bass and treble shelf of channels 1 to 4,
// whose slope is first order whatever the file's was. Every filter is reported: taken as it
// is, snapped onto the grid (by how much), clamped to a limit, or dropped (and why). A shelf
// the file does not have stays as the channel had it; when it is not flat the report ends
// by saying so ("no low shelf in the file: the bass shelf (120 Hz, +3 dB, first order)
// stays as it is; ...").

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/amp_record.h"

namespace orvan {

// Filter settings are a few kilobytes; a file beyond this is refused before it is read.
inline constexpr std::size_t kMaxFilterFileBytes = 1024 * 1024;

// Kept: no filter of the file, a shelf of the channel that stays as it was.
enum class FilterOutcome { Taken, Snapped, Clamped, Dropped, Kept };

struct FilterReport {
    std::size_t Line = 0;  // in the file, from 1; 0 for what the file does not have
    FilterOutcome Outcome = FilterOutcome::Dropped;
    // One line: what the file says and what became of it, e.g.
    //   "line 12, filter 1 (PK 63 Hz -5 dB Q 4): snapped into band 1 (63 Hz, -5 dB,
    //    0.35 oct): bandwidth by -0.01 oct"
    std::string Text;
};

struct ImportedFilters {
    // The channel with the filters in it: bands 1.. in the order of the file, the other
    // bands flat, the bands used switched on; the bass and treble shelves when the file
    // has them. Nothing when the text holds no filter at all.
    std::optional<ChannelSettings> Settings;
    std::vector<FilterReport> Report;  // in the order of the file
    std::string Error;                 // one line when there are no settings
};

// Takes the filters of `text` into `channel` (1..5) of `current`. Errors:
//   "channel 6: must be 1..5"
//   "line 4: binary data, not a filter file"
//   "no filters in it (lines such as 'Filter 1: ON PK Fc 63 Hz Gain -5 dB Q 4' expected)"
ImportedFilters ImportFilters(std::string_view text, const ChannelSettings& current, int channel);

// The same for the file at `path`, with the errors of the file itself, each after
// "<path>: ": "no such file", "cannot be read", "larger than 1 MB, too large for filter
// settings".
ImportedFilters ReadFilterFile(const std::filesystem::path& path, const ChannelSettings& current,
                               int channel);

}  // namespace orvan
