// What register writes cost in real time. Run by hand:
//   build/bin/send_bench [writes]
// Sends `writes` register writes (default 200) through DeviceLink to a simulated
// amplifier on the real SteadyClock: each is two frames 5 ms apart and then 5 ms before
// the next frame, so the prescribed time is 10 ms per write. It reports how far the wall
// time exceeds that, how much CPU the waiting burns, and how late the frames leave
// compared with the spacing the amplifiers expect (never early is a must).

#include <time.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <span>
#include <vector>

#include "bench/bench_support.h"
#include "link/device_link.h"
#include "link/steady_clock.h"
#include "link/transport.h"
#include "model/amp_model.h"
#include "model/device_words.h"
#include "sim/simulated_bus.h"

namespace {

constexpr double kTargetCpuShare = 0.05;
constexpr double kTargetP99Ms = 0.3;

using orvan::bench::Percentile;
using orvan::bench::SecondsOf;

// Passes everything through and notes when each frame was handed to the link.
class TimingTransport : public orvan::Transport {
  public:
    TimingTransport(orvan::Transport& inner, orvan::Clock& clock) : inner_(inner), clock_(clock) {}

    bool Open() override { return inner_.Open(); }
    std::size_t Write(std::span<const std::uint8_t> bytes) override {
        writeTimes.push_back(clock_.Now());
        return inner_.Write(bytes);
    }
    std::size_t Read(std::span<std::uint8_t> buffer) override { return inner_.Read(buffer); }
    void Close() override { inner_.Close(); }

    std::vector<double> writeTimes;

  private:
    orvan::Transport& inner_;
    orvan::Clock& clock_;
};

}  // namespace

int main(int argc, char** argv) {
    const int writes = argc > 1 ? std::atoi(argv[1]) : 200;
    if (writes < 2) {
        std::fprintf(stderr, "usage: send_bench [writes >= 2]\n");
        return 2;
    }

    orvan::SimulatedBus bus;
    bus.AddAmplifier(1, orvan::AmpKind::FiveChannel);
    orvan::SteadyClock clock;
    TimingTransport timing(bus, clock);
    orvan::AmpModel model;
    orvan::DeviceLink link(model, timing, clock);
    if (!link.OpenLink()) {
        std::fprintf(stderr, "send_bench: the simulated link did not open\n");
        return 1;
    }
    model.AmpTable[1] = 0x0341;
    model.CurrentAddress = 1;
    timing.writeTimes.reserve(static_cast<std::size_t>(2 * writes));

    const int levelRegisters[4] = {209, 210, 216, 217};
    const double cpuStart = SecondsOf(CLOCK_PROCESS_CPUTIME_ID);
    const double wallStart = SecondsOf(CLOCK_MONOTONIC);
    for (int i = 0; i < writes; ++i) {
        const orvan::reg::Register level{orvan::reg::Processor::Main, levelRegisters[i % 4]};
        link.WriteRegister(link.CurrentNibble(), level, orvan::LevelWord(i % 31));
    }
    const double wallMs = (SecondsOf(CLOCK_MONOTONIC) - wallStart) * 1000.0;
    const double cpuMs = (SecondsOf(CLOCK_PROCESS_CPUTIME_ID) - cpuStart) * 1000.0;

    // Every frame after the first should leave exactly 5 ms after the one before it.
    const double gapMs = static_cast<double>(orvan::DeviceLink::kRepeatWaitMs);
    std::vector<double> overshoot;
    for (std::size_t i = 1; i < timing.writeTimes.size(); ++i) {
        overshoot.push_back(timing.writeTimes[i] - timing.writeTimes[i - 1] - gapMs);
    }
    std::sort(overshoot.begin(), overshoot.end());
    const double mean = std::accumulate(overshoot.begin(), overshoot.end(), 0.0) /
                        static_cast<double>(overshoot.size());
    const double p99 = Percentile(overshoot, 0.99);

    const double prescribedMs = writes * static_cast<double>(orvan::DeviceLink::kRepeatWaitMs +
                                                             orvan::DeviceLink::kAfterWriteWaitMs);
    const double share = cpuMs / wallMs;
    const int last = writes - 1;
    const bool landed = bus.Register(1, orvan::SimProcessor::Main, levelRegisters[last % 4]) ==
                            orvan::LevelWord(last % 31) &&
                        timing.writeTimes.size() == static_cast<std::size_t>(2 * writes);
    const bool met =
        landed && overshoot.front() >= 0.0 && p99 <= kTargetP99Ms && share <= kTargetCpuShare;

    std::printf("register writes        %d (%zu frames)\n", writes, timing.writeTimes.size());
    std::printf("wall time              %.3f ms\n", wallMs);
    std::printf("prescribed waits       %.3f ms\n", prescribedMs);
    std::printf("wall / prescribed      %.4f\n", wallMs / prescribedMs);
    std::printf("cpu time               %.3f ms\n", cpuMs);
    std::printf("cpu / wall             %.2f %% (target <= %.0f %%)\n", share * 100.0,
                kTargetCpuShare * 100.0);
    std::printf("gap overshoot ms       min %.4f  mean %.4f  p50 %.4f  p99 %.4f  max %.4f\n",
                overshoot.front(), mean, Percentile(overshoot, 0.5), p99, overshoot.back());
    std::printf("load average (1 min)   %.2f\n", orvan::bench::LoadAverage());
    std::printf("last write on the bus  %s\n", landed ? "yes" : "NO");
    std::printf("%s\n", met ? "ok" : "MISSED");
    return met ? 0 : 1;
}
