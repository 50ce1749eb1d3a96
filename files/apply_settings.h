#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "files/profile_file.h"
#include "link/channel_transmission.h"
#include "link/device_link.h"
#include "link/operation_ui.h"

namespace orvan {

inline constexpr const char* kApplyQuestion =
    "Do you want to read this file?All of the AMP settings will be change!";

// The question asked before a file is applied: kApplyQuestion, then what the file does to
// each amplifier known (an empty address is left as it is), against what the window shows
// (edits not stored yet included), so that a file naming one amplifier or a few keys does
// not pass for a small change:
//   "…change!\n\nValues this file changes: AMP-1 2 of 191, AMP-2 154 of 154, AMP-3 none."
// Without an amplifier known, kApplyQuestion alone.
std::string ApplyQuestionText(const AmpModel& model, const std::filesystem::path& path);
std::string ApplyQuestionText(const AmpModel& model, const ProfileDocument& document);

// Reads a settings file into the ten records of `model` (the link's) and sends every
// present amplifier its settings, with the dots window telling which amplifier and which
// group. With `ask` the user confirms first; a `slot` of 1..4 overlays that
// remote-controller slot onto each amplifier's record before it is sent. While the link is
// closed only the records change. What it did, for the panel to keep: every amplifier sent and what
// from, and the amplifier that was current before, to switch the panel back to (when it is still
// there). Nothing when the user said no; otherwise the file was read into the records.
std::optional<WholeSends> ApplySettingsFile(DeviceLink& link, AmpModel& model,
                                            const OperationUi& ui,
                                            const std::filesystem::path& path, bool ask, int slot);
// The same with the file as already read (see CheckSettingsFile).
std::optional<WholeSends> ApplySettingsFile(DeviceLink& link, AmpModel& model,
                                            const OperationUi& ui, const ProfileDocument& document,
                                            bool ask, int slot);

}  // namespace orvan
