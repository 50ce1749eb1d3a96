#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "link/device_link.h"
#include "link/transport.h"
#include "link/usb_transport.h"
#include "link/virtual_clock.h"
#include "model/amp_model.h"
#include "tests/usb/emulated_ch375.h"
#include "tests/usb/watchdog.h"

namespace orvan::testing {

inline constexpr std::uint16_t kVendorId = 0x4348;
inline constexpr std::uint16_t kAltVendorId = 0x1A86;
inline constexpr std::uint16_t kProductId = 0x5537;

// The presence query for address 1 and what a five-channel amplifier there answers.
inline const Bytes kPresenceQuery1 = {0xAA, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0xAA};
inline const Bytes kPresenceReply1 = {0xAA, 0x01, 0x41, 0x03, 0x00};

inline constexpr double kReadTimeoutMs = UsbTransport::kDefaultReadTimeoutMs;
// Timers fire late on a loaded machine (builds running beside the tests); how late a
// transfer may end after its timeout and still count as ended by it.
inline constexpr double kLateMs = 400.0;
// An answer (a stall, a bad reply, a lost device) ends a transfer before its timeout
// could have.
inline constexpr double kBeforeTimeoutMs = kReadTimeoutMs - 1.0;
// What "at once" means for calls on a lost link: well under one timeout.
inline constexpr double kAtOnceMs = kReadTimeoutMs / 2.0;

inline Bytes ReadOnce(Transport& transport) {
    Bytes buffer(UsbTransport::kPacketSize, 0x5A);  // not zeros: a length error shows
    buffer.resize(transport.Read(buffer));
    return buffer;
}

inline double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Passes every call on to another transport and keeps, per call, what went out or came
// back and how long it took in real time.
class TimedTransport : public Transport {
  public:
    struct Call {
        char direction = 'W';  // 'W' or 'R'
        Bytes bytes;           // written, or received
        std::size_t result = 0;
        double ms = 0.0;
    };

    explicit TimedTransport(Transport& inner) : inner_(inner) {}

    bool Open() override { return inner_.Open(); }
    void Close() override { inner_.Close(); }
    std::size_t Write(std::span<const std::uint8_t> bytes) override {
        const auto start = std::chrono::steady_clock::now();
        const std::size_t written = inner_.Write(bytes);
        calls.push_back(
            {'W', Bytes(bytes.begin(), bytes.end()), written, MillisecondsSince(start)});
        return written;
    }
    std::size_t Read(std::span<std::uint8_t> buffer) override {
        const auto start = std::chrono::steady_clock::now();
        const std::size_t length = inner_.Read(buffer);
        calls.push_back({'R', Bytes(buffer.begin(), buffer.begin() + length), length,
                         MillisecondsSince(start)});
        return length;
    }

    std::vector<Bytes> Written() const {
        std::vector<Bytes> frames;
        for (const Call& call : calls) {
            if (call.direction == 'W') {
                frames.push_back(call.bytes);
            }
        }
        return frames;
    }
    std::size_t Reads() const {
        std::size_t count = 0;
        for (const Call& call : calls) {
            count += call.direction == 'R' ? 1 : 0;
        }
        return count;
    }

    std::vector<Call> calls;

  private:
    Transport& inner_;
};

// One emulated CH375 and the real UsbTransport on it, with a device link on virtual time
// (protocol waits cost nothing; transfer times are real). Every case runs under a
// watchdog; the transport is closed before the device goes away.
class EmulatedUsbTest : public ::testing::Test {
  protected:
    static constexpr auto kCaseLimit = std::chrono::seconds(60);

    // Connects the device and opens the link, asserting that the transport really found
    // and claimed the emulated chip (a test that talks to nothing must not pass).
    void PlugAndOpen(std::uint16_t vendorId = kVendorId) {
        ASSERT_TRUE(device.Plug(vendorId, kProductId)) << device.Error();
        ASSERT_TRUE(link.OpenLink()) << usb.LastOpenErrorText();
        ASSERT_TRUE(usb.IsOpen());
        ASSERT_EQ(device.ClaimedInterfaces(), std::vector<int>{0});
        ASSERT_EQ(usb.DataPath(), (UsbDataPath{0, 0x02, 0x82}));
    }

    // Makes the amplifier at `address` (on the bus) current, with its identity in the
    // table as discovery would leave it.
    void UseAmplifier(int address) {
        const SimAmplifier* amp = device.Bus().AmplifierAt(address);
        ASSERT_NE(amp, nullptr);
        model.AmpTable[address] = static_cast<std::uint16_t>(IdentityLowByte(amp->Kind(), address) |
                                                             IdentityHighByte(amp->Kind()) << 8);
        model.CurrentAddress = static_cast<std::uint8_t>(address);
    }

    Watchdog watchdog{kCaseLimit, ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    EmulatedCh375 device;
    UsbTransport usb;
    TimedTransport timed{usb};
    AmpModel model;
    VirtualClock clock;
    DeviceLink link{model, timed, clock};
};

}  // namespace orvan::testing
