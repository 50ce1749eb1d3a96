/*
 * Builds the check for whole-number arguments, which works on the typed text before CLI11 converts
 * it.
 */
#include "cli/command_options.h"

#include <charconv>
#include <string>

namespace orvan {

CLI::Validator NumberIn(int first, int last) {
    return CLI::Validator(
        [first, last](std::string& text) -> std::string {
            int value = 0;
            const char* end = text.data() + text.size();
            const auto [rest, error] = std::from_chars(text.data(), end, value);
            // Comparing `rest` with the end refuses trailing characters such as "3x"; a number too
            // large for int arrives as an error, not a wrapped value.
            if (text.empty() || error != std::errc{} || rest != end || value < first ||
                value > last) {
                return "expected a number from " + std::to_string(first) + " to " +
                       std::to_string(last) + ", not '" + text + "'";
            }
            return {};
        },
        std::to_string(first) + ".." + std::to_string(last));
}

}  // namespace orvan
