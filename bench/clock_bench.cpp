// How precisely and how cheaply SteadyClock waits. Run by hand:
//   build/bin/clock_bench [iterations-for-5ms] [iterations-for-20ms]
// Every protocol delay is one of these waits, so the overshoot adds up over a
// discovery or an apply, and the CPU share says whether waiting burns a core. For
// comparison it also measures a plain absolute sleep, which is what SteadyClock would
// be without its short yielding tail.

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <vector>

#include "bench/bench_support.h"
#include "link/steady_clock.h"

namespace {

constexpr double kTargetP99Ms = 0.3;
constexpr double kTargetCpuShare = 0.05;

using orvan::bench::Percentile;
using orvan::bench::SecondsOf;

void PlainSleep(std::uint32_t ms) {
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(ms / 1000);
    until.tv_nsec += static_cast<long>(ms % 1000) * 1'000'000L;
    if (until.tv_nsec >= 1'000'000'000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1'000'000'000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

// Returns true when the targets were met.
bool Measure(const char* label, const std::function<void(std::uint32_t)>& wait, std::uint32_t ms,
             int iterations) {
    orvan::SteadyClock clock;
    std::vector<double> overshoot;
    overshoot.reserve(static_cast<std::size_t>(iterations));
    const double cpuStart = SecondsOf(CLOCK_PROCESS_CPUTIME_ID);
    const double wallStart = SecondsOf(CLOCK_MONOTONIC);
    for (int i = 0; i < iterations; ++i) {
        const double start = clock.Now();
        wait(ms);
        overshoot.push_back(clock.Now() - start - ms);
    }
    const double cpu = SecondsOf(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
    const double wall = SecondsOf(CLOCK_MONOTONIC) - wallStart;

    std::sort(overshoot.begin(), overshoot.end());
    const double mean = std::accumulate(overshoot.begin(), overshoot.end(), 0.0) / overshoot.size();
    const double p99 = Percentile(overshoot, 0.99);
    const double share = cpu / wall;
    const bool met = overshoot.front() >= 0.0 && p99 <= kTargetP99Ms && share <= kTargetCpuShare;
    std::printf(
        "%-12s Wait(%2u) x %4d: overshoot ms  min %.3f  mean %.3f  p50 %.3f  p99 %.3f  "
        "max %.3f   cpu/wall %.2f %%  %s\n",
        label, ms, iterations, overshoot.front(), mean, Percentile(overshoot, 0.5), p99,
        overshoot.back(), share * 100.0, met ? "ok" : "MISSED");
    return met;
}

}  // namespace

int main(int argc, char** argv) {
    const int short5 = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int long20 = argc > 2 ? std::atoi(argv[2]) : 300;
    if (short5 < 1 || long20 < 1) {
        std::fprintf(stderr, "usage: clock_bench [iterations-5ms] [iterations-20ms]\n");
        return 2;
    }
    std::printf("target: p99 overshoot <= %.1f ms, never early, cpu/wall <= %.0f %%\n",
                kTargetP99Ms, kTargetCpuShare * 100.0);
    orvan::SteadyClock clock;
    const auto steady = [&clock](std::uint32_t ms) { clock.Wait(ms); };
    const bool fiveOk = Measure("SteadyClock", steady, 5, short5);
    const bool twentyOk = Measure("SteadyClock", steady, 20, long20);
    Measure("plain sleep", PlainSleep, 5, short5);
    Measure("plain sleep", PlainSleep, 20, long20);
    return fiveOk && twentyOk ? 0 : 1;
}
