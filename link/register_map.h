#pragma once

#include <cstdint>

// Register numbers of the amplifiers' two signal processors. The main processor
// serves CH1..CH4, the channel-5 processor serves CH5. Every register holds a
// 24-bit word.
namespace orvan::reg {

inline constexpr int kMainRegisterCount = 219;  // main processor: registers 0..218
inline constexpr int kCh5RegisterCount = 132;   // channel-5 processor: registers 0..131

// Bass frequency of CH1..CH4; +1 bass gain, +2 treble frequency, +3 treble gain.
constexpr int ToneBase(int channel) { return 18 + 4 * (channel - 1); }
inline constexpr int kCh5ToneBase = 14;  // channel 5: 14 bass freq .. 17 treble gain

// First register of a crossover section: stage 1 type, +1 stage 1 frequency,
// +2 stage 1 damping, +3 stage 2 type, +4 stage 2 frequency, +5 stage 2 damping.
constexpr int LowPassBase(int channel) { return 34 + 12 * (channel - 1); }
constexpr int HighPassBase(int channel) { return LowPassBase(channel) + 6; }
inline constexpr int kCh5LowPassBase = 26;
inline constexpr int kCh5HighPassBase = 32;  // the subsonic filter

// EQ band k (1..8): frequency, +1 Q, +2 gain.
constexpr int EqBandBase(int channel, int band) { return 82 + 24 * (channel - 1) + 3 * (band - 1); }
constexpr int Ch5EqBandBase(int band) { return 50 + 3 * (band - 1); }

inline constexpr int kCh5Phase = 99;           // phase word of channel 5
inline constexpr int kCh5PhaseCompanion = 98;  // written with the phase, always 5
inline constexpr std::uint32_t kPhaseCompanionValue = 5;

constexpr int DelayRegister(int channel) { return 178 + (channel - 1); }  // CH1..CH4

// Level registers of CH1..CH4 (index 1..4) and of channel 5 with its two companions.
inline constexpr int kLevelRegister[5] = {0, 209, 210, 216, 217};
inline constexpr int kCh5Level = 123;
inline constexpr int kCh5LevelCompanionA = 124;
inline constexpr int kCh5LevelCompanionB = 125;

// Writing 0 here stores the current settings in the amplifier's own memory.
inline constexpr int kMainStore = 218;
inline constexpr int kCh5Store = 131;

}  // namespace orvan::reg
