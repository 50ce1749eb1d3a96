/*
 * Pins the frequency scale, the display texts, the parsing of typed text, and the slider and drag
 * arithmetic that convert between a setting's code and what a user sees or moves. Frequencies pass
 * through a scale index: 20 to 100 Hz in ones, then to 1000 in tens, then to 20000 in hundreds,
 * with a capped form ending at 500 Hz. Sliders count down from that index, while drag steps work
 * on the frequency itself. Formatting and parsing are checked as inverses, so a change to one
 * needs the other. Only the locale case touches process-wide state, and it puts it back.
 */
#include "model/scales.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvan {
namespace {

// ---- Frequency scale ------------------------------------------------------------

TEST(FrequencyScale, IndexToHertz) {
    // Indexes outside the scale take the nearest end, which is why 361 and 5000 both give 20000 Hz
    // and -1 gives 20 Hz.
    struct Case {
        int index;
        std::uint16_t hz;
    };
    // The run boundaries can be counted out: index 80 is 100 Hz, 90 steps of ten lead to 170 at
    // 1000 Hz, and 190 steps of a hundred lead to 360 at 20000 Hz.
    const Case cases[] = {
        {0, 20},      {1, 21},      {80, 100},     {81, 110},   {82, 120},
        {120, 500},   {170, 1000},  {171, 1100},   {172, 1200}, {359, 19900},
        {360, 20000}, {361, 20000}, {5000, 20000}, {-1, 20},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FreqFromIndex(c.index), c.hz) << "index " << c.index;
    }
}

TEST(FrequencyScale, HertzToIndex) {
    // The frequency is 32 bits wide so that values far past the scale, up to 0xFFFFFFFF, can be
    // tried without being cut down first.
    struct Case {
        std::uint32_t hz;
        bool capped;
        int index;
    };
    // Outside the two gaps the point below is taken: 155 Hz is 150 Hz, index 80 + 5 = 85, and 999
    // Hz is 990 Hz, index 169.
    const Case cases[] = {
        {20, false, 0},
        {21, false, 1},
        {100, false, 80},
        // Between 100 and 110 Hz, and between 1000 and 1100 Hz, the point above is taken.
        {101, false, 81},
        {105, false, 81},
        {109, false, 81},
        {110, false, 81},
        {119, false, 81},
        {120, false, 82},
        {155, false, 85},
        {999, false, 169},
        {1000, false, 170},
        {1001, false, 171},
        {1050, false, 171},
        {1099, false, 171},
        {1100, false, 171},
        {1199, false, 171},
        {1200, false, 172},
        {19999, false, 359},
        {20000, false, 360},
        {20001, false, 360},
        {65535, false, 360},
        {0xFFFFFFFF, false, 360},
        // The cap only changes what lies beyond the top of the scale.
        {500, true, 120},
        {20, true, 0},
        {20001, true, 120},
        {0xFFFFFFFF, true, 120},
        // Below the scale: its first point.
        {19, false, 0},
        {0, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IndexFromFreq(c.hz, c.capped), c.index) << c.hz << " Hz, capped " << c.capped;
    }
}

TEST(FrequencyScale, EveryPointMapsBackToItsIndex) {
    for (int i = 0; i <= kFreqScaleTop; ++i) {
        EXPECT_EQ(IndexFromFreq(FreqFromIndex(i), false), i);
        // Points above 500 Hz are not on the capped scale, so the capped lookup is asked for an
        // exact match only up to its own top.
        if (i <= kCappedFreqScaleTop) {
            EXPECT_EQ(IndexFromFreq(FreqFromIndex(i), true), i);
        }
        // Index 0 has no predecessor. FreqFromIndex(-1) gives 20 Hz as well, so a strict
        // comparison there would fail.
        if (i > 0) {
            EXPECT_LT(FreqFromIndex(i - 1), FreqFromIndex(i)) << "index " << i;
        }
    }
}

