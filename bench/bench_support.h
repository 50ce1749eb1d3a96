#pragma once

#include <time.h>

#include <cstddef>
#include <cstdio>
#include <vector>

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

// Seconds on a clock (CLOCK_MONOTONIC for wall time, CLOCK_PROCESS_CPUTIME_ID for CPU).
inline double SecondsOf(clockid_t id) {
    timespec t{};
    clock_gettime(id, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The value at `fraction` (0..1) of values sorted in ascending order; not empty.
inline double Percentile(const std::vector<double>& sorted, double fraction) {
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1));
    return sorted[index];
}

}  // namespace orvan::bench
