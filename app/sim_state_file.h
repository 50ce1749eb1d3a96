#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "sim/simulated_bus.h"

// The file --sim-state names: the simulated devices kept between runs, as the JSON of
// sim/sim_state.h.
namespace orvan {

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
