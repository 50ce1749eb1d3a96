/*
 * Drives the real USB transport against an emulated CH375 and checks three layers in turn: which
 * vendor and product ids are opened, what discovery reads back, and how register writes and the
 * store command arrive. Discovery and the store command are judged by comparison: the same steps
 * run a second time on a simulated bus with no USB between, and frames, amplifier tables and
 * registers have to agree. That holds only while both sides start from the same amplifiers and
 * model values, so each test sets them up in pairs. Single register writes are compared with a
 * frame built by hand instead.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "link/bulk_operations.h"
#include "link/command_frame.h"
#include "link/discovery.h"
#include "link/operation_ui.h"
#include "link/register_writes.h"
#include "sim/simulated_bus.h"
#include "tests/usb/usb_fixture.h"

namespace orvan::testing {
namespace {

// ---- Which devices are taken --------------------------------------------------------

struct IdCase {
    // Serves as the test's name suffix and as the printed parameter, so it has to be unique in the
    // list and made of letters and digits, as GoogleTest requires.
    const char* name;
    std::uint16_t vendorId;
    std::uint16_t productId;
    // Chooses the half of the test that runs: the refusal checks, or the claim and the round trip.
    bool taken;
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would show the struct
// as raw bytes.
void PrintTo(const IdCase& c, std::ostream* os) {
    *os << c.name;
}

class UsbDeviceIdTest : public EmulatedUsbTest, public ::testing::WithParamInterface<IdCase> {};

// Both vendor ids of the chip are opened and carry a presence round trip; a neighbour
// of the same maker (another product) and the product id under a foreign vendor are
// left alone without a single ioctl on their node.
TEST_P(UsbDeviceIdTest, OpensOnlyTheChipAndTalksToIt) {
    const IdCase& c = GetParam();
    device.Bus().AddAmplifier(2, AmpKind::FourChannel);
    ASSERT_TRUE(device.Plug(c.vendorId, c.productId)) << device.Error();

    ::testing::internal::CaptureStderr();
    // Opened on the transport itself, not through the device link, so the frames counted at the
    // end are only those this test writes.
    const bool opened = usb.Open();
    const std::string said = ::testing::internal::GetCapturedStderr();

    if (!c.taken) {
        EXPECT_FALSE(opened);
        EXPECT_EQ(usb.LastOpenError(), OpenError::NoDevice);
        EXPECT_NE(usb.LastOpenErrorText().find("no CH375"), std::string::npos);
        EXPECT_EQ(said, "") << "the reason is the front end's to tell";
        EXPECT_EQ(device.IoctlCount(), 0u);
        return;
    }
    ASSERT_TRUE(opened) << usb.LastOpenErrorText();
    EXPECT_EQ(said, "");
    EXPECT_EQ(usb.LastOpenError(), OpenError::None);
    EXPECT_FALSE(usb.Lost());
    EXPECT_EQ(device.ClaimedInterfaces(), std::vector<int>{0});
    EXPECT_EQ(usb.DataPath(), (UsbDataPath{0, 0x02, 0x82}));

    // The fourth byte is the address, here 2, where the four-channel amplifier was added.
    const Bytes query = {0xAA, 0x01, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0xAA};
    EXPECT_EQ(usb.Write(query), query.size());
    // The filler is not zero, so after the resize a length that is too long leaves 0xEE bytes in
    // the comparison.
    std::vector<std::uint8_t> reply(UsbTransport::kPacketSize, 0xEE);
    const std::size_t length = usb.Read(reply);
    reply.resize(length);
    // The identity comes low byte first: 0x52 carries address 2 in its low four bits, and 0x03
    // follows as the high byte.
    EXPECT_EQ(reply, (Bytes{0xAA, 0x01, 0x52, 0x03, 0x00}));
    EXPECT_EQ(device.Frames(), std::vector<Bytes>{query});
}

INSTANTIATE_TEST_SUITE_P(Ids, UsbDeviceIdTest,
                         ::testing::Values(IdCase{"Vendor4348", kVendorId, kProductId, true},
                                           IdCase{"Vendor1A86", kAltVendorId, kProductId, true},
                                           IdCase{"OtherProduct", kAltVendorId, 0x5523, false},
                                           IdCase{"OtherVendor", 0x1A87, kProductId, false}),
                         [](const ::testing::TestParamInfo<IdCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- Discovery and read-back over USB -----------------------------------------------

// The same amplifiers on the simulated bus directly: what the program must see through
// the USB link, frame for frame and reply for reply.
struct DirectRun {
    // The order of these members matters: the timed transport holds a reference to the bus, and
    // the link is built from the model, the transport and the clock, so each must be declared
    // before its user.
    SimulatedBus bus;
    TimedTransport timed{bus};
    AmpModel model;
    VirtualClock clock;
    DeviceLink link{model, timed, clock};
};

// Called for both the emulated device's bus and the direct one; a difference between the two would
// show up as a false mismatch in the frames.
void FillBus(SimulatedBus& bus) {
    bus.AddAmplifier(1, AmpKind::FiveChannel);
    bus.AddAmplifier(3, AmpKind::Subwoofer);
    // Words that differ from the factory ones, so the read-back has to carry them.
    bus.SetRegister(1, SimProcessor::Main, 209, 0x0012AB);
    bus.SetRegister(1, SimProcessor::Channel5, 123, 0x00340F);
    bus.SetRegister(3, SimProcessor::Channel5, 10, 0x5A5A5A);
}

TEST_F(EmulatedUsbTest, UsbDiscoveryFindsTheAmplifiersAndReadsThemBack) {
    FillBus(device.Bus());
    PlugAndOpen();
    DirectRun direct;
    FillBus(direct.bus);
    ASSERT_TRUE(direct.link.OpenLink());

    SilentStatusWindow status;
    const DiscoveryResult result = Discover(link, status);
    const DiscoveryResult expected = Discover(direct.link, status);

    EXPECT_EQ(result.CountFound, 2);
    // The table holds the two identity bytes as one word: low byte 0x41 (address 1 in its low four
    // bits) and high byte 0x03 give 0x0341.
    EXPECT_EQ(model.AmpTable[1], 0x0341);
    EXPECT_EQ(model.AmpTable[3], 0x0073);
    for (int address : {2, 4, 5, 6, 7, 8, 9, 10}) {
        EXPECT_EQ(model.AmpTable[address], 0) << "address " << address;
    }
    // Addresses without an amplifier stay silent, and that silence must not be taken for a lost
    // link.
    EXPECT_FALSE(usb.Lost());

    // Byte for byte what the direct run wrote and received, and what it made of it.
    ASSERT_EQ(timed.calls.size(), direct.timed.calls.size());
    // The sizes were asserted equal first, so one index is valid in both logs. Only reads that
    // returned six bytes are counted, which keeps two equally empty runs from passing.
    std::size_t replies = 0;
    for (std::size_t i = 0; i < timed.calls.size(); ++i) {
        ASSERT_EQ(timed.calls[i].direction, direct.timed.calls[i].direction) << "call " << i;
        ASSERT_EQ(timed.calls[i].bytes, direct.timed.calls[i].bytes) << "call " << i;
        replies += timed.calls[i].direction == 'R' && timed.calls[i].result == 6 ? 1 : 0;
    }
    EXPECT_GT(replies, 100u) << "the read-back must have gone over the link";
    // The call log shows what was handed to the USB transport; this compares what actually reached
    // the chip.
    EXPECT_EQ(device.Frames(), direct.timed.Written());
    EXPECT_EQ(model.AmpTable, direct.model.AmpTable);
    EXPECT_TRUE(model.Record(1) == direct.model.Record(1));
    EXPECT_TRUE(model.Record(3) == direct.model.Record(3));
    EXPECT_EQ(model.CurrentAddress, direct.model.CurrentAddress);
    // Both clocks are virtual, so equal times mean that both runs asked for the same protocol
    // waits, however long the USB transfers really took.
    EXPECT_EQ(clock.Now(), direct.clock.Now());
    EXPECT_EQ(result.CountFound, expected.CountFound);
}

// ---- Register writes over USB -------------------------------------------------------

struct WriteCase {
    const char* name;
    int address;
    // Third byte of the write frame; in the cases below it is 0x12 for the main processor and 0x22
    // for channel five.
    std::uint8_t subCode;
    int reg;
    std::uint32_t value;
    SimProcessor processor;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class UsbRegisterWriteTest : public EmulatedUsbTest,
                             public ::testing::WithParamInterface<WriteCase> {};

// Each write goes out twice as the exact frame, lands in the amplifier's register, and
// reads back through the same link.
TEST_P(UsbRegisterWriteTest, LandsInTheAmplifierAndReadsBack) {
    const WriteCase& c = GetParam();
    device.Bus().AddAmplifier(1, AmpKind::FiveChannel);
    device.Bus().AddAmplifier(3, AmpKind::Subwoofer);
    PlugAndOpen();
    // Both identities go into the table, and address 3 is left current. The cases for address 1
    // therefore also show that a write follows the address it is given, not the current one.
    UseAmplifier(1);
    UseAmplifier(3);
    // The register must exist and hold another value beforehand, or finding the value afterwards
    // would prove nothing.
    const auto before = device.Bus().Register(c.address, c.processor, c.reg);
    ASSERT_TRUE(before.has_value());
    ASSERT_NE(*before, c.value);

    const reg::Processor target =
        c.processor == SimProcessor::Main ? reg::Processor::Main : reg::Processor::ChannelFive;
    link.WriteRegister(static_cast<std::uint8_t>(c.address), {target, c.reg}, c.value);

    // The value travels low byte first: for MainLevel, register 209 is 0xD1 and 0x0ABCDE goes out
    // as DE BC 0A, giving AA 02 12 01 D1 DE BC 0A AA.
    const Bytes frame = {0xAA,
                         0x02,
                         c.subCode,
                         static_cast<std::uint8_t>(c.address),
                         static_cast<std::uint8_t>(c.reg),
                         static_cast<std::uint8_t>(c.value & 0xFF),
                         static_cast<std::uint8_t>(c.value >> 8 & 0xFF),
                         static_cast<std::uint8_t>(c.value >> 16 & 0xFF),
                         0xAA};
    // Checked before the read-back below, which sends frames of its own over the same link.
    EXPECT_EQ(device.Frames(), (std::vector<Bytes>{frame, frame}));
    EXPECT_EQ(device.Bus().Register(c.address, c.processor, c.reg), c.value);
    const int processor = c.processor == SimProcessor::Main ? kMainProcessor : kCh5Processor;
    EXPECT_EQ(link.ReadRegister(c.reg, c.address, processor), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, UsbRegisterWriteTest,
    ::testing::Values(WriteCase{"MainLevel", 1, 0x12, 209, 0x0ABCDE, SimProcessor::Main},
                      WriteCase{"ChannelFiveLevel", 1, 0x22, 123, 0x00F00D, SimProcessor::Channel5},
                      WriteCase{"SubwooferHighRegister", 3, 0x22, 130, 0x123456,
                                SimProcessor::Channel5}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// The write commands on top: a level change and the store command reach the amplifier's
// registers and its own memory.
TEST_F(EmulatedUsbTest, UsbWriteCommandsReachRegistersAndMemory) {
    device.Bus().AddAmplifier(1, AmpKind::FiveChannel);
    PlugAndOpen();
    UseAmplifier(1);
    DirectRun direct;
    direct.bus.AddAmplifier(1, AmpKind::FiveChannel);
    ASSERT_TRUE(direct.link.OpenLink());
    // No discovery runs here, so the direct model gets its table by copy and its current address
    // by hand, to match what UseAmplifier left in the other.
    direct.model.AmpTable = model.AmpTable;
    direct.model.CurrentAddress = 1;
    // The store command is handed the model and not the list of writes, so both models carry the
    // new gain before either run starts.
    model.Working.Channel(1).Gain = 17;
    direct.model.Working.Channel(1).Gain = 17;

    link.WriteRegisters(LevelWrites(TargetAt(model, 1), 1, 17));
    SaveToAmpMemory(link, model, 1);
    direct.link.WriteRegisters(LevelWrites(TargetAt(direct.model, 1), 1, 17));
    SaveToAmpMemory(direct.link, direct.model, 1);

    EXPECT_EQ(device.Frames(), direct.timed.Written());
    const SimAmplifier* amp = device.Bus().AmplifierAt(1);
    const SimAmplifier* reference = direct.bus.AmplifierAt(1);
    ASSERT_NE(amp, nullptr);
    ASSERT_NE(reference, nullptr);
    EXPECT_TRUE(amp->Registers() == reference->Registers());
    EXPECT_TRUE(amp->Memory() == reference->Memory());
    // Two runs that both stored nothing would also agree with each other; comparing with a freshly
    // built amplifier rules that out.
    EXPECT_FALSE(amp->Memory() == SimAmplifier(AmpKind::FiveChannel).Memory())
        << "the level must have changed the stored words";
}

}  // namespace
}  // namespace orvan::testing
