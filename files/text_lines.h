#pragma once

// Line-by-line reading of the text files other programs write (measurement exports, filter
// settings): lines end at LF, CRLF or a lone CR, a UTF-8 byte-order mark is skipped, and
// numbers are read with a decimal point whatever the process locale says.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace orvan {

class TextLines {
  public:
    explicit TextLines(std::string_view text);
    // Moves to the next line; false at the end of the text.
    bool Next();
    std::string_view Line() const { return line_; }
    std::size_t Number() const { return number_; }  // 1 for the first line

  private:
    std::string_view rest_;
    std::string_view line_;
    std::size_t number_ = 0;
    bool done_ = false;
};

// Whether a line is text: no control characters but the tab, and no NUL.
bool IsText(std::string_view line);

// The fields of a line between any of the `separators`; runs of separators count as one.
std::vector<std::string_view> SplitFields(std::string_view line, std::string_view separators);

// A whole field as a decimal number ("63", "-5.0", "+1e3", ".5", "nan", "inf"); nothing
// when anything else is in the field.
std::optional<double> ParseDecimal(std::string_view field);

// Whether a field is meant as a number: it starts with a digit, or with a sign or point
// before one, or it reads as one ("nan", "-inf"). A line that starts with such a field is a
// line of data, good or bad; any other line is text.
bool StartsLikeNumber(std::string_view field);

}  // namespace orvan
