#include "link/device_link.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/bus_fixture.h"
#include "tests/support/link_failures_print.h"
#include "tests/support/scripted_transport.h"

namespace orvan::testing {
namespace {

constexpr std::uint32_t kFailed = 0xFFFFFFFF;

Bytes ReadFrame(std::uint8_t subCode, int nibble, int reg) {
    return {0xAA,
            0x03,
            subCode,
            static_cast<std::uint8_t>(nibble),
            static_cast<std::uint8_t>(reg),
            0x00,
            0x00,
            0x00,
            0xAA};
}

// ---- Opening ------------------------------------------------------------------------

TEST_F(ScriptedFixture, OpenLinkRecordsWhetherTheTransportOpened) {
    wire.openResult = false;
    EXPECT_FALSE(link.OpenLink());
    EXPECT_FALSE(model.DeviceOpen);
    wire.openResult = true;
    EXPECT_TRUE(link.OpenLink());
    EXPECT_TRUE(model.DeviceOpen);
    link.CloseLink();
    EXPECT_FALSE(model.DeviceOpen);
}

// ---- Register reads on the simulated bus --------------------------------------------

class ReadRegisterTest : public BusFixture {
  protected:
    void SetUp() override {
        bus.AddAmplifier(1, AmpKind::FiveChannel);
        bus.AddAmplifier(2, AmpKind::FourChannel);
        UseAmplifier(2);
        UseAmplifier(1);
        bus.SetRegister(1, SimProcessor::Main, 218, 0x123456);
        bus.SetRegister(1, SimProcessor::Main, 131, 0x00BEEF);
        bus.SetRegister(1, SimProcessor::Main, 0, 0x654321);
        bus.SetRegister(1, SimProcessor::Channel5, 131, 0x0ABCDE);
        ClearTrace();
    }
};

struct BoundsCase {
    int reg;
    int address;
    int processor;
    Bytes frame;  // empty: nothing may be written
    std::uint32_t value;
};

TEST_F(ReadRegisterTest, RangeChecksComeBeforeAnyFrame) {
    const BoundsCase cases[] = {
        {218, 1, 16, ReadFrame(0x13, 1, 218), 0x123456},  // last main register
        {219, 1, 16, {}, kFailed},
        {255, 1, 16, {}, kFailed},
        {131, 1, 32, ReadFrame(0x23, 1, 131), 0x0ABCDE},  // last channel-5 register
        {132, 1, 32, {}, kFailed},
        {131, 1, 16, ReadFrame(0x13, 1, 131), 0x00BEEF},  // the main processor has it too
        {0, 1, 16, ReadFrame(0x13, 1, 0), 0x654321},
        {5, 0, 16, {}, kFailed},
        {5, 11, 16, {}, kFailed},
        {5, -1, 32, {}, kFailed},
    };
    for (const BoundsCase& c : cases) {
        ClearTrace();
        const double before = clock.Now();
        EXPECT_EQ(link.ReadRegister(c.reg, c.address, c.processor), c.value)
            << c.reg << " @" << c.address << " p" << c.processor;
        const auto frames = WrittenFrames();
        if (c.frame.empty()) {
            EXPECT_TRUE(Transfers().empty()) << c.reg << " @" << c.address;
            EXPECT_DOUBLE_EQ(clock.Now(), before);
        } else {
            ASSERT_EQ(frames.size(), 1u) << c.reg;
            EXPECT_EQ(frames[0], c.frame);
        }
    }
}

TEST_F(ReadRegisterTest, AddressNibbleComesFromTheTableEntry) {
    bus.SetRegister(2, SimProcessor::Main, 209, 0x0F0F0F);
    model.AmpTable[4] = 0x0352;  // entry 4 names the amplifier with nibble 2
    EXPECT_EQ(link.ReadRegister(209, 4, 16), 0x0F0F0Fu);
    ASSERT_EQ(WrittenFrames().size(), 1u);
    EXPECT_EQ(WrittenFrames()[0], ReadFrame(0x13, 2, 209));
}

TEST_F(ReadRegisterTest, ReplyIsReadTwentyMsAfterTheRequestAndNothingWaitsAfterIt) {
    bus.SetRegister(1, SimProcessor::Channel5, 123, 0xE2F285);
    clock.Advance(7.0);
    EXPECT_EQ(link.ReadRegister(123, 1, 32), 0xE2F285u);
    EXPECT_EQ(link.ReadRegister(218, 1, 16), 0x123456u);
    const auto lines = Transfers();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].dir, 'W');
    EXPECT_DOUBLE_EQ(lines[0].ms, 7.0);
    EXPECT_EQ(lines[1].dir, 'R');
    EXPECT_EQ(lines[1].bytes, (Bytes{0xAA, 0x00, 0x85, 0xF2, 0xE2, 0x00}));
    EXPECT_DOUBLE_EQ(lines[1].ms, 27.0);
    EXPECT_DOUBLE_EQ(lines[2].ms, 27.0);  // the next request follows at once
    EXPECT_DOUBLE_EQ(lines[3].ms, 47.0);
    EXPECT_DOUBLE_EQ(clock.Now(), 47.0);
}

