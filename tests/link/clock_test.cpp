#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

#include "link/steady_clock.h"
#include "link/virtual_clock.h"

namespace orvan {
namespace {

TEST(VirtualClockTest, StartsAtZeroAndMovesOnlyByWhatIsWaited) {
    VirtualClock clock;
    EXPECT_EQ(clock.Now(), 0.0);
    EXPECT_EQ(clock.Now(), 0.0);  // reading the time does not move it

    clock.Wait(5);
    EXPECT_EQ(clock.Now(), 5.0);
    clock.Wait(0);
    EXPECT_EQ(clock.Now(), 5.0);
    clock.Wait(20);
    clock.Wait(150);
    EXPECT_EQ(clock.Now(), 175.0);
}

TEST(VirtualClockTest, LongWaitsAddUpExactly) {
    VirtualClock clock;
    const std::uint32_t longest = std::numeric_limits<std::uint32_t>::max();
    clock.Wait(longest);
    clock.Wait(longest);
    EXPECT_EQ(clock.Now(), 2.0 * longest);

    // A whole discovery pass of small waits must not drift.
    VirtualClock pass;
    for (int i = 0; i < 100000; ++i) {
        pass.Wait(5);
    }
    EXPECT_EQ(pass.Now(), 500000.0);
}

TEST(VirtualClockTest, AdvanceTakesFractionsAndNeverGoesBack) {
    VirtualClock clock;
    clock.Advance(0.25);
    clock.Wait(20);
    clock.Advance(0.5);
    EXPECT_DOUBLE_EQ(clock.Now(), 20.75);

    clock.Advance(-10.0);
    clock.Advance(std::numeric_limits<double>::quiet_NaN());
    clock.Advance(0.0);
    EXPECT_DOUBLE_EQ(clock.Now(), 20.75);
}

double RealMillis() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

TEST(SteadyClockTest, NowIsMonotonicMillisecondsAgreeingWithTheSystemSteadyClock) {
    SteadyClock clock;
    double previous = clock.Now();
    for (int i = 0; i < 1000; ++i) {
        const double now = clock.Now();
        EXPECT_GE(now, previous);
        previous = now;
    }
    // Both read CLOCK_MONOTONIC; a wrong unit (µs, s) would be far off.
    EXPECT_NEAR(clock.Now(), RealMillis(), 5.0);
}

TEST(SteadyClockTest, WaitLastsAtLeastTheRequestedTime) {
    SteadyClock clock;
    for (const std::uint32_t ms : {1u, 5u, 20u}) {
        SCOPED_TRACE(ms);
        const double realStart = RealMillis();
        const double start = clock.Now();
        clock.Wait(ms);
        const double elapsed = clock.Now() - start;
        const double realElapsed = RealMillis() - realStart;
        EXPECT_GE(elapsed, ms);
        EXPECT_GE(realElapsed, ms);
        // Generous: only catches a wait that is wildly too long (wrong unit).
        EXPECT_LT(realElapsed, ms + 200.0);
    }
}

TEST(SteadyClockTest, WaitZeroReturnsAtOnce) {
    SteadyClock clock;
    const double start = RealMillis();
    clock.Wait(0);
    EXPECT_LT(RealMillis() - start, 50.0);
}

TEST(SteadyClockTest, WaitCarriesNanosecondsIntoSeconds) {
    // 999 ms from almost any start crosses a second boundary in the deadline; a
    // deadline left with more than a second of nanoseconds is refused by the kernel
    // and the wait would end at once.
    SteadyClock clock;
    const double start = RealMillis();
    clock.Wait(999);
    const double elapsed = RealMillis() - start;
    EXPECT_GE(elapsed, 999.0);
    EXPECT_LT(elapsed, 1999.0);
}

std::atomic<int> alarmCount{0};

void CountAlarm(int) {
    alarmCount.fetch_add(1, std::memory_order_relaxed);
}

TEST(SteadyClockTest, SignalsDuringTheWaitNeitherShortenNorRestartIt) {
    struct sigaction action {};
    action.sa_handler = CountAlarm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: every alarm interrupts the sleep
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
    itimerval every2ms{{0, 2000}, {0, 2000}};
    ASSERT_EQ(setitimer(ITIMER_REAL, &every2ms, nullptr), 0);

    alarmCount = 0;
    SteadyClock clock;
    const double start = RealMillis();
    clock.Wait(40);
    const double elapsed = RealMillis() - start;

    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previous, nullptr);

    EXPECT_GT(alarmCount.load(), 3);  // the sleep really was interrupted
    EXPECT_GE(elapsed, 40.0);
    // Restarting the full delay after each alarm would take far longer.
    EXPECT_LT(elapsed, 240.0);
}

}  // namespace
}  // namespace orvan
