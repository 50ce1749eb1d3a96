/*
 * Exercises the link's traffic with the remote controller: writing its memory, reading it back and
 * asking whether it is there. Tests on the simulated bus check frames, timing and the resulting
 * memory, while tests on a scripted transport feed hand-made replies to find which ones are
 * accepted. RemotePresent ties the three operations together: a write is sent only while it is
 * set, a failed read on an open link clears it, and the presence check sets or clears it from the
 * answer.
 */
#include "link/remote_commands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "tests/support/bus_fixture.h"
#include "tests/support/scripted_transport.h"

namespace orvan::testing {
namespace {

class RemoteBusTest : public BusFixture {
  protected:
    // Opening the link takes no simulated time, which the test that expects the clock still at 0
    // relies on.
    void SetUp() override {
        bus.AddRemote();
        link.OpenLink();
    }
};

// ---- Memory writes ------------------------------------------------------------------

struct WriteCase {
    std::uint16_t address;
    int size;
    std::uint16_t value;
    // The address goes high byte first and the value low byte first: 1043 is 0x0413, sent as 04
    // 13, and 1000 is 0x03E8, sent as E8 03. The third byte is 06 for two bytes and 05 for one.
    Bytes frame;
    // Controller memory afterwards, from `address` on (two bytes: the second shows
    // whether a one-byte write left its neighbour alone).
    std::uint8_t first;
    // A two-byte value is stored high byte first, the reverse of the frame, so this is its low
    // byte. After a one-byte write it stays 0xFF, and the upper half of 0x01AB is not sent at all.
    std::uint8_t second;
};

TEST_F(RemoteBusTest, MemoryWriteIsSentTwiceThirtyMsApartThenWaitsThirtyMs) {
    const WriteCase cases[] = {
        {1043, 2, 1000, {0xAA, 0x04, 0x06, 0x04, 0x13, 0xE8, 0x03, 0x00, 0xAA}, 0x03, 0xE8},
        {0x0102, 1, 0x01AB, {0xAA, 0x04, 0x05, 0x01, 0x02, 0xAB, 0x00, 0x00, 0xAA}, 0xAB, 0xFF},
        {35015, 2, 0xBEEF, {0xAA, 0x04, 0x06, 0x88, 0xC7, 0xEF, 0xBE, 0x00, 0xAA}, 0xBE, 0xEF},
    };
    for (const WriteCase& c : cases) {
        ClearTrace();
        const double start = clock.Now();
        WriteControllerMemory(link, c.address, c.size, c.value);
        const auto lines = Transfers();
        ASSERT_EQ(lines.size(), 2u) << c.address;
        EXPECT_EQ(lines[0].bytes, c.frame);
        EXPECT_EQ(lines[1].bytes, c.frame);
        EXPECT_DOUBLE_EQ(lines[0].ms, start);
        EXPECT_DOUBLE_EQ(lines[1].ms - lines[0].ms, 30.0);
        // The wait also follows the second copy, so a write takes 60 ms in total and the next
        // request cannot come too early.
        EXPECT_DOUBLE_EQ(clock.Now() - lines[1].ms, 30.0);
        EXPECT_EQ(bus.ControllerByte(c.address), c.first) << c.address;
        EXPECT_EQ(bus.ControllerByte(c.address + 1u), c.second) << c.address;
    }
    EXPECT_TRUE(link.RemotePresent);
}

TEST_F(RemoteBusTest, MemoryWriteWithoutTheControllerSendsNothing) {
    // Clearing the flag by hand, with the controller still on the bus, shows that the flag alone
    // holds the write back.
    link.RemotePresent = false;
    WriteControllerMemory(link, 1043, 2, 1000);
    EXPECT_TRUE(Transfers().empty());
    EXPECT_DOUBLE_EQ(clock.Now(), 0.0);
    EXPECT_EQ(bus.ControllerByte(1043), 0xFF);
    // A read still asks: only the link decides that.
    bus.SetControllerByte(17, 0x42);
    EXPECT_EQ(ReadControllerMemory(link, 17), 0x42);
    EXPECT_EQ(WrittenFrames().size(), 1u);
}

// ---- Memory reads -------------------------------------------------------------------

TEST_F(RemoteBusTest, MemoryReadAsksForOneByteAndReadsThirtyMsLater) {
    WriteControllerMemory(link, 1043, 2, 1000);
    bus.SetControllerByte(2000, 0x7B);
    ClearTrace();
    const double start = clock.Now();
    EXPECT_EQ(ReadControllerMemory(link, 2000), 123);
    // Each read returns a single byte, so the stored 1000 takes two reads: 0x03 at 1043 and 0xE8
    // at 1044.
    EXPECT_EQ(ReadControllerMemory(link, 1043), 0x03);
    EXPECT_EQ(ReadControllerMemory(link, 1044), 0xE8);
    const auto lines = Transfers();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].bytes, (Bytes{0xAA, 0x05, 0x05, 0x07, 0xD0, 0x00, 0x00, 0x00, 0xAA}));
    EXPECT_DOUBLE_EQ(lines[0].ms, start);
    EXPECT_EQ(lines[1].dir, 'R');
    EXPECT_DOUBLE_EQ(lines[1].ms, start + 30.0);
    EXPECT_DOUBLE_EQ(lines[2].ms, start + 30.0);  // nothing waits after the reply
    EXPECT_EQ(lines[2].bytes, (Bytes{0xAA, 0x05, 0x05, 0x04, 0x13, 0x00, 0x00, 0x00, 0xAA}));
    EXPECT_DOUBLE_EQ(clock.Now(), start + 90.0);
    EXPECT_TRUE(link.RemotePresent);
}

