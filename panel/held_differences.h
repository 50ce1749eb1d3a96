#pragma once

#include <string>
#include <vector>

#include "link/amplifier_check.h"
#include "link/groups.h"
#include "model/amp_record.h"

// Where an amplifier holds other values than the panel shows, in the panel's own words and
// units, one setting a line.
namespace orvan {

struct HeldDifference {
    int Address = 0;
    GroupChange Change;
    // "CH3 EQ band 2 gain", "CH1 crossover", "CH5 subsonic frequency".
    std::string Setting;
    // The value as the panel shows it ("-3 dB", "80 Hz", "0.70", "Butterworth 12 dB/oct
    // low-pass on, high-pass off"), and as the amplifier holds it.
    std::string Shown;
    std::string Held;
    friend bool operator==(const HeldDifference&, const HeldDifference&) = default;
};

// The differences `found` lists, against `shown`, the settings the panel would have that
// amplifier hold (its record with the settings being edited stored). A band gain the panel
// keeps behind a switched-off band or a bypassed equaliser is shown as the 0 dB the
// amplifier is meant to hold, and says why.
std::vector<HeldDifference> DescribeHeldDifferences(const AmplifierFinding& found,
                                                    const AmpRecord& shown);

// "AMP-1 CH3 EQ band 2 gain: panel -3 dB, amplifier 0 dB".
std::string HeldDifferenceLine(const HeldDifference& difference);

}  // namespace orvan