TEST(FrequencyScale, EveryFrequencyMapsToThePointBelowExceptInTheTwoGaps) {
    int below = 0;  // index of the largest scale point <= hz
    for (std::uint32_t hz = 20; hz <= 20000; ++hz) {
        // Moves along with hz, so the scale is walked once rather than searched for each
        // frequency. The check against the top is needed to end the loop at 20000 Hz, because
        // FreqFromIndex(361) is again 20000.
        while (below < kFreqScaleTop && FreqFromIndex(below + 1) <= hz) {
            ++below;
        }
        // Both ends are excluded: 100 and 110 are scale points and map to themselves, while 101 to
        // 109 go to the index above.
        const bool inGap = (hz > 100 && hz < 110) || (hz > 1000 && hz < 1100);
        EXPECT_EQ(IndexFromFreq(hz, false), inGap ? below + 1 : below) << hz << " Hz";
    }
}

// The typed value between two grid points and the point it plays as.
TEST(FrequencyScale, TypedValuesSnapToTheGridPointTheyPlayAs) {
    // One typed value can have two answers, since crossover and EQ round down in the gaps where
    // bass and treble round up: 105 Hz plays as 100 or 110.
    struct Case {
        std::uint32_t hz;
        std::uint16_t crossover;  // SnapFreq: crossover and EQ
        std::uint16_t tone;       // SnapToneFreq: bass and treble
    };
    const Case cases[] = {
        {1550, 1500, 1500}, {105, 100, 110},    {109, 100, 110},       {1099, 1000, 1100},
        {1001, 1000, 1100}, {999, 990, 990},    {99, 99, 99},          {100, 100, 100},
        {110, 110, 110},    {1000, 1000, 1000}, {20000, 20000, 20000}, {19999, 19900, 19900},
        {20, 20, 20},       {19, 20, 20},       {0, 20, 20},           {25000, 20000, 20000},
        {47, 47, 47},       {455, 450, 450},    {12345, 12300, 12300},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SnapFreq(c.hz), c.crossover) << c.hz << " Hz";
        EXPECT_EQ(SnapToneFreq(c.hz), c.tone) << c.hz << " Hz";
    }
    // Every result is a point of the scale, and a point stays where it is.
    for (std::uint32_t hz = 0; hz <= 21000; ++hz) {
        const std::uint16_t snapped = SnapFreq(hz);
        // Going to an index and back changes any value that is not on the scale, so equality
        // proves that the snapped value is a scale point.
        ASSERT_EQ(FreqFromIndex(IndexFromFreq(snapped, false)), snapped) << hz << " Hz";
        ASSERT_EQ(SnapFreq(snapped), snapped) << hz << " Hz";
        // Snapping twice must change nothing, or a value would drift each time a box is read
        // again.
        ASSERT_EQ(SnapToneFreq(SnapToneFreq(hz)), SnapToneFreq(hz)) << hz << " Hz";
    }
}

TEST(QScale, TypedValuesSnapToFiveHundredthsBelow) {
    // Rounds down, never to the nearest: 59 becomes 55. Codes outside the range end at 0 or 250.
    const std::pair<int, int> cases[] = {{57, 55},   {55, 55},   {59, 55},   {0, 0},  {4, 0},
                                         {175, 175}, {249, 245}, {250, 250}, {-3, 0}, {260, 250}};
    for (const auto& [code, snapped] : cases) {
        EXPECT_EQ(SnapQ(code), snapped) << code;
    }
}

// ---- Display texts --------------------------------------------------------------