TEST_F(BusFixture, MemoryReadWithNobodyAnsweringClearsRemotePresent) {
    link.OpenLink();
    // The 0 returned here looks just like a stored 0; RemotePresent is what tells a failed read
    // apart.
    EXPECT_EQ(ReadControllerMemory(link, 5), 0);
    EXPECT_FALSE(link.RemotePresent);
}

struct ReadCase {
    Bytes reply;
    // Byte 2 times 256 plus byte 3: 01 02 gives 256 + 2 = 258.
    std::optional<std::uint16_t> value;  // nothing: a bad reply
};

TEST_F(ScriptedFixture, MemoryReadReplyMustBeFiveBytesStartingWithTheMark) {
    link.OpenLink();
    const ReadCase cases[] = {
        {{0xAA, 0x11, 0x00, 0x7B, 0x22}, 123},  // bytes 1 and 4 are not looked at
        {{0xAA, 0x05, 0x01, 0x02, 0x00}, 258},  // byte 2 is the high byte
        {{0xAA, 0x05, 0x00, 0x00, 0x00}, 0},    // a stored 0 is a good answer
        {{0xAA, 0x05, 0x00, 0x7B, 0x00, 0x00}, std::nullopt},
        {{0xAA, 0x05, 0x00, 0x7B}, std::nullopt},
        {{0xAB, 0x05, 0x00, 0x7B, 0x00}, std::nullopt},
        {{0x00, 0xAA, 0x00, 0x7B, 0x00}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const ReadCase& c : cases) {
        // Both read functions get each reply: the Try form reports a bad one as nullopt, the plain
        // form as 0, and both clear RemotePresent.
        for (const bool tryRead : {false, true}) {
            // Set again for each pass, since a bad reply in the pass before has cleared it.
            link.RemotePresent = true;
            wire.replies.clear();
            wire.replies.push_back(c.reply);
            if (tryRead) {
                EXPECT_EQ(TryReadControllerMemory(link, 300), c.value) << c.reply.size();
            } else {
                EXPECT_EQ(ReadControllerMemory(link, 300), c.value.value_or(0)) << c.reply.size();
            }
            EXPECT_EQ(link.RemotePresent, c.value.has_value()) << c.reply.size();
        }
    }
    for (std::size_t size : wire.readSizes) {
        // Asking for 64 bytes lets a six-byte reply arrive whole and be turned down for its
        // length; a request for five would cut it to a valid one.
        EXPECT_EQ(size, 64u);
    }
}

// ---- Presence check -----------------------------------------------------------------

struct CheckCase {
    Bytes reply;
    bool presentBefore;
    bool presentAfter;
};

TEST_F(ScriptedFixture, PresenceCheckAcceptsExactlyTheFourByteAnswer) {
    link.OpenLink();
    const CheckCase cases[] = {
        {{0xAA, 0x06, 0x01, 0xAA}, true, true},        {{0xAA, 0x06, 0x00, 0xAA}, true, false},
        {{0xAA, 0x06, 0x01, 0xAA, 0x00}, true, false}, {{0xAA, 0x06, 0x01}, true, false},
        {{0xAB, 0x06, 0x01, 0xAA}, true, false},       {{0xAA, 0x07, 0x01, 0xAA}, true, false},
        {{0xAA, 0x06, 0x01, 0xAB}, true, false},       {{}, true, false},
        {{0xAA, 0x06, 0x01, 0xAA}, false, true},  // the check decides, whatever was before
    };
    for (const CheckCase& c : cases) {
        link.RemotePresent = c.presentBefore;
        wire.replies.clear();
        wire.replies.push_back(c.reply);
        wire.writes.clear();
        const double start = clock.Now();
        CheckRemoteController(link);
        EXPECT_EQ(link.RemotePresent, c.presentAfter) << c.reply.size();
        // A reply that is not the answer is some other request's: read away (one drain
        // read, 5 ms, that finds nothing) and the check asked once more, which gets nothing.
        const bool stray = !c.reply.empty() && !c.presentAfter;
        const Bytes check = {0xAA, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAA};
        // The parentheses matter: they build one or two copies of the check frame, where braces
        // could be read as a list of elements.
        EXPECT_EQ(wire.writes, std::vector<Bytes>(stray ? 2 : 1, check)) << c.reply.size();
        EXPECT_DOUBLE_EQ(clock.Now() - start,
                         stray ? 30.0 + DeviceLink::kDrainWaitMs + 30.0 : 30.0);
    }
}

TEST_F(BusFixture, PresenceCheckOnTheBus) {
    link.OpenLink();
    CheckRemoteController(link);  // no controller connected
    EXPECT_FALSE(link.RemotePresent);

    link.RemotePresent = true;
    bus.AddRemote();
    ClearTrace();
    CheckRemoteController(link);
    EXPECT_TRUE(link.RemotePresent);
    const auto lines = Transfers();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].bytes, (Bytes{0xAA, 0x06, 0x01, 0xAA}));
    EXPECT_DOUBLE_EQ(lines[1].ms - lines[0].ms, 30.0);
}

// ---- A closed link ------------------------------------------------------------------

TEST_F(BusFixture, ClosedLinkTalksToNoController) {
    // The controller is connected and holds 0x55 at address 9, so the 0 and the nullopt below can
    // only come from the link never having been opened.
    bus.AddRemote();
    bus.SetControllerByte(9, 0x55);
    WriteControllerMemory(link, 1043, 2, 1000);
    EXPECT_EQ(ReadControllerMemory(link, 9), 0);
    EXPECT_EQ(TryReadControllerMemory(link, 9), std::nullopt);
    CheckRemoteController(link);
    EXPECT_TRUE(Transfers().empty());
    EXPECT_DOUBLE_EQ(clock.Now(), 0.0);
    EXPECT_TRUE(link.RemotePresent);  // a failed read on a closed link is not the controller's
    EXPECT_EQ(bus.ControllerByte(1043), 0xFF);
}

}  // namespace
}  // namespace orvan::testing
