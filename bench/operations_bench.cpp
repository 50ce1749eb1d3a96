// Timing of the whole-amplifier operations on the simulated bus.
//
//   operations_bench            virtual time: frame counts, durations, memory-save passes
//   operations_bench --steady   real time: SendAll of the five-channel amplifier and an
//                               apply of a settings file to the `demo` bus, each judged
//                               against the timing targets (exit status 1 when one is
//                               missed)
//
// The prescribed waits are the protocol's: every wait the link asks the clock for. Each
// written frame is owed the waits asked for since the frame before it; on the steady
// clock no gap may be shorter than that, the 99th percentile of what it runs over must
// stay small, the whole run may take only a little longer than the sum of the waits,
// and nothing may spin while waiting (CPU ÷ wall).
//
// The buses are set up (discovery and read-back) on a virtual clock even in steady
// mode: reading four amplifiers back takes minutes of real time and is not what is
// measured here.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "files/apply_settings.h"
#include "files/zov_file.h"
#include "link/bulk_operations.h"
#include "link/device_link.h"
#include "link/discovery.h"
#include "link/steady_clock.h"
#include "link/virtual_clock.h"
#include "model/working_settings.h"
#include "sim/device_list.h"
#include "sim/simulated_bus.h"

namespace {

using namespace orvan;

constexpr double kMaxWallOverPrescribed = 1.02;
constexpr double kMaxP99OvershootMs = 0.3;
constexpr double kMaxCpuShare = 0.05;
// Violations listed one by one; beyond this only counted.
constexpr std::size_t kListedViolations = 10;

// Adds up every wait asked of it. The clock underneath can be swapped, so that a bus is
// set up on virtual time and the operation measured on the clock chosen.
class MeasuringClock : public Clock {
  public:
    explicit MeasuringClock(Clock& inner) : inner_(&inner) {}
    void Use(Clock& inner) { inner_ = &inner; }
    double Now() override { return inner_->Now(); }
    void Wait(std::uint32_t ms) override {
        prescribed += ms;
        inner_->Wait(ms);
    }
    double prescribed = 0;

  private:
    Clock* inner_;
};

// One written frame: when it was handed to the link, and how much waiting had been
// asked for by then.
struct Frame {
    double at = 0;
    double prescribedBefore = 0;
};

// Passes every transfer through to the bus and notes each written frame.
class FrameRecorder : public Transport {
  public:
    FrameRecorder(Transport& inner, MeasuringClock& clock) : inner_(inner), clock_(clock) {}
    bool Open() override { return inner_.Open(); }
    std::size_t Write(std::span<const std::uint8_t> bytes) override {
        frames.push_back({clock_.Now(), clock_.prescribed});
        return inner_.Write(bytes);
    }
    std::size_t Read(std::span<std::uint8_t> buffer) override { return inner_.Read(buffer); }
    void Close() override { inner_.Close(); }

    std::vector<Frame> frames;

  private:
    Transport& inner_;
    MeasuringClock& clock_;
};

double CpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// How long this thread has been ready to run but had no CPU: the part of an overshoot
// a busy machine is to blame for. Nothing where the kernel keeps no such statistics.
double QueuedMs() {
    double queued = 0;
    if (std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
        unsigned long long cpuNs = 0;
        unsigned long long queuedNs = 0;
        if (std::fscanf(f, "%llu %llu", &cpuNs, &queuedNs) == 2) {
            queued = static_cast<double>(queuedNs) / 1e6;
        }
        std::fclose(f);
    }
    return queued;
}

struct Gap {
    std::size_t frame = 0;  // the later frame of the two, counted from 0
    double ms = 0;          // time between the two frames
    double owed = 0;        // waits prescribed between them
};

struct Run {
    std::size_t frames = 0;
    double duration = 0;
    double prescribed = 0;
    double cpu = 0;
    double queued = 0;  // ready to run, without a CPU
    std::vector<Gap> gaps;
};

// A bus with the listed devices, discovered and read back as the programs do at start.
struct Bench {
    Bench(std::string_view devices, Clock& setupClock)
        : measuring(setupClock), recorder(bus, measuring), link(model, recorder, measuring) {
        AddDevices(bus, *ParseDeviceList(devices).devices);
        for (int a = 1; a <= kAddressCount; ++a) {
            model.ResetRecord(a);
        }
        PutPanelStartValues(model.Working);
        link.OpenLink();
        link.RemotePresent = true;
        SilentStatusWindow status;
        Discover(link, status);
        ShowAmplifierModel(model, model.CurrentAddress, false);
    }

    template <typename Op>
    Run Measure(Clock& clock, Op op) {
        measuring.Use(clock);
        recorder.frames.clear();
        measuring.prescribed = 0;
        const double start = measuring.Now();
        const double cpuStart = CpuMs();
        const double queuedStart = QueuedMs();
        op();
        Run run;
        run.duration = measuring.Now() - start;
        run.cpu = CpuMs() - cpuStart;
        run.queued = QueuedMs() - queuedStart;
        run.prescribed = measuring.prescribed;
        run.frames = recorder.frames.size();
        for (std::size_t i = 1; i < recorder.frames.size(); ++i) {
            const Frame& before = recorder.frames[i - 1];
            const Frame& after = recorder.frames[i];
            run.gaps.push_back(
                {i, after.at - before.at, after.prescribedBefore - before.prescribedBefore});
        }
        return run;
    }

    SimulatedBus bus;
    MeasuringClock measuring;
    FrameRecorder recorder;
    AmpModel model;
    DeviceLink link;
};

double Percentile(const std::vector<double>& sorted, double fraction) {
    return sorted[static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1))];
}

