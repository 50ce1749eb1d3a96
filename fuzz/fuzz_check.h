#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

// What the fuzz targets share: a property check that turns a broken promise into a crash
// libFuzzer records like any other, with the input saved for replay.
namespace orvan::fuzz {

// Aborts with a message when `ok` is false. The message starts with a fixed phrase that the
// test runner also looks for.
inline void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz property broken: %s\n", what);
        std::abort();
    }
}

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace orvan::fuzz
