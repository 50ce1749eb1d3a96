#pragma once

#include <optional>
#include <string>

#include "tuning/measurement.h"

// fit-eq from several microphone positions: MEASUREMENT may name a measurement per position
// ("centre.txt,left.txt,right.txt,front.txt,back.txt"), and the fit takes their power average.
namespace orvan {

struct SeatPositions {
    std::optional<Measurement> Average;
    // With more than one position: how far they differ over the fit's range, in words.
    std::string Spread;
    std::string Error;  // one line when there is no measurement
};

// The measurement, or the power average of the comma-separated measurements, with their
// spread over lowHz..highHz.
SeatPositions ReadSeatPositions(const std::string& list, double lowHz, double highHz);

}  // namespace orvan
