#pragma once

#include <string_view>

// Small text helpers shared by the command-line list parsers of the simulated bus.
namespace orvan::listtext {

inline bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The text without leading and trailing blanks and tabs.
inline std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace orvan::listtext