TEST(DisplayText, Centered) {
    // The text is the code minus the centre: 25 around 30 is "-5". Positive numbers carry no plus
    // sign.
    struct Case {
        int code;
        int centre;
        const char* text;
    };
    const Case cases[] = {
        {30, 30, "0"}, {0, 30, "-30"}, {25, 30, "-5"}, {20, 30, "-10"}, {36, 30, "6"},
        {31, 30, "1"}, {16, 16, "0"},  {0, 16, "-16"}, {24, 16, "8"},   {15, 16, "-1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatCentered(c.code, c.centre), c.text) << c.code << " around " << c.centre;
    }
}

TEST(DisplayText, DecimalAndHundredths) {
    EXPECT_EQ(FormatDecimal(20), "20");
    EXPECT_EQ(FormatDecimal(135), "135");
    EXPECT_EQ(FormatDecimal(0), "0");
    EXPECT_EQ(FormatDecimal(20000), "20000");

    struct Case {
        int code;
        const char* text;
    };
    // The fraction is padded to two digits, so code 5 is "0.05" and cannot be confused with 50,
    // "0.50".
    const Case cases[] = {
        {0, "0.00"},  {5, "0.05"},   {7, "0.07"},   {50, "0.50"},
        {99, "0.99"}, {100, "1.00"}, {150, "1.50"}, {250, "2.50"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatHundredths(c.code), c.text) << c.code;
    }
}

// ---- Typed text -----------------------------------------------------------------

constexpr int kFallback = 77;

// Used for ParseRange and for ParseHundredths. In the second, min and max are codes in hundredths,
// so 250 stands for a typed 2.50. The expected value is the parsed code or kFallback, and no row
// here has 77 as a genuine reading.
struct RangeCase {
    std::string text;
    int min;
    int max;
    int expected;
};

TEST(TypedText, RangeReadsLikeAtoi) {
    // With 18 blanks the digit is the 19th character and is still read. With 19 it is the 20th and
    // falls off, which leaves nothing to parse.
    const std::string spaces18(18, ' ');
    const std::string spaces19(19, ' ');
    // The huge values are chosen for what they would wrap to. 4294967316 is 2^32 + 20 and
    // 18446744073709551636 is 2^64 + 20, so both would turn into a valid 20, and -4294967276 would
    // become 20 in 32 bits as well.
    const RangeCase cases[] = {
        // Frequencies 20..20000.
        {"20", 20, 20000, 20},
        {"19", 20, 20000, kFallback},
        {"20000", 20, 20000, 20000},
        {"20001", 20, 20000, kFallback},
        {"  440", 20, 20000, 440},
        {"\t\n440", 20, 20000, 440},
        {"+440", 20, 20000, 440},
        {"440Hz", 20, 20000, 440},
        {"4 40", 20, 20000, kFallback},  // reads 4
        {"1e3", 20, 20000, kFallback},   // reads 1
        {"12.7", 20, 20000, kFallback},  // reads 12
        {"+-440", 20, 20000, kFallback},
        {"- 440", 20, 20000, kFallback},
        // Channel-5 frequencies 20..500.
        {"500", 20, 500, 500},
        {"501", 20, 500, kFallback},
        // Delay 0..135 and phase 0..180.
        {"0", 0, 135, 0},
        {"-0", 0, 135, 0},
        {"135", 0, 135, 135},
        {"136", 0, 135, kFallback},
        {"-1", 0, 135, kFallback},
        {"12.7", 0, 135, 12},
        {"180", 0, 180, 180},
        {"181", 0, 180, kFallback},
        // No number at all keeps the old value rather than reading as 0.
        {"", 0, 135, kFallback},
        {"abc", 0, 135, kFallback},
        {"-", 0, 135, kFallback},
        {"   ", 0, 135, kFallback},
        // Only 19 characters are read.
        {spaces18 + "5", 0, 135, 5},
        {spaces19 + "5", 0, 135, kFallback},
        {"0000000000000000020", 20, 20000, 20},
        {"00000000000000000020", 20, 20000, kFallback},  // reads ...002
        // Huge numbers are out of range, never wrapped back into it.
        {"4294967316", 20, 20000, kFallback},
        {"18446744073709551636", 20, 20000, kFallback},
        {"-4294967276", 0, 135, kFallback},
    };
    for (const RangeCase& c : cases) {
        // The second argument is returned as it is when the text has no number or the number is
        // out of range, so a caller can pass the current value to keep it.
        EXPECT_EQ(ParseRange(c.text, kFallback, c.min, c.max), c.expected)
            << "\"" << c.text << "\" in " << c.min << ".." << c.max;
    }
}

TEST(TypedText, CenteredIsRelativeToTheCentre) {
    // min and max limit the resulting code, not the typed number. The typed number is added to the
    // centre first: "-12" around 30 is 18, while "5" gives 35, above 30, and is refused.
    struct Case {
        std::string text;
        int min;
        int centre;
        int max;
        int expected;
    };
    // The same "-30" and "6" depend on the limits: with a maximum of 36 the 6 becomes code 36,
    // while with a maximum of 30 anything positive is refused. 2147483647 is the largest 32-bit
    // int, so adding the centre in that type would overflow.
    const Case cases[] = {
        // Gain level: typed -30..0.
        {"-12", 0, 30, 30, 18},
        {"5", 0, 30, 30, kFallback},
        {"0", 0, 30, 30, 30},
        {"-0", 0, 30, 30, 30},
        {"-30", 0, 30, 30, 0},
        {"-31", 0, 30, 30, kFallback},
        {" -3 dB", 0, 30, 30, 27},
        // Bass/treble gain: typed -16..8.
        {"-16", 0, 16, 24, 0},
        {"-17", 0, 16, 24, kFallback},
        {"8", 0, 16, 24, 24},
        {"9", 0, 16, 24, kFallback},
        // EQ gain: typed -30..6.
        {"6", 0, 30, 36, 36},
        {"7", 0, 30, 36, kFallback},
        {"-30", 0, 30, 36, 0},
        // An empty or wordy box must not jump the level to 0 dB.
        {"", 0, 30, 30, kFallback},
        {"dB", 0, 30, 30, kFallback},
        {"+", 0, 30, 30, kFallback},
        // The sum with the centre must not overflow into range.
        {"2147483647", 0, 30, 30, kFallback},
        {"-2147483648", 0, 30, 30, kFallback},
        {"-99999999999", 0, 30, 30, kFallback},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseCentered(c.text, kFallback, c.min, c.centre, c.max), c.expected)
            << "\"" << c.text << "\" around " << c.centre;
    }
}

