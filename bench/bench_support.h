#pragma once

#include <cstdio>

namespace orvan::bench {

// The 1-minute load average, printed with every figure: a busy machine delays the
// wake-ups, whatever the program does. -1 when it cannot be read.
inline double LoadAverage() {
    double load = -1.0;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) {
            load = -1.0;
        }
        std::fclose(f);
    }
    return load;
}

}  // namespace orvan::bench