TEST_F(ReadRegisterTest, NoAnswerGivesTheFailedValueAndOneDrainReadFindsNothingMore) {
    // Nobody sits at nibble 5: the read gets nothing back.
    model.AmpTable[5] = 0x0355;
    EXPECT_EQ(link.ReadRegister(20, 5, 16), kFailed);
    const auto lines = Transfers();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[1].empty);
    EXPECT_DOUBLE_EQ(lines[1].ms, 20.0);
    EXPECT_EQ(lines[2].dir, 'R');
    EXPECT_TRUE(lines[2].empty);
    EXPECT_DOUBLE_EQ(lines[2].ms, 25.0);
    EXPECT_DOUBLE_EQ(clock.Now(), 25.0);
    EXPECT_EQ(link.Failures(), (LinkFailures{1, 0, 0}));
}

// A healthy read-back counts nothing and reads exactly once per request.
TEST_F(ReadRegisterTest, GoodReadsCountNoFailure) {
    for (int reg = 0; reg < 10; ++reg) {
        link.ReadRegister(reg, 1, reg % 2 == 0 ? 16 : 32);
    }
    EXPECT_EQ(link.Failures(), LinkFailures{});
    EXPECT_EQ(Transfers().size(), 20u);
}

// ---- Reply checks against byte sequences --------------------------------------------

struct ReplyCase {
    Bytes reply;
    std::uint32_t value;
};

TEST_F(ScriptedFixture, RegisterReplyMustBeSixBytesStartingWithTheMark) {
    link.OpenLink();
    Bytes long64(64, 0x00);
    long64[0] = 0xAA;
    Bytes overlong(80, 0x11);
    overlong[0] = 0xAA;
    const ReplyCase cases[] = {
        {{0xAA, 0x00, 0x34, 0x12, 0x80, 0x00}, 0x801234},
        {{0xAA, 0x5A, 0x34, 0x12, 0x80, 0xC3}, 0x801234},  // bytes 1 and 5 are not looked at
        {{0xAA, 0x00, 0x00, 0x00, 0x00, 0x00}, 0x000000},
        {{0xAA, 0x00, 0xFF, 0xFF, 0xFF, 0x00}, 0xFFFFFF},  // a full word is not a failure
        {{0xAA, 0x00, 0x34, 0x12, 0x80}, kFailed},
        {{0xAA, 0x00, 0x34, 0x12, 0x80, 0x00, 0x00}, kFailed},
        {{0x55, 0x00, 0x34, 0x12, 0x80, 0x00}, kFailed},
        {{0x00, 0xAA, 0x34, 0x12, 0x80, 0x00}, kFailed},
        {{0xAA}, kFailed},
        {{}, kFailed},
        {long64, kFailed},
        {overlong, kFailed},  // arrives cut to the 64 bytes asked for
    };
    for (const ReplyCase& c : cases) {
        wire.replies.clear();
        wire.replies.push_back(c.reply);
        EXPECT_EQ(link.ReadRegister(40, 1, 16), c.value) << "reply of " << c.reply.size();
    }
    ASSERT_FALSE(wire.readSizes.empty());
    for (std::size_t size : wire.readSizes) {
        EXPECT_EQ(size, 64u);
    }
}

