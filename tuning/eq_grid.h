#pragma once

#include "model/code_ranges.h"

// Where an equaliser band can go on the amplifiers' own grid: the points of the frequency
// scale, the bandwidth steps of the Q box and the 1 dB gain steps. Filters designed
// elsewhere (a measurement program, a fit) are moved onto this grid before they are sent.

namespace orvan {

// Gain of an EQ band: -30..+6 dB in 1 dB steps.
inline constexpr int kEqMinGainDb = -30;
inline constexpr int kEqMaxGainDb = 6;
// The Q box holds the bandwidth in octaves, 0.00..2.50; the amplifier runs it in steps of
// 0.05 octave (a code of 0 runs the narrowest band its table holds, 0.01 octave).
inline constexpr int kBandwidthCodeMax = kEqQCodes.Max;
inline constexpr int kBandwidthCodeStep = 5;

// Bandwidth in octaves between the half-gain points of a peaking filter of quality q:
// 2/ln 2 · asinh(1 / (2q)). Needs q > 0; finite for every q > 0, the subnormal ones too.
double BandwidthFromQ(double q);
// The quality of a peaking filter `octaves` wide: 1 / (2·sinh(ln 2 / 2 · octaves)).
// Needs octaves > 0.
double QFromBandwidth(double octaves);

// The bandwidth the amplifier runs for a Q code, read back from the word it is sent, so
// that the few table entries that differ from the formula count as they sound.
double BandwidthOfCode(int code);
// The Q code (a multiple of 5 in 0..250) whose running bandwidth is nearest to `octaves`;
// the narrower one on a tie; the widest for any width beyond it, an infinite one too.
int NearestBandwidthCode(double octaves);

// The last scale index an EQ band of `channel` may use: 120 (500 Hz) on channel 5,
// 360 (20 kHz) on the others.
int EqScaleTop(int channel);
// The scale point nearest to `hz` on a log axis, within 0..EqScaleTop(channel); the lower
// one on a tie.
int NearestScaleIndex(double hz, int channel);

// The EQ gain code of `db` rounded to whole decibels (halves away from zero) and held
// within -30..+6 dB.
int EqGainCode(double db);
// The gain of an EQ gain code in dB.
int EqGainDb(int code);

}  // namespace orvan
