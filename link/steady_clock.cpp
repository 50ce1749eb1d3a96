#include "link/steady_clock.h"

#include <sched.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace orvan {
namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kNanosPerMilli = 1'000'000;
// The kernel wakes a sleeper a little late (timer slack, scheduling), typically
// 0.05-0.15 ms. Sleeping only until this much before the deadline and yielding the
// CPU for the rest puts the return within a few microseconds of the deadline, at
// the price of a few percent of one core during 5 ms waits (see bench/clock_bench).
constexpr std::int64_t kYieldNanos = 200'000;

std::int64_t MonotonicNanos() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
}

// Sleeps until the absolute instant; an interrupted sleep resumes towards the same
// instant instead of starting the delay over.
void SleepUntil(std::int64_t nanos) {
    timespec until{};
    until.tv_sec = static_cast<time_t>(nanos / kNanosPerSecond);
    until.tv_nsec = static_cast<long>(nanos % kNanosPerSecond);
    // clock_nanosleep returns the error number rather than setting errno.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

}  // namespace

double SteadyClock::Now() {
    return static_cast<double>(MonotonicNanos()) / 1e6;
}

void SteadyClock::Wait(std::uint32_t ms) {
    // The deadline is fixed at the call, before anything else can delay us.
    const std::int64_t start = MonotonicNanos();
    const std::int64_t deadline = start + static_cast<std::int64_t>(ms) * kNanosPerMilli;
    if (deadline - start > kYieldNanos) {
        SleepUntil(deadline - kYieldNanos);
    }
    // Yielding rather than spinning hands the CPU to anything else that wants it.
    while (MonotonicNanos() < deadline) {
        sched_yield();
    }
}

}  // namespace orvan
