#include "model/scales.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "model/code_ranges.h"

namespace orvan {

namespace {

// An edit box is read into a 20-byte buffer, so only this much of the text counts.
constexpr std::size_t kTypedTextLimit = 19;

constexpr int kQMax = kEqQCodes.Max;
constexpr int kQStep = 5;

// The blanks a C-locale string-to-number conversion skips.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view VisibleText(std::string_view text) {
    return text.substr(0, kTypedTextLimit);
}

std::size_t SkipBlanks(std::string_view text, std::size_t pos) {
    while (pos < text.size() && IsBlank(text[pos])) {
        ++pos;
    }
    return pos;
}

// Reads "[blanks][sign]digits" from the start of `text`; nothing when no digit follows.
// Values beyond int saturate, so a long run of digits can never wrap into range.
std::optional<int> ReadLeadingInt(std::string_view text) {
    std::size_t pos = SkipBlanks(text, 0);
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    if (pos >= text.size() || !IsDigit(text[pos])) {
        return std::nullopt;
    }
    constexpr long long kSaturation = 1LL << 40;
    long long value = 0;
    for (; pos < text.size() && IsDigit(text[pos]); ++pos) {
        value = std::min(value * 10 + (text[pos] - '0'), kSaturation);
    }
    if (negative) {
        value = -value;
    }
    return static_cast<int>(std::clamp<long long>(value, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}

// Reads "[blanks][sign]digits[.digits][e[sign]digits]" from the start of `text`, with
// at least one digit in the mantissa; nothing when there is none. The decimal point is
// always '.', whatever the process locale says.
std::optional<double> ReadLeadingDecimal(std::string_view text) {
    std::size_t pos = SkipBlanks(text, 0);
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    const std::size_t start = pos;
    std::size_t digits = 0;
    for (; pos < text.size() && IsDigit(text[pos]); ++pos) {
        ++digits;
    }
    if (pos < text.size() && text[pos] == '.') {
        for (++pos; pos < text.size() && IsDigit(text[pos]); ++pos) {
            ++digits;
        }
    }
    if (digits == 0) {
        return std::nullopt;
    }
    bool negativeExponent = false;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        std::size_t exp = pos + 1;
        if (exp < text.size() && (text[exp] == '+' || text[exp] == '-')) {
            negativeExponent = text[exp] == '-';
            ++exp;
        }
        if (exp < text.size() && IsDigit(text[exp])) {
            for (pos = exp; pos < text.size() && IsDigit(text[pos]); ++pos) {
            }
        } else {
            negativeExponent = false;  // a bare 'e' is not part of the number
        }
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data() + start, text.data() + pos, value);
    (void)end;
    if (ec == std::errc::result_out_of_range) {
        // Nineteen characters leave too few mantissa digits to go out of range on their
        // own, so the exponent's sign tells underflow from overflow.
        value = negativeExponent ? 0.0 : HUGE_VAL;
    }
    return negative ? -value : value;
}

// A decimal fraction such as 1.15 has no exact binary form, and 1.15 * 100 comes out as
// 114.99999999999999; truncating that would turn the typed 1.15 into 1.14. A product
// within rounding noise of a whole number is taken as that number.
double HundredthsOf(double value) {
    const double product = value * 100.0;
    const double nearest = std::nearbyint(product);
    if (std::fabs(product - nearest) <= 2 * DBL_EPSILON * std::fabs(nearest)) {
        return nearest;
    }
    return product;
}

}  // namespace

std::uint16_t FreqFromIndex(int index) {
    if (index <= 0) {
        return kFreqFloorHz;
    }
    if (index <= 80) {
        return static_cast<std::uint16_t>(index + 20);
    }
    if (index <= 170) {
        return static_cast<std::uint16_t>(10 * index - 700);
    }
    if (index <= kFreqScaleTop) {
        return static_cast<std::uint16_t>(100 * (index - 160));
    }
    return kFreqCeilingHz;
}

int IndexFromFreq(std::uint32_t hz, bool capped) {
    const int h = static_cast<int>(std::min<std::uint32_t>(hz, 0x7FFFFFFF));
    if (h < kFreqFloorHz) {
        return 0;
    }
    // The divisions truncate toward zero, which sends 101..109 Hz to 110 Hz and
    // 1001..1099 Hz to 1100 Hz: the point above, not below, in those two gaps.
    if (h <= 100) {
        return h - 20;
    }
    if (h <= 1000) {
        return (h - 110) / 10 + 81;
    }
    if (h <= kFreqCeilingHz) {
        return (h - 1100) / 100 + 171;
    }
    return capped ? kCappedFreqScaleTop : kFreqScaleTop;
}

std::uint16_t SnapFreq(std::uint32_t hz) {
    const std::uint32_t h = std::clamp<std::uint32_t>(hz, kFreqFloorHz, kFreqCeilingHz);
    const std::uint32_t step = h < 100 ? 1 : (h < 1000 ? 10 : 100);
    return static_cast<std::uint16_t>(h / step * step);
}

std::uint16_t SnapToneFreq(std::uint32_t hz) {
    return FreqFromIndex(IndexFromFreq(hz, false));
}

int SnapQ(int code) {
    return std::clamp(code, 0, kQMax) / kQStep * kQStep;
}

std::string FormatCentered(int code, int centre) {
    const long long offset = static_cast<long long>(code) - centre;
    if (offset < 0) {
        return "-" + std::to_string(-offset);
    }
    return std::to_string(offset);
}

std::string FormatDecimal(int code) {
    return std::to_string(code);
}

std::string FormatHundredths(int code) {
    const long long magnitude = std::llabs(static_cast<long long>(code));
    const long long fraction = magnitude % 100;
    std::string text = code < 0 ? "-" : "";
    text += std::to_string(magnitude / 100);
    text += '.';
    text += static_cast<char>('0' + fraction / 10);
    text += static_cast<char>('0' + fraction % 10);
    return text;
}

int ParseRange(std::string_view text, int fallback, int min, int max) {
    const std::optional<int> value = ReadLeadingInt(VisibleText(text));
    if (!value || *value < min || *value > max) {
        return fallback;
    }
    return *value;
}

int ParseCentered(std::string_view text, int fallback, int min, int centre, int max) {
    const std::optional<int> value = ReadLeadingInt(VisibleText(text));
    if (!value) {
        return fallback;
    }
    const long long code = static_cast<long long>(centre) + *value;
    if (code < min || code > max) {
        return fallback;
    }
    return static_cast<int>(code);
}

int ParseHundredths(std::string_view text, int fallback, int min, int max) {
    const std::optional<double> value = ReadLeadingDecimal(VisibleText(text));
    if (!value) {
        return fallback;
    }
    const double product = HundredthsOf(*value);
    // Written so that a NaN fails too.
    if (!(product >= min && product <= max)) {
        return fallback;
    }
    return static_cast<int>(product);  // truncates toward zero
}

int SliderPosition(int code, int max) {
    return std::clamp(max - code, 0, std::max(max, 0));
}

int CodeFromSliderPosition(int position, int max) {
    return max - std::clamp(position, 0, std::max(max, 0));
}

int FreqSliderMax(bool capped) {
    return capped ? kCappedFreqScaleTop : kFreqScaleTop;
}

int FreqSliderPosition(std::uint32_t hz, bool capped) {
    return SliderPosition(IndexFromFreq(hz, capped), FreqSliderMax(capped));
}

std::uint16_t FreqFromSliderPosition(int position, bool capped) {
    return FreqFromIndex(CodeFromSliderPosition(position, FreqSliderMax(capped)));
}

std::uint16_t StepFreq(StepDirection direction, std::uint16_t hz, std::uint16_t ceiling) {
    // Up and down use different thresholds (100/110 and 1000/1100 Hz) so that both walk
    // the points of the frequency scale.
    const int h = hz;
    if (direction == StepDirection::Up) {
        const int step = h < 100 ? 1 : (h < 1000 ? 10 : 100);
        return static_cast<std::uint16_t>(std::min(h + step, static_cast<int>(ceiling)));
    }
    const int step = h < 110 ? 1 : (h < 1100 ? 10 : 100);
    const int lowered = h - step;
    if (lowered < kFreqFloorHz || lowered > ceiling) {
        return kFreqFloorHz;
    }
    return static_cast<std::uint16_t>(lowered);
}

int StepCode(StepDirection direction, int code, int max) {
    const int moved = direction == StepDirection::Up ? code + 1 : code - 1;
    return std::clamp(moved, 0, std::max(max, 0));
}

int StepQ(StepDirection direction, int code) {
    if (direction == StepDirection::Up) {
        return std::min(code + kQStep, kQMax);
    }
    return code >= kQStep ? code - kQStep : 0;
}

}  // namespace orvan
