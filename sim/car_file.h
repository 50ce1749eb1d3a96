#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "sim/car_model.h"

// The simulated car as a JSON document, so that a car is data that a test or an installer's
// demo can change without building the program:
//
//   { "format": "orvan-sim-car", "version": 1, "name": "…",
//     "positions": ["driver", "passenger", …],
//     "speakers": [ { "address": 1, "channel": 1, "name": "…", "kind": "tweeter",
//                     "sections": [ { "type": "highpass2", "hz": 2000, "q": 0.7 }, … ],
//                     "sensitivity_db": -4, "polarity": "normal", "input": 1,
//                     "distances_cm": [75, 120, …],
//                     "reflection": { "extra_cm": 35, "level_db": -6 } }, … ],
//     "cabin": { "gain": { "corner_hz": 60, "db": 12 },
//                "modes": [ { "hz": 52, "q": 5, "gain_db": [5, 4, …] }, … ] },
//     "microphone": { "sections": […], "sensitivity_db": 0, "noise_dbfs": -85, "seed": 7 },
//     "interface": { "inputs": 2, "offset_samples": 1024, "block_frames": 1024,
//                    "lost_blocks": [] } }
//
// A section's type is lowpass1, highpass1, lowpass2, highpass2 (with "q"), peaking (with "q"
// and "db"), lowshelf or highshelf (with "db"; first order, half the gain at "hz").
// "distances_cm" and "gain_db" hold one value per position. "polarity" is normal or
// inverted; "input", "reflection", "cabin", "interface" and the microphone's keys other
// than its sections may be left out. Keys the reader does not know are ignored.
namespace orvan {

struct ParsedCarModel {
    std::optional<CarModel> car;
    std::string error;  // one line when there is none
};

// The car in `text`, or why it is not one: "speakers[2].distances_cm must hold 4 distances
// (one per position)", "speakers[0].sections[1].type 'bandpass' is not one of lowpass1, …".
ParsedCarModel ParseCarModel(std::string_view text);

// The car in the file at `path`; the errors after "<path>: ".
ParsedCarModel ReadCarModelFile(const std::filesystem::path& path);

// The car the program ships and simulates when no other is named (data/sim-car.json).
const CarModel& DefaultCarModel();

}  // namespace orvan
