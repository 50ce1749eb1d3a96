#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "link/discovery.h"
#include "link/operation_ui.h"
#include "link/steady_clock.h"
#include "sim/simulated_bus.h"
#include "tests/support/link_failures_print.h"
#include "tests/usb/usb_fixture.h"

// What the real USB link does when the chip or the amplifiers behind it misbehave:
// silence, bad replies and stalled endpoints.
namespace orvan::testing {
namespace {

// ---- A device that never answers ----------------------------------------------------

struct TimeoutCase {
    const char* name;
    unsigned writeMs;
    unsigned readMs;
};

void PrintTo(const TimeoutCase& c, std::ostream* os) {
    *os << c.name;
}

class UsbTimeoutTest : public EmulatedUsbTest, public ::testing::WithParamInterface<TimeoutCase> {
  protected:
    void SetUp() override { ASSERT_TRUE(device.Plug(kVendorId, kProductId)) << device.Error(); }
};

// Nobody behind the chip: the frame goes out, the read gives up after exactly its own
// timeout (libusb cancels the URB), and the link works as before afterwards.
TEST_P(UsbTimeoutTest, ReadNobodyAnswersEndsAfterItsTimeout) {
    const TimeoutCase& c = GetParam();
    UsbTransport transport(c.writeMs, c.readMs);
    ASSERT_TRUE(transport.Open()) << transport.LastOpenErrorText();
    ASSERT_EQ(transport.Write(kPresenceQuery1), kPresenceQuery1.size());

    const auto start = std::chrono::steady_clock::now();
    const Bytes reply = ReadOnce(transport);
    const double ms = MillisecondsSince(start);

    EXPECT_EQ(reply, Bytes{});
    EXPECT_GE(ms, c.readMs - 1.0);
    EXPECT_LT(ms, c.readMs + kLateMs);
    EXPECT_EQ(device.DiscardedUrbs(), 1u) << "the pending read must have been cancelled";
    EXPECT_FALSE(transport.Lost());

    device.Bus().AddAmplifier(1, AmpKind::FiveChannel);
    ASSERT_EQ(transport.Write(kPresenceQuery1), kPresenceQuery1.size());
    EXPECT_EQ(ReadOnce(transport), kPresenceReply1);
}

// A chip that does not take the frame: the write gives up after its own timeout, says
// that nothing went out, and the next frame goes through once the chip takes data again.
TEST_P(UsbTimeoutTest, WriteTheChipDoesNotTakeEndsAfterItsTimeout) {
    const TimeoutCase& c = GetParam();
    UsbTransport transport(c.writeMs, c.readMs);
    ASSERT_TRUE(transport.Open()) << transport.LastOpenErrorText();
    device.HoldFrames(true);

    const auto start = std::chrono::steady_clock::now();
    const std::size_t written = transport.Write(kPresenceQuery1);
    const double ms = MillisecondsSince(start);

    EXPECT_EQ(written, 0u);
    EXPECT_GE(ms, c.writeMs - 1.0);
    EXPECT_LT(ms, c.writeMs + kLateMs);
    EXPECT_EQ(device.DiscardedUrbs(), 1u);
    EXPECT_TRUE(device.Frames().empty());
    EXPECT_FALSE(transport.Lost());

    device.HoldFrames(false);
    EXPECT_EQ(transport.Write(kPresenceQuery1), kPresenceQuery1.size());
    EXPECT_EQ(device.Frames(), std::vector<Bytes>{kPresenceQuery1});
}

INSTANTIATE_TEST_SUITE_P(
    Timeouts, UsbTimeoutTest,
    ::testing::Values(TimeoutCase{"Defaults", UsbTransport::kDefaultWriteTimeoutMs,
                                  UsbTransport::kDefaultReadTimeoutMs},
                      TimeoutCase{"Custom", 180, 240}),
    [](const ::testing::TestParamInfo<TimeoutCase>& info) { return std::string(info.param.name); });

// The reply lands in the very moment the read times out (the URB completes just before
// libusb's discard): it is taken, neither lost nor left behind to answer the next read.
TEST_F(EmulatedUsbTest, UsbReplyLandingAtTheDeadlineIsTaken) {
    device.Bus().AddAmplifier(1, AmpKind::FiveChannel);
    ASSERT_TRUE(device.Bus().SetRegister(1, SimProcessor::Main, 12, 0x000456));
    ASSERT_TRUE(device.Bus().SetRegister(1, SimProcessor::Main, 13, 0x000789));
    PlugAndOpen();
    UseAmplifier(1);
    device.AnswerNextReadAtItsDeadline();

    EXPECT_EQ(link.ReadRegister(12, 1, kMainProcessor), 0x000456u);
    ASSERT_FALSE(timed.calls.empty());
    EXPECT_GE(timed.calls.back().ms, kReadTimeoutMs - 1.0) << "answered at the deadline";
    EXPECT_EQ(link.ReadRegister(13, 1, kMainProcessor), 0x000789u);
    EXPECT_EQ(device.DiscardedUrbs(), 0u);
    EXPECT_FALSE(usb.Lost());
}

// The amplifier answers only after the read gave up on it: the reply waits in the chip.
// The link reads it away before the next request (a drain read 5 ms after the failed read
// gets it at once, the next one times out on an empty chip), so the next register gets its
// own word and not the late one.
TEST_F(EmulatedUsbTest, UsbLateReplyIsDrainedAndTheNextRegisterIsItsOwn) {
    device.Bus().AddAmplifier(1, AmpKind::FiveChannel);
    ASSERT_TRUE(device.Bus().SetRegister(1, SimProcessor::Main, 12, 0x000456));
    ASSERT_TRUE(device.Bus().SetRegister(1, SimProcessor::Main, 13, 0x000789));
    PlugAndOpen();
    UseAmplifier(1);
    device.HoldNextReplyPastItsRead();

    EXPECT_EQ(link.ReadRegister(12, 1, kMainProcessor), DeviceLink::kFailedRead);
    ASSERT_EQ(timed.calls.size(), 4u);
    const TimedTransport::Call& missed = timed.calls[1];
    EXPECT_EQ(missed.direction, 'R');
    EXPECT_EQ(missed.result, 0u);
    EXPECT_GE(missed.ms, kReadTimeoutMs - 1.0);
    const TimedTransport::Call& late = timed.calls[2];
    EXPECT_EQ(late.direction, 'R');
    EXPECT_EQ(late.bytes, (Bytes{0xAA, 0x00, 0x56, 0x04, 0x00, 0x00}));
    EXPECT_LT(late.ms, kBeforeTimeoutMs) << "the late reply was waiting in the chip";
    const TimedTransport::Call& empty = timed.calls[3];
    EXPECT_EQ(empty.direction, 'R');
    EXPECT_EQ(empty.result, 0u);
    EXPECT_GE(empty.ms, kReadTimeoutMs - 1.0);
    EXPECT_EQ(device.DiscardedUrbs(), 2u) << "the missed read and the last drain read";
    // The protocol's waits on the link's clock: 20 ms before the reply, 5 ms before each
    // drain read.
    EXPECT_DOUBLE_EQ(clock.Now(), 20.0 + 2 * DeviceLink::kDrainWaitMs);

    EXPECT_EQ(link.ReadRegister(13, 1, kMainProcessor), 0x000789u);
    EXPECT_EQ(link.Failures().registerReads, 1u);
    EXPECT_EQ(link.Failures().byDevice[1], 1u);
    EXPECT_EQ(link.Failures().writes + link.Failures().linksLost + link.Failures().notSent, 0u);
    EXPECT_EQ(device.Frames().size(), 2u);
    EXPECT_FALSE(usb.Lost());
}

// A presence reply that comes late: the read for its query times out, the reply waits in
// the chip and is what the next read gets, whatever was asked in between; the reply to that
// next query waits behind it. Only the one reply named is late.
TEST_F(EmulatedUsbTest, UsbLatePresenceReplyIsHandedToTheNextRead) {
    device.Bus().AddAmplifier(1, AmpKind::FiveChannel);
    device.Bus().AddAmplifier(2, AmpKind::FourChannel);
    const Bytes query2 = {0xAA, 0x01, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0xAA};
    const Bytes reply2 = {0xAA, 0x01, 0x52, 0x03, 0x00};
    PlugAndOpen();
    device.LatePresenceReply(device.PresenceQueries() + 1);

    ASSERT_EQ(usb.Write(kPresenceQuery1), kPresenceQuery1.size());
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadOnce(usb), Bytes{});
    EXPECT_GE(MillisecondsSince(start), kReadTimeoutMs - 1.0) << "the late reply's own read";
    ASSERT_EQ(usb.Write(query2), query2.size());
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadOnce(usb), kPresenceReply1) << "AMP-1's reply, on AMP-2's read";
    EXPECT_LT(MillisecondsSince(start), kBeforeTimeoutMs);
    EXPECT_EQ(ReadOnce(usb), reply2) << "AMP-2's reply waited behind it";

