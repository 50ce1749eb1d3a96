#pragma once

namespace orvan {

// The program's version, as both programs print it after their name (--version). It
// comes from the project's version in the build.
inline constexpr const char* kVersion = ORVAN_VERSION;

}  // namespace orvan
