#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "link/device_link.h"
#include "link/discovery.h"
#include "link/tracing_transport.h"
#include "link/virtual_clock.h"
#include "model/amp_model.h"
#include "sim/simulated_bus.h"
#include "tests/support/fault_wires.h"
#include "tests/support/recording_ui.h"

// What the discovery tests share: a wire that loses or alters chosen replies, and a model
// on a simulated bus seen through it, behind the wire trace on virtual time.
namespace orvan::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes QueryFrame(int address) {
    return {0xAA, 0x01, 0x01, static_cast<std::uint8_t>(address), 0, 0, 0, 0, 0xAA};
}

// A register read as it went over the wire.
struct ReadRequest {
    std::uint8_t subCode;
    int nibble;
    int reg;
    friend bool operator==(const ReadRequest&, const ReadRequest&) = default;
};

inline std::vector<std::string> BlockTexts(const std::string& prefix) {
    return {prefix + "tone settings.",       prefix + "X-over settings.",
            prefix + "EQ settings.",         prefix + "EQ settings.",
            prefix + "delay time settings.", prefix + "gain level settings."};
}

// A model on a simulated bus, seen through a wire that can lose replies, behind the wire
// trace on virtual time. The records hold factory values, as at program start.
class DiscoveryTest : public ::testing::Test {
  protected:
    DiscoveryTest() : wire(bus), tracer(wire, clock, trace), link(model, tracer, clock) {
        for (int a = 1; a <= kAddressCount; ++a) {
            model.ResetRecord(a);
        }
        for (int a = 1; a <= kAddressCount; ++a) {
            factory[a] = model.Record(a);
        }
    }

    DiscoveryResult Run() {
        link.OpenLink();
        return Discover(link, ui);
    }

    std::vector<TraceLine> Transfers() const {
        auto lines = ParseTrace(trace.str());
        EXPECT_TRUE(lines.has_value()) << trace.str();
        return lines.value_or(std::vector<TraceLine>{});
    }
    std::vector<ReadRequest> RegisterReads() const {
        std::vector<ReadRequest> reads;
        for (const TraceLine& line : Transfers()) {
            if (line.dir == 'W' && line.bytes.size() == 9 && line.bytes[1] == 0x03) {
                reads.push_back({line.bytes[2], line.bytes[3], line.bytes[4]});
            }
        }
        return reads;
    }
    // How often each address was asked whether it is there.
    std::map<int, int> QueriesPerAddress() const {
        std::map<int, int> count;
        for (const TraceLine& line : Transfers()) {
            if (line.dir == 'W' && line.bytes.size() == 9 && line.bytes[1] == 0x01) {
                ++count[line.bytes[3]];
            }
        }
        return count;
    }
    std::vector<std::string> StepTexts() const { return ui.EventsStartingWith("status:1:"); }
    std::vector<std::string> ItemTexts() const { return ui.EventsStartingWith("status:2:"); }

    SimulatedBus bus;
    FaultyWire wire;
    VirtualClock clock;
    std::ostringstream trace;
    TracingTransport tracer;
    AmpModel model;
    DeviceLink link;
    RecordingUi ui;
    std::array<AmpRecord, kAddressCount + 1> factory{};
};

}  // namespace orvan::testing