TEST(TypedText, HundredthsReadLikeStrtod) {
    // The blanks count towards the 19 characters, just as they do for ParseRange.
    const std::string spaces18(18, ' ');
    const std::string spaces19(19, ' ');
    // Extra digits are cut off, not rounded: "0.057" is 5. Still, 1.15 * 100 comes out just under
    // 115 in binary floating point, so plain truncation would give 114 where 115 is expected, and
    // "1.149" must remain 114. An unfinished exponent is ignored, as in "1.5e+". The sign is
    // judged before the digits are cut, so "-0.004" is refused although it would truncate to 0.
    // strtod itself would accept "inf" and "nan", but here they count as no number.
    const RangeCase cases[] = {
        {"2.5", 0, 250, 250},
        {"2.50", 0, 250, 250},
        {"2.51", 0, 250, kFallback},
        {"0.004", 0, 250, 0},
        {"0.057", 0, 250, 5},
        {"1.5", 0, 250, 150},
        {"1", 0, 250, 100},
        {"0", 0, 250, 0},
        {".5", 0, 250, 50},
        {"5.", 0, 250, kFallback},
        {"  1.5xyz", 0, 250, 150},
        {"1,5", 0, 250, 100},
        {"+1.5", 0, 250, 150},
        // Exponents.
        {"1e2", 0, 250, kFallback},
        {"1e-2", 0, 250, 1},
        {"25e-2", 0, 250, 25},
        {"0.025E1", 0, 250, 25},
        {"2.5e0", 0, 250, 250},
        {"1.5e", 0, 250, 150},
        {"1.5e+", 0, 250, 150},
        {"1.5e-x", 0, 250, 150},
        {"1e-400", 0, 250, 0},
        {"1e400", 0, 250, kFallback},
        // Decimal fractions without an exact binary form still give their hundredths.
        {"1.15", 0, 250, 115},
        {"0.29", 0, 250, 29},
        {"0.57", 0, 250, 57},
        {"2.01", 0, 250, 201},
        {"1.149", 0, 250, 114},
        // Signs and nothing readable.
        {"-0", 0, 250, 0},
        {"-0.004", 0, 250, kFallback},
        {"-1", 0, 250, kFallback},
        {"", 0, 250, kFallback},
        {"abc", 0, 250, kFallback},
        {".", 0, 250, kFallback},
        {"-.", 0, 250, kFallback},
        {"e5", 0, 250, kFallback},
        {"inf", 0, 250, kFallback},
        {"nan", 0, 250, kFallback},
        // Only 19 characters are read.
        {spaces18 + "1", 0, 250, 100},
        {spaces19 + "1", 0, 250, kFallback},
        {"9999999999999999999", 0, 250, kFallback},
        {"0.00000000000000009", 0, 250, 0},
        {"0000000000000000002.5", 0, 250, 200},  // reads ...002
    };
    for (const RangeCase& c : cases) {
        // Limits and results are in hundredths although the text is in whole units, so "5." means
        // 500 and is out of range.
        EXPECT_EQ(ParseHundredths(c.text, kFallback, c.min, c.max), c.expected)
            << "\"" << c.text << "\"";
    }
}