const char* Verdict(bool met) {
    return met ? "PASS" : "FAIL";
}

void PrintSummary(const char* name, const Run& run) {
    std::printf("%-30s frames %5zu   duration %10.3f ms   prescribed waits %8.0f ms\n", name,
                run.frames, run.duration, run.prescribed);
}

// The four timing criteria of one run on the steady clock; true when all are met.
bool JudgeSteady(const Run& run) {
    const double ratio = run.duration / run.prescribed;
    const bool ratioMet = run.prescribed > 0 && ratio <= kMaxWallOverPrescribed;
    std::printf(
        "    wall / prescribed        %.4f   (<= %.2f; of the %.1f ms over, %.1f ms "
        "waiting for a cpu)   %s\n",
        ratio, kMaxWallOverPrescribed, run.duration - run.prescribed, run.queued,
        Verdict(ratioMet));

    std::vector<const Gap*> early;
    std::vector<double> overshoot;
    std::size_t unwaited = 0;
    for (const Gap& gap : run.gaps) {
        if (gap.ms < gap.owed) {
            early.push_back(&gap);
        }
        unwaited += gap.owed == 0 ? 1 : 0;
        overshoot.push_back(gap.ms - gap.owed);
    }
    std::printf("    gaps below their wait    %zu of %zu (%zu gaps owed no wait)   %s\n",
                early.size(), run.gaps.size(), unwaited, Verdict(early.empty()));
    for (std::size_t i = 0; i < early.size() && i < kListedViolations; ++i) {
        std::printf("        frame %zu: %.4f ms after the one before, owed %.0f ms\n",
                    early[i]->frame, early[i]->ms, early[i]->owed);
    }
    if (early.size() > kListedViolations) {
        std::printf("        ... and %zu more\n", early.size() - kListedViolations);
    }

    bool overshootMet = false;
    if (overshoot.empty()) {
        std::printf("    gap overshoot            no gaps   FAIL\n");
    } else {
        std::sort(overshoot.begin(), overshoot.end());
        const double p99 = Percentile(overshoot, 0.99);
        overshootMet = p99 <= kMaxP99OvershootMs;
        std::printf(
            "    gap overshoot ms         min %.4f  p50 %.4f  p99 %.4f  max %.4f   "
            "(p99 <= %.1f)   %s\n",
            overshoot.front(), Percentile(overshoot, 0.5), p99, overshoot.back(),
            kMaxP99OvershootMs, Verdict(overshootMet));
    }

    const double share = run.cpu / run.duration;
    const bool cpuMet = share <= kMaxCpuShare;
    std::printf("    cpu / wall               %.2f %%   (cpu %.1f ms; <= %.0f %%)   %s\n",
                100.0 * share, run.cpu, 100.0 * kMaxCpuShare, Verdict(cpuMet));
    return ratioMet && early.empty() && overshootMet && cpuMet;
}

std::vector<int> MemorySavePasses() {
    // Amplifiers at 1, 2 and 10: at which pass of the bar each is stored.
    VirtualClock clock;
    Bench b("1=5ch,2=4ch,10=2ch", clock);
    struct PassBar : CountingProgressWindow {
        Bench* bench = nullptr;
        std::vector<std::size_t> framesAtStep;
        int Step() override {
            framesAtStep.push_back(bench->recorder.frames.size());
            return CountingProgressWindow::Step();
        }
    } bar;
    bar.bench = &b;
    b.recorder.frames.clear();
    MemorySaveLoop(b.link, b.link.Model(), bar);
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
    if (argc > 2 || (argc == 2 && !steady)) {
        std::fprintf(stderr, "usage: operations_bench [--steady]\n");
        return 2;
    }
    VirtualClock setupClock;
    VirtualClock virtualClock;
    SteadyClock steadyClock;
    Clock& clock = steady ? static_cast<Clock&>(steadyClock) : virtualClock;

    std::printf("%s clock; load average (1 min) %.2f\n", steady ? "steady" : "virtual",
                orvan::bench::LoadAverage());

    Bench sendAll(kDemoDeviceList, setupClock);
    CountingProgressWindow bar;
    const Run send =
        sendAll.Measure(clock, [&] { SendAll(sendAll.link, sendAll.link.Model(), bar); });
    PrintSummary("SendAll, 5ch at 1 of demo", send);
    const bool sendMet = !steady || JudgeSteady(send);

    const auto file = std::filesystem::temp_directory_path() / "orvan-operations-bench.zov";
    Bench apply(kDemoDeviceList, setupClock);
    // The file holds what the four amplifiers were read back as.
    if (!SaveSettingsFile(apply.model, file)) {
        std::fprintf(stderr, "operations_bench: cannot write %s\n", file.c_str());
        return 1;
    }
    PresetQuestions yes;
    SilentStatusWindow status;
    const OperationUi ui{yes, status, bar};
    const Run applied = apply.Measure(
        clock, [&] { ApplySettingsFile(apply.link, apply.link.Model(), ui, file, false, 0); });
    std::filesystem::remove(file);
    PrintSummary("apply file to demo bus", applied);
    const bool applyMet = !steady || JudgeSteady(applied);

    if (steady) {
        const bool met = sendMet && applyMet;
        std::printf("overall %s; load average (1 min) %.2f\n", Verdict(met),
                    orvan::bench::LoadAverage());
        return met ? 0 : 1;
    }
    std::printf("memory-save loop, amplifiers at 1, 2, 10: stored at passes");
    for (int p : MemorySavePasses()) {
        std::printf(" %d", p);
    }
    std::printf("\n");
    return 0;
}