    ASSERT_EQ(usb.Write(kPresenceQuery1), kPresenceQuery1.size());
    EXPECT_EQ(ReadOnce(usb), kPresenceReply1) << "the next query is answered in time";
    EXPECT_EQ(device.PresenceQueries(), 3u);
    EXPECT_EQ(device.DiscardedUrbs(), 1u);
    EXPECT_FALSE(usb.Lost());
}

// The whole scan of a silent bus on real time: it costs its own waits plus one read
// timeout per presence query and not more, and sends exactly what the simulated run does.
TEST_F(EmulatedUsbTest, UsbDiscoveryOfASilentBusStaysWithinWaitsAndTimeouts) {
    SimulatedBus emptyBus;
    TimedTransport direct(emptyBus);
    AmpModel directModel;
    VirtualClock directClock;
    DeviceLink directLink(directModel, direct, directClock);
    ASSERT_TRUE(directLink.OpenLink());
    SilentStatusWindow status;
    Discover(directLink, status);
    const double prescribedMs = directClock.Now();
    const std::size_t reads = direct.Reads();
    ASSERT_GT(reads, 0u);

    PlugAndOpen();
    SteadyClock steady;
    DeviceLink realLink(model, timed, steady);
    const auto start = std::chrono::steady_clock::now();
    const DiscoveryResult result = Discover(realLink, status);
    const double totalMs = MillisecondsSince(start);

    EXPECT_EQ(result.CountFound, 0);
    EXPECT_EQ(timed.Written(), direct.Written());
    EXPECT_EQ(device.Frames(), direct.Written());
    ASSERT_EQ(timed.Reads(), reads);
    std::vector<double> readMs;
    for (const TimedTransport::Call& call : timed.calls) {
        if (call.direction == 'R') {
            EXPECT_EQ(call.result, 0u);
            EXPECT_GE(call.ms, kReadTimeoutMs - 1.0);
            EXPECT_LT(call.ms, kReadTimeoutMs + kLateMs);
            readMs.push_back(call.ms);
        } else {
            EXPECT_EQ(call.result, call.bytes.size());
        }
    }
    // Single timers may fire late under load; the typical read ends with its timeout.
    std::sort(readMs.begin(), readMs.end());
    EXPECT_LT(readMs[readMs.size() / 2], kReadTimeoutMs + 25.0);
    const double budgetMs = prescribedMs + static_cast<double>(reads) * kReadTimeoutMs;
    EXPECT_GE(totalMs, prescribedMs + static_cast<double>(reads) * (kReadTimeoutMs - 1.0));
    EXPECT_LT(totalMs, budgetMs * 1.15 + 500.0)
        << "waits " << prescribedMs << " ms and " << reads << " read timeouts";
    EXPECT_FALSE(usb.Lost());
}

