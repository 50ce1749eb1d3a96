/*
 * Covers the libusb transport as far as that works without a device: a failed open, a closed link,
 * the check of the adapter's ids and the choice of endpoints. The tests that use a link object run
 * in a fixture that first lists the connected USB devices and skips when it finds the adapter. The
 * id and endpoint tests are tables over functions that take plain values, so they need no such
 * guard.
 */
#include <gtest/gtest.h>
#include <libusb.h>

#include <cstdint>
#include <string>
#include <vector>

#include "link/usb_transport.h"

namespace orvan {
namespace {

// These tests must never talk to a real interface. The ids are spelled out here on
// purpose rather than taken from the code under test, so a wrong id table there
// cannot switch the guard off.
bool RealCh375Present() {
    libusb_context* context = nullptr;
    if (libusb_init(&context) != LIBUSB_SUCCESS) {
        return false;
    }
    bool present = false;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        // Reading the descriptor needs no open handle and claims no interface, so the check leaves
        // a connected device alone.
        if (libusb_get_device_descriptor(list[i], &descriptor) == LIBUSB_SUCCESS &&
            (descriptor.idVendor == 0x4348 || descriptor.idVendor == 0x1A86) &&
            descriptor.idProduct == 0x5537) {
            present = true;
        }
    }
    // A negative count is an error code: the loop above then runs zero times and there is no list
    // to free. The 1 also drops the references held on the devices, which has to happen before the
    // context is closed.
    if (count >= 0) {
        libusb_free_device_list(list, 1);
    }
    libusb_exit(context);
    return present;
}

class UsbTransportNoDeviceTest : public testing::Test {
  protected:
    void SetUp() override {
        if (RealCh375Present()) {
            GTEST_SKIP() << "a CH375 is connected; these tests never talk to real hardware";
        }
    }
};

// The reason is kept for the front end to tell; the transport itself prints nothing.
TEST_F(UsbTransportNoDeviceTest, OpenFailsWithNoDeviceAndKeepsTheReasonUnprinted) {
    UsbTransport link;
    testing::internal::CaptureStderr();
    const bool first = link.Open();
    const bool second = link.Open();
    const std::string printed = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(link.LastOpenError(), OpenError::NoDevice);
    const std::string text = link.LastOpenErrorText();
    EXPECT_NE(text.find("no CH375"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << "one line";
    EXPECT_EQ(printed, "");
    EXPECT_EQ(link.LossText(), "") << "never open, so never lost";
}

TEST_F(UsbTransportNoDeviceTest, ClosedLinkSendsAndReceivesNothing) {
    UsbTransport link;
    const std::uint8_t frame[9] = {0xAA, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0xAA};
    // The 0x5A fill makes a stray write to the buffer visible; it is compared whole after the
    // reads.
    std::vector<std::uint8_t> buffer(UsbTransport::kPacketSize, 0x5A);

    // Never opened.
    EXPECT_EQ(link.Write(frame), 0u);
    EXPECT_EQ(link.Read(buffer), 0u);
    // Until the first Open there is no error to report, and reading or writing on a closed link
    // does not set one.
    EXPECT_EQ(link.LastOpenError(), OpenError::None);
    EXPECT_TRUE(link.LastOpenErrorText().empty());

    // Open failed.
    testing::internal::CaptureStderr();
    ASSERT_FALSE(link.Open());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(link.Write(frame), 0u);
    EXPECT_EQ(link.Read(buffer), 0u);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(UsbTransport::kPacketSize, 0x5A));
    EXPECT_FALSE(link.Lost());

    // Closing a link that is not open, twice, is harmless.
    link.Close();
    link.Close();
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(link.DataPath(), UsbDataPath{});
}

TEST(UsbIdsTest, MatchesBothVendorIdsOfTheChipOnly) {
    struct Case {
        std::uint16_t vendor;
        std::uint16_t product;
        bool match;
    };
    // Vendor and product have to match as a pair: the rows include other products of the same
    // vendors, the two numbers swapped, and a vendor id one too high.
    const Case cases[] = {
        {0x4348, 0x5537, true},  {0x1A86, 0x5537, true},  {0x4348, 0x5523, false},
        {0x1A86, 0x7523, false}, {0x1A86, 0x5512, false}, {0x0000, 0x5537, false},
        {0x5537, 0x4348, false}, {0x4349, 0x5537, false}, {0x4348, 0x0000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.vendor << ":" << c.product);
        EXPECT_EQ(IsCh375(c.vendor, c.product), c.match);
    }
}

// Transfer types as numbered in the USB endpoint attributes. In the addresses below, the high bit
// marks the direction towards the host: 0x82 is endpoint 2 in, 0x02 is endpoint 2 out.
constexpr std::uint8_t kBulk = 0x02;
constexpr std::uint8_t kInterrupt = 0x03;
constexpr std::uint8_t kIsochronous = 0x01;

TEST(UsbDataPathTest, ChoosesTheBulkDataEndpoints) {
    struct Case {
        const char* name;
        std::vector<UsbInterfaceInfo> interfaces;
        UsbDataPath expected;
    };
    // Within an interface, 0x02 and 0x82 are preferred if they are bulk, whatever their place in
    // the list; otherwise another bulk endpoint stands in. Both directions must be bulk: interface
    // 0 with 0x82 alone loses to interface 1 with 0x83 and 0x05. If no interface qualifies, the
    // result falls back to 0x02 and 0x82, with number 3 when interface 3 is the one listed and 0
    // for an empty list.
    const std::vector<Case> cases = {
        {"the chip's own layout",
         {{0, {{0x82, kBulk}, {0x02, kBulk}, {0x81, kInterrupt}}}},
         {0, 0x02, 0x82}},
        {"auxiliary bulk endpoints listed first",
         {{0, {{0x01, kBulk}, {0x81, kBulk}, {0x82, kBulk}, {0x02, kBulk}}}},
         {0, 0x02, 0x82}},
        {"other bulk endpoint numbers",
         {{0, {{0x86, kBulk}, {0x81, kInterrupt}, {0x04, kBulk}}}},
         {0, 0x04, 0x86}},
        {"0x02 is not bulk here",
         {{0, {{0x02, kInterrupt}, {0x03, kBulk}, {0x82, kBulk}}}},
         {0, 0x03, 0x82}},
        {"second interface carries the data",
         {{0, {{0x81, kInterrupt}, {0x82, kBulk}}}, {1, {{0x83, kBulk}, {0x05, kBulk}}}},
         {1, 0x05, 0x83}},
        {"only one direction in bulk", {{0, {{0x82, kBulk}, {0x02, kInterrupt}}}}, {0, 0x02, 0x82}},
        {"no bulk at all on interface 3",
         {{3, {{0x81, kInterrupt}, {0x02, kIsochronous}, {0x82, kIsochronous}}}},
         {3, 0x02, 0x82}},
        {"no endpoints", {{0, {}}}, {0, 0x02, 0x82}},
        {"no interfaces", {}, {0, 0x02, 0x82}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UsbDataPath path = ChooseDataPath(c.interfaces);
        EXPECT_EQ(path.interfaceNumber, c.expected.interfaceNumber);
        EXPECT_EQ(path.out, c.expected.out);
        EXPECT_EQ(path.in, c.expected.in);
    }
}

}  // namespace
}  // namespace orvan
