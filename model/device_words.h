#pragma once

// Device words: the register values the amplifiers' signal processors take for each
// parameter code, and the way back from a word read from a register. Registers hold
// 24 bits; negative words are 24-bit two's complement. A failed register read hands
// over 0xFFFFFFFF, which every reverse conversion turns into a defined code.

#include <cstdint>

namespace orvan {

// Written to the two companion registers of the channel-5 level after every CH5 level.
inline constexpr std::uint32_t kChannel5LevelCompanion = 0xDFFF52;

// Crossover and EQ frequencies: 2^18 per kHz, built piecewise on the 1/10/100 Hz grid.
// Hz is limited to 20..20000 first.
std::uint32_t FrequencyWord(std::uint32_t hz);
// 20..20000 Hz. Computed in 16 bits before the 20000 Hz limit, so a failed read gives
// 200 Hz.
std::uint16_t FrequencyFromWord(std::uint32_t word);

// Bass and treble frequency: one word per point of the frequency scale.
std::uint32_t ToneFreqWord(std::uint32_t hz);
// The scale frequency of a word; words outside the table give 1000 Hz.
std::uint16_t ToneFreqFromWord(std::uint32_t word);

// Bass and treble gain, code 0..24 (-16..+8 dB; 16 is flat). The table goes on to code
// 31; codes outside 0..31 are pinned to its ends.
std::uint32_t ToneGainWord(int code);
// Unknown words give 16 (flat).
int ToneGainFromWord(std::uint32_t word);

// EQ band gain, code 0..36 (-30..+6 dB; 30 is flat); codes outside are pinned to the ends.
std::uint32_t EqGainWord(int code);
// Words between two table entries give the upper code; unknown words give 30 (flat).
int EqGainFromWord(std::uint32_t word);

// EQ band Q in hundredths, 0..250; the device knows steps of 0.05, so the code is taken
// in fives (7 sends the word of 5); codes outside 0..250 are pinned to the ends.
std::uint32_t EqQWord(int code);
// A multiple of 5 in 0..250.
int EqQFromWord(std::uint32_t word);

// Channel-5 phase in degrees, 0..180 (codes outside are pinned to the ends).
std::uint32_t PhaseWord(int code);
int PhaseFromWord(std::uint32_t word);

// Delay time 0..135: half steps up to 120, whole steps above (codes above 135 send 255).
std::uint32_t DelayByte(int code);
// Only the low byte of the register counts.
int DelayFromByte(std::uint32_t word);

// Gain level 0..30 (30 is 0 dB; codes outside are pinned to the ends).
std::uint32_t LevelWord(int code);
// Words between two table entries give the code of the lower entry.
int LevelFromWord(std::uint32_t word);

struct ChannelSettings;
// A channel's delay and tone (CH1..CH4; channel 5 has neither) as the amplifier holds them
// once written: each code turned into its word and back.
void DelayAndToneAsHeld(ChannelSettings& settings, int channel);

}  // namespace orvan
