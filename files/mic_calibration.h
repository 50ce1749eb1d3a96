#pragma once

// A measurement microphone's calibration file: its deviation from flat, one line per
// frequency ("frequency dB [phase]"), and often a header line with its sensitivity
// ("Sens Factor =-1.378dB, SERNO: 7012345"). Comment and header lines are passed over as in
// a measurement export.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "measure/response.h"

namespace orvan {

// A calibration may be short: a handful of points describes a microphone's top octave.
inline constexpr std::size_t kMinCalibrationPoints = 2;

struct ImportedCalibration {
    std::optional<MicCalibration> calibration;
    std::string error;  // one line when there is none
};

// The calibration in `text`: the errors of ParseMeasurement, and
//   "line 2: 'Sens Factor =abc' has no sensitivity in dB"
ImportedCalibration ParseMicCalibration(std::string_view text);

// The calibration in the file at `path`, the errors after "<path>: ".
ImportedCalibration ReadMicCalibrationFile(const std::filesystem::path& path);

}  // namespace orvan