// A device that keeps sending after a bad reply: the drain stops after its last read, so
// the program is never held; whatever is left makes the next read fail and drain again.
TEST_F(ScriptedFixture, DrainAfterAFailedReadIsBoundedAgainstABabblingDevice) {
    link.OpenLink();
    const Bytes junk = {0x13, 0x37};
    wire.replies.push_back({0x55, 0x00, 0x34, 0x12, 0x80, 0x00});
    for (int i = 0; i < 10; ++i) {
        wire.replies.push_back(junk);
    }
    EXPECT_EQ(link.ReadRegister(40, 1, 16), kFailed);
    const auto lines = Transfers();
    ASSERT_EQ(lines.size(), 2u + DeviceLink::kMaxDrainReads);
    for (std::size_t i = 2; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].dir, 'R');
        EXPECT_EQ(lines[i].bytes, junk);
        EXPECT_DOUBLE_EQ(lines[i].ms - lines[i - 1].ms, DeviceLink::kDrainWaitMs);
    }
    EXPECT_DOUBLE_EQ(clock.Now(), 20.0 + DeviceLink::kMaxDrainReads * DeviceLink::kDrainWaitMs);
    EXPECT_EQ(wire.replies.size(), 10u - DeviceLink::kMaxDrainReads);
    EXPECT_EQ(link.Failures().registerReads, 1u);
}

