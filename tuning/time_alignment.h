#pragma once

// Time alignment from distances: every speaker is delayed so that its sound reaches the
// listening position together with that of the farthest one. The amplifiers' delay is set
// in centimetres of path (the panel's TIME DELAY (CM) box), 0..135, on channels 1 to 4;
// channel 5 has a phase control instead.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/code_ranges.h"

namespace orvan {

inline constexpr int kMaxDelayCm = kDelayCodes.Max;
inline constexpr double kCentimetresPerInch = 2.54;

enum class DistanceUnit { Centimetres, Inches };

struct SpeakerDistance {
    int Channel = 1;        // 1..5
    double Distance = 0.0;  // from the speaker to the listening position, in the unit given
};

struct ChannelDelay {
    int Channel = 1;
    double DistanceCm = 0.0;
    double NeededCm = 0.0;  // the farthest distance minus this one
    // The Delay_Time code to set, 0..135; nothing for channel 5, which has no delay.
    std::optional<int> DelayCode;
    bool Clamped = false;  // NeededCm was more than the delay reaches
};

struct Alignment {
    std::vector<ChannelDelay> Delays;  // in the order given
    // Warnings and notes, one line each: a delay held at 135 cm, channel 5's phase.
    std::vector<std::string> Notes;
};

struct AlignmentOutcome {
    std::optional<Alignment> Result;
    std::string Error;  // one line when there is no result
};

// Delays for the given speakers (at least one, each channel once). Distances must be
// above 0 and at most 100 m. Errors:
//   "no speaker distances given"
//   "CH6: the amplifiers have channels 1 to 5"
//   "CH2 is given twice"
//   "CH3: distance -5 cm: must be above 0 and at most 10000 cm"
AlignmentOutcome AlignByDistance(std::span<const SpeakerDistance> speakers, DistanceUnit unit);

}  // namespace orvan
