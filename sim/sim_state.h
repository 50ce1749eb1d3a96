#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "sim/simulated_bus.h"

namespace orvan {

// The devices of a simulated bus as a JSON document, so that a demo or a test keeps what
// was sent to the devices from one run to the next:
//
//   { "format": "orvan-sim-state", "version": 1,
//     "amplifiers": [ { "address": 1, "kind": "5ch",
//                       "registers": { "main": [219 words], "channel5": [132 words] },
//                       "memory":    { "main": [...], "channel5": [...] } } ],
//     "remote": { "memory": "<35017 bytes as 70034 hex digits>" } }
//
// "remote" is left out (or null) when there is no remote controller. Words are
// non-negative integers below 2^24. Keys the reader does not know are ignored.
std::string SimStateToJson(const SimulatedBus& bus);

// Replaces the devices of the bus with those of the document. Returns why the document
// was refused, or nothing on success; a refused document leaves the bus unchanged.
std::optional<std::string> SimStateFromJson(std::string_view text, SimulatedBus& bus);

// Writes the state to a file, atomically: a reader (or a crash) sees the old file or the
// complete new one, never a part. The bytes go into a temporary file created exclusively
// under a fresh random name next to `path`, then renamed over it; a new state file is
// private to its owner, a replaced one keeps its permissions. Returns why it failed, or
// nothing.
std::optional<std::string> SaveSimState(const SimulatedBus& bus, const std::filesystem::path& path);

// Reads a state file into the bus (see SimStateFromJson). Returns why it failed, or
// nothing; on failure the bus is unchanged.
std::optional<std::string> LoadSimState(const std::filesystem::path& path, SimulatedBus& bus);

}  // namespace orvan
