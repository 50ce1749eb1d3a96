#pragma once

#include "model/scales.h"

namespace orvan {

// The values a setting takes, both ends included: the settings files, the remote-controller
// slots and the edit boxes accept these and nothing else.
struct CodeRange {
    int Min = 0;
    int Max = 0;
};

inline constexpr CodeRange kLevelCodes{0, 30};     // channel level, 30 = 0 dB
inline constexpr CodeRange kDelayCodes{0, 135};    // time delay
inline constexpr CodeRange kToneGainCodes{0, 24};  // bass and treble gain, 16 = flat
inline constexpr CodeRange kEqGainCodes{0, 36};    // EQ gain, kFlatEqGainCode = 0 dB
inline constexpr CodeRange kEqQCodes{0, 250};      // EQ Q in hundredths
inline constexpr CodeRange kPhaseCodes{0, 180};    // channel-5 phase in degrees
// Frequencies in hertz: every channel's, and channel 5's crossover and EQ frequencies.
inline constexpr CodeRange kFreqRangeHz{kFreqFloorHz, kFreqCeilingHz};
inline constexpr CodeRange kSubFreqRangeHz{kFreqFloorHz, kSubwooferCeilingHz};

}  // namespace orvan
