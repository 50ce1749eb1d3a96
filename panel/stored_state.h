#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "model/amp_model.h"

// Whether the amplifiers (and the settings file last opened or saved) hold what the window
// shows. An installer who closes the window, or drives home, believing the tuning is kept
// loses it when it was only ever sent live; these values let the window say so.
namespace orvan {

// One record per address 1..10 (address a at index a - 1).
using HeldRecords = std::array<AmpRecord, kAddressCount>;

// What every address would hold in its own memory if it stored now: the records, with the
// settings being edited stored into the current address as AmpModel::StoreWorking stores
// them (a muted channel holds level 0). The model itself is left as it is.
HeldRecords HeldSettings(const AmpModel& model);

// The addresses (ascending) whose held settings differ from `baseline` in anything the
// amplifier would be sent, over the channels its kind has. Only addresses where an
// amplifier answered are looked at; while none answered, the current address stands for
// the amplifier edited offline, with the kind the panel edits.
std::vector<int> AddressesThatDiffer(const AmpModel& model, const HeldRecords& baseline);

// What the caption says besides the program's name.
struct CaptionState {
    std::string_view FileName;  // the settings file last opened or saved; empty for none
    bool Offline = false;       // no amplifier can be reached
    bool NotStored = false;     // the amplifiers' memory or that file differ from the window
};

// "<program> — <file> — offline*", each part only when it applies.
std::string WindowCaption(std::string_view program, const CaptionState& state);

inline constexpr const char* kNotStoredPrefix = "Not stored in the amplifiers: ";
// "Not stored in the amplifiers: AMP-1, AMP-3"; empty when `addresses` is.
std::string NotStoredText(const std::vector<int>& addresses);

}  // namespace orvan
