/*
 * Reduces a comma-separated list of measurement files to one measurement. A single file passes
 * through unchanged, while several are power-averaged and described by a sentence on how far they
 * differ. The first file that cannot be read ends the work with its error, so an average never
 * silently lacks a named position.
 */
#include "cli/seat_positions.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "files/measurement_import.h"
#include "files/text_lines.h"
#include "tuning/seats.h"

namespace orvan {

SeatPositions ReadSeatPositions(const std::string& list, double lowHz, double highHz) {
    SeatPositions read;
    std::vector<Measurement> positions;
    for (const std::string_view file : SplitFields(list, ",")) {
        ImportedMeasurement imported = ReadMeasurementFile(std::string(file));
        if (!imported.measurement) {
            read.Error = imported.error;
            return read;
        }
        positions.push_back(std::move(*imported.measurement));
    }
    if (positions.empty()) {
        read.Error = "no measurement named";
        return read;
    }
    if (positions.size() == 1) {
        read.Average = std::move(positions.front());
        return read;
    }
    SeatAverage average = PowerAverage(positions);
    double widest = 0.0;
    double total = 0.0;
    std::size_t counted = 0;
    for (std::size_t i = 0; i < average.Average.Hz.size(); ++i) {
        // Both ends of the range count. The range limits only the spread figures; the average
        // keeps its points outside it.
        if (average.Average.Hz[i] >= lowHz && average.Average.Hz[i] <= highHz) {
            widest = std::max(widest, average.SpreadDb[i]);
            total += average.SpreadDb[i];
            ++counted;
        }
    }
    char text[160];
    // Spreads of 2, 4 and 3 dB give "up to 4.0 dB (3.0 dB on average)". With no point in the range
    // both figures are 0.0, and the test of counted avoids dividing by zero.
    std::snprintf(text, sizeof text,
                  "the power average of %zu positions; they differ by up to %.1f dB (%.1f dB "
                  "on average) over the range",
                  positions.size(), widest,
                  counted > 0 ? total / static_cast<double>(counted) : 0.0);
    read.Spread = text;
    read.Average = std::move(average.Average);
    return read;
}

}  // namespace orvan
