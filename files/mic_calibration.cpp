/*
 * Builds a calibration by going over the same text twice. The first pass looks line by line for a
 * sensitivity; the second hands the whole text to ParseMeasurement, which skips header lines and
 * yields the frequencies and levels. A fault in either pass leaves an error and no calibration,
 * and a sensitivity fault is reported before any fault of the curve.
 */
#include "files/mic_calibration.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "files/file_access.h"
#include "files/measurement_import.h"

namespace orvan {

namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// The number after "sens factor" and its '=' in `line`; nothing when the line names no
// sensitivity, an error when it names one without a number.
struct Sensitivity {
    // True with db empty marks a faulty line; false marks a line to pass over.
    bool named = false;
    std::optional<double> db;
};

Sensitivity SensitivityIn(std::string_view line) {
    const std::string lower = Lower(line);
    const std::size_t at = lower.find("sens factor");
    if (at == std::string::npos) {
        return {};
    }
    std::size_t i = lower.find('=', at);
    if (i == std::string::npos) {
        return {true, std::nullopt};
    }
    ++i;
    while (i < lower.size() && lower[i] == ' ') {
        ++i;
    }
    // from_chars accepts a minus sign but no plus, so "+1.5dB" would fail without this skip.
    if (i < lower.size() && lower[i] == '+') {
        ++i;
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(lower.data() + i, lower.data() + lower.size(), value);
    if (error != std::errc()) {
        return {true, std::nullopt};
    }
    // The unit is required: "-1.378dB, SERNO" gives -1.378 and leaves "db, serno", which passes,
    // while a bare "-1.378" is refused.
    std::string_view rest(end, static_cast<std::size_t>(lower.data() + lower.size() - end));
    while (!rest.empty() && rest.front() == ' ') {
        rest.remove_prefix(1);
    }
    if (!rest.starts_with("db")) {
        return {true, std::nullopt};
    }
    return {true, value};
}

}  // namespace

ImportedCalibration ParseMicCalibration(std::string_view text) {
    ImportedCalibration result;
    MicCalibration calibration;
    std::size_t number = 0;
    std::size_t start = 0;
    // On the last line end is text.size(), so start moves one past it and the loop stops.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        ++number;
        const Sensitivity sensitivity = SensitivityIn(line);
        if (sensitivity.named && !sensitivity.db) {
            std::string shown(line.substr(0, 60));
            if (!shown.empty() && shown.back() == '\r') {
                shown.pop_back();
            }
            result.error =
                "line " + std::to_string(number) + ": '" + shown + "' has no sensitivity in dB";
            return result;
        }
        // When several lines give a sensitivity, the last one wins.
        if (sensitivity.db) {
            calibration.SensitivityDb = *sensitivity.db;
        }
        start = end + 1;
    }
    // Only frequencies and levels are taken from the curve; its phase is dropped.
    const ImportedMeasurement curve = ParseMeasurement(text, kMinCalibrationPoints);
    if (!curve.measurement) {
        result.error = curve.error;
        return result;
    }
    calibration.Hz = curve.measurement->Hz;
    calibration.Db = curve.measurement->Db;
    result.calibration = std::move(calibration);
    return result;
}

ImportedCalibration ReadMicCalibrationFile(const std::filesystem::path& path) {
    // Anything but a regular file is not a calibration file there.
    std::error_code error;
    // The error_code overload does not throw, so a failed status query also ends as "no such
    // file".
    if (!std::filesystem::is_regular_file(path, error)) {
        return {std::nullopt, path.string() + ": no such file"};
    }
    const TextFileRead read =
        ReadCappedTextFile(path, kMaxMeasurementBytes, "too large for a calibration file");
    if (!read.text) {
        return {std::nullopt, read.error};
    }
    ImportedCalibration parsed = ParseMicCalibration(*read.text);
    if (!parsed.calibration) {
        parsed.error = path.string() + ": " + parsed.error;
    }
    return parsed;
}

}  // namespace orvan
