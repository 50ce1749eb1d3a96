#include "link/steady_clock.h"

#include <cerrno>
#include <ctime>

namespace orvan {
namespace {

constexpr long kNanosPerSecond = 1'000'000'000L;
constexpr long kNanosPerMilli = 1'000'000L;

timespec MonotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

}  // namespace

double SteadyClock::Now() {
    const timespec now = MonotonicNow();
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

void SteadyClock::Wait(std::uint32_t ms) {
    // The deadline is fixed before anything else happens, so an interrupted sleep
    // resumes towards the same instant instead of starting the delay over.
    timespec deadline = MonotonicNow();
    deadline.tv_sec += static_cast<time_t>(ms / 1000);
    deadline.tv_nsec += static_cast<long>(ms % 1000) * kNanosPerMilli;
    if (deadline.tv_nsec >= kNanosPerSecond) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= kNanosPerSecond;
    }
    // clock_nanosleep returns the error number rather than setting errno.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

}  // namespace orvan
