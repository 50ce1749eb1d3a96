#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "link/device_link.h"
#include "link/tracing_transport.h"
#include "link/virtual_clock.h"
#include "model/amp_model.h"
#include "sim/simulated_bus.h"

namespace orvan::testing {

using Bytes = std::vector<std::uint8_t>;

// A register write frame spelled out byte by byte, so tests compare the program's
// frames with the wire format rather than with its own frame builder.
inline Bytes WriteFrame(std::uint8_t subCode, int nibble, int reg, std::uint32_t value) {
    return {0xAA,
            0x02,
            subCode,
            static_cast<std::uint8_t>(nibble),
            static_cast<std::uint8_t>(reg),
            static_cast<std::uint8_t>(value & 0xFF),
            static_cast<std::uint8_t>(value >> 8 & 0xFF),
            static_cast<std::uint8_t>(value >> 16 & 0xFF),
            0xAA};
}

// A model on a simulated bus behind the wire trace, on virtual time. Every transfer is
// recorded with its time, so tests assert the exact frames and the waits between them.
class BusFixture : public ::testing::Test {
  protected:
    BusFixture() : tracer(bus, clock, trace), link(model, tracer, clock) {}

    // Opens the link and makes the amplifier at `address` (already on the bus) the
    // current one, with its identity in the table as discovery would leave it.
    void UseAmplifier(int address) {
        if (!model.DeviceOpen) {
            link.OpenLink();
        }
        const SimAmplifier* amp = bus.AmplifierAt(address);
        ASSERT_NE(amp, nullptr);
        model.AmpTable[address] = static_cast<std::uint16_t>(IdentityLowByte(amp->Kind(), address) |
                                                             IdentityHighByte(amp->Kind()) << 8);
        model.CurrentAddress = static_cast<std::uint8_t>(address);
    }

    // The program as it stands after finding one amplifier of `kind` at `address`: every
    // record at its factory values, that amplifier current and loaded into the working
    // settings, the link open and the trace empty.
    void StartWithAmplifier(int address, AmpKind kind) {
        ASSERT_TRUE(bus.AddAmplifier(address, kind));
        for (int a = 1; a <= kAddressCount; ++a) {
            model.ResetRecord(a);
        }
        UseAmplifier(address);
        model.LoadWorking(address, true);
        ClearTrace();
    }

    // The transfers so far, and a fresh start for the next ones.
    std::vector<TraceLine> Transfers() const {
        auto lines = ParseTrace(trace.str());
        EXPECT_TRUE(lines.has_value()) << trace.str();
        return lines.value_or(std::vector<TraceLine>{});
    }
    std::vector<Bytes> WrittenFrames() const {
        std::vector<Bytes> frames;
        for (const TraceLine& line : Transfers()) {
            if (line.dir == 'W') {
                frames.push_back(line.bytes);
            }
        }
        return frames;
    }
    // Each distinct register write once (the link sends every one twice).
    std::vector<Bytes> RegisterWrites() const {
        std::vector<Bytes> frames = WrittenFrames();
        std::vector<Bytes> once;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            if (frames[i].size() == 9 && frames[i][1] == 0x02 && i + 1 < frames.size() &&
                frames[i + 1] == frames[i]) {
                once.push_back(frames[i]);
                ++i;
            } else {
                once.push_back(frames[i]);
            }
        }
        return once;
    }
    void ClearTrace() {
        trace.str("");
        trace.clear();
    }

    SimulatedBus bus;
    VirtualClock clock;
    std::ostringstream trace;
    TracingTransport tracer;
    AmpModel model;
    DeviceLink link;
};

}  // namespace orvan::testing
