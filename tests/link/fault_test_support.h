#pragma once

// What the fault tests share: the demo devices behind a FaultyBus, the wire trace and
// virtual time, and the arithmetic that says how long an operation may take given the
// frames it actually sent.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "link/device_link.h"
#include "link/tracing_transport.h"
#include "link/virtual_clock.h"
#include "model/amp_model.h"
#include "sim/device_list.h"
#include "sim/fault_plan.h"
#include "sim/faulty_bus.h"
#include "sim/simulated_bus.h"
#include "tests/support/recording_ui.h"

namespace orvan::testing {

using Bytes = std::vector<std::uint8_t>;

// The waits the protocol prescribes after each frame, by its command byte: a presence
// query is followed by 150 + 150 ms, each of the two copies of a register write by 5 ms,
// a register read by 20 ms before its reply, and every remote-controller frame by 30 ms.
inline double WaitAfterFrame(const Bytes& frame) {
    if (frame.size() != 9) {
        return 0;
    }
    switch (frame[1]) {
        case 0x01:
            return 300;
        case 0x02:
            return 5;
        case 0x03:
            return 20;
        case 0x04:
        case 0x05:
        case 0x06:
            return 30;
        default:
            return 0;
    }
}

// One frame the program wrote; `delivered` when it went out before the plug came out.
struct SentFrame {
    Bytes bytes;
    double ms = 0;
    bool delivered = true;
};

inline FaultPlan PlanOf(const char* list) {
    const ParsedFaultList parsed = ParseFaultList(list);
    EXPECT_TRUE(parsed.plan.has_value()) << list << ": " << parsed.error;
    return parsed.plan.value_or(FaultPlan{});
}

// The demo devices behind a FaultyBus, the wire trace and virtual time. A plain class, so
// that a test can set up several side by side; FaultFixture is the same as a fixture.
class FaultBench {
  public:
    virtual ~FaultBench() = default;

    // The demo devices (1=5ch, 2=4ch, 3=2ch, 4=sub, remote) behind the faults of `plan`,
    // every record at its factory values, the link opened.
    void Start(const FaultPlan& plan) {
        const ParsedDeviceList demo = ParseDeviceList("demo");
        ASSERT_TRUE(demo.devices.has_value());
        ASSERT_TRUE(AddDevices(bus, *demo.devices));
        faulty.emplace(bus, plan);
        tracer.emplace(*faulty, clock, trace);
        link.emplace(model, *tracer, clock);
        for (int a = 1; a <= kAddressCount; ++a) {
            model.ResetRecord(a);
        }
        factory = model.Records;
        ASSERT_TRUE(link->OpenLink());
    }

    // The table as discovery leaves it on the demo bus, without running it: operations
    // other than discovery are then tested on their own.
    void FoundAsDiscoveryWould() {
        for (int address : bus.AmplifierAddresses()) {
            const AmpKind kind = bus.AmplifierAt(address)->Kind();
            model.AmpTable[address] = static_cast<std::uint16_t>(IdentityLowByte(kind, address) |
                                                                 IdentityHighByte(kind) << 8);
            model.AddressMask |= 1u << (address - 1);
        }
        model.CurrentAddress = 1;
        model.ChannelsForKind(1);
        model.LoadWorking(1, true);
    }

    // Starts a new stretch of trace: Frames and PrescribedMs count from here.
    void Mark() {
        trace.str("");
        trace.clear();
        framesAtMark_ = faulty->Counts().framesWritten;
        msAtMark_ = clock.Now();
    }
    double Elapsed() { return clock.Now() - msAtMark_; }

    std::vector<TraceLine> Transfers() const {
        auto lines = ParseTrace(trace.str());
        EXPECT_TRUE(lines.has_value()) << trace.str();
        return lines.value_or(std::vector<TraceLine>{});
    }
    // Every write since the mark; the bus counts how many of them went out.
    std::vector<SentFrame> Frames() const {
        const std::size_t delivered = faulty->Counts().framesWritten - framesAtMark_;
        std::vector<SentFrame> frames;
        for (const TraceLine& line : Transfers()) {
            if (line.dir == 'W') {
                frames.push_back({line.bytes, line.ms, frames.size() < delivered});
            }
        }
        return frames;
    }
    std::size_t DeliveredCount() const { return faulty->Counts().framesWritten - framesAtMark_; }

    // How long the frames since the mark take by the protocol's waits. A presence query
    // that found the link gone is still followed by discovery's own 300 ms; each scan
    // pass without a query (the link closed) takes 10 ms; each drain read after a failed
    // read follows its own short pause.
    double PrescribedMs(int closedScanPasses = 0) const {
        double ms = 10.0 * closedScanPasses;
        for (const SentFrame& f : Frames()) {
            if (f.delivered || (f.bytes.size() == 9 && f.bytes[1] == 0x01)) {
                ms += WaitAfterFrame(f.bytes);
            }
        }
        return ms + DeviceLink::kDrainWaitMs * static_cast<double>(DrainReads());
    }

    // Reads since the mark that follow another read rather than a frame: only the drain
    // after a failed read reads twice in a row.
    std::size_t DrainReads() const {
        const std::vector<TraceLine> lines = Transfers();
        std::size_t drains = 0;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            drains += lines[i].dir == 'R' && lines[i - 1].dir == 'R' ? 1 : 0;
        }
        return drains;
    }

    // The lost link: closed, told exactly once, nothing written after the write that found
    // it gone, and no time spent after that transfer.
    void ExpectLostCleanly() {
        EXPECT_FALSE(model.DeviceOpen);
        EXPECT_TRUE(link->LinkWasLost());
        EXPECT_TRUE(link->TakeLinkLostNotice());
        EXPECT_FALSE(link->TakeLinkLostNotice()) << "the loss is told once";
        EXPECT_TRUE(faulty->LinkLost());
        const std::vector<SentFrame> frames = Frames();
        const std::size_t delivered = DeliveredCount();
        EXPECT_LE(frames.size(), delivered + 1) << "at most one write finds the plug out";
        EXPECT_EQ(faulty->Counts().refused, 1u) << "no transfer is tried after the loss";
    }

    SimulatedBus bus;
    VirtualClock clock;
    std::ostringstream trace;
    AmpModel model;
    RecordingUi ui;
    std::optional<FaultyBus> faulty;
    std::optional<TracingTransport> tracer;
    std::optional<DeviceLink> link;
    std::array<AmpRecord, kAddressCount> factory{};

  private:
    std::size_t framesAtMark_ = 0;
    double msAtMark_ = 0;
};

class FaultFixture : public ::testing::Test, public FaultBench {};

}  // namespace orvan::testing
