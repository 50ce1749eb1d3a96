#pragma once

#include <filesystem>

#include "link/device_link.h"
#include "link/operation_ui.h"

namespace orvan {

inline constexpr const char* kApplyQuestion =
    "Do you want to read this file?All of the AMP settings will be change!";

// Reads a settings file into the ten records and sends every present amplifier its
// settings, with the dots window telling which amplifier and which group. With `ask`
// the user confirms first; a `slot` of 1..4 overlays that remote-controller slot onto
// each amplifier's record before it is sent. While the link is closed only the records
// change. Afterwards the panel shows the amplifier that was current before. True when the
// file was read into the records (false: the user said no).
bool ApplySettingsFile(DeviceLink& link, const OperationUi& ui, const std::filesystem::path& path,
                       bool ask, int slot);

}  // namespace orvan
