// The interface plugged in while the program runs: libusb's hot-plug tells the link session
// once, and opening the link anew finds the amplifiers with the frames of the first start.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/link_session.h"
#include "link/virtual_clock.h"
#include "tests/usb/usb_fixture.h"

namespace orvan::testing {
namespace {

class UsbPlugInTest : public ::testing::Test {
  protected:
    // Asks the session until it tells a plug-in, for at most `limit` of real time (the
    // uevent travels through umockdev's and libusb's threads).
    static bool PlugInWithin(LinkSession& session, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (session.TakePlugIn()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    Watchdog watchdog{std::chrono::seconds(60),
                      ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    EmulatedCh375 device;
};

// Started without the interface, then it is plugged in, pulled and plugged in again: each
// plug-in is told once, a pull is none, and each time the link opened anew finds the
// amplifier with the same frames.
TEST_F(UsbPlugInTest, APlugInIsNoticedOnceAndFindingAgainFindsTheAmplifier) {
    device.Bus().AddAmplifier(2, AmpKind::TwoChannel);
    VirtualClock clock;
    LinkSession::Created created = LinkSession::Create(LinkOptions{}, &clock);
    ASSERT_TRUE(created.session) << created.error;
    LinkSession& session = *created.session;
    SilentStatusWindow status;

    EXPECT_FALSE(session.StartUp(status));
    EXPECT_EQ(session.OpenFailure(), OpenError::NoDevice);
    if (!session.WatchForPlugIn()) {
        GTEST_SKIP() << "this libusb has no hot-plug";
    }
    EXPECT_FALSE(session.TakePlugIn()) << "nothing plugged in yet";

    std::vector<Bytes> firstFrames;
    for (int plug = 1; plug <= 2; ++plug) {
        SCOPED_TRACE(plug);
        const std::size_t before = device.Frames().size();
        ASSERT_TRUE(device.Plug(kVendorId, kProductId)) << device.Error();
        ASSERT_TRUE(PlugInWithin(session, std::chrono::seconds(5)));
        EXPECT_FALSE(session.TakePlugIn()) << "told once";

        ASSERT_TRUE(session.ResetAndOpen()) << session.OpenFailureText();
        session.DiscoverAmplifiers(status);
        EXPECT_EQ(session.AmplifierCount(), 1);
        EXPECT_EQ(session.Model().AmpTable[2], 0x0162);
        EXPECT_FALSE(session.DiscoveryFailures().Any());
        const std::vector<Bytes> all = device.Frames();
        const std::vector<Bytes> frames(all.begin() + static_cast<long>(before), all.end());
        ASSERT_FALSE(frames.empty());
        if (plug == 1) {
            firstFrames = frames;
        } else {
            EXPECT_EQ(frames, firstFrames) << "found again with the frames of the first time";
        }

        // Pulled: the next transfer loses the link, which is told once; a pull is no plug-in.
        device.Unplug();
        ASSERT_TRUE(device.WaitUntilGone(std::chrono::seconds(5)));
        EXPECT_FALSE(session.Link().QueryPresence(2, [] {}).has_value());
        EXPECT_TRUE(session.Link().LinkWasLost());
        EXPECT_TRUE(session.TakeLinkLossReport().has_value());
        EXPECT_EQ(session.TakeLinkLossReport(), std::nullopt);
        EXPECT_FALSE(PlugInWithin(session, std::chrono::milliseconds(300)));
    }
}

}  // namespace
}  // namespace orvan::testing
