// Timing of the whole-amplifier operations on the simulated bus.
//
//   operations_bench            virtual time: frame counts, durations, memory-save passes
//   operations_bench --steady   real time: wall time against the sum of prescribed waits,
//                               gap overshoot and CPU use of SendAll and of an apply
//
// The prescribed waits are the protocol's: every wait the link asks the clock for. On the
// steady clock the ratio wall ÷ prescribed shows how closely they are kept, and CPU ÷ wall
// that nothing spins while waiting.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "files/apply_settings.h"
#include "files/zov_file.h"
#include "link/bulk_operations.h"
#include "link/device_link.h"
#include "link/steady_clock.h"
#include "link/tracing_transport.h"
#include "link/virtual_clock.h"
#include "sim/simulated_bus.h"

namespace {

using namespace orvan;

// A clock that adds up what was asked of it and which gap each frame was owed.
class MeasuringClock : public Clock {
public:
    explicit MeasuringClock(Clock& inner) : inner_(inner) {}
    double Now() override { return inner_.Now(); }
    void Wait(std::uint32_t ms) override {
        prescribed += ms;
        inner_.Wait(ms);
    }
    double prescribed = 0;

private:
    Clock& inner_;
};

double CpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Run {
    std::size_t frames = 0;
    double duration = 0;
    double prescribed = 0;
    double cpu = 0;
    std::vector<double> gaps;  // time between consecutive written frames
};

struct Bench {
    Bench(Clock& clock) : measuring(clock), tracer(bus, measuring, trace), link(model, tracer, measuring) {
        bus.AddAmplifier(1, AmpKind::FiveChannel);
        for (int a = 1; a <= 10; ++a) {
            model.ResetRecord(a);
        }
        link.OpenLink();
        model.AmpTable[1] = 0x0341;
        model.AddressMask = 1;
        model.CurrentAddress = 1;
        model.ChannelsForKind(1);
        model.LoadWorking(1, true);
    }

    template <typename Op>
    Run Measure(Op op) {
        trace.str("");
        measuring.prescribed = 0;
        const double start = measuring.Now();
        const double cpuStart = CpuMs();
        op();
        Run run;
        run.duration = measuring.Now() - start;
        run.cpu = CpuMs() - cpuStart;
        run.prescribed = measuring.prescribed;
        const auto lines = ParseTrace(trace.str()).value_or(std::vector<TraceLine>{});
        double last = -1;
        for (const TraceLine& l : lines) {
            if (l.dir != 'W') {
                continue;
            }
            ++run.frames;
            if (last >= 0) {
                run.gaps.push_back(l.ms - last);
            }
            last = l.ms;
        }
        return run;
    }

    SimulatedBus bus;
    MeasuringClock measuring;
    std::ostringstream trace;
    TracingTransport tracer;
    AmpModel model;
    DeviceLink link;
};

void Print(const char* name, const Run& run, bool steady) {
    std::printf("%-22s frames %5zu   duration %9.3f ms   prescribed waits %8.0f ms", name, run.frames,
                run.duration, run.prescribed);
    if (steady) {
        std::printf("   wall/prescribed %.4f   cpu/wall %.2f %%", run.duration / run.prescribed,
                    100.0 * run.cpu / run.duration);
    }
    std::printf("\n");
}

// Gaps between frames are owed 5 ms (repeat, after-write) or more; the overshoot of each
// gap over the nearest prescribed value below it.
void PrintOvershoot(const Run& run) {
    std::vector<double> over;
    for (double gap : run.gaps) {
        const double owed = gap >= 30 ? 30 : gap >= 20 ? 20 : gap >= 10 ? 10 : 5;
        over.push_back(gap - owed);
    }
    if (over.empty()) {
        return;
    }
    std::sort(over.begin(), over.end());
    const auto at = [&](double q) { return over[static_cast<std::size_t>(q * (over.size() - 1))]; };
    std::printf("    gap overshoot ms: min %.3f  p50 %.3f  p99 %.3f  max %.3f  (negative = early: %s)\n",
                over.front(), at(0.5), at(0.99), over.back(), over.front() < 0 ? "YES" : "none");
}

std::vector<int> MemorySavePasses() {
    // Amplifiers at 1, 2 and 10: at which pass of the bar each is stored.
    VirtualClock clock;
    Bench b(clock);
    b.bus.AddAmplifier(2, AmpKind::FourChannel);
    b.bus.AddAmplifier(10, AmpKind::TwoChannel);
    b.model.AmpTable[2] = 0x0352;
    b.model.AmpTable[10] = 0x016A;
    struct PassBar : CountingProgressWindow {
        Bench* bench = nullptr;
        std::vector<std::size_t> framesAtStep;
        int Step() override {
            framesAtStep.push_back(bench->trace.str().size());
            return CountingProgressWindow::Step();
        }
    } bar;
    bar.bench = &b;
    MemorySaveLoop(b.link, bar);
    std::vector<int> passes;
    for (std::size_t p = 1; p < bar.framesAtStep.size(); ++p) {
        if (bar.framesAtStep[p] != bar.framesAtStep[p - 1]) {
            passes.push_back(static_cast<int>(p));
        }
    }
    return passes;
}

}  // namespace

int main(int argc, char** argv) {
    const bool steady = argc > 1 && std::string(argv[1]) == "--steady";
    VirtualClock virtualClock;
    SteadyClock steadyClock;
    Clock& clock = steady ? static_cast<Clock&>(steadyClock) : virtualClock;

    std::printf("bus 1=5ch, %s clock\n", steady ? "steady" : "virtual");
    Bench sendAll(clock);
    CountingProgressWindow bar;
    const Run send = sendAll.Measure([&] { SendAll(sendAll.link, bar); });
    Print("SendAll", send, steady);

    const auto file = std::filesystem::temp_directory_path() / "orvan-operations-bench.zov";
    Bench apply(clock);
    SaveSettingsFile(apply.model, file);
    PresetQuestions yes;
    SilentStatusWindow status;
    const OperationUi ui{yes, status, bar};
    const Run applied = apply.Measure([&] { ApplySettingsFile(apply.link, ui, file, false, 0); });
    std::filesystem::remove(file);
    Print("apply (factory file)", applied, steady);

    if (steady) {
        PrintOvershoot(send);
        PrintOvershoot(applied);
    } else {
        std::printf("memory-save loop, amplifiers at 1, 2, 10: stored at passes");
        for (int p : MemorySavePasses()) {
            std::printf(" %d", p);
        }
        std::printf("\n");
    }
    return 0;
}