TEST(TypedText, EveryShownValueReadsBackAsItsCode) {
    // The fallback is -1 in these loops because it is no valid code, so a failed parse cannot pass
    // for a match. Codes such as 29 and 57 go through the fractions that binary cannot hold
    // exactly.
    for (int code = 0; code <= 250; ++code) {
        EXPECT_EQ(ParseHundredths(FormatHundredths(code), -1, 0, 250), code);
    }
    for (int code = 0; code <= 30; ++code) {
        EXPECT_EQ(ParseCentered(FormatCentered(code, 30), -1, 0, 30, 30), code);
    }
    // The centre must be the same on both sides: 0 shows as "-16" around 16 and is read back as
    // -16 + 16 = 0.
    for (int code = 0; code <= 24; ++code) {
        EXPECT_EQ(ParseCentered(FormatCentered(code, 16), -1, 0, 16, 24), code);
    }
    for (int code = 0; code <= 36; ++code) {
        EXPECT_EQ(ParseCentered(FormatCentered(code, 30), -1, 0, 30, 36), code);
    }
    // This range takes in the delay codes 0..135 too, as both are shown as plain decimals.
    for (int code = 0; code <= 180; ++code) {
        EXPECT_EQ(ParseRange(FormatDecimal(code), -1, 0, 180), code);
    }
}

TEST(TypedText, DecimalPointIgnoresTheProcessLocale) {
    // With a null name setlocale only reports the current locale. The text it points to may be
    // overwritten by later calls, so it is copied before the loop changes anything.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    const char* commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
    const char* active = nullptr;
    // Locale names differ between systems, so several are tried. The first that succeeds stays in
    // force for the parsing below.
    for (const char* name : commaLocales) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            active = name;
            break;
        }
    }
    if (active == nullptr) {
        // GTEST_SKIP returns from the test here. A failed setlocale leaves the locale as it was,
        // so there is nothing to restore.
        GTEST_SKIP() << "no locale with a decimal comma installed";
    }
    // Both texts are parsed while the decimal comma is in force. A parser built on plain strtod
    // would then stop at the dot and read "1.5" as 1, but take "1,5" as 1.5.
    const int dotted = ParseHundredths("1.5", kFallback, 0, 250);
    const int commaed = ParseHundredths("1,5", kFallback, 0, 250);
    // Restored before the checks, so the rest of the test program runs in its former locale
    // whatever they report.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(dotted, 150) << active;
    EXPECT_EQ(commaed, 100) << active;
}

// ---- Sliders --------------------------------------------------------------------

