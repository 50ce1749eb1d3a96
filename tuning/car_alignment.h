#pragma once

// Time alignment from measured arrivals: every chosen speaker, on any amplifier, is delayed so
// that its direct sound reaches the seat together with the one that arrives last, and every
// speaker that pushes the other way from the rest is named with what puts it right. The
// arrivals are those the measurement read off each channel's impulse; they count from the
// same time zero (a loopback, or one duplex interface of fixed latency), and each includes the
// delay the channel had when it was measured.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/response.h"

namespace orvan {

// Sound covers this many centimetres in a millisecond, as the delay codes count it.
inline constexpr double kSoundCentimetresPerMillisecond = kSoundCentimetresPerSecond / 1000.0;

struct MeasuredArrival {
    int Address = 1;  // 1..10
    int Channel = 1;  // 1..5
    double ArrivalMs = 0.0;
    // The channel's settings when it was measured: its delay (CH1..CH4) and phase (CH5).
    double DelayCm = 0.0;
    double PhaseDegrees = 0.0;
    bool Inverted = false;  // its impulse's largest excursion points down
};

struct ArrivalDelay {
    int Address = 1;
    int Channel = 1;
    double ArrivalMs = 0.0;        // as measured
    double PathMs = 0.0;           // the measured arrival less the delay it was measured with
    double NeededCm = 0.0;         // how much later it must sound: the latest path less this one
    std::optional<int> DelayCode;  // the Delay_Time to set, 0..135; nothing for CH5
    bool Clamped = false;          // it needed more than the delay reaches
    double AlignedMs = 0.0;        // its arrival with the new delay
};

struct PolarityFlag {
    int Address = 1;
    int Channel = 1;
    // CH5: the phase that turns it over (0 or 180); nothing on CH1..CH4, which have no
    // polarity control: the speaker's wires are to be swapped.
    std::optional<int> PhaseDegrees;
    std::string Advice;  // one line
};

struct ArrivalAlignment {
    std::vector<ArrivalDelay> Delays;  // in the order given
    std::vector<PolarityFlag> Inverted;
    std::vector<std::string> Notes;  // channel 5's phase, delays held at 135 cm
};

struct ArrivalAlignmentOutcome {
    std::optional<ArrivalAlignment> Result;
    std::string Error;  // one line when there is no result
};

// The delays and polarity flags for the measured channels (at least one, each once). Errors:
//   "no measured channels given"
//   "AMP-1 CH6: the amplifiers have channels 1 to 5"   (and "AMP-11 CH1: ... addresses 1 to 10")
//   "AMP-1 CH2 is given twice"
//   "AMP-1 CH2: arrival -1.000 ms: must be from 0 to 1000 ms"
//   "AMP-1 CH2: delay 140 cm: the delay reaches 0 to 135 cm"
ArrivalAlignmentOutcome AlignByArrival(std::span<const MeasuredArrival> channels);

// "AMP-2 CH3".
std::string AmpChannelName(int address, int channel);

}  // namespace orvan
