/*
 * Cuts text into lines and fields and reads numbers from them. Lines and fields are views into the
 * caller's text, not copies, so that text has to outlive them. A caller steps with Next, which
 * moves the line and its number together, then splits the line and judges its fields.
 */
#include "files/text_lines.h"

#include <charconv>

namespace orvan {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

TextLines::TextLines(std::string_view text) : rest_(text) {
    if (rest_.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        rest_.remove_prefix(kByteOrderMark.size());
    }
    done_ = rest_.empty();
}

// A break at the very end opens no further line: 'a' and one LF is one line, with two LFs it is
// two. Blank lines count in number_.
bool TextLines::Next() {
    if (done_) {
        return false;
    }
    const std::size_t end = rest_.find_first_of("\r\n");
    ++number_;
    if (end == std::string_view::npos) {
        line_ = rest_;
        done_ = true;
        return true;
    }
    line_ = rest_.substr(0, end);
    const std::size_t next = rest_.substr(end, 2) == "\r\n" ? end + 2 : end + 1;
    rest_.remove_prefix(next);
    done_ = rest_.empty();
    return true;
}

bool IsText(std::string_view line) {
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass, so UTF-8 text is accepted.
        if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

std::vector<std::string_view> SplitFields(std::string_view line, std::string_view separators) {
    std::vector<std::string_view> fields;
    std::size_t at = line.find_first_not_of(separators);
    while (at != std::string_view::npos) {
        const std::size_t end = line.find_first_of(separators, at);
        fields.push_back(line.substr(at, end == std::string_view::npos ? end : end - at));
        at = end == std::string_view::npos ? end : line.find_first_not_of(separators, end);
    }
    return fields;
}

std::optional<double> ParseDecimal(std::string_view field) {
    // from_chars takes no leading '+', so it is removed first.
    if (!field.empty() && field.front() == '+') {
        field.remove_prefix(1);
        if (!field.empty() && field.front() == '-') {
            return std::nullopt;  // "+-5" is no number
        }
    }
    double value = 0.0;
    const char* end = field.data() + field.size();
    const auto [stop, error] = std::from_chars(field.data(), end, value);
    // stop != end refuses trailing text as in '12abc'; a value too large for a double, such as
    // '1e999', sets error.
    if (field.empty() || error != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return value;
}

bool StartsLikeNumber(std::string_view field) {
    if (field.empty()) {
        return false;
    }
    // One digit is enough: '12abc' counts too, so the caller can report a bad number instead of
    // skipping the line.
    if (IsDigit(field[0])) {
        return true;
    }
    std::size_t at = field[0] == '+' || field[0] == '-' ? 1 : 0;
    if (at < field.size() && field[at] == '.') {
        ++at;
    }
    if (at > 0 && at < field.size() && IsDigit(field[at])) {
        return true;
    }
    // Catches 'nan' and '-inf' but not 'info', as the whole field must parse.
    return ParseDecimal(field).has_value();
}

}  // namespace orvan
