/*
 * Carries the simulated bus to and from its JSON file, and turns each way of failing into one line
 * that names the path. Saving hands the complete text to the atomic replace; loading bounds the
 * size first and lets SimStateFromJson touch the bus as the last step, so a file that cannot be
 * read never reaches it.
 */
#include "app/sim_state_file.h"

#include <system_error>

#include "files/file_access.h"
#include "sim/sim_state.h"

namespace orvan {

std::optional<std::string> SaveSimState(const SimulatedBus& bus,
                                        const std::filesystem::path& path) {
    ReplaceFailure failure;
    if (ReplaceFileAtomically(path, SimStateToJson(bus), true, failure)) {
        return std::nullopt;
    }
    const std::string why = ": " + failure.error.message();
    switch (failure.step) {
        case ReplaceStep::kTemporary:
            return "cannot create a temporary file next to " + path.string() + why;
        case ReplaceStep::kWrite:
            return "cannot write " + path.string() + why;
        // Both of these fall through to the general message after the switch.
        case ReplaceStep::kTarget:
        case ReplaceStep::kRename:
            break;
    }
    return "cannot replace " + path.string() + why;
}

std::optional<std::string> LoadSimState(const std::filesystem::path& path, SimulatedBus& bus) {
    std::error_code code;
    const std::uintmax_t size = std::filesystem::file_size(path, code);
    if (code) {
        return "cannot read " + path.string() + ": " + code.message();
    }
    // Refuses by size before reading; the capped read below checks again, because the file can
    // grow between the two calls.
    if (size > kLargestSimState) {
        return path.string() + " is too large for a simulator state";
    }
    const FileReadResult read = ReadFileCapped(path, kLargestSimState);
    switch (read.status) {
        case FileReadStatus::kMissing:
        case FileReadStatus::kUnreadable:
            return "cannot open " + path.string();
        case FileReadStatus::kCapped:
            return path.string() + " is too large for a simulator state";
        case FileReadStatus::kRead:
            break;
    }
    if (auto error = SimStateFromJson(read.bytes, bus)) {
        return path.string() + ": " + *error;
    }
    return std::nullopt;
}

}  // namespace orvan