// What the link counts: a read without a valid reply, and every write the interface took
// less of than the frame; never what a closed link did not send.
TEST_F(ScriptedFixture, FailuresCountFailedReadsAndShortWritesOnly) {
    struct Case {
        const char* name;
        bool open;
        std::size_t writeResult;
        std::vector<Bytes> replies;
        LinkFailures expected;
    };
    const Bytes good = {0xAA, 0x00, 0x34, 0x12, 0x80, 0x00};
    const Case cases[] = {
        {"good read, full writes", true, 9, {good}, {}},
        {"reply cut short", true, 9, {{0xAA, 0x00, 0x34}}, {1, 0, 0}},
        {"no reply", true, 9, {}, {1, 0, 0}},
        {"short writes", true, 8, {good}, {0, 0, 3}},  // the read's request and both copies
        {"nothing taken", true, 0, {good}, {0, 0, 3}},
        {"closed link", false, 9, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wire.openResult = c.open;
        wire.writeResult = c.writeResult;
        wire.replies.assign(c.replies.begin(), c.replies.end());
        link.OpenLink();
        link.ResetFailures();
        link.ReadRegister(40, 1, 16);
        link.WriteRegister(1, 209, 0xE00000);
        EXPECT_EQ(link.Failures(), c.expected);
        EXPECT_EQ(link.FailureMessageSince({}), LinkFailureMessage(c.expected));
    }
}

// ---- Presence replies ---------------------------------------------------------------

struct PresenceCase {
    Bytes reply;
    std::uint8_t expectedLength;
    bool stored;
};

TEST_F(ScriptedFixture, PresenceReplyIsStoredOnlyWhenItsShapeIsRight) {
    link.OpenLink();
    constexpr std::uint16_t kUntouched = 0x0777;
    const PresenceCase cases[] = {
        {{0xAA, 0x01, 0x52, 0x03, 0x00}, 5, true},
        {{0xAA, 0x01, 0x52, 0x03, 0x7E}, 5, true},  // byte 4 is not used
        {{0xAA, 0x02, 0x52, 0x03, 0x00}, 5, false},
        {{0xAA, 0x01, 0x52, 0x03, 0x00, 0x00}, 5, false},
        {{0xAA, 0x01, 0x52, 0x03}, 5, false},
        {{0xAB, 0x01, 0x52, 0x03, 0x00}, 5, false},
        {{}, 5, false},
        {{0xAA, 0x01, 0x52, 0x03, 0x00, 0x00}, 6, true},  // the length asked for counts
    };
    for (const PresenceCase& c : cases) {
        model.AmpTable[2] = kUntouched;
        link.ProbedAddress = 2;
        link.ExpectedPresenceLength = c.expectedLength;
        link.ReplyPending = true;
        wire.replies.clear();
        wire.replies.push_back(c.reply);
        const int readsBefore = wire.reads;
        link.ReadPresenceReply();
        EXPECT_EQ(wire.reads, readsBefore + 1);
        EXPECT_FALSE(link.ReplyPending);
        EXPECT_EQ(model.AmpTable[2], c.stored ? 0x0352 : kUntouched)
            << "reply of " << c.reply.size() << " expecting " << int{c.expectedLength};
    }
}

TEST_F(ScriptedFixture, PresenceRepliesAreStoredForAddressesUpToTen) {
    link.OpenLink();
    link.ProbedAddress = 10;
    link.ReplyPending = true;
    wire.replies.push_back({0xAA, 0x01, 0x5A, 0x03, 0x00});
    link.ReadPresenceReply();
    EXPECT_EQ(model.AmpTable[10], 0x035A);

    // Discovery leaves the probed address at 11 after the scan; nothing belongs there.
    const auto table = model.AmpTable;
    link.ProbedAddress = 11;
    link.ReplyPending = true;
    wire.replies.push_back({0xAA, 0x01, 0x5B, 0x03, 0x00});
    link.ReadPresenceReply();
    EXPECT_EQ(model.AmpTable, table);
    EXPECT_FALSE(link.ReplyPending);
}

TEST_F(ScriptedFixture, NoPresenceReplyIsReadWhileNoneIsPending) {
    link.OpenLink();
    link.ProbedAddress = 2;
    wire.replies.push_back({0xAA, 0x01, 0x52, 0x03, 0x00});
    link.ReadPresenceReply();
    EXPECT_EQ(wire.reads, 0);
    EXPECT_TRUE(Transfers().empty());
    EXPECT_EQ(model.AmpTable[2], 0);
    EXPECT_EQ(wire.replies.size(), 1u);
}

TEST_F(ScriptedFixture, SendOnceLeavesAReplyPendingOnlyAfterACompleteWrite) {
    link.OpenLink();
    struct Case {
        std::size_t written;
        bool pending;
    };
    for (const Case c : {Case{9, true}, Case{8, false}, Case{0, false}}) {
        link.ReplyPending = false;
        wire.writeResult = c.written;
        wire.writes.clear();
        link.SendOnce();
        EXPECT_EQ(wire.writes.size(), 1u);
        EXPECT_EQ(link.ReplyPending, c.pending) << c.written;
    }
    EXPECT_DOUBLE_EQ(clock.Now(), 0.0);  // a presence query waits nowhere in here
}

TEST_F(BusFixture, PresenceQueryAndReplyOnTheBus) {
    bus.AddAmplifier(2, AmpKind::FourChannel);
    link.OpenLink();
    const Bytes query2 = {0xAA, 0x01, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0xAA};
    std::copy(query2.begin(), query2.end(), link.Tx().begin());
    link.ProbedAddress = 2;
    link.SendOnce();
    EXPECT_TRUE(link.ReplyPending);
    link.ReadPresenceReply();
    EXPECT_EQ(model.AmpTable[2], 0x0352);

    // Nobody at 3: the write is complete, the read gets nothing, the entry stays empty.
    link.Tx()[3] = 0x03;
    link.ProbedAddress = 3;
    link.SendOnce();
    EXPECT_TRUE(link.ReplyPending);
    link.ReadPresenceReply();
    EXPECT_FALSE(link.ReplyPending);
    EXPECT_EQ(model.AmpTable[3], 0);

    const auto lines = Transfers();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].bytes, query2);
    EXPECT_EQ(lines[1].bytes, (Bytes{0xAA, 0x01, 0x52, 0x03, 0x00}));
    EXPECT_TRUE(lines[3].empty);
}