// ---- Replies that are not replies ---------------------------------------------------

struct BadReplyCase {
    const char* name;
    Bytes reply;
};

void PrintTo(const BadReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class UsbBadReplyTest : public EmulatedUsbTest,
                        public ::testing::WithParamInterface<BadReplyCase> {};

// The bytes reach the program exactly as the chip sent them, a register read made of
// them fails as 0xFFFFFFFF, one drain read finds the chip empty (it waits out its
// timeout), and the next read is right again.
TEST_P(UsbBadReplyTest, RegisterReadFailsAndTheNextOneWorks) {
    const BadReplyCase& c = GetParam();
    device.Bus().AddAmplifier(1, AmpKind::FiveChannel);
    ASSERT_TRUE(device.Bus().SetRegister(1, SimProcessor::Main, 209, 0x0ABCDE));
    PlugAndOpen();
    UseAmplifier(1);
    device.ReplaceNextReply(c.reply);

    EXPECT_EQ(link.ReadRegister(209, 1, kMainProcessor), DeviceLink::kFailedRead);
    ASSERT_EQ(timed.calls.size(), 3u);
    const TimedTransport::Call& reply = timed.calls[1];
    EXPECT_EQ(reply.direction, 'R');
    EXPECT_EQ(reply.bytes, c.reply);
    EXPECT_LT(reply.ms, kBeforeTimeoutMs) << "an answer, however bad, ends the read";
    const TimedTransport::Call& drain = timed.calls[2];
    EXPECT_EQ(drain.direction, 'R');
    EXPECT_EQ(drain.result, 0u);
    EXPECT_GE(drain.ms, kReadTimeoutMs - 1.0) << "nothing was left: the drain read timed out";

    EXPECT_EQ(link.ReadRegister(209, 1, kMainProcessor), 0x0ABCDEu);
    EXPECT_EQ(link.Failures().registerReads, 1u);
    EXPECT_EQ(link.Failures().byDevice[1], 1u);
    EXPECT_EQ(link.Failures().writes + link.Failures().linksLost + link.Failures().notSent, 0u);
    EXPECT_FALSE(usb.Lost());
}

INSTANTIATE_TEST_SUITE_P(
    Replies, UsbBadReplyTest,
    ::testing::Values(BadReplyCase{"Empty", {}}, BadReplyCase{"Short", {0xAA, 0x03, 0xDE}},
                      BadReplyCase{"OneByteTooMany", {0xAA, 0x03, 0xDE, 0xBC, 0x0A, 0x00, 0x00}},
                      BadReplyCase{"WrongMark", {0x55, 0x03, 0xDE, 0xBC, 0x0A, 0x00}},
                      BadReplyCase{"FullPacketOfNoise", Bytes(64, 0xA5)}),
    [](const ::testing::TestParamInfo<BadReplyCase>& info) {
        return std::string(info.param.name);
    });

// ---- Stalled endpoints --------------------------------------------------------------

// A halted data endpoint answers at once with a stall; the link clears the halt so that
// the next frame gets through instead of stalling for good.
TEST_F(EmulatedUsbTest, UsbStalledWriteIsClearedAndTheNextFrameGoesThrough) {
    device.Bus().AddAmplifier(1, AmpKind::FiveChannel);
    PlugAndOpen();
    device.Halt(0x02);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(usb.Write(kPresenceQuery1), 0u);
    EXPECT_LT(MillisecondsSince(start), kBeforeTimeoutMs);
    EXPECT_EQ(device.ClearedHalts(), std::vector<std::uint8_t>{0x02});
    EXPECT_TRUE(device.Frames().empty());

    EXPECT_EQ(usb.Write(kPresenceQuery1), kPresenceQuery1.size());
    EXPECT_EQ(ReadOnce(usb), kPresenceReply1);
    EXPECT_EQ(device.ClearedHalts().size(), 1u);
    EXPECT_FALSE(usb.Lost());
}

TEST_F(EmulatedUsbTest, UsbStalledReadIsClearedAndTheNextReadWorks) {
    device.Bus().AddAmplifier(1, AmpKind::FiveChannel);
    ASSERT_TRUE(device.Bus().SetRegister(1, SimProcessor::Main, 12, 0x000123));
    PlugAndOpen();
    UseAmplifier(1);
    device.Halt(0x82);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadOnce(usb), Bytes{});
    EXPECT_LT(MillisecondsSince(start), kBeforeTimeoutMs);
    EXPECT_EQ(device.ClearedHalts(), std::vector<std::uint8_t>{0x82});

    EXPECT_EQ(link.ReadRegister(12, 1, kMainProcessor), 0x000123u);
    EXPECT_EQ(device.ClearedHalts().size(), 1u);
    EXPECT_FALSE(usb.Lost());
}

// A register write is sent twice; when the first copy stalls, the second one still
// lands in the amplifier.
TEST_F(EmulatedUsbTest, UsbRegisterWriteSurvivesAStallOfItsFirstCopy) {
    device.Bus().AddAmplifier(1, AmpKind::FiveChannel);
    PlugAndOpen();
    UseAmplifier(1);
    device.Halt(0x02);

    link.WriteRegister(link.CurrentNibble(), {reg::Processor::Main, 209}, 0x0FEDCB);

    EXPECT_EQ(device.Bus().Register(1, SimProcessor::Main, 209), 0x0FEDCBu);
    EXPECT_EQ(device.Frames().size(), 1u);
    EXPECT_EQ(device.ClearedHalts(), std::vector<std::uint8_t>{0x02});
}

}  // namespace
}  // namespace orvan::testing
