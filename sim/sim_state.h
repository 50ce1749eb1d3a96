#pragma once

#include <cstdint>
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

// The largest state file read (app/sim_state_file.h): far beyond any real one (about
// 150 kB), so that a huge file is never read whole.
inline constexpr std::uintmax_t kLargestSimState = 16u << 20;

}  // namespace orvan
