#pragma once

// Value scales of the parameter codes: the shared frequency scale, the texts shown in
// the edit boxes, the reading of typed text, slider positions and mouse-drag steps.
// Pure functions; the only context some take is whether the subwoofer ceiling applies.

#include <cstdint>
#include <string>
#include <string_view>

namespace orvan {

// The frequency scale has 361 points; with the subwoofer channel selected it ends at
// index 120 (500 Hz).
inline constexpr int kFreqScaleTop = 360;
inline constexpr int kCappedFreqScaleTop = 120;
inline constexpr std::uint16_t kFreqFloorHz = 20;
inline constexpr std::uint16_t kFreqCeilingHz = 20000;
inline constexpr std::uint16_t kSubwooferCeilingHz = 500;

// Scale point `index`: 0..80 -> 20..100 Hz by 1, 81..170 -> 110..1000 Hz by 10,
// 171..360 -> 1100..20000 Hz by 100. Above 360 gives 20000, below 0 gives 20.
std::uint16_t FreqFromIndex(int index);
// The scale point at or below `hz` (101..109 Hz and 1001..1099 Hz go up to 110 and
// 1100 Hz). Above 20000 Hz gives 360, or 120 when `capped`; below 20 Hz gives 0.
int IndexFromFreq(std::uint32_t hz, bool capped);

// The amplifier takes frequencies and Q on a grid; a value between grid points plays as
// one of them, so a typed value is put on the grid before it is shown, kept or sent.
// A crossover or EQ frequency plays as the grid point at or below it (20..100 Hz by 1,
// then by 10 up to 1000 Hz, then by 100), limited to 20..20000 Hz.
std::uint16_t SnapFreq(std::uint32_t hz);
// A bass or treble frequency plays as the scale point IndexFromFreq gives (101..109 Hz as
// 110 Hz, 1001..1099 Hz as 1100 Hz).
std::uint16_t SnapToneFreq(std::uint32_t hz);
// An EQ Q plays in steps of 0.05 at or below it, within 0..250 hundredths.
int SnapQ(int code);

// A code shown relative to its centre: "-5", "0", "6" (no plus sign).
std::string FormatCentered(int code, int centre);
// A code shown as it is (frequencies, delay, phase).
std::string FormatDecimal(int code);
// A code in hundredths: 5 -> "0.05", 150 -> "1.50".
std::string FormatHundredths(int code);

// Typed text. Only the first 19 characters are looked at; leading blanks, a sign and
// the digits up to the first other character make the number ("  -12dB" reads -12).
// Text without a number, or a result outside min..max, gives `fallback`.
int ParseRange(std::string_view text, int fallback, int min, int max);
// The typed number is relative to `centre`: the code is centre + number.
int ParseCentered(std::string_view text, int fallback, int min, int centre, int max);
// The typed number may carry a decimal point and an exponent; the code is the number
// times 100, accepted when min <= that <= max, then truncated ("0.057" gives 5).
int ParseHundredths(std::string_view text, int fallback, int min, int max);

// Vertical sliders show the largest value at the top: position = max - code. Positions
// outside 0..max are pinned to the ends, as the slider control itself does.
int SliderPosition(int code, int max);
int CodeFromSliderPosition(int position, int max);
// Frequency sliders run over the scale index: 0..360, or 0..120 under the subwoofer cap.
int FreqSliderMax(bool capped);
int FreqSliderPosition(std::uint32_t hz, bool capped);
std::uint16_t FreqFromSliderPosition(int position, bool capped);

// Mouse-drag steps: one step per mouse-move event.
enum class StepDirection { Up, Down };
// Walks exactly the points of the frequency scale; `ceiling` is 500 or 20000. Up stops
// at the ceiling; down below 20 Hz or from above the ceiling lands on 20 Hz.
std::uint16_t StepFreq(StepDirection direction, std::uint16_t hz, std::uint16_t ceiling);
// Byte and phase codes move by one within 0..max.
int StepCode(StepDirection direction, int code, int max);
// EQ Q moves by 5 hundredths within 0..250.
int StepQ(StepDirection direction, int code);

}  // namespace orvan
