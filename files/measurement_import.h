#pragma once

// Reading a measured frequency response from the text a measurement program exports: REW's
// "Export measurement as text", FRD files, and any export of the same shape. A line of data
// is "frequency level [phase …]": numbers with a decimal point, separated by blanks, tabs,
// commas or semicolons. Lines that start with '*', '#', ';' or any other text are comments
// and headers, and are skipped. A line whose first field looks like a number gone wrong
// (signs and points before a digit: "+-1000") is neither, and is refused. The phase is kept
// when every line has one; anything after it is not used.
//
// Whatever is wrong is told in one line that names the line of the file; nothing is taken
// from a file with a fault in it.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tuning/measurement.h"

namespace orvan {

// A measurement export is a few megabytes at most; a file beyond this is refused before
// anything is read from it.
inline constexpr std::size_t kMaxMeasurementBytes = 20 * 1024 * 1024;
inline constexpr std::size_t kMinMeasurementPoints = 10;
inline constexpr double kMinMeasurementHz = 1.0;
inline constexpr double kMaxMeasurementHz = 100000.0;
// Levels beyond this are no level any program measures (SPL, dBFS or dBV).
inline constexpr double kMaxMeasurementDb = 500.0;

struct ImportedMeasurement {
    std::optional<Measurement> measurement;
    // The phase of every point in degrees, when every line of data gives one; empty otherwise.
    std::vector<double> phaseDeg;
    std::string error;  // one line when there is no measurement
};

// The measurement in `text`. Errors:
//   "line 7: binary data, not a text export"
//   "line 7: 'abc' is not a number (a line of data is 'frequency level [phase]')"
//   "line 7: a frequency without a level (a line of data is 'frequency level [phase]')"
//   "line 7: 'nan' is not a finite number"
//   "line 7: '+-1000 80' is neither data nor a comment: '+-1000' is not a number (a line of
//    data is 'frequency level [phase]')"
//   "line 7: frequency 0.5 Hz is outside 1 Hz..100 kHz"
//   "line 7: frequency 95 Hz is not above the 100 Hz of line 6"
//   "line 7: level 900 dB is beyond -500..500 dB"
//   "line 7: '85,312' has a decimal comma; export with a decimal point"
//   "no measurement points in it (lines of 'frequency level [phase]' expected)"
//   "only 7 points; at least 10 are needed"
// A target curve may have fewer points than a measurement: `minPoints` says how many.
ImportedMeasurement ParseMeasurement(std::string_view text,
                                     std::size_t minPoints = kMinMeasurementPoints);

// The measurement in the file at `path`; the errors of ParseMeasurement and those of the
// file itself, each after "<path>: ":
//   "<path>: no such file", "<path>: cannot be read",
//   "<path>: larger than 20 MB, too large for a measurement export"
ImportedMeasurement ReadMeasurementFile(const std::filesystem::path& path,
                                        std::size_t minPoints = kMinMeasurementPoints);

}  // namespace orvan
