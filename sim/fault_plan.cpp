#include "sim/fault_plan.h"
#include "sim/list_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>
#include <system_error>

namespace orvan {

namespace {

constexpr std::size_t kMaxCountDigits = 9;
// Decimal fractions such as 0.1 + 0.2 + 0.7 add up to a hair over 1 in binary.
constexpr double kSumSlack = 1e-9;

using listtext::Trim;

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::string Quoted(std::string_view item) {
    return "\"" + std::string(item) + "\"";
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A plain decimal 0..1: digits with at most one point, no sign, no exponent. from_chars
// alone would also take "inf", "1e-1" and the like, which nobody means in a fault list.
std::optional<double> ParseFraction(std::string_view text) {
    const auto digits = std::count_if(text.begin(), text.end(), IsDigit);
    const auto points = std::count(text.begin(), text.end(), '.');
    if (digits == 0 || points > 1 || digits + points != static_cast<std::ptrdiff_t>(text.size())) {
        return std::nullopt;
    }
    double value = 0.0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc{} || end != text.data() + text.size() || value > 1.0) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint32_t> ParseCount(std::string_view text) {
    if (text.empty() || text.size() > kMaxCountDigits ||
        !std::all_of(text.begin(), text.end(), IsDigit)) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

ParsedFaultList Failure(std::string error) {
    return {std::nullopt, std::move(error)};
}

// The key an item sets, so that the two spellings of the length fault count as one.
std::string CanonicalKey(const std::string& key) {
    return key == "short" ? "length" : key;
}

bool IsFractionKey(const std::string& key) {
    return key == "drop" || key == "corrupt" || key == "length" || key == "short" || key == "late";
}

constexpr const char* kExpectedFaults =
    " (expected drop, corrupt, length, late, unplug, remote-silent or seed)";

// Reads one KEY=VALUE item into the plan; an error text when it is not one.
std::optional<std::string> ApplyValueItem(std::string_view item, const std::string& key,
                                          std::string_view value, FaultPlan& plan) {
    if (IsFractionKey(key)) {
        const std::optional<double> fraction = ParseFraction(value);
        if (!fraction) {
            return "bad fraction in " + Quoted(item) + " (expected a number from 0 to 1)";
        }
        double& target = key == "drop"      ? plan.drop
                         : key == "corrupt" ? plan.corrupt
                         : key == "late"    ? plan.late
                                            : plan.wrongLength;
        target = *fraction;
        return std::nullopt;
    }
    if (key == "unplug" || key == "seed") {
        const std::optional<std::uint32_t> count = ParseCount(value);
        if (!count) {
            return "bad number in " + Quoted(item) + " (expected 0 to 999999999)";
        }
        if (key == "unplug") {
            plan.unplugAfter = *count;
        } else {
            plan.seed = *count;
        }
        return std::nullopt;
    }
    if (key == "remote-silent" || key == "none") {
        return Quoted(key) + " takes no value";
    }
    return "unknown fault " + Quoted(item) + kExpectedFaults;
}

std::optional<std::string> ApplyItem(std::string_view item, FaultPlan& plan,
                                     std::set<std::string>& seen) {
    const std::size_t equals = item.find('=');
    const std::string key =
        Lower(Trim(equals == std::string_view::npos ? item : item.substr(0, equals)));
    if (!seen.insert(CanonicalKey(key)).second) {
        return Quoted(key) + " listed twice";
    }
    if (equals != std::string_view::npos) {
        return ApplyValueItem(item, key, Trim(item.substr(equals + 1)), plan);
    }
    if (key == "remote-silent") {
        plan.remoteSilent = true;
        return std::nullopt;
    }
    if (key == "none") {
        return std::string("none cannot be combined with other faults");
    }
    if (IsFractionKey(key) || key == "unplug" || key == "seed") {
        return Quoted(key) + " needs a value (" + key + "=...)";
    }
    return "unknown fault " + Quoted(item) + kExpectedFaults;
}

std::string FormatFraction(double value) {
    // Room for any double in plain decimals: a tiny fraction typed as "0.000…01" is a
    // valid plan, and cutting it short would write it back as 0, switching the fault off.
    // The longest, the smallest subnormal, takes "0." and 323 zeros before its digits.
    char text[512];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return error == std::errc{} ? std::string(text, end) : std::string("0");
}

}  // namespace

ParsedFaultList ParseFaultList(std::string_view text) {
    const std::string_view whole = Trim(text);
    if (whole.empty()) {
        return Failure("no faults listed");
    }
    if (Lower(whole) == "none") {
        return {FaultPlan{}, {}};
    }
    FaultPlan plan;
    std::set<std::string> seen;
    std::size_t start = 0;
    while (start <= whole.size()) {
        const std::size_t comma = std::min(whole.find(',', start), whole.size());
        const std::string_view item = Trim(whole.substr(start, comma - start));
        start = comma + 1;
        if (item.empty()) {
            return Failure("empty item in fault list " + Quoted(whole));
        }
        if (std::optional<std::string> error = ApplyItem(item, plan, seen)) {
            return Failure(std::move(*error));
        }
    }
    // Each reply suffers at most one fault, so the fractions share one whole.
    if (plan.drop + plan.corrupt + plan.wrongLength + plan.late > 1.0 + kSumSlack) {
        return Failure("drop, corrupt, length and late add up to more than 1");
    }
    return {plan, {}};
}

std::string FormatFaultList(const FaultPlan& plan) {
    std::string text;
    const auto add = [&text](const std::string& item) { text += text.empty() ? item : "," + item; };
    if (plan.drop > 0.0) {
        add("drop=" + FormatFraction(plan.drop));
    }
    if (plan.corrupt > 0.0) {
        add("corrupt=" + FormatFraction(plan.corrupt));
    }
    if (plan.wrongLength > 0.0) {
        add("length=" + FormatFraction(plan.wrongLength));
    }
    if (plan.late > 0.0) {
        add("late=" + FormatFraction(plan.late));
    }
    if (plan.unplugAfter) {
        add("unplug=" + std::to_string(*plan.unplugAfter));
    }
    if (plan.remoteSilent) {
        add("remote-silent");
    }
    if (plan.seed != FaultPlan::kDefaultSeed) {
        add("seed=" + std::to_string(plan.seed));
    }
    return text.empty() ? "none" : text;
}

}  // namespace orvan
