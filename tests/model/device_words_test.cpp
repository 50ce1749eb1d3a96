/*
 * Pins the conversions between setting codes and the words that stand for them, by worked rows and
 * by sweeps over whole code ranges. Most sections check code to word with codes outside the range,
 * word back to code with words that match no entry, and a round trip. The two directions must
 * change together, since a shifted entry or a different rounding in one breaks the round trip.
 * In-between words round down for some settings and up for others, so a rule seen in one section
 * does not carry over to the next. The cases share no state and can run in any order.
 */
#include "model/device_words.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "model/scales.h"

namespace orvan {
namespace {

// All 32 bits are set, which puts it above 0xFFFFFF, the limit the tone frequency and EQ gain
// words are held to below. A reverse can tell it from a full 24-bit word only if it looks at the
// whole value before masking anything off.
constexpr std::uint32_t kFailedRead = 0xFFFFFFFF;

// A row for the forward direction. Rows are filled by position, so the code or frequency comes
// first here, while WordCode has the word first.
struct CodeWord {
    int code;
    std::uint32_t word;
};

// A row for the reverse direction. The word must stay unsigned: kFailedRead does not fit an int,
// and a braced row would reject the narrowing.
struct WordCode {
    std::uint32_t word;
    int code;
};

// ---- Failed reads ---------------------------------------------------------------

TEST(FailedRead, EveryReverseGivesItsDefinedValue) {
    // 200 Hz is particular to the failed read: 0xFFFFFF, the largest 24-bit word, reads as 20000
    // Hz in the reverse rows.
    EXPECT_EQ(FrequencyFromWord(kFailedRead), 200);
    EXPECT_EQ(ToneFreqFromWord(kFailedRead), 1000);
    // 16 and 30 are the codes whose word is 0, so a failed gain read comes back as 0 dB for both
    // tone and EQ.
    EXPECT_EQ(ToneGainFromWord(kFailedRead), 16);
    EXPECT_EQ(EqGainFromWord(kFailedRead), 30);
    EXPECT_EQ(EqQFromWord(kFailedRead), 250);
    EXPECT_EQ(PhaseFromWord(kFailedRead), 180);
    // This reverse looks at the low byte alone. 0xFF is also the byte of code 135, so a failed
    // read and a genuine 255 give the same result.
    EXPECT_EQ(DelayFromByte(kFailedRead), 135);
    EXPECT_EQ(LevelFromWord(kFailedRead), 0);
}

// ---- Crossover and EQ frequency -------------------------------------------------

TEST(FrequencyWord, Rows) {
    // The rows fit a word built up in whole steps from the start of each run, not one scaled
    // straight from the frequency: 21 Hz is 5242 + 262 = 5504, and 990 Hz is 26214 + 89 * 2620 =
    // 259394. Frequencies between two points take the word of the point below, so 105 Hz gets the
    // 26214 of 100 Hz.
    const CodeWord cases[] = {
        {20, 5242},
        {21, 5504},
        {99, 25940},
        {100, 26214},
        {105, 26214},
        {110, 28834},
        {990, 259394},
        {999, 259394},
        {1000, 262144},
        {1099, 262144},
        {1100, 288358},
        {20000, 5242804},
        // Limited to 20..20000 first.
        {19, 5242},
        {0, 5242},
        {20001, 5242804},
        {65535, 5242804},
    };
    for (const CodeWord& c : cases) {
        EXPECT_EQ(FrequencyWord(static_cast<std::uint32_t>(c.code)), c.word) << c.code << " Hz";
    }
}

TEST(FrequencyWord, Reverse) {
    // In-between words do not all round the same way. 28833, one short of the 110 Hz word, falls
    // back to 100 Hz, while 25953 goes up to 100 Hz and 262143 up to 1000 Hz. Words beyond either
    // end give 20 or 20000 Hz.
    const WordCode cases[] = {
        {262144, 1000}, {5242804, 20000}, {5242805, 20000},   {0xFFFFFF, 20000}, {5242, 20},
        {5241, 20},     {0, 20},          {25940, 99},        {25952, 99},       {25953, 100},
        {26213, 100},   {26214, 100},     {28833, 100},       {28834, 110},      {262143, 1000},
        {288357, 1000}, {288358, 1100},   {kFailedRead, 200},
    };
    for (const WordCode& c : cases) {
        EXPECT_EQ(FrequencyFromWord(c.word), c.code) << "word " << c.word;
    }
}

TEST(FrequencyWord, EveryScalePointRoundTrips) {
    // The top index is included, so 20000 Hz is covered too. Intermediate frequencies are left out
    // because they come back as their scale point.
    for (int i = 0; i <= kFreqScaleTop; ++i) {
        const std::uint16_t hz = FreqFromIndex(i);
        EXPECT_EQ(FrequencyFromWord(FrequencyWord(hz)), hz);
    }
}

// ---- Tone frequency -------------------------------------------------------------

TEST(ToneFreqWord, Rows) {
    // Off-scale values round up in the two gaps here, unlike in FrequencyWord: 105 Hz takes the
    // word of 110 Hz and 1050 Hz that of 1100 Hz. Read as signed 24-bit numbers the words climb
    // through zero at 16 kHz: 15900 Hz is 16736039 - 16777216 = -41177, and 16000 Hz is 0.
    const CodeWord cases[] = {
        {20, 8405063},
        {100, 8470562},
        {1000, 9174225},
        {20000, 1668597},
        // The four points that stay one below the curve.
        {190, 8543641},
        {12800, 15448591},
        {12900, 15490769},
        {17400, 577393},
        // Ends of the rising runs.
        {110, 8478713},
        {1100, 9248897},
        {15900, 16736039},
        {16000, 0},
        // Off-scale frequencies use their scale point.
        {105, 8478713},
        {1050, 9248897},
        {19, 8405063},
        {25000, 1668597},
    };
    for (const CodeWord& c : cases) {
        EXPECT_EQ(ToneFreqWord(static_cast<std::uint32_t>(c.code)), c.word) << c.code << " Hz";
    }
}

TEST(ToneFreqWord, CutWordsBelow16kHzAndBoostWordsAbove) {
    for (int i = 0; i <= kFreqScaleTop; ++i) {
        const std::uint16_t hz = FreqFromIndex(i);
        const std::uint32_t word = ToneFreqWord(hz);
        EXPECT_LE(word, 0xFFFFFFu) << hz << " Hz";
        // Bit 23 is the sign bit of a 24-bit number. 16000 Hz itself has the word 0 and so belongs
        // to the side with the bit clear.
        EXPECT_EQ((word & 0x800000) != 0, hz < 16000) << hz << " Hz";
    }
}

TEST(ToneFreqWord, Reverse) {
    // Within a rising run, a word just past a point reads as the next point: 8478714 gives 120 Hz.
    // A word outside the runs gives 1000 Hz, as 8478712 does just below the 110 Hz word and
    // 16736040 just above the 15900 Hz one. 100 Hz is matched by its exact word, and one more
    // already gives 1000 Hz.
    const WordCode cases[] = {
        {8405063, 20},
        {8405064, 21},
        {8405062, 1000},
        {8470562, 100},
        {8470563, 1000},
        {8478712, 1000},
        {8478713, 110},
        {8478714, 120},
        {9174224, 1000},
        {9174226, 1000},
        {9248896, 1000},
        {9248897, 1100},
        {9248898, 1200},
        {16736039, 15900},
        {16736040, 1000},
        {0, 16000},
        {1, 16100},
        {1668597, 20000},
        {1668598, 1000},
        {8388608, 1000},
        {0xFFFFFF, 1000},
        {kFailedRead, 1000},
        // The kept word of 190 Hz reads as 190 Hz; the curve's value is past it.
        {8543641, 190},
        {8543642, 200},
    };
    for (const WordCode& c : cases) {
        EXPECT_EQ(ToneFreqFromWord(c.word), c.code) << "word " << c.word;
    }
}

TEST(ToneFreqWord, EveryScalePointRoundTrips) {
    for (int i = 0; i <= kFreqScaleTop; ++i) {
        const std::uint16_t hz = FreqFromIndex(i);
        // 1000 Hz is also the answer for unmatched words, so a point whose word is missed would
        // come back as 1000. The index in the message shows which point that was.
        EXPECT_EQ(ToneFreqFromWord(ToneFreqWord(hz)), hz) << "index " << i;
    }
}

// ---- Tone gain ------------------------------------------------------------------

TEST(ToneGainWord, Rows) {
    // Codes 0 and 1 differ by a single unit, which is what lets the reverse keep them apart. Code
    // 30 has 8388607, the largest value with bit 23 clear, and code 31 returns to the flat word 0.
    const CodeWord cases[] = {
        {0, 15052997},
        {1, 15052998},
        {8, 15514956},
        {15, 16549153},
        {16, 0},
        {17, 255891},
        {24, 3170655},
        {30, 8388607},
        {31, 0},
        // Outside the table: its ends.
        {-1, 15052997},
        {40, 0},
    };
    for (const CodeWord& c : cases) {
        EXPECT_EQ(ToneGainWord(c.code), c.word) << "code " << c.code;
    }
}

TEST(ToneGainWord, Reverse) {
    // A word between two entries reads as the lower code: 15098500 gives 1 and 15098501 gives 2.
    // The exception is a word past the last cut, 16549154, which reads as flat rather than as 15.
    const WordCode cases[] = {
        {15052997, 0}, {15052996, 0},  {8388608, 0},   {15052998, 1},     {15098500, 1},
        {15098501, 2}, {16549152, 14}, {16549153, 15}, {16549154, 16},    {0xFFFFFF, 16},
        {0, 16},       {1, 16},        {255890, 16},   {255891, 17},      {255892, 17},
        {3170656, 24}, {8388606, 29},  {8388607, 30},  {kFailedRead, 16},
    };
    for (const WordCode& c : cases) {
        EXPECT_EQ(ToneGainFromWord(c.word), c.code) << "word " << c.word;
    }
}

TEST(ToneGainWord, EveryCodeRoundTrips) {
    // Stops at 30 because code 31 has the same word as 16 and cannot come back as itself.
    for (int code = 0; code <= 30; ++code) {
        EXPECT_EQ(ToneGainFromWord(ToneGainWord(code)), code);
    }
    // Code 31 shares the flat word.
    EXPECT_EQ(ToneGainFromWord(ToneGainWord(31)), 16);
}

// ---- EQ gain --------------------------------------------------------------------

TEST(EqGainWord, Rows) {
    // Codes run from 0 to 36 around the flat code 30, and a code outside takes the word of the
    // nearer end.
    const CodeWord cases[] = {
        {0, 8653880},  {29, 15864963}, {30, 0},       {31, 1023564},
        {36, 8348865}, {-1, 8653880},  {37, 8348865},
    };
    for (const CodeWord& c : cases) {
        EXPECT_EQ(EqGainWord(c.code), c.word) << "code " << c.code;
    }
}

TEST(EqGainWord, CutsHaveBit23Set) {
    for (int code = 0; code <= 36; ++code) {
        const std::uint32_t word = EqGainWord(code);
        EXPECT_LE(word, 0xFFFFFFu);
        // Code 30 is the word 0, so the bit must be clear from there up. The largest boost word,
        // 8348865, stays below 0x800000 = 8388608.
        EXPECT_EQ((word & 0x800000) != 0, code < 30) << "code " << code;
    }
}

TEST(EqGainWord, Reverse) {
    // An in-between word goes up to the next code, the opposite of tone gain: 1 gives 31 and
    // 8653881 gives 1. Words between the top boost and the deepest cut, such as 8348866 and
    // 8653879, belong to neither run and read as flat.
    const WordCode cases[] = {
        {0, 30},        {1, 31},        {1023564, 31},  {1023565, 32},     {8348865, 36},
        {8348866, 30},  {8653879, 30},  {8653880, 0},   {8653881, 1},      {15864963, 29},
        {15864962, 29}, {15864964, 30}, {0xFFFFFF, 30}, {kFailedRead, 30},
    };
    for (const WordCode& c : cases) {
        EXPECT_EQ(EqGainFromWord(c.word), c.code) << "word " << c.word;
    }
}

TEST(EqGainWord, EveryCodeRoundTripsAndInBetweenWordsGoUp) {
    for (int code = 0; code <= 36; ++code) {
        EXPECT_EQ(EqGainFromWord(EqGainWord(code)), code);
        // Code 0 starts the run of cuts, so one below its word is already outside and reads as 30.
        // Code 30 has the word 0, which has no 24-bit word below it.
        if (code != 0 && code != 30) {
            EXPECT_EQ(EqGainFromWord(EqGainWord(code) - 1), code) << "below code " << code;
        }
    }
}

// ---- EQ Q -----------------------------------------------------------------------

TEST(EqQWord, Rows) {
    // Only multiples of five have their own word, so 174 is sent as 170. Codes outside 0..250 take
    // the end entries.
    const CodeWord cases[] = {
        {0, 29073},     {4, 29073},     {5, 145371},    {9, 145371},    {100, 2965821},
        {250, 8212305}, {170, 5301960}, {174, 5301960}, {255, 8212305}, {-5, 29073},
    };
    for (const CodeWord& c : cases) {
        EXPECT_EQ(EqQWord(c.code), c.word) << "code " << c.code;
    }
}

TEST(EqQWord, Reverse) {
    // Words go up to the next multiple of five: 145372, one past the word of 5, reads as 10.
    const WordCode cases[] = {
        {0, 0},         {29073, 0},     {29074, 5},      {145371, 5},
        {145372, 10},   {2965821, 100}, {5301960, 170},  {5301961, 175},
        {8212304, 250}, {8212305, 250}, {0xFFFFFF, 250}, {kFailedRead, 250},
    };
    for (const WordCode& c : cases) {
        EXPECT_EQ(EqQFromWord(c.word), c.code) << "word " << c.word;
    }
}

TEST(EqQWord, EveryCodeReadsBackInFives) {
    for (int code = 0; code <= 250; ++code) {
        // The remainder is what sending loses: 174 comes back as 174 - 4 = 170.
        EXPECT_EQ(EqQFromWord(EqQWord(code)), code - code % 5) << "code " << code;
    }
}

// What a typed value is snapped to is what the amplifier receives for it: the same word,
// for every value a box can take.
TEST(SnappedValues, SendTheWordOfTheValueTyped) {
    // Runs from below the scale to above it, so clamping at both ends is compared as well. ASSERT
    // stops at the first mismatch instead of reporting thousands.
    for (std::uint32_t hz = 0; hz <= 21000; ++hz) {
        ASSERT_EQ(FrequencyWord(SnapFreq(hz)), FrequencyWord(hz)) << hz << " Hz";
        ASSERT_EQ(FrequencyFromWord(FrequencyWord(hz)), SnapFreq(hz)) << hz << " Hz";
        // Tone has its own snap because its gaps round the other way: 105 Hz becomes 110 here but
        // 100 for the crossover.
        ASSERT_EQ(ToneFreqWord(SnapToneFreq(hz)), ToneFreqWord(hz)) << hz << " Hz";
        ASSERT_EQ(ToneFreqFromWord(ToneFreqWord(hz)), SnapToneFreq(hz)) << hz << " Hz";
    }
    for (int code = -5; code <= 260; ++code) {
        ASSERT_EQ(EqQWord(SnapQ(code)), EqQWord(code)) << "Q code " << code;
        ASSERT_EQ(EqQFromWord(EqQWord(code)), SnapQ(code)) << "Q code " << code;
    }
}

// ---- Phase ----------------------------------------------------------------------

TEST(PhaseWord, Rows) {
    // Code 0 has a word of its own, 10486, rather than 0. Codes -1 and 181 take the words of 0 and
    // 180.
    const CodeWord cases[] = {
        {0, 10486},    {1, 10678},    {33, 18688},   {34, 18706}, {90, 52845},   {150, 122053},
        {151, 128256}, {179, 256000}, {180, 262144}, {-1, 10486}, {181, 262144},
    };
    for (const CodeWord& c : cases) {
        EXPECT_EQ(PhaseWord(c.code), c.word) << "code " << c.code;
    }
}

TEST(PhaseWord, Reverse) {
    // In-between words go up: 18689, one past the word of 33, reads as 34. Anything below the
    // first entry is 0, and anything above the last is 180.
    const WordCode cases[] = {
        {0, 0},        {10486, 0},      {10487, 1},         {18689, 34},
        {122054, 151}, {255999, 179},   {256001, 180},      {262143, 180},
        {262144, 180}, {0xFFFFFF, 180}, {kFailedRead, 180},
    };
    for (const WordCode& c : cases) {
        EXPECT_EQ(PhaseFromWord(c.word), c.code) << "word " << c.word;
    }
}

TEST(PhaseWord, EveryCodeRoundTrips) {
    for (int code = 0; code <= 180; ++code) {
        EXPECT_EQ(PhaseFromWord(PhaseWord(code)), code);
    }
}

// ---- Delay ----------------------------------------------------------------------

TEST(DelayByte, Rows) {
    // The byte is twice the code up to 120, then code + 120: 119 gives 238, 121 gives 241 and 135
    // gives 255. The change of step is what lets 135 codes above zero fit in one byte.
    const CodeWord cases[] = {
        {0, 0},     {1, 2},     {60, 120}, {119, 238}, {120, 240},
        {121, 241}, {135, 255}, {-1, 0},   {136, 255},
    };
    for (const CodeWord& c : cases) {
        EXPECT_EQ(DelayByte(c.code), c.word) << "code " << c.code;
    }
}

TEST(DelayByte, Reverse) {
    // Odd bytes below 240 round down, so 239 gives 119. Higher bits are ignored: 0x1F0 is read as
    // 0xF0 = 240, which gives 120.
    const WordCode cases[] = {
        {255, 135}, {241, 121},   {240, 120},    {239, 119},         {1, 0},
        {0, 0},     {0x1F0, 120}, {0xFFFF01, 0}, {kFailedRead, 135},
    };
    for (const WordCode& c : cases) {
        EXPECT_EQ(DelayFromByte(c.word), c.code) << "byte " << c.word;
    }
}

TEST(DelayByte, EveryCodeRoundTrips) {
    for (int code = 0; code <= 135; ++code) {
        EXPECT_EQ(DelayFromByte(DelayByte(code)), code);
    }
}

// ---- Level ----------------------------------------------------------------------

TEST(LevelWord, Rows) {
    // Words fall as the code rises: full level, code 30, has the smallest word and code 0 the
    // largest.
    const CodeWord cases[] = {
        {30, 0xE00000}, {29, 0xE2F285}, {20, 0xFE2663}, {10, 0xFFEC42},
        {1, 0xFFFEDF},  {0, 0xFFFF2E},  {31, 0xE00000}, {-1, 0xFFFF2E},
    };
    for (const CodeWord& c : cases) {
        EXPECT_EQ(LevelWord(c.code), c.word) << "code " << c.code;
    }
}

TEST(LevelWord, Reverse) {
    // Anything below the smallest entry counts as code 30, even 0, and anything above the largest
    // as code 0. A failed read lands in that upper group.
    const WordCode cases[] = {
        {0xE00000, 30},
        {0xFFFF2E, 0},
        {0xFFFF2F, 0},
        {0xFFFFFF, 0},
        {kFailedRead, 0},
        {0, 30},
        {0x8001D0, 30},
        {0x8001D1, 30},
        {0xDFFFFF, 30},
        // Between two entries: the code of the lower one.
        {0xE00001, 30},
        {0xE2F284, 30},
        {0xE2F285, 29},
        {0xE2F286, 29},
        {0xFFFF2D, 1},
    };
    for (const WordCode& c : cases) {
        EXPECT_EQ(LevelFromWord(c.word), c.code) << "word " << c.word;
    }
}

TEST(LevelWord, EveryCodeRoundTrips) {
    for (int code = 0; code <= 30; ++code) {
        EXPECT_EQ(LevelFromWord(LevelWord(code)), code);
        // Adding one must not reach the next entry, so this also requires neighbouring words to be
        // at least two apart.
        EXPECT_EQ(LevelFromWord(LevelWord(code) + 1), code) << "just above code " << code;
    }
}

}  // namespace
}  // namespace orvan
