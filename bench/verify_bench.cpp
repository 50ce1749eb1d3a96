// What verifying costs, per kind of amplifier, on the simulated bus.
//
//   verify_bench            virtual time: the reads and the time of Amplifiers -> Verify
//                           amplifiers (the amplifier read back with discovery's reads) and
//                           of orvan-cli --verify after a reset (every register written, read
//                           back once)
//   verify_bench --steady   the same for the five-channel amplifier in real time
//
// The times are what the run took on the clock, counted from the run, not worked out: on
// virtual time they are the protocol's waits alone (each read is its request, the 20 ms
// the amplifier needs, and its reply), on the steady clock the waits and everything else.
// The target: nothing but those waits, 20 ms a read (within 2 % on the steady clock).
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "link/amplifier_check.h"
#include "link/bulk_operations.h"
#include "link/device_link.h"
#include "link/discovery.h"
#include "link/steady_clock.h"
#include "link/virtual_clock.h"
#include "link/write_check.h"
#include "model/working_settings.h"
#include "sim/simulated_bus.h"

namespace {

using namespace orvan;

constexpr double kReadMs = DeviceLink::kReadWaitMs;
constexpr double kMaxSteadyOverWaits = 1.02;

// Counts the register reads that go out.
class ReadCounter : public Transport {
  public:
    explicit ReadCounter(Transport& inner) : inner_(inner) {}
    bool Open() override { return inner_.Open(); }
    std::size_t Write(std::span<const std::uint8_t> bytes) override {
        reads += bytes.size() == 9 && bytes[1] == 0x03 ? 1 : 0;
        return inner_.Write(bytes);
    }
    std::size_t Read(std::span<std::uint8_t> buffer) override { return inner_.Read(buffer); }
    void Close() override { inner_.Close(); }

    std::size_t reads = 0;

  private:
    Transport& inner_;
};

// A clock whose inner clock can be swapped: the bus is set up on virtual time, the check
// measured on the clock chosen.
class SwitchedClock : public Clock {
  public:
    explicit SwitchedClock(Clock& inner) : inner_(&inner) {}
    void Use(Clock& inner) { inner_ = &inner; }
    double Now() override { return inner_->Now(); }
    void Wait(std::uint32_t ms) override { inner_->Wait(ms); }

  private:
    Clock* inner_;
};

struct Figure {
    std::size_t reads = 0;
    double ms = 0;
};

// One amplifier of `kind` at address 1, found and read back as at start.
struct Bench {
    Bench(AmpKind kind, Clock& setupClock)
        : clock(setupClock), counter(bus), link(model, counter, clock) {
        bus.AddAmplifier(1, kind);
        for (int a = 1; a <= kAddressCount; ++a) {
            model.ResetRecord(a);
        }
        PutPanelStartValues(model.Working);
        link.OpenLink();
        SilentStatusWindow status;
        Discover(link, status);
        ShowAmplifierModel(model, model.CurrentAddress, false);
    }

    template <typename Op>
    Figure Measure(Clock& on, Op op) {
        clock.Use(on);
        const std::size_t reads = counter.reads;
        const double start = clock.Now();
        op();
        return {counter.reads - reads, clock.Now() - start};
    }

    SimulatedBus bus;
    SwitchedClock clock;
    ReadCounter counter;
    AmpModel model;
    DeviceLink link;
};

// Amplifiers -> Verify amplifiers for the one amplifier.
Figure WindowCheck(Bench& b, Clock& on) {
    SilentStatusWindow status;
    return b.Measure(on, [&] { CheckAmplifiers(b.link, b.model, status, b.model.Records); });
}

// orvan-cli reset 1 --verify: what the reset wrote, read back.
Figure WrittenCheck(Bench& b, Clock& on, Clock& setupClock) {
    WriteLog log;
    b.link.SetWriteLog(&log);
    b.clock.Use(setupClock);
    CountingProgressWindow bar;
    SendAll(b.link, b.link.Model(), bar);
    const Figure figure = b.Measure(on, [&] { CheckWrites(b.link, log.Writes()); });
    b.link.SetWriteLog(nullptr);
    return figure;
}

bool Judge(const Figure& figure, bool steady) {
    const double waits = kReadMs * static_cast<double>(figure.reads);
    return figure.reads > 0 &&
           (steady ? figure.ms >= waits && figure.ms <= waits * kMaxSteadyOverWaits
                   : figure.ms == waits);
}

void Print(const char* kind, const char* what, const Figure& figure, bool met) {
    std::printf("%-14s %-30s %4zu reads  %9.3f ms  %6.3f ms a read   %s\n", kind, what,
                figure.reads, figure.ms, figure.ms / static_cast<double>(figure.reads),
                met ? "PASS" : "FAIL");
}

}  // namespace

int main(int argc, char** argv) {
    const bool steady = argc > 1 && std::string_view(argv[1]) == "--steady";
    if (argc > 2 || (argc == 2 && !steady)) {
        std::fprintf(stderr, "usage: verify_bench [--steady]\n");
        return 2;
    }
    VirtualClock setupClock;
    VirtualClock virtualClock;
    SteadyClock steadyClock;
    Clock& clock = steady ? static_cast<Clock&>(steadyClock) : virtualClock;
    std::printf("%s clock; load average (1 min) %.2f\n", steady ? "steady" : "virtual",
                orvan::bench::LoadAverage());

    struct Kind {
        AmpKind kind;
        const char* name;
    };
    const std::vector<Kind> kinds = steady
                                        ? std::vector<Kind>{{AmpKind::FiveChannel, "five-channel"}}
                                        : std::vector<Kind>{{AmpKind::FiveChannel, "five-channel"},
                                                            {AmpKind::FourChannel, "four-channel"},
                                                            {AmpKind::TwoChannel, "two-channel"},
                                                            {AmpKind::Subwoofer, "subwoofer"}};
    bool met = true;
    for (const Kind& kind : kinds) {
        Bench window(kind.kind, setupClock);
        const Figure read = WindowCheck(window, clock);
        const bool readMet = Judge(read, steady);
        Print(kind.name, "Verify amplifiers (window)", read, readMet);
        Bench cli(kind.kind, setupClock);
        const Figure written = WrittenCheck(cli, clock, setupClock);
        const bool writtenMet = Judge(written, steady);
        Print(kind.name, "--verify after a reset (cli)", written, writtenMet);
        met = met && readMet && writtenMet;
    }
    std::printf("overall %s\n", met ? "PASS" : "FAIL");
    return met ? 0 : 1;
}
