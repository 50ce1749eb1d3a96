#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "link/discovery.h"
#include "link/operation_ui.h"
#include "sim/simulated_bus.h"
#include "tests/usb/usb_fixture.h"

// The plug pulled: in the middle of an operation, between two transfers, and plugged
// in again afterwards.
namespace orvan::testing {
namespace {

// Sends 100 frames on a lost link; they must all come back at once and never reach the
// device node.
void ExpectLostLinkIsQuick(UsbTransport& usb, const EmulatedCh375& device) {
    const std::size_t ioctls = device.IoctlCount();
    const auto start = std::chrono::steady_clock::now();
    std::size_t written = 0;
    for (int i = 0; i < 100; ++i) {
        written += usb.Write(kPresenceQuery1);
    }
    Bytes buffer(UsbTransport::kPacketSize);
    const std::size_t read = usb.Read(buffer);
    const double ms = MillisecondsSince(start);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(read, 0u);
    EXPECT_LT(ms, kAtOnceMs) << "100 writes on a lost link";
    EXPECT_EQ(device.IoctlCount(), ioctls);
}

constexpr const char* kDisconnected =
    "the CH375 USB interface was disconnected; working without amplifiers";

// The frames a discovery of `bus` sends up to and including the `readsIn`-th register
// read of the read-back.
std::size_t FramesIntoReadBack(SimulatedBus& bus, std::size_t readsIn) {
    TimedTransport direct(bus);
    AmpModel directModel;
    VirtualClock directClock;
    DeviceLink directLink(directModel, direct, directClock);
    directLink.OpenLink();
    SilentStatusWindow status;
    Discover(directLink, status);
    const std::vector<Bytes> frames = direct.Written();
    std::size_t registerReads = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        registerReads += frames[i].size() > 1 && frames[i][1] == 0x03 ? 1 : 0;
        if (registerReads == readsIn) {
            return i + 1;
        }
    }
    return 0;
}

// Unplugged while discovery waits for a register reply of the first amplifier it reads
// back: the read ends at once, the link counts as lost (the reason kept, nothing printed),
// everything after it returns at once without touching the node, and the device is no
// longer there to open.
TEST_F(EmulatedUsbTest, UsbUnplugDuringDiscoveryLosesTheLinkAtOnce) {
    SimulatedBus reference;
    for (SimulatedBus* bus : {&device.Bus(), &reference}) {
        bus->AddAmplifier(1, AmpKind::FiveChannel);
        bus->AddAmplifier(3, AmpKind::Subwoofer);
    }
    const std::size_t framesBeforeUnplug = FramesIntoReadBack(reference, 4);
    ASSERT_GT(framesBeforeUnplug, 0u);
    PlugAndOpen();
    device.UnplugDuringReadAfter(framesBeforeUnplug);

    SilentStatusWindow status;
    ::testing::internal::CaptureStderr();
    Discover(link, status);
    const std::string said = ::testing::internal::GetCapturedStderr();

    ASSERT_TRUE(device.WaitUntilGone(std::chrono::seconds(5)));
    EXPECT_TRUE(usb.Lost());
    EXPECT_TRUE(usb.IsOpen()) << "a lost link stays open until it is closed";
    EXPECT_EQ(model.AmpTable[1], 0x0341) << "found before the plug was pulled";
    EXPECT_EQ(model.AmpTable[3], 0x0073) << "found before the plug was pulled";
    EXPECT_EQ(device.Frames().size(), framesBeforeUnplug);
    EXPECT_EQ(said, "");
    EXPECT_EQ(usb.LossText(), kDisconnected);

    // The read in flight (right after the last frame the device took) ended with the
    // device, not with its timeout; every call after it returned at once.
    std::size_t writes = 0;
    std::size_t lostAt = timed.calls.size();
    for (std::size_t i = 0; i < timed.calls.size() && lostAt == timed.calls.size(); ++i) {
        writes += timed.calls[i].direction == 'W' ? 1 : 0;
        if (writes == framesBeforeUnplug) {
            lostAt = i + 1;
        }
    }
    ASSERT_LT(lostAt, timed.calls.size());
    EXPECT_EQ(timed.calls[lostAt].direction, 'R');
    EXPECT_EQ(timed.calls[lostAt].result, 0u);
    EXPECT_LT(timed.calls[lostAt].ms, kBeforeTimeoutMs);
    double afterMs = 0.0;
    for (std::size_t i = lostAt + 1; i < timed.calls.size(); ++i) {
        EXPECT_EQ(timed.calls[i].result, 0u) << "call " << i;
        afterMs += timed.calls[i].ms;
    }
    EXPECT_GT(timed.calls.size() - lostAt, 100u) << "the read-back went on over the lost link";
    EXPECT_LT(afterMs, kAtOnceMs);

    ExpectLostLinkIsQuick(usb, device);

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(usb.Open());
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(usb.LastOpenError(), OpenError::NoDevice);
    EXPECT_FALSE(usb.IsOpen());
}

// Unplugged between two transfers: the next one finds the device gone at once.
TEST_F(EmulatedUsbTest, UsbUnplugBetweenTransfersLosesTheLinkOnTheNextOne) {
    device.Bus().AddAmplifier(1, AmpKind::FiveChannel);
    PlugAndOpen();
    ASSERT_EQ(usb.Write(kPresenceQuery1), kPresenceQuery1.size());
    ASSERT_EQ(ReadOnce(usb), kPresenceReply1);
    device.Unplug();

    ::testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(usb.Write(kPresenceQuery1), 0u);
    EXPECT_LT(MillisecondsSince(start), kBeforeTimeoutMs);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(usb.Lost());
    EXPECT_EQ(said, "");
    EXPECT_EQ(usb.LossText(), kDisconnected);
    EXPECT_EQ(device.Frames().size(), 1u);

    ExpectLostLinkIsQuick(usb, device);
}

// Pulled after a given frame: every frame up to it gets through and is answered, the next
// one finds the device gone at once (the remove uevent already sent), and nothing after it
// reaches the node.
TEST_F(EmulatedUsbTest, UsbUnplugAfterAFrameLosesTheLinkOnTheFrameAfterIt) {
    constexpr std::size_t kFramesThrough = 3;
    device.Bus().AddAmplifier(1, AmpKind::FiveChannel);
    PlugAndOpen();
    device.UnplugAfterFrame(kFramesThrough);
    for (std::size_t frame = 1; frame <= kFramesThrough; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(usb.Write(kPresenceQuery1), kPresenceQuery1.size());
        ASSERT_EQ(ReadOnce(usb), kPresenceReply1);
    }
    EXPECT_FALSE(usb.Lost());

    ::testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(usb.Write(kPresenceQuery1), 0u);
    EXPECT_LT(MillisecondsSince(start), kBeforeTimeoutMs);
    const std::string said = ::testing::internal::GetCapturedStderr();

    EXPECT_TRUE(device.WaitUntilGone(std::chrono::seconds(5)));
    EXPECT_TRUE(usb.Lost());
    EXPECT_EQ(said, "");
    EXPECT_EQ(usb.LossText(), kDisconnected);
    EXPECT_EQ(device.Frames(), std::vector<Bytes>(kFramesThrough, kPresenceQuery1));
    ExpectLostLinkIsQuick(usb, device);
}

// Plugged in again after the link was lost: opening again starts over on the new
// connection, the loss is forgotten, and the amplifiers answer as before.
TEST_F(EmulatedUsbTest, UsbReplugAfterALossOpensAgain) {
    device.Bus().AddAmplifier(1, AmpKind::FiveChannel);
    PlugAndOpen();
    device.Unplug();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(usb.Write(kPresenceQuery1), 0u);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(usb.Lost());

    ASSERT_TRUE(device.Plug(kVendorId, kProductId)) << device.Error();
    ASSERT_TRUE(usb.Open()) << usb.LastOpenErrorText();
    EXPECT_FALSE(usb.Lost());
    EXPECT_EQ(usb.LossText(), "");
    EXPECT_EQ(usb.LastOpenError(), OpenError::None);
    EXPECT_EQ(device.ClaimedInterfaces(), (std::vector<int>{0, 0}));
    EXPECT_EQ(usb.Write(kPresenceQuery1), kPresenceQuery1.size());
    EXPECT_EQ(ReadOnce(usb), kPresenceReply1);
}

}  // namespace
}  // namespace orvan::testing
