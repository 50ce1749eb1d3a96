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

double ThreadCpuMillis() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

TEST(SteadyClockTest, WaitCarriesNanosecondsIntoSeconds) {
    // 999 ms from almost any start crosses a second boundary in the deadline. A
    // deadline left with a second or more of nanoseconds is refused by the kernel:
    // the sleep would end at once and the rest of the wait would burn the CPU.
    SteadyClock clock;
    const double start = RealMillis();
    const double cpuStart = ThreadCpuMillis();
    clock.Wait(999);
    const double cpu = ThreadCpuMillis() - cpuStart;
    const double elapsed = RealMillis() - start;
    EXPECT_GE(elapsed, 999.0);
    EXPECT_LT(elapsed, 1999.0);
    EXPECT_LT(cpu, 50.0);
}

TEST(SteadyClockTest, WaitSleepsInsteadOfSpinning) {
    SteadyClock clock;
    const double cpuStart = ThreadCpuMillis();
    clock.Wait(100);
    // A spinning wait burns most of the 100 ms even on a busy machine.
    EXPECT_LT(ThreadCpuMillis() - cpuStart, 10.0);
}

std::atomic<int> alarmCount{0};

void CountAlarm(int) {
    alarmCount.fetch_add(1, std::memory_order_relaxed);
}

// Fires SIGALRM every 2 ms while alive, with a handler that lets each one interrupt
// whatever system call is running.
class FrequentAlarms {
  public:
    FrequentAlarms() {
        struct sigaction action {};
        action.sa_handler = CountAlarm;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART
        armed_ = sigaction(SIGALRM, &action, &previous_) == 0;
        const itimerval every2ms{{0, 2000}, {0, 2000}};
        armed_ = armed_ && setitimer(ITIMER_REAL, &every2ms, nullptr) == 0;
    }
    ~FrequentAlarms() {
        const itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &previous_, nullptr);
    }
    bool Armed() const { return armed_; }

  private:
    struct sigaction previous_ {};
    bool armed_ = false;
};

TEST(SteadyClockTest, SignalsDuringTheWaitNeitherShortenItNorMakeItSpin) {
    alarmCount = 0;
    SteadyClock clock;
    double elapsed = 0.0;
    double cpu = 0.0;
    {
        FrequentAlarms alarms;
        ASSERT_TRUE(alarms.Armed());
        const double start = RealMillis();
        const double cpuStart = ThreadCpuMillis();
        clock.Wait(100);
        cpu = ThreadCpuMillis() - cpuStart;
        elapsed = RealMillis() - start;
    }
    EXPECT_GT(alarmCount.load(), 10);  // the sleep really was interrupted
    EXPECT_GE(elapsed, 100.0);
    // Restarting the full delay after each alarm would take far longer.
    EXPECT_LT(elapsed, 300.0);
    // Giving up on the sleep at the first alarm and yielding until the deadline
    // would still end on time, but burn the CPU.
    EXPECT_LT(cpu, 10.0);
}

}  // namespace
}  // namespace orvan
