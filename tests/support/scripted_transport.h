#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "link/device_link.h"
#include "link/tracing_transport.h"
#include "link/transport.h"
#include "link/virtual_clock.h"
#include "model/amp_model.h"

namespace orvan::testing {

// A link end that answers with whatever byte sequences the test queues, so the reply
// checks can be fed replies no well-behaved device would send (short, long, unmarked).
// It records every write and reports a configurable written length, open result and
// open failure, and counts the opens and closes.
class ScriptedTransport : public Transport {
  public:
    bool Open() override {
        ++opens;
        return openResult;
    }
    std::size_t Write(std::span<const std::uint8_t> bytes) override {
        writes.emplace_back(bytes.begin(), bytes.end());
        return writeResult;
    }
    // One queued reply per read, cut to the buffer as the USB read would; 0 when none.
    std::size_t Read(std::span<std::uint8_t> buffer) override {
        ++reads;
        readSizes.push_back(buffer.size());
        if (replies.empty()) {
            return 0;
        }
        const std::vector<std::uint8_t> reply = replies.front();
        replies.pop_front();
        const std::size_t length = std::min(reply.size(), buffer.size());
        std::copy_n(reply.begin(), length, buffer.begin());
        return length;
    }
    void Close() override { ++closes; }
    OpenError LastOpenError() const override { return openError; }
    std::string LastOpenErrorText() const override { return openErrorText; }

    bool openResult = true;
    OpenError openError = OpenError::None;
    std::string openErrorText;
    std::size_t writeResult = 9;
    std::deque<std::vector<std::uint8_t>> replies;
    std::vector<std::vector<std::uint8_t>> writes;
    int reads = 0;
    std::vector<std::size_t> readSizes;  // the buffer size each read asked for
    int opens = 0;
    int closes = 0;
};

// A model on a scripted link behind the wire trace, on virtual time. The amplifier at
// address 1 has address nibble 1 in the table.
class ScriptedFixture : public ::testing::Test {
  protected:
    ScriptedFixture() : tracer(wire, clock, trace), link(model, tracer, clock) {
        model.AmpTable[1] = 0x0341;
        model.CurrentAddress = 1;
    }

    std::vector<TraceLine> Transfers() const {
        auto lines = ParseTrace(trace.str());
        EXPECT_TRUE(lines.has_value()) << trace.str();
        return lines.value_or(std::vector<TraceLine>{});
    }

    ScriptedTransport wire;
    VirtualClock clock;
    std::ostringstream trace;
    TracingTransport tracer;
    AmpModel model;
    DeviceLink link;
};

}  // namespace orvan::testing