// ---- Register writes ----------------------------------------------------------------

TEST_F(ScriptedFixture, SendTwiceIgnoresTheWrittenLengthAndAddsNoTrailingWait) {
    link.OpenLink();
    wire.writeResult = 0;  // the device took nothing; nobody notices
    link.WriteRegisterTo(0x12, 1, 209, 0xE00000);
    link.SendTwice();
    const auto lines = Transfers();
    ASSERT_EQ(lines.size(), 4u);
    const Bytes frame = WriteFrame(0x12, 1, 209, 0xE00000);
    for (const TraceLine& line : lines) {
        EXPECT_EQ(line.bytes, frame);
    }
    EXPECT_DOUBLE_EQ(lines[1].ms - lines[0].ms, 5.0);
    EXPECT_DOUBLE_EQ(lines[2].ms - lines[1].ms, 5.0);  // the register write's own 5 ms
    EXPECT_DOUBLE_EQ(lines[3].ms - lines[2].ms, 5.0);
    EXPECT_DOUBLE_EQ(clock.Now(), lines[3].ms);  // SendTwice alone stops at its second write
}

TEST_F(ScriptedFixture, HeaderNamesTheProcessorOfTheChannelAndTheCurrentNibble) {
    model.AmpTable[6] = 0x0346;
    model.CurrentAddress = 6;
    for (int channel = 1; channel <= 5; ++channel) {
        link.ClearTx();
        link.SetHeader(channel);
        const CommandFrame& tx = link.Tx();
        EXPECT_EQ(tx[0], 0xAA);
        EXPECT_EQ(tx[1], 0x02);
        EXPECT_EQ(tx[2], channel == 5 ? 0x22 : 0x12) << channel;
        EXPECT_EQ(tx[3], 0x06);
        EXPECT_EQ(tx[8], 0xAA);
    }
}

// ---- A closed link ------------------------------------------------------------------

TEST_F(ScriptedFixture, ClosedLinkSendsNothingReadsNothingAndNeverWaits) {
    wire.openResult = false;
    link.OpenLink();
    wire.replies.push_back({0xAA, 0x00, 0x34, 0x12, 0x80, 0x00});
    link.SendOnce();
    link.SendTwice();
    link.SendRegisterWrite();
    link.WriteRegister(5, 123, 0xE00000);
    EXPECT_FALSE(link.ReplyPending);
    link.ReadPresenceReply();
    EXPECT_EQ(link.ReadRegister(218, 1, 16), kFailed);
    EXPECT_EQ(link.ReadRegister(5, 1, 32), kFailed);

    EXPECT_TRUE(wire.writes.empty());
    EXPECT_EQ(wire.reads, 0);
    EXPECT_TRUE(Transfers().empty());
    EXPECT_DOUBLE_EQ(clock.Now(), 0.0);
    EXPECT_EQ(model.AmpTable[2], 0);
    // The request is built in the shared frame before the link is looked at.
    const CommandFrame expected = {0xAA, 0x03, 0x23, 0x01, 0x05, 0x00, 0x00, 0x00, 0xAA};
    EXPECT_EQ(link.Tx(), expected);
}

}  // namespace
}  // namespace orvan::testing
