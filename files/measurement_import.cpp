#include "files/measurement_import.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <vector>

#include "files/file_access.h"
#include "files/text_lines.h"

namespace orvan {

namespace {

constexpr const char* kDataShape = " (a line of data is 'frequency level [phase]')";

std::string LineText(std::size_t line) {
    return "line " + std::to_string(line) + ": ";
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The numbers of a data line, or why it is not one.
struct DataLine {
    std::vector<double> values;
    std::string problem;
};

// Every field must parse, the phase and anything after it included, so '100 75 abc' is refused
// although only the first two values are used later. An empty problem promises the caller at least
// two finite values.
DataLine ReadDataLine(const std::vector<std::string_view>& fields) {
    DataLine data;
    for (const std::string_view field : fields) {
        const std::optional<double> value = ParseDecimal(field);
        if (!value) {
            data.problem = "'" + std::string(field) + "' is not a number" + kDataShape;
            return data;
        }
        // ParseDecimal accepts 'nan' and 'inf'. A NaN compares false with everything, so it would
        // slip through the range checks in ParseMeasurement.
        if (!std::isfinite(*value)) {
            data.problem = "'" + std::string(field) + "' is not a finite number";
            return data;
        }
        data.values.push_back(*value);
    }
    if (data.values.size() < 2) {
        data.problem = std::string("a frequency without a level") + kDataShape;
    }
    return data;
}

// A first field such as "+-1000" or "..5": signs and points, then a digit. It is meant as a
// number and is none, so its line is neither data nor a comment or header; passing over it
// would lose a point of the curve without a word.
bool GarbledNumber(std::string_view field) {
    const std::size_t digit = field.find_first_not_of("+-.");
    return digit != 0 && digit != std::string_view::npos &&
           std::isdigit(static_cast<unsigned char>(field[digit]));
}

// The line as the reader sees it in the file, within reason.
std::string Quoted(std::string_view line) {
    constexpr std::size_t kShown = 60;
    const std::size_t first = line.find_first_not_of(" \t");
    line = first == std::string_view::npos ? std::string_view{} : line.substr(first);
    line = line.substr(0, line.find_last_not_of(" \t") + 1);
    return "'" + std::string(line.substr(0, kShown)) + (line.size() > kShown ? "...'" : "'");
}

// A number written with a decimal comma ("85,312"), as programs set to some languages
// export them. Read with the comma as a separator it would make two numbers of one, so such
// a line is refused rather than misread: it is one whose fields (between blanks, tabs and
// semicolons) are more than one, one of them with a comma between digits and no point.
std::optional<std::string_view> DecimalComma(std::string_view line) {
    // The comma is left out of the separators here so that it stays inside its field. A lone field
    // such as '100,75' passes as comma-separated.
    const std::vector<std::string_view> fields = SplitFields(line, " \t;");
    if (fields.size() < 2) {
        return std::nullopt;
    }
    for (const std::string_view field : fields) {
        const std::size_t comma = field.find(',');
        // A point in the field, as in '20,75.1', marks the comma as a separator. The bounds are
        // tested before the characters beside the comma are read.
        if (comma != std::string_view::npos && comma > 0 && comma + 1 < field.size() &&
            field.find('.') == std::string_view::npos &&
            std::isdigit(static_cast<unsigned char>(field[comma - 1])) &&
            std::isdigit(static_cast<unsigned char>(field[comma + 1]))) {
            return field;
        }
    }
    return std::nullopt;
}

// Why a point cannot follow the points taken so far (the last from line `previousLine`);
// empty when it can.
std::string PointProblem(double hz, double db, const Measurement& taken, std::size_t previousLine) {
    if (hz < kMinMeasurementHz || hz > kMaxMeasurementHz) {
        return "frequency " + Number(hz) + " Hz is outside 1 Hz..100 kHz";
    }
    if (!taken.Hz.empty() && !(hz > taken.Hz.back())) {
        return "frequency " + Number(hz) + " Hz is not above the " + Number(taken.Hz.back()) +
               " Hz of line " + std::to_string(previousLine);
    }
    if (std::fabs(db) > kMaxMeasurementDb) {
        return "level " + Number(db) + " dB is beyond -500..500 dB";
    }
    return {};
}

// Why `points` points are not a measurement; empty when they are.
std::string CountProblem(std::size_t points, std::size_t minPoints) {
    if (points == 0) {
        return "no measurement points in it (lines of 'frequency level [phase]' expected)";
    }
    if (points < minPoints) {
        return "only " + std::to_string(points) + (points == 1 ? " point" : " points") +
               "; at least " + std::to_string(minPoints) + " are needed";
    }
    return {};
}

}  // namespace

ImportedMeasurement ParseMeasurement(std::string_view text, std::size_t minPoints) {
    ImportedMeasurement result;
    Measurement measurement;
    std::vector<double> phases;
    std::size_t previousLine = 0;
    std::size_t number = 0;
    for (TextLines lines(text); lines.Next();) {
        number = lines.Number();
        const std::string_view line = lines.Line();
        if (!IsText(line)) {
            result.error = LineText(number) + "binary data, not a text export";
            return result;
        }
        const std::vector<std::string_view> fields = SplitFields(line, " \t,;");
        if (fields.empty()) {
            continue;  // an empty line
        }
        if (!StartsLikeNumber(fields.front())) {
            if (GarbledNumber(fields.front())) {
                result.error = LineText(number) + Quoted(line) +
                               " is neither data nor a comment: '" + std::string(fields.front()) +
                               "' is not a number" + kDataShape;
                return result;
            }
            continue;  // a comment or a header
        }
        if (const auto comma = DecimalComma(line)) {
            result.error = LineText(number) + "'" + std::string(*comma) +
                           "' has a decimal comma; export with a decimal point";
            return result;
        }
        const DataLine data = ReadDataLine(fields);
        if (!data.problem.empty()) {
            result.error = LineText(number) + data.problem;
            return result;
        }
        const double hz = data.values[0];
        const double db = data.values[1];
        if (const std::string problem = PointProblem(hz, db, measurement, previousLine);
            !problem.empty()) {
            result.error = LineText(number) + problem;
            return result;
        }
        measurement.Hz.push_back(hz);
        measurement.Db.push_back(db);
        if (data.values.size() > 2) {
            phases.push_back(data.values[2]);
        }
        previousLine = number;
    }
    if (const std::string problem = CountProblem(measurement.Hz.size(), minPoints);
        !problem.empty()) {
        result.error = problem;
        return result;
    }
    if (phases.size() == measurement.Hz.size()) {
        result.phaseDeg = std::move(phases);
    }
    result.measurement = std::move(measurement);
    return result;
}

ImportedMeasurement ReadMeasurementFile(const std::filesystem::path& path, std::size_t minPoints) {
    ImportedMeasurement result;
    const TextFileRead read = ReadCappedTextFile(
        path, kMaxMeasurementBytes, "larger than 20 MB, too large for a measurement export");
    if (!read.text) {
        result.error = read.error;
        return result;
    }
    result = ParseMeasurement(*read.text, minPoints);
    if (!result.measurement) {
        result.error = path.string() + ": " + result.error;
    }
    return result;
}

}  // namespace orvan