TEST(Sliders, LargestValueAtTheTop) {
    // The position counts down from the top: position = max - code, so code 20 of 30 sits at 10.
    struct Case {
        int code;
        int max;
        int position;
    };
    const Case cases[] = {
        {20, 30, 10},  {30, 30, 0}, {0, 30, 30}, {0, 135, 135}, {135, 135, 0},
        {90, 180, 90}, {16, 24, 8}, {36, 36, 0}, {31, 30, 0},   {-1, 30, 30},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SliderPosition(c.code, c.max), c.position) << c.code << " of " << c.max;
        // Only codes inside the range can come back. Code 31 of 30 is held at position 0, which
        // reads as 30.
        if (c.code >= 0 && c.code <= c.max) {
            EXPECT_EQ(CodeFromSliderPosition(c.position, c.max), c.code);
        }
    }
    // Positions beyond the ends are held too: -5 counts as the top, code 30, and 40 as the bottom,
    // code 0.
    EXPECT_EQ(CodeFromSliderPosition(-5, 30), 30);
    EXPECT_EQ(CodeFromSliderPosition(40, 30), 0);
}

TEST(Sliders, FrequencySliders) {
    // The slider maximum is the top index of the scale, so each position stands for exactly one
    // scale point.
    EXPECT_EQ(FreqSliderMax(false), 360);
    EXPECT_EQ(FreqSliderMax(true), 120);
    // Top and bottom.
    EXPECT_EQ(FreqFromSliderPosition(0, false), 20000);
    // The same position means different frequencies on the two sliders, so the capped flag must
    // match the slider that the position came from.
    EXPECT_EQ(FreqFromSliderPosition(0, true), 500);
    EXPECT_EQ(FreqFromSliderPosition(360, false), 20);
    EXPECT_EQ(FreqFromSliderPosition(120, true), 20);

    struct Case {
        std::uint32_t hz;
        bool capped;
        int position;
    };
    // 440 Hz has index 80 + 34 = 114, which gives 360 - 114 = 246 on the full slider and 120 - 114
    // = 6 on the capped one. 105 Hz rounds up to index 81, hence 279.
    const Case cases[] = {
        {20000, false, 0},
        {500, true, 0},
        {20, false, 360},
        {20, true, 120},
        {440, false, 246},
        {440, true, 6},
        {105, false, 279},
        // A frequency above the cap puts a capped slider at its top.
        {5000, true, 0},
        {20001, true, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FreqSliderPosition(c.hz, c.capped), c.position) << c.hz << " Hz";
    }
    for (bool capped : {false, true}) {
        // Covers both ends of both sliders. A position that changed on the way back would make the
        // handle jump.
        for (int p = 0; p <= FreqSliderMax(capped); ++p) {
            EXPECT_EQ(FreqSliderPosition(FreqFromSliderPosition(p, capped), capped), p);
        }
    }
}

// ---- Drag steps -----------------------------------------------------------------

TEST(DragSteps, Frequency) {
    // The ceiling is given in hertz for each call, unlike the capped flag of the sliders.
    struct Case {
        StepDirection direction;
        std::uint16_t hz;
        std::uint16_t ceiling;
        std::uint16_t expected;
    };
    constexpr auto kUp = StepDirection::Up;
    constexpr auto kDown = StepDirection::Down;
    // The step depends on where the frequency lies and on the direction: at 100 Hz going up adds
    // 10, while 105 going down loses 1. A value off the grid is not snapped, so 109 goes to 119.
    // 65535 must end at 20000, where adding to it in 16 bits would wrap to a small number. Going
    // up from above the ceiling gives the ceiling, but going down from 600 with a ceiling of 500
    // gives 20.
    const Case cases[] = {
        {kUp, 20, 20000, 21},
        {kUp, 99, 20000, 100},
        {kUp, 100, 20000, 110},
        {kUp, 109, 20000, 119},
        {kUp, 990, 20000, 1000},
        {kUp, 1000, 20000, 1100},
        {kUp, 19900, 20000, 20000},
        {kUp, 20000, 20000, 20000},
        {kUp, 65535, 20000, 20000},
        {kDown, 21, 20000, 20},
        {kDown, 20, 20000, 20},
        {kDown, 19, 20000, 20},
        {kDown, 0, 20000, 20},
        {kDown, 105, 20000, 104},
        {kDown, 110, 20000, 100},
        {kDown, 120, 20000, 110},
        {kDown, 1100, 20000, 1000},
        {kDown, 1200, 20000, 1100},
        {kDown, 20000, 20000, 19900},
        // Subwoofer ceiling.
        {kUp, 490, 500, 500},
        {kUp, 500, 500, 500},
        {kUp, 5000, 500, 500},
        {kDown, 500, 500, 490},
        {kDown, 600, 500, 20},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StepFreq(c.direction, c.hz, c.ceiling), c.expected)
            << (c.direction == kUp ? "up" : "down") << " from " << c.hz << " below " << c.ceiling;
    }
}

