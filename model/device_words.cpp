#include "model/device_words.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "model/amp_record.h"
#include "model/code_ranges.h"
#include "model/scales.h"

namespace orvan {

namespace {

constexpr std::uint32_t kWordMask = 0xFFFFFF;
constexpr double kUnity = 8388608.0;  // 2^23: 1.0 in the processors' 1.23 fixed point

// A signed value as the 24-bit two's-complement word the registers hold.
std::uint32_t ToWord(double value) {
    const auto truncated = static_cast<std::int32_t>(value);  // toward zero
    return static_cast<std::uint32_t>(truncated) & kWordMask;
}

// Index of the first of table[first..last] that is >= word; -1 when none is.
template <std::size_t N>
int FirstAtLeast(const std::array<std::uint32_t, N>& table, int first, int last,
                 std::uint32_t word) {
    for (int i = first; i <= last; ++i) {
        if (table[i] >= word) {
            return i;
        }
    }
    return -1;
}

// ---- Frequency ------------------------------------------------------------------

constexpr std::uint32_t kWordPer10Hz = 2620;
constexpr std::uint32_t kWordPer100Hz = 26214;
constexpr std::uint32_t kWordAt100Hz = 26214;
constexpr std::uint32_t kWordAt1kHz = 262144;  // 2^18

// ---- Tone frequency ---------------------------------------------------------------

// The shelving filters take the bilinear-transform coefficient (t - 1) / (t + 1) with
// t = tan(pi * f / fs), fs = 64 kHz.
std::uint32_t ToneFreqFormula(std::uint16_t hz) {
    const double t = std::tan(std::numbers::pi * hz / 64000.0);
    return ToWord(kUnity * (t - 1.0) / (t + 1.0));
}

struct TableEntry {
    int index;
    std::uint32_t word;
};

// These four points have always been sent one below the formula's value; the
// amplifiers are voiced with them, so they stay.
constexpr TableEntry kToneFreqDeviations[] = {
    {89, 8543641},    // 190 Hz
    {288, 15448591},  // 12800 Hz
    {289, 15490769},  // 12900 Hz
    {334, 577393},    // 17400 Hz
};

const std::array<std::uint32_t, kFreqScaleTop + 1>& ToneFreqTable() {
    static const auto table = [] {
        std::array<std::uint32_t, kFreqScaleTop + 1> words{};
        for (int i = 0; i <= kFreqScaleTop; ++i) {
            words[i] = ToneFreqFormula(FreqFromIndex(i));
        }
        for (const TableEntry& deviation : kToneFreqDeviations) {
            words[deviation.index] = deviation.word;
        }
        return words;
    }();
    return table;
}

// Below 16 kHz the words are cuts (bit 23 set), so the table rises in four runs whose
// value ranges do not overlap: the 1 Hz, 10 Hz and 100 Hz parts of the scale up to
// 15.9 kHz, then 16..20 kHz from 0 upwards.
struct IndexRun {
    int first;
    int last;
};
constexpr IndexRun kToneFreqRuns[] = {{0, 80}, {81, 170}, {171, 319}, {320, kFreqScaleTop}};

constexpr std::uint16_t kToneFreqUnknownHz = 1000;

// ---- Tone gain --------------------------------------------------------------------

constexpr int kToneGainFlat = 16;
constexpr std::array<std::uint32_t, 32> kToneGainWords = {
    15052997, 15052998, 15098501, 15149558, 15206845, 15271122, 15343242, 15424162,  // 0-7
    15514956, 15616828, 15731130, 15859380, 16003278, 16164734, 16345892, 16549153,  // 8-15
    0,        255891,   543005,   865153,   1226609,  1632170,  2087216,  2597786,   // 16-23
    3170655,  3813425,  4534624,  5343824,  6251760,  7270481,  8388607,  0,         // 24-31
};

// Walks table[first..last] upwards: an equal entry gives its code, the first larger
// entry the code below it.
int ToneGainSearch(std::uint32_t word, int first, int last) {
    for (int i = first; i <= last; ++i) {
        if (kToneGainWords[i] == word) {
            return i;
        }
        if (kToneGainWords[i] > word) {
            return i == first ? 0 : i - 1;
        }
    }
    return kToneGainFlat;
}

// ---- EQ gain ----------------------------------------------------------------------

constexpr int kEqGainMax = kEqGainCodes.Max;

const std::array<std::uint32_t, kEqGainMax + 1>& EqGainTable() {
    static const auto table = [] {
        std::array<std::uint32_t, kEqGainMax + 1> words{};
        for (int code = 0; code <= kEqGainMax; ++code) {
            const double decibels = code - kFlatEqGainCode;
            words[code] = ToWord(kUnity * (std::pow(10.0, decibels / 20.0) - 1.0));
        }
        return words;
    }();
    return table;
}

// ---- EQ Q -------------------------------------------------------------------------

constexpr int kQMax = kEqQCodes.Max;
constexpr int kQStep = 5;
constexpr int kQEntries = kQMax / kQStep + 1;

// sinh of half an octave-bandwidth term; Q 0.00 would give 0, so the first step is
// taken at 0.01.
std::uint32_t EqQFormula(int hundredths) {
    const double x = std::numbers::ln2 / 2.0 * hundredths / 100.0;
    return static_cast<std::uint32_t>(std::llround(kUnity * std::sinh(x)));
}

// Q 1.70 has always been sent with the curve's value for 1.72; the amplifiers are
// voiced with it, so it stays.
constexpr TableEntry kEqQDeviation = {34, 5301960};

const std::array<std::uint32_t, kQEntries>& EqQTable() {
    static const auto table = [] {
        std::array<std::uint32_t, kQEntries> words{};
        words[0] = EqQFormula(1);
        for (int i = 1; i < kQEntries; ++i) {
            words[i] = EqQFormula(kQStep * i);
        }
        words[kEqQDeviation.index] = kEqQDeviation.word;
        return words;
    }();
    return table;
}

// ---- Phase ------------------------------------------------------------------------

constexpr int kPhaseMax = kPhaseCodes.Max;
constexpr std::array<std::uint32_t, kPhaseMax + 1> kPhaseWords = {
    10486,  10678,  10747,  11074,  11277,  11534,  11694,  11908,  12126,  12348,   // 0
    12582,  12845,  13107,  13369,  13518,  13765,  14016,  14272,  14532,  14797,   // 10
    15067,  15364,  15621,  15989,  16195,  16464,  16816,  17095,  17408,  17722,   // 20
    18080,  18372,  18624,  18688,  18706,  18880,  19136,  19392,  19648,  19904,   // 30
    21600,  21856,  22112,  22368,  22880,  23117,  23488,  23744,  24000,  24512,   // 40
    24936,  25440,  25952,  26464,  27216,  28270,  28768,  29376,  29894,  30400,   // 50
    30918,  31424,  31764,  32784,  33296,  33812,  34400,  34926,  35424,  36198,   // 60
    36974,  37475,  37888,  38240,  38499,  39011,  39520,  40035,  41647,  42656,   // 70
    44207,  44704,  44960,  45296,  45552,  45814,  46320,  47213,  49005,  51808,   // 80
    52845,  53216,  53728,  53996,  54240,  54764,  57520,  58552,  59568,  61616,   // 90
    63160,  63728,  64243,  64752,  65011,  67827,  68336,  68851,  69360,  69776,   // 100
    70288,  70720,  73792,  77888,  80448,  82496,  84544,  86080,  88143,  88640,   // 110
    90191,  91296,  92320,  92835,  93600,  95139,  96931,  98467,  101027, 103664,  // 120
    107761, 109072, 110363, 112640, 114715, 117787, 118043, 118544, 118800, 119232,  // 130
    119488, 119744, 120005, 120256, 120517, 120768, 121029, 121285, 121536, 121797,  // 140
    122053, 128256, 140288, 151552, 165138, 169216, 173984, 175872, 177920, 180224,  // 150
    182184, 186272, 190376, 192608, 196707, 200803, 206896, 212992, 219195, 225280,  // 160
    227387, 228656, 231483, 233472, 235579, 239858, 243952, 248050, 252144, 256000,  // 170
    262144,                                                                          // 180
};

// ---- Delay ------------------------------------------------------------------------

constexpr int kDelayMax = kDelayCodes.Max;
constexpr int kDelayFineMax = 120;  // half steps up to here, whole steps above

// ---- Level ------------------------------------------------------------------------

constexpr int kLevelMax = kLevelCodes.Max;
// Indexed by 30 - code: entry 0 is full level (code 30), entry 30 the lowest (code 0).
constexpr std::array<std::uint32_t, kLevelMax + 1> kLevelWords = {
    0xE00000, 0xE2F285, 0xE87E5E, 0xEEE47D, 0xF38CAE,  // codes 30..26
    0xF6F055, 0xF967CB, 0xFB335C, 0xFC81D2, 0xFD753C,  // 25..21
    0xFE2663, 0xFEA750, 0xFF0525, 0xFF496F, 0xFF7B22,  // 20..16
    0xFF9F4D, 0xFFB9A0, 0xFFCCC9, 0xFFDABA, 0xFFE4E0,  // 15..11
    0xFFEC42, 0xFFF1A2, 0xFFF58B, 0xFFF864, 0xFFFA77,  // 10..6
    0xFFFBF9, 0xFFFD11, 0xFFFDDE, 0xFFFE73, 0xFFFEDF,  // 5..1
    0xFFFF2E,                                          // 0
};
// Words up to here read as full level.
constexpr std::uint32_t kLevelFullUpTo = 0x8001D0;

}  // namespace

std::uint32_t FrequencyWord(std::uint32_t hz) {
    const std::uint32_t h = std::clamp<std::uint32_t>(hz, kFreqFloorHz, kFreqCeilingHz);
    if (h < 100) {
        return (h - 20) * 262 + 5242;
    }
    if (h < 1000) {
        return (h - 100) / 10 * kWordPer10Hz + kWordAt100Hz;
    }
    return (h - 1000) / 100 * kWordPer100Hz + kWordAt1kHz;
}

std::uint16_t FrequencyFromWord(std::uint32_t word) {
    std::uint32_t hz = 0;
    if (word >= kWordAt1kHz) {
        hz = 100 * ((word - kWordAt1kHz) / kWordPer100Hz + 10);
    } else if (word >= kWordAt100Hz) {
        hz = 10 * ((word - kWordAt100Hz) / kWordPer10Hz) + 100;
    } else {
        const int lowered = 100 - static_cast<int>((kWordAt100Hz - word) / 262);
        hz = static_cast<std::uint32_t>(std::max<int>(lowered, kFreqFloorHz));
    }
    // The frequency field is 16 bits wide and takes the value before the 20 kHz limit.
    // Every 24-bit word fits; a failed read (0xFFFFFFFF) thus reads as 200 Hz.
    const auto narrowed = static_cast<std::uint16_t>(hz);
    return std::min(narrowed, kFreqCeilingHz);
}

std::uint32_t ToneFreqWord(std::uint32_t hz) {
    return ToneFreqTable()[IndexFromFreq(hz, false)];
}

std::uint16_t ToneFreqFromWord(std::uint32_t word) {
    const auto& table = ToneFreqTable();
    for (const IndexRun& run : kToneFreqRuns) {
        if (word < table[run.first] || word > table[run.last]) {
            continue;
        }
        const int index = FirstAtLeast(table, run.first, run.last, word);
        return index < 0 ? kToneFreqUnknownHz : FreqFromIndex(index);
    }
    return kToneFreqUnknownHz;
}

std::uint32_t ToneGainWord(int code) {
    const int last = static_cast<int>(kToneGainWords.size()) - 1;
    return kToneGainWords[std::clamp(code, 0, last)];
}

int ToneGainFromWord(std::uint32_t word) {
    constexpr std::uint32_t kDeepestCut = kToneGainWords[0];
    constexpr std::uint32_t kMildestCut = kToneGainWords[15];
    constexpr std::uint32_t kLargestBoost = 0x7FFFFF;
    // Cut words beyond the deepest cut read as the deepest cut.
    if (word > kLargestBoost && word <= kDeepestCut) {
        return 0;
    }
    if (word >= kDeepestCut && word <= kMildestCut) {
        return ToneGainSearch(word, 0, 15);
    }
    if (word > kLargestBoost) {
        return kToneGainFlat;
    }
    return ToneGainSearch(word, 16, 30);
}

std::uint32_t EqGainWord(int code) {
    return EqGainTable()[std::clamp(code, 0, kEqGainMax)];
}

int EqGainFromWord(std::uint32_t word) {
    const auto& table = EqGainTable();
    int code = -1;
    if (word <= table[kEqGainMax]) {
        code = FirstAtLeast(table, kFlatEqGainCode, kEqGainMax, word);
    } else if (word >= table[0] && word <= table[kFlatEqGainCode - 1]) {
        code = FirstAtLeast(table, 0, kFlatEqGainCode - 1, word);
    }
    return code < 0 ? kFlatEqGainCode : code;
}

std::uint32_t EqQWord(int code) {
    return EqQTable()[std::clamp(code, 0, kQMax) / kQStep];
}

int EqQFromWord(std::uint32_t word) {
    const auto& table = EqQTable();
    if (word <= table.front()) {
        return 0;
    }
    if (word >= table.back()) {
        return kQMax;
    }
    const int index = FirstAtLeast(table, 0, kQEntries - 1, word);
    return index < 0 ? kQMax : std::min(kQStep * index, kQMax);
}

std::uint32_t PhaseWord(int code) {
    return kPhaseWords[std::clamp(code, 0, kPhaseMax)];
}

int PhaseFromWord(std::uint32_t word) {
    if (word <= kPhaseWords.front()) {
        return 0;
    }
    if (word >= kPhaseWords.back()) {
        return kPhaseMax;
    }
    const int code = FirstAtLeast(kPhaseWords, 0, kPhaseMax, word);
    return code < 0 ? kPhaseMax : code;
}

std::uint32_t DelayByte(int code) {
    const int c = std::clamp(code, 0, kDelayMax);
    return static_cast<std::uint32_t>(c <= kDelayFineMax ? 2 * c : c + kDelayFineMax);
}

int DelayFromByte(std::uint32_t word) {
    const int byte = static_cast<int>(word & 0xFF);
    return byte <= 2 * kDelayFineMax ? byte / 2 : byte - kDelayFineMax;
}

std::uint32_t LevelWord(int code) {
    return kLevelWords[kLevelMax - std::clamp(code, 0, kLevelMax)];
}

int LevelFromWord(std::uint32_t word) {
    if (word <= kLevelFullUpTo) {
        return kLevelMax;
    }
    if (word >= kLevelWords.back()) {
        return 0;
    }
    for (int i = 0; i <= kLevelMax; ++i) {
        if (kLevelWords[i] == word) {
            return kLevelMax - i;
        }
        if (kLevelWords[i] > word) {
            return std::min(kLevelMax + 1 - i, kLevelMax);
        }
    }
    return 0;
}

void DelayAndToneAsHeld(ChannelSettings& s, int channel) {
    if (IsSubChannel(channel)) {
        return;
    }
    s.Delay_Time = static_cast<std::uint8_t>(DelayFromByte(DelayByte(s.Delay_Time)));
    ToneSettings& tone = s.Tone;
    tone.Bass_Freq = ToneFreqFromWord(ToneFreqWord(tone.Bass_Freq));
    tone.Bass_Gain = static_cast<std::uint8_t>(ToneGainFromWord(ToneGainWord(tone.Bass_Gain)));
    tone.Treble_Freq = ToneFreqFromWord(ToneFreqWord(tone.Treble_Freq));
    tone.Treble_Gain = static_cast<std::uint8_t>(ToneGainFromWord(ToneGainWord(tone.Treble_Gain)));
}

}  // namespace orvan
