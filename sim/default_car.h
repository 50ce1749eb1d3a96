#pragma once

#include <string_view>

namespace orvan {

// data/sim-car.json as it was when the program was built, so that the simulated car needs
// no file at run time.
extern const std::string_view kDefaultCarJson;

}  // namespace orvan