TEST(DragSteps, FrequencyWalksExactlyTheScalePoints) {
    std::uint16_t hz = 20;
    for (int i = 1; i <= kFreqScaleTop; ++i) {
        // Each step starts from the result of the one before, so ASSERT is used: after one wrong
        // step the rest would fail as well.
        hz = StepFreq(StepDirection::Up, hz, 20000);
        ASSERT_EQ(hz, FreqFromIndex(i)) << "step up " << i;
    }
    // Carries on from the 20000 Hz reached above, so the first step down must already give the
    // point below the top.
    for (int i = kFreqScaleTop - 1; i >= 0; --i) {
        hz = StepFreq(StepDirection::Down, hz, 20000);
        ASSERT_EQ(hz, FreqFromIndex(i)) << "step down to index " << i;
    }
    hz = 20;
    // Five steps more than the capped scale has, to show that the value stays at 500 Hz once it
    // gets there.
    for (int i = 1; i <= kCappedFreqScaleTop + 5; ++i) {
        hz = StepFreq(StepDirection::Up, hz, 500);
        ASSERT_EQ(hz, FreqFromIndex(std::min(i, kCappedFreqScaleTop))) << "capped step " << i;
    }
}

TEST(DragSteps, CodesAndQ) {
    // Shared by both tables. StepQ takes no maximum, so that field is just 0 in its rows.
    struct Case {
        StepDirection direction;
        int code;
        int max;
        int expected;
    };
    constexpr auto kUp = StepDirection::Up;
    constexpr auto kDown = StepDirection::Down;
    // Codes move by one and stop at 0 and at max: 30 of 30 stays at 30 going up, and 0 stays at 0
    // going down.
    const Case codes[] = {
        {kUp, 29, 30, 30},    {kUp, 30, 30, 30},    {kDown, 0, 30, 0},    {kDown, 1, 30, 0},
        {kUp, 0, 24, 1},      {kUp, 24, 24, 24},    {kUp, 36, 36, 36},    {kDown, 36, 36, 35},
        {kUp, 135, 135, 135}, {kUp, 134, 135, 135}, {kUp, 180, 180, 180}, {kDown, 180, 180, 179},
    };
    for (const Case& c : codes) {
        EXPECT_EQ(StepCode(c.direction, c.code, c.max), c.expected)
            << (c.direction == kUp ? "up" : "down") << " from " << c.code << " of " << c.max;
    }
    // Q moves by five from wherever it is, without snapping first: 7 goes to 12 or 2. The ends cut
    // a step short, so 247 goes to 250 and 3 goes to 0.
    const Case qs[] = {
        {kUp, 0, 0, 5},   {kUp, 245, 0, 250},   {kUp, 247, 0, 250}, {kUp, 250, 0, 250},
        {kUp, 7, 0, 12},  {kDown, 3, 0, 0},     {kDown, 5, 0, 0},   {kDown, 0, 0, 0},
        {kDown, 7, 0, 2}, {kDown, 250, 0, 245},
    };
    for (const Case& c : qs) {
        EXPECT_EQ(StepQ(c.direction, c.code), c.expected)
            << (c.direction == kUp ? "up" : "down") << " from " << c.code;
    }
}

}  // namespace
}  // namespace orvan
