/*
 * Drives the simulated bus with raw nine-byte frames and compares its replies and device state
 * with literal bytes. A typical test adds devices, opens the link, sends a frame, then looks at
 * the outcome through the reply queue and through inspection calls that bypass the link. An
 * amplifier keeps live registers and a stored copy of them, each split into a main file (0 to 218)
 * and a channel 5 file (0 to 131), while the remote controller keeps flat memory at addresses 0 to
 * 35016. A refused frame is still taken in full and gets no answer, so refusals are checked by
 * comparing snapshots from before and after.
 */
#include "sim/simulated_bus.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/sim/sim_test_support.h"

namespace orvan {
namespace {

using simtest::Bytes;
using simtest::Frame;
using simtest::Presence;
using simtest::ReadWord;
using simtest::Receive;
using simtest::RegRead;
using simtest::RegWrite;
using simtest::RemoteCheck;
using simtest::RemoteRead;
using simtest::RemoteWrite;
using simtest::Send;
using simtest::Snapshot;

// The low digit of a sub-code is the operation, 2 for write and 3 for read. The high digit selects
// processors as bits: 1 is main, 2 is channel 5, and 3 is both, which is valid for writes only.
constexpr std::uint8_t kWriteMain = 0x12;
constexpr std::uint8_t kWriteCh5 = 0x22;
constexpr std::uint8_t kWriteBoth = 0x32;
constexpr std::uint8_t kReadMain = 0x13;
constexpr std::uint8_t kReadCh5 = 0x23;

// An open bus with one amplifier of the given kind at the given address.
SimulatedBus OpenBusWith(int address, AmpKind kind) {
    // EXPECT is used here because the ASSERT macros expand to a plain return, which does not
    // compile in a function that returns a value. A failed setup step is therefore recorded and
    // the test carries on with the bus as it is.
    SimulatedBus bus;
    EXPECT_TRUE(bus.AddAmplifier(address, kind));
    EXPECT_TRUE(bus.Open());
    return bus;
}

// ---- Presence -------------------------------------------------------------------

TEST(SimulatedBusPresence, AnswersWithKindAddressAndChannelPairs) {
    struct Case {
        AmpKind kind;
        int address;
        Bytes reply;
    };
    // The third reply byte joins the kind in the high digit with the address in the low digit: a
    // five-channel amplifier at 10 gives 0x40 + 10 = 0x4A. The fourth byte depends on the kind
    // alone: 3 for five and four channels, 1 for two, 0 for a subwoofer.
    const Case cases[] = {
        {AmpKind::FiveChannel, 1, {0xAA, 0x01, 0x41, 0x03, 0x00}},
        {AmpKind::FourChannel, 2, {0xAA, 0x01, 0x52, 0x03, 0x00}},
        {AmpKind::TwoChannel, 3, {0xAA, 0x01, 0x63, 0x01, 0x00}},
        {AmpKind::Subwoofer, 4, {0xAA, 0x01, 0x74, 0x00, 0x00}},
        {AmpKind::FiveChannel, 10, {0xAA, 0x01, 0x4A, 0x03, 0x00}},
        {AmpKind::FourChannel, 10, {0xAA, 0x01, 0x5A, 0x03, 0x00}},
        {AmpKind::TwoChannel, 9, {0xAA, 0x01, 0x69, 0x01, 0x00}},
        {AmpKind::Subwoofer, 10, {0xAA, 0x01, 0x7A, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SimulatedBus bus = OpenBusWith(c.address, c.kind);
        Send(bus, Presence(c.address));
        EXPECT_EQ(Receive(bus), c.reply) << KindName(c.kind) << " at " << c.address;
        // Receive returns nothing only when the queue is empty, so a second read shows that no
        // extra reply was queued.
        EXPECT_EQ(Receive(bus), std::nullopt) << "one query, one reply";
    }
}

TEST(SimulatedBusPresence, OnlyTheProbedAddressAnswers) {
    SimulatedBus bus;
    ASSERT_TRUE(bus.AddAmplifier(3, AmpKind::FourChannel));
    ASSERT_TRUE(bus.AddAmplifier(10, AmpKind::Subwoofer));
    bus.AddRemote();
    bus.Open();
    // Unused addresses, out-of-range ones and the identity byte instead of the address.
    for (int probed : {0, 1, 2, 4, 9, 11, 15, 0x53, 0x7A, 0xFF}) {
        Send(bus, Presence(probed));
        EXPECT_EQ(Receive(bus), std::nullopt) << "address " << probed;
    }
    // This probe succeeds on the same bus, so the silence above came from the addresses and not
    // from a dead link.
    Send(bus, Presence(10));
    EXPECT_EQ(Receive(bus), (Bytes{0xAA, 0x01, 0x7A, 0x00, 0x00}));
}

TEST(SimulatedBusPresence, AmplifierFramesToAnAbsentAddressChangeNothing) {
    SimulatedBus bus = OpenBusWith(2, AmpKind::FiveChannel);
    const auto before = Snapshot(bus);
    Send(bus, RegWrite(kWriteMain, 1, 20, 0x123456));
    // Register 218 is the store command for an amplifier that is present, so this also checks that
    // a store does not reach the amplifier at 2.
    Send(bus, RegWrite(kWriteBoth, 3, 218, 0));
    Send(bus, RegRead(kReadMain, 1, 20));
    Send(bus, RegRead(kReadCh5, 0, 20));
    // Replies queue up until read, so one empty read covers all four frames above.
    EXPECT_EQ(Receive(bus), std::nullopt);
    EXPECT_EQ(Snapshot(bus), before);
}

// ---- Register files -------------------------------------------------------------

TEST(SimulatedBusRegisters, WriteThenReadBackOnEachProcessor) {
    struct Case {
        std::uint8_t writeSub;
        std::uint8_t readSub;
        SimProcessor processor;
        int reg;
        std::uint32_t value;
    };
    // The highest numbers here, 217 and 130, are the last ordinary registers of their files. A
    // frame that writes the next one, 218 or 131, stores the file to memory as well.
    const Case cases[] = {
        {kWriteMain, kReadMain, SimProcessor::Main, 0, 0x000001},
        {kWriteMain, kReadMain, SimProcessor::Main, 18, 0x8C3A51},
        {kWriteMain, kReadMain, SimProcessor::Main, 209, 0xFFFF2E},
        {kWriteMain, kReadMain, SimProcessor::Main, 217, 0xFFFFFF},
        {kWriteCh5, kReadCh5, SimProcessor::Channel5, 0, 0xABCDEF},
        {kWriteCh5, kReadCh5, SimProcessor::Channel5, 99, 0x040000},
        {kWriteCh5, kReadCh5, SimProcessor::Channel5, 130, 0x000000},
        {kWriteCh5, kReadCh5, SimProcessor::Channel5, 125, 0xDFFF52},
    };
    for (const Case& c : cases) {
        SimulatedBus bus = OpenBusWith(7, AmpKind::FiveChannel);
        const SimProcessor other =
            c.processor == SimProcessor::Main ? SimProcessor::Channel5 : SimProcessor::Main;
        // Main registers from 132 up have no counterpart on channel 5. For 209 and 217 this is
        // therefore an empty optional, and the later comparison expects it to be empty again.
        const auto otherBefore = bus.Register(7, other, c.reg);
        Send(bus, RegWrite(c.writeSub, 7, c.reg, c.value));
        const std::string what = "register " + std::to_string(c.reg);
        EXPECT_EQ(bus.Register(7, c.processor, c.reg), c.value) << what;
        // The value is checked by inspection first and over the wire second, so a failure tells a
        // bad write from a bad read.
        EXPECT_EQ(ReadWord(bus, c.readSub, 7, c.reg), c.value) << what;
        // The same number on the other processor is a different register.
        EXPECT_EQ(bus.Register(7, other, c.reg), otherBefore) << what;
    }
}

TEST(SimulatedBusRegisters, ReplyCarriesTheWordLeastSignificantByteFirst) {
    SimulatedBus bus = OpenBusWith(1, AmpKind::FourChannel);
    Send(bus, RegWrite(kWriteMain, 1, 82, 0x801234));
    Send(bus, RegRead(kReadMain, 1, 82));
    // 0x801234 travels as 34 12 80 in bytes 2 to 4. The second byte is 0x00 in a register reply,
    // where a presence reply has 0x01.
    EXPECT_EQ(Receive(bus), (Bytes{0xAA, 0x00, 0x34, 0x12, 0x80, 0x00}));
}

TEST(SimulatedBusRegisters, LastRegisterOfEachFileCanBeRead) {
    SimulatedBus bus = OpenBusWith(1, AmpKind::FiveChannel);
    // The values are set directly because writing 218 or 131 by frame would also run the store
    // command. Reading these registers is an ordinary read.
    ASSERT_TRUE(bus.SetRegister(1, SimProcessor::Main, 218, 0x00A5A5));
    ASSERT_TRUE(bus.SetRegister(1, SimProcessor::Channel5, 131, 0x5A5A00));
    EXPECT_EQ(ReadWord(bus, kReadMain, 1, 218), 0x00A5A5u);
    EXPECT_EQ(ReadWord(bus, kReadCh5, 1, 131), 0x5A5A00u);
}

TEST(SimulatedBusRegisters, BothProcessorsTakeASharedWriteWhereTheRegisterExists) {
    SimulatedBus bus = OpenBusWith(5, AmpKind::FiveChannel);
    Send(bus, RegWrite(kWriteBoth, 5, 60, 0x111111));
    EXPECT_EQ(bus.Register(5, SimProcessor::Main, 60), 0x111111u);
    EXPECT_EQ(bus.Register(5, SimProcessor::Channel5, 60), 0x111111u);

    // The bulk level write: 209..217 exist only on the main processor.
    const auto ch5Before = bus.AmplifierAt(5)->Registers().channel5;
    // A shared write is judged per processor: main takes the value, and channel 5 skips a number
    // it lacks without the whole frame being refused.
    for (int reg : {209, 210, 216, 217}) {
        Send(bus, RegWrite(kWriteBoth, 5, reg, 0xFE2663));
        EXPECT_EQ(bus.Register(5, SimProcessor::Main, reg), 0xFE2663u) << reg;
    }
    // ch5Before was declared with plain auto, so it is a copy. A reference to the live file would
    // compare the file with itself.
    EXPECT_EQ(bus.AmplifierAt(5)->Registers().channel5, ch5Before);
}

TEST(SimulatedBusRegisters, FramesBeyondAFileAreIgnoredWhole) {
    SimulatedBus bus = OpenBusWith(1, AmpKind::FiveChannel);
    const auto before = Snapshot(bus);
    // 219 is the first number past the main file and 255 the largest that the one-byte register
    // field can carry. For channel 5 the first number past the end is 132, and 218, valid on main,
    // must not be taken as a store there.
    Send(bus, RegWrite(kWriteMain, 1, 219, 0x123456));
    Send(bus, RegWrite(kWriteMain, 1, 255, 0x123456));
    Send(bus, RegWrite(kWriteCh5, 1, 132, 0x123456));
    Send(bus, RegWrite(kWriteCh5, 1, 218, 0x123456));
    Send(bus, RegWrite(kWriteBoth, 1, 219, 0x123456));
    EXPECT_EQ(Snapshot(bus), before);
    for (const Bytes& read : {RegRead(kReadMain, 1, 219), RegRead(kReadMain, 1, 255),
                              RegRead(kReadCh5, 1, 132), RegRead(kReadCh5, 1, 218)}) {
        Send(bus, read);
        // Byte 4 of a read frame is the register number. The conversion to int makes the message
        // print a number and not a character.
        EXPECT_EQ(Receive(bus), std::nullopt) << "register " << int{read[4]};
    }
}

// ---- Store command --------------------------------------------------------------

TEST(SimulatedBusStore, StoreRegisterCopiesThatProcessorToMemory) {
    SimulatedBus bus = OpenBusWith(4, AmpKind::FiveChannel);
    // This is a copy of the stored files before any store, needed later to show that the channel 5
    // half has not moved.
    const RegisterFiles factory = bus.AmplifierAt(4)->Memory();
    Send(bus, RegWrite(kWriteMain, 4, 209, 0xF38CAE));
    Send(bus, RegWrite(kWriteCh5, 4, 123, 0xFFFF2E));

    // Writing the last register of a file is what triggers the store. The store frames in these
    // tests carry the value 0.
    Send(bus, RegWrite(kWriteMain, 4, 218, 0));
    EXPECT_EQ(bus.MemoryRegister(4, SimProcessor::Main, 209), 0xF38CAEu);
    EXPECT_EQ(bus.AmplifierAt(4)->Memory().main, bus.AmplifierAt(4)->Registers().main);
    // Register 123 on channel 5 has already changed in the live file, so memory that still matches
    // the factory copy shows that storing main leaves the other processor alone.
    EXPECT_EQ(bus.AmplifierAt(4)->Memory().channel5, factory.channel5) << "ch5 not stored yet";

    Send(bus, RegWrite(kWriteCh5, 4, 131, 0));
    EXPECT_EQ(bus.MemoryRegister(4, SimProcessor::Channel5, 123), 0xFFFF2Eu);

    // Later writes change the live registers only, until the amplifier restarts.
    Send(bus, RegWrite(kWriteMain, 4, 209, 0xE00000));
    EXPECT_EQ(bus.MemoryRegister(4, SimProcessor::Main, 209), 0xF38CAEu);
    // A power cycle reloads the live registers from memory: the unsaved 0xE00000 is lost and the
    // stored 0xF38CAE comes back.
    bus.AmplifierAt(4)->PowerCycle();
    EXPECT_EQ(bus.Register(4, SimProcessor::Main, 209), 0xF38CAEu);
}

TEST(SimulatedBusStore, FiveChannelMemorySaveSequenceStoresBothProcessors) {
    // The store of a five-channel amplifier: 131 on channel 5, then 218 with both bits.
    SimulatedBus bus = OpenBusWith(1, AmpKind::FiveChannel);
    Send(bus, RegWrite(kWriteMain, 1, 90, 0x0A0B0C));
    Send(bus, RegWrite(kWriteCh5, 1, 52, 0x0D0E0F));
    Send(bus, RegWrite(kWriteCh5, 1, 131, 0));
    // Channel 5 has no register 218, so this shared write stores main only. The frame for 131
    // before it is what saves channel 5, and both are needed.
    Send(bus, RegWrite(kWriteBoth, 1, 218, 0));
    EXPECT_EQ(bus.MemoryRegister(1, SimProcessor::Main, 90), 0x0A0B0Cu);
    EXPECT_EQ(bus.MemoryRegister(1, SimProcessor::Channel5, 52), 0x0D0E0Fu);
    // Whole files are compared, so the store registers themselves must also match between live and
    // stored state.
    EXPECT_EQ(bus.AmplifierAt(1)->Memory(), bus.AmplifierAt(1)->Registers());
}

TEST(SimulatedBusStore, SharedWriteOfRegister131StoresOnlyChannel5) {
    // On the main processor 131 is an ordinary EQ register.
    SimulatedBus bus = OpenBusWith(1, AmpKind::FiveChannel);
    const RegisterFiles factory = bus.AmplifierAt(1)->Memory();
    // The two processors get different values in register 20, so the checks below can tell which
    // file reached memory.
    Send(bus, RegWrite(kWriteMain, 1, 20, 0x777777));
    Send(bus, RegWrite(kWriteCh5, 1, 20, 0x666666));
    Send(bus, RegWrite(kWriteBoth, 1, 131, 0x000000));
    // The shared frame has two effects: main register 131 simply takes the value 0, while channel
    // 5 treats the same number as its store command.
    EXPECT_EQ(bus.Register(1, SimProcessor::Main, 131), 0u);
    EXPECT_EQ(bus.AmplifierAt(1)->Memory().main, factory.main);
    EXPECT_EQ(bus.MemoryRegister(1, SimProcessor::Channel5, 20), 0x666666u);
}

TEST(SimulatedBusStore, SetterDoesNotStore) {
    SimulatedBus bus = OpenBusWith(1, AmpKind::FourChannel);
    const RegisterFiles factory = bus.AmplifierAt(1)->Memory();
    // SetRegister changes only the live register. The same number written by frame would be taken
    // as the store command.
    ASSERT_TRUE(bus.SetRegister(1, SimProcessor::Main, 218, 0));
    EXPECT_EQ(bus.AmplifierAt(1)->Memory(), factory);
}

// ---- Frames nobody understands --------------------------------------------------

TEST(SimulatedBusFrames, MalformedFramesAreTakenButChangeAndAnswerNothing) {
    // A valid register write for comparison: AA 02 12 01 14 56 34 12 AA.
    const Bytes good = RegWrite(kWriteMain, 1, 20, 0x123456);
    // Copies the good frame and replaces one byte. Index 0 is the first mark, 1 the command, 2 the
    // sub-code, 3 the address, 4 the register, 5 to 7 the value and 8 the last mark.
    auto with = [&](std::size_t index, std::uint8_t value) {
        Bytes frame = good;
        frame[index] = value;
        return frame;
    };
    struct Case {
        const char* what;
        Bytes frame;
    };
    // Most entries break one rule and keep the rest valid, so that one check alone must refuse
    // them. The two-byte remote write at 35016 starts inside memory but would end at 35017, so it
    // must be dropped whole and not half applied.
    const Case cases[] = {
        {"empty", {}},
        {"one byte", {0xAA}},
        {"eight bytes", Bytes(good.begin(), good.end() - 1)},
        {"ten bytes",
         [&] {
             // The first nine bytes are still a valid frame and the last byte is still a mark, so
             // only the length gives this one away.
             Bytes f = good;
             f.push_back(0xAA);
             return f;
         }()},
        {"a full packet",
         [&] {
             // The padding turns the good frame into 64 bytes that begin with a complete valid
             // write. A bus that looked at the first nine bytes only would apply it.
             Bytes f = good;
             f.resize(64, 0xAA);
             return f;
         }()},
        {"first mark missing", with(0, 0x55)},
        {"last mark missing", with(8, 0x00)},
        {"command 0", with(1, 0)},
        {"command 7", with(1, 7)},
        {"command 0xFF", with(1, 0xFF)},
        {"write without processor bits", with(2, 0x02)},
        {"write with unknown processor bits", with(2, 0x42)},
        {"write with all processor bits", with(2, 0xF2)},
        {"write with read sub-code", with(2, 0x13)},
        {"write with presence sub-code", with(2, 0x01)},
        {"write beyond main file", RegWrite(kWriteMain, 1, 219, 1)},
        {"write beyond ch5 file", RegWrite(kWriteCh5, 1, 132, 1)},
        {"read with write sub-code", RegRead(kWriteMain, 1, 20)},
        {"read with both processors", RegRead(0x33, 1, 20)},
        {"read without processor", RegRead(0x03, 1, 20)},
        {"read beyond main file", RegRead(kReadMain, 1, 219)},
        {"read beyond ch5 file", RegRead(kReadCh5, 1, 132)},
        {"presence with sub-code 0", Frame(1, 0x00, 1, 0)},
        {"presence with sub-code 2", Frame(1, 0x02, 1, 0)},
        {"remote write with sub-code 4", RemoteWrite(4, 0, 0x12, 0)},
        {"remote write with sub-code 7", RemoteWrite(7, 0, 0x12, 0x34)},
        {"remote one-byte write beyond memory", RemoteWrite(5, 35017, 0x12, 0)},
        {"remote one-byte write at 0xFFFF", RemoteWrite(5, 0xFFFF, 0x12, 0)},
        {"remote two-byte write over the end", RemoteWrite(6, 35016, 0x12, 0x34)},
        {"remote read beyond memory", RemoteRead(35017)},
        {"remote read with sub-code 6", RemoteRead(0, 6)},
        {"remote check without marks", Bytes{0x00, 6, 0, 0, 0, 0, 0, 0, 0x00}},
    };
    for (const Case& c : cases) {
        // Each case gets a new bus holding both kinds of device, so the snapshot would show a
        // stray change in either and no case can affect the next.
        SimulatedBus bus = OpenBusWith(1, AmpKind::FiveChannel);
        bus.AddRemote();
        const auto before = Snapshot(bus);
        // The returned count says how many bytes the link took, not whether a device understood
        // them. For the empty frame the expected count is 0.
        EXPECT_EQ(bus.Write(c.frame), c.frame.size()) << c.what;
        EXPECT_EQ(Snapshot(bus), before) << c.what;
        EXPECT_EQ(Receive(bus), std::nullopt) << c.what;
        // The bus still works after it.
        Send(bus, Presence(1));
        EXPECT_TRUE(Receive(bus).has_value()) << c.what;
    }
}

// ---- Remote controller ----------------------------------------------------------

class SimulatedBusRemote : public ::testing::Test {
  protected:
    // The fixture starts with a controller and no amplifiers, and the link is already open. A test
    // that needs an amplifier adds one itself.
    void SetUp() override {
        bus_.AddRemote();
        bus_.Open();
    }
    // Returns the raw reply, AA 05 00 value 00, with the memory byte at index 3. The optional is
    // empty if the controller stays silent.
    std::optional<Bytes> ReadByteReply(std::uint16_t address) {
        Send(bus_, RemoteRead(address));
        return Receive(bus_);
    }
    SimulatedBus bus_;
};

TEST_F(SimulatedBusRemote, FreshMemoryIsAllFF) {
    const auto& memory = bus_.ControllerMemory();
    ASSERT_EQ(memory.size(), kControllerMemorySize);
    // std::count returns a signed type, so the size is cast to match and the comparison does not
    // mix signed and unsigned.
    EXPECT_EQ(std::count(memory.begin(), memory.end(), 0xFF),
              static_cast<std::ptrdiff_t>(kControllerMemorySize));
    // 35016 is the last valid address, so this also checks the upper limit of remote reads.
    EXPECT_EQ(ReadByteReply(35016), (Bytes{0xAA, 0x05, 0x00, 0xFF, 0x00}));
}

TEST_F(SimulatedBusRemote, AnswersThePresenceCheck) {
    Send(bus_, RemoteCheck());
    // This reply is four bytes long and ends with the 0xAA mark, unlike the five-byte replies,
    // which end with 0x00.
    EXPECT_EQ(Receive(bus_), (Bytes{0xAA, 0x06, 0x01, 0xAA}));
    EXPECT_EQ(Receive(bus_), std::nullopt);
}

TEST_F(SimulatedBusRemote, TwoByteWriteKeepsTheHighByteAtTheLowerAddress) {
    // A 16-bit 1000 at 1043: AA 04 06 04 13 E8 03 00 AA.
    Send(bus_, Bytes{0xAA, 0x04, 0x06, 0x04, 0x13, 0xE8, 0x03, 0x00, 0xAA});
    // The address is sent high byte first, 04 13 for 1043, but the value low byte first, E8 03 for
    // 1000. The first value byte therefore lands at address + 1 and the second at the address
    // itself.
    EXPECT_EQ(bus_.ControllerByte(1043), 0x03);
    EXPECT_EQ(bus_.ControllerByte(1044), 0xE8);
    // The neighbours on both sides must keep the fresh 0xFF, which shows that exactly two bytes
    // were written.
    EXPECT_EQ(bus_.ControllerByte(1042), 0xFF);
    EXPECT_EQ(bus_.ControllerByte(1045), 0xFF);
    EXPECT_EQ(ReadByteReply(1043), (Bytes{0xAA, 0x05, 0x00, 0x03, 0x00}));
    EXPECT_EQ(ReadByteReply(1044), (Bytes{0xAA, 0x05, 0x00, 0xE8, 0x00}));
}

TEST_F(SimulatedBusRemote, OneByteWritesReachBothEndsOfMemory) {
    struct Case {
        std::uint16_t address;
        std::uint8_t value;
    };
    const Case cases[] = {{0, 0x00}, {1, 0x7B}, {25000, 0x40}, {35006, 0x70}, {35016, 0x05}};
    for (const Case& c : cases) {
        // The second value byte is not part of a one-byte write.
        Send(bus_, RemoteWrite(5, c.address, c.value, 0x99));
        EXPECT_EQ(bus_.ControllerByte(c.address), c.value) << c.address;
        EXPECT_EQ(ReadByteReply(c.address), (Bytes{0xAA, 0x05, 0x00, c.value, 0x00})) << c.address;
    }
    // Had the write to address 1 also used its second value byte, address 2 would no longer hold
    // 0xFF.
    EXPECT_EQ(bus_.ControllerByte(2), 0xFF);
}

TEST_F(SimulatedBusRemote, TwoByteWriteIntoTheLastTwoBytes) {
    // 35015 is the highest address a two-byte write can start at. 0x34 is sent first and goes to
    // 35016, and 0x12 goes to 35015.
    Send(bus_, RemoteWrite(6, 35015, 0x34, 0x12));
    EXPECT_EQ(bus_.ControllerByte(35015), 0x12);
    EXPECT_EQ(bus_.ControllerByte(35016), 0x34);
}

TEST_F(SimulatedBusRemote, AmplifierFramesLeaveTheControllerAlone) {
    ASSERT_TRUE(bus_.AddAmplifier(1, AmpKind::FiveChannel));
    Send(bus_, RegWrite(kWriteMain, 1, 20, 0x123456));
    Send(bus_, RegWrite(kWriteBoth, 1, 218, 0));
    EXPECT_EQ(std::count(bus_.ControllerMemory().begin(), bus_.ControllerMemory().end(), 0xFF),
              static_cast<std::ptrdiff_t>(kControllerMemorySize));
}

TEST(SimulatedBusNoRemote, ControllerFramesGetNoAnswer) {
    SimulatedBus bus = OpenBusWith(1, AmpKind::FiveChannel);
    const auto before = Snapshot(bus);
    // These frames are well formed, and Send still requires the link to take all nine bytes. With
    // no controller on the bus they simply have no effect.
    Send(bus, RemoteCheck());
    Send(bus, RemoteRead(0));
    Send(bus, RemoteWrite(6, 0, 1, 2));
    EXPECT_EQ(Receive(bus), std::nullopt);
    EXPECT_EQ(Snapshot(bus), before);
    EXPECT_FALSE(bus.HasRemote());
    // Without a controller the result is an empty optional, which callers can tell apart from the
    // 0xFF of fresh memory.
    EXPECT_EQ(bus.ControllerByte(0), std::nullopt);
}

// ---- Link behaviour -------------------------------------------------------------

TEST(SimulatedBusLink, ClosedLinkMovesNothing) {
    SimulatedBus bus;
    ASSERT_TRUE(bus.AddAmplifier(1, AmpKind::TwoChannel));
    const auto before = Snapshot(bus);
    // Write is called directly because Send reports a failure when the bus takes fewer bytes than
    // it was given, and here 0 is the right count.
    EXPECT_EQ(bus.Write(RegWrite(kWriteMain, 1, 209, 0x123456)), 0u);
    EXPECT_EQ(bus.Write(Presence(1)), 0u);
    EXPECT_EQ(Receive(bus), std::nullopt);
    EXPECT_EQ(Snapshot(bus), before);

    ASSERT_TRUE(bus.Open());
    Send(bus, Presence(1));
    // The presence reply is still queued at this point. Closing must discard it, or the first read
    // after reopening would return an answer to an old question.
    bus.Close();
    EXPECT_FALSE(bus.IsOpen());
    ASSERT_TRUE(bus.Open());
    EXPECT_EQ(Receive(bus), std::nullopt) << "closing drops unread replies";
}

TEST(SimulatedBusLink, DevicesKeepTheirStateAcrossCloseAndOpen) {
    SimulatedBus bus = OpenBusWith(6, AmpKind::Subwoofer);
    // The value is never stored to memory, so reading it back shows that live registers survive a
    // close. Reopening the link is not a power cycle.
    Send(bus, RegWrite(kWriteCh5, 6, 99, 0x00C350));
    bus.Close();
    bus.Open();
    EXPECT_EQ(ReadWord(bus, kReadCh5, 6, 99), 0x00C350u);
}

TEST(SimulatedBusLink, RepliesComeInOrderOnePerRead) {
    SimulatedBus bus;
    ASSERT_TRUE(bus.AddAmplifier(1, AmpKind::FiveChannel));
    ASSERT_TRUE(bus.AddAmplifier(2, AmpKind::TwoChannel));
    bus.AddRemote();
    bus.Open();
    Send(bus, Presence(2));
    Send(bus, RemoteCheck());
    Send(bus, Presence(1));
    EXPECT_EQ(bus.PendingReplies(), 3u);
    // The three replies total 14 bytes and would fit in one 64-byte read, yet each read hands over
    // a single reply. Replies of different devices share one queue in the order the frames were
    // sent.
    EXPECT_EQ(Receive(bus), (Bytes{0xAA, 0x01, 0x62, 0x01, 0x00}));
    EXPECT_EQ(Receive(bus), (Bytes{0xAA, 0x06, 0x01, 0xAA}));
    EXPECT_EQ(Receive(bus), (Bytes{0xAA, 0x01, 0x41, 0x03, 0x00}));
    EXPECT_EQ(Receive(bus), std::nullopt);
}

TEST(SimulatedBusLink, ShortReadBufferGetsThePartThatFits) {
    SimulatedBus bus = OpenBusWith(1, AmpKind::FiveChannel);
    Send(bus, Presence(1));
    std::uint8_t buffer[3] = {};
    // The reply has five bytes and the buffer three, so the read returns AA 01 41. The remaining
    // two bytes are dropped with the reply and do not appear in a later read.
    EXPECT_EQ(bus.Read(buffer), 3u);
    EXPECT_EQ(buffer[2], 0x41);
    EXPECT_EQ(bus.PendingReplies(), 0u);
    EXPECT_EQ(bus.Read(std::span<std::uint8_t>()), 0u);
}

TEST(SimulatedBusLink, UnreadRepliesAreBoundedOldestDroppedFirst) {
    SimulatedBus bus;
    ASSERT_TRUE(bus.AddAmplifier(1, AmpKind::FiveChannel));
    ASSERT_TRUE(bus.AddAmplifier(2, AmpKind::FourChannel));
    bus.Open();
    Send(bus, Presence(1));
    // With the reply from address 1 already waiting, this loop brings the total to one more than
    // the limit.
    for (std::size_t i = 0; i < SimulatedBus::kMaxPendingReplies; ++i) {
        Send(bus, Presence(2));
    }
    EXPECT_EQ(bus.PendingReplies(), SimulatedBus::kMaxPendingReplies);
    // The front reply is now from address 2 (0x52). If the newest were dropped instead, 0x41 from
    // address 1 would still be first.
    EXPECT_EQ(Receive(bus), (Bytes{0xAA, 0x01, 0x52, 0x03, 0x00}));
}

// ---- Building buses -------------------------------------------------------------

TEST(SimulatedBusBuild, AmplifiersOnlyAtFreeAddressesOneToTenWithAKnownKind) {
    SimulatedBus bus;
    EXPECT_TRUE(bus.AddAmplifier(1, AmpKind::FiveChannel));
    EXPECT_TRUE(bus.AddAmplifier(10, AmpKind::Subwoofer));
    EXPECT_FALSE(bus.AddAmplifier(1, AmpKind::TwoChannel)) << "taken";
    EXPECT_FALSE(bus.AddAmplifier(0, AmpKind::TwoChannel));
    EXPECT_FALSE(bus.AddAmplifier(11, AmpKind::TwoChannel));
    EXPECT_FALSE(bus.AddAmplifier(-1, AmpKind::TwoChannel));
    EXPECT_FALSE(bus.AddAmplifier(5, AmpKind::None));
    // The cast makes a value that matches no known kind. AddAmplifier must refuse it even though
    // the address is free.
    EXPECT_FALSE(bus.AddAmplifier(5, static_cast<AmpKind>(0x30)));
    EXPECT_EQ(bus.AmplifierAddresses(), (std::vector<int>{1, 10}));
    // The refused two-channel amplifier did not replace the one already at address 1.
    EXPECT_EQ(bus.AmplifierAt(1)->Kind(), AmpKind::FiveChannel);
    // A free address gives a null pointer, so check the result before using it unless the address
    // came from AmplifierAddresses.
    EXPECT_EQ(bus.AmplifierAt(5), nullptr);
}

TEST(SimulatedBusBuild, InspectionOutsideTheDevicesGivesNothing) {
    SimulatedBus bus;
    ASSERT_TRUE(bus.AddAmplifier(2, AmpKind::FourChannel));
    // A missing amplifier and a register number outside the file, negative ones included, look the
    // same to the caller: an empty optional.
    EXPECT_EQ(bus.Register(3, SimProcessor::Main, 0), std::nullopt);
    EXPECT_EQ(bus.Register(2, SimProcessor::Main, 219), std::nullopt);
    EXPECT_EQ(bus.Register(2, SimProcessor::Main, -1), std::nullopt);
    EXPECT_EQ(bus.Register(2, SimProcessor::Channel5, 132), std::nullopt);
    EXPECT_EQ(bus.MemoryRegister(2, SimProcessor::Channel5, 132), std::nullopt);
    EXPECT_FALSE(bus.SetRegister(2, SimProcessor::Channel5, 132, 1));
    EXPECT_FALSE(bus.SetRegister(3, SimProcessor::Main, 0, 1));
    // A value that is too wide is accepted and cut, not refused: 0x1ABCDEF loses its top bit and
    // becomes 0xABCDEF.
    EXPECT_TRUE(bus.SetRegister(2, SimProcessor::Main, 0, 0x1ABCDEF));
    EXPECT_EQ(bus.Register(2, SimProcessor::Main, 0), 0xABCDEFu) << "24 bits kept";
    EXPECT_FALSE(bus.SetControllerByte(0, 1)) << "no controller";
    bus.AddRemote();
    EXPECT_TRUE(bus.SetControllerByte(35016, 1));
    EXPECT_FALSE(bus.SetControllerByte(35017, 1));
    // Replacement memory must have the full size. 35016 bytes is one short of the 35017 needed for
    // addresses 0 to 35016.
    EXPECT_FALSE(bus.SetControllerMemory(std::vector<std::uint8_t>(35016, 0)));
    EXPECT_EQ(bus.ControllerByte(35016), 1) << "refused memory left the old one";
}

TEST(SimulatedBusBuild, AddingARemoteTwiceKeepsItsMemory) {
    SimulatedBus bus;
    bus.AddRemote();
    ASSERT_TRUE(bus.SetControllerByte(100, 0x12));
    // A second AddRemote must not reset the controller to 0xFF, so the byte set above has to
    // survive it. Clear is what removes the controller.
    bus.AddRemote();
    EXPECT_EQ(bus.ControllerByte(100), 0x12);
    bus.Clear();
    EXPECT_FALSE(bus.HasRemote());
    EXPECT_TRUE(bus.AmplifierAddresses().empty());
}

}  // namespace
}  // namespace orvan
