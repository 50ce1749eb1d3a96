#include "link/device_link.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/bus_fixture.h"
#include "tests/support/link_failures_print.h"
#include "tests/support/scripted_transport.h"

namespace orvan::testing {
namespace {

// All 32 bits set cannot be a register value, because a reply carries only three data bytes and so
// reaches 0xFFFFFF at most.
constexpr std::uint32_t kFailed = 0xFFFFFFFF;

// Builds the nine bytes expected on the wire for a register read. The sub-code is 0x13 for
// processor 16 and 0x23 for processor 32, and the data bytes stay zero because a read sends no
// value. Register 218, for example, goes out as 0xDA in byte 4.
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
    // The failed open comes first to show that it leaves the same link usable for another try.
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
    // Register 131 gets a different value on each processor, so a read sent to the wrong one
    // returns the wrong number instead of passing by luck. ClearTrace comes last so that the tests
    // can index transfers from their own first request.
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

// One read request and its outcome. A refused request pairs an empty frame with kFailed.
struct BoundsCase {
    int reg;
    int address;
    int processor;
    Bytes frame;  // empty: nothing may be written
    std::uint32_t value;
};

// Valid registers run from 0 to 218 on processor 16 but only to 131 on processor 32, and addresses
// 0, 11 and below zero are refused. The cases sit on both sides of these limits.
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
            // Looks at reads as well as writes: a refused request must not even start the drain
            // that follows a read without a valid reply, and so costs no time either.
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
    // Address 4 and nibble 2 differ on purpose. The low four bits of 0x0352 are 2, so byte 3 of
    // the frame must be 2, and amplifier 2 answers.
    model.AmpTable[4] = 0x0352;  // entry 4 names the amplifier with nibble 2
    EXPECT_EQ(link.ReadRegister(209, 4, 16), 0x0F0F0Fu);
    ASSERT_EQ(WrittenFrames().size(), 1u);
    EXPECT_EQ(WrittenFrames()[0], ReadFrame(0x13, 2, 209));
}

// Starting at 7 ms shows that the wait is counted from the request: write at 7, reply at 27,
// second write at 27, second reply at 47.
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
    // The value travels low byte first in bytes 2 to 4, so 85 F2 E2 reads back as 0xE2F285.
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
    LinkFailures expected;
    expected.registerReads = 1;
    expected.byDevice[5] = 1;  // counted for the amplifier it was meant for
    EXPECT_EQ(link.Failures(), expected);
}

// A healthy read-back counts nothing and reads exactly once per request.
TEST_F(ReadRegisterTest, GoodReadsCountNoFailure) {
    for (int reg = 0; reg < 10; ++reg) {
        // Registers 0 to 9 exist on both processors, so alternating between them stays in range.
        // Ten requests make ten writes and ten reads; a single drain read would push the total
        // past 20.
        link.ReadRegister(reg, 1, reg % 2 == 0 ? 16 : 32);
    }
    EXPECT_EQ(link.Failures(), LinkFailures{});
    EXPECT_EQ(Transfers().size(), 20u);
}

// ---- Reply checks against byte sequences --------------------------------------------

struct ReplyCase {
    // A raw reply and what ReadRegister must make of it: the 24-bit value, or kFailed.
    Bytes reply;
    std::uint32_t value;
};

TEST_F(ScriptedFixture, RegisterReplyMustBeSixBytesStartingWithTheMark) {
    link.OpenLink();
    // Both long replies begin with the right mark, so only their length can get them refused. The
    // second one also shows that cutting it to 64 bytes does not make it acceptable.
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
        // Starts each case with its own reply alone in the queue, so the drain after a bad reply
        // finds nothing and no case depends on the one before.
        wire.replies.clear();
        wire.replies.push_back(c.reply);
        EXPECT_EQ(link.ReadRegister(40, 1, 16), c.value) << "reply of " << c.reply.size();
    }
    ASSERT_FALSE(wire.readSizes.empty());
    // The drain reads after the refused replies are in this list too, so they must ask for 64
    // bytes as well.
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
    // Queues more junk than the drain may take, so that it stops at its limit and not because the
    // replies ran out.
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
    // The whole episode counts as one failed read, however many drain reads it took.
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
    // Each failure is also counted for the amplifier it was meant for: the read for the
    // nibble of address 1, the writes for the current amplifier (address 1 too).
    model.AmpTable[1] = 0x0341;
    model.CurrentAddress = 1;
    const auto failed = [](std::size_t reads, std::size_t writes) {
        LinkFailures failures;
        failures.registerReads = reads;
        failures.writes = writes;
        failures.byDevice[1] = reads + writes;
        return failures;
    };
    const Case cases[] = {
        {"good read, full writes", true, 9, {good}, {}},
        {"reply cut short", true, 9, {{0xAA, 0x00, 0x34}}, failed(1, 0)},
        {"no reply", true, 9, {}, failed(1, 0)},
        {"short writes", true, 8, {good}, failed(0, 3)},  // the read's request and both copies
        {"nothing taken", true, 0, {good}, failed(0, 3)},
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
        link.WriteRegister(link.CurrentNibble(), {reg::Processor::Main, 209}, 0xE00000);
        EXPECT_EQ(link.Failures(), c.expected);
        EXPECT_EQ(link.FailureMessageSince({}), LinkFailureMessage(c.expected));
    }
}

// ---- Presence queries ---------------------------------------------------------------

Bytes QueryFrame(int address) {
    // Byte 3 is the address itself, not a nibble looked up in the amplifier table as for register
    // reads, since a query comes before the table is filled.
    return {0xAA, 0x01, 0x01, static_cast<std::uint8_t>(address), 0x00, 0x00, 0x00, 0x00, 0xAA};
}

// A raw reply and the identity it yields, with nullopt when the reply is not accepted.
struct PresenceCase {
    Bytes reply;
    std::optional<std::uint16_t> identity;
};

TEST_F(ScriptedFixture, PresenceAnswerCountsOnlyWhenItsShapeIsRight) {
    link.OpenLink();
    const PresenceCase cases[] = {
        {{0xAA, 0x01, 0x52, 0x03, 0x00}, 0x0352},
        {{0xAA, 0x01, 0x52, 0x03, 0x7E}, 0x0352},  // byte 4 is not used
        {{0xAA, 0x02, 0x52, 0x03, 0x00}, std::nullopt},
        {{0xAA, 0x01, 0x52, 0x03, 0x00, 0x00}, std::nullopt},
        {{0xAA, 0x01, 0x52, 0x03}, std::nullopt},
        {{0xAB, 0x01, 0x52, 0x03, 0x00}, std::nullopt},
        // Address 1's identity: its late answer to an earlier query, not address 2's.
        {{0xAA, 0x01, 0x51, 0x03, 0x00}, std::nullopt},
        {{0xAA, 0x01, 0x40, 0x03, 0x00}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const PresenceCase& c : cases) {
        wire.replies.clear();
        wire.replies.push_back(c.reply);
        wire.writes.clear();
        const int readsBefore = wire.reads;
        const std::size_t strayBefore = link.StrayReplies();
        EXPECT_EQ(link.QueryPresence(2, {}), c.identity) << "reply of " << c.reply.size();
        EXPECT_EQ(wire.writes, std::vector<Bytes>{QueryFrame(2)});
        // A reply that came but was not the answer is followed by a drain read.
        const bool stray = !c.reply.empty() && !c.identity;
        EXPECT_EQ(wire.reads, readsBefore + (stray ? 2 : 1)) << "reply of " << c.reply.size();
        EXPECT_EQ(link.StrayReplies(), strayBefore + (stray ? 1 : 0));
    }
    EXPECT_FALSE(link.Failures().Any());
    // The shape check itself takes the length it is asked for.
    const Bytes six = {0xAA, 0x01, 0x52, 0x03, 0x00, 0x00};
    EXPECT_EQ(ParsePresenceReply(six, 6), std::optional<std::uint16_t>{0x0352});
    // The link reports the identity; the amplifier table is discovery's to fill.
    EXPECT_EQ(model.AmpTable[2], 0);
}

// The wait between query and reply is the caller's, and runs whatever became of the
// query; only a query that went out whole gets its reply read.
TEST_F(ScriptedFixture, PresenceReplyIsReadOnlyAfterACompleteQuery) {
    link.OpenLink();
    struct Case {
        std::size_t written;
        int reads;
        std::optional<std::uint16_t> identity;
    };
    for (const Case c : {Case{9, 1, 0x035A}, Case{8, 0, std::nullopt}, Case{0, 0, std::nullopt}}) {
        wire.writeResult = c.written;
        wire.writes.clear();
        // A valid reply is queued even when the query is cut short, so a nullopt there can only
        // come from the reply not being read.
        wire.replies.assign({{0xAA, 0x01, 0x5A, 0x03, 0x00}});
        const int readsBefore = wire.reads;
        std::vector<std::string> order;
        const std::optional<std::uint16_t> identity = link.QueryPresence(10, [&] {
            // Noting the write count at the moment of the call proves that the wait runs once and
            // after the query, not before it.
            order.push_back("wait after " + std::to_string(wire.writes.size()) + " write");
        });
        EXPECT_EQ(identity, c.identity) << c.written;
        EXPECT_EQ(order, std::vector<std::string>{"wait after 1 write"}) << c.written;
        EXPECT_EQ(wire.reads - readsBefore, c.reads) << c.written;
    }
    EXPECT_DOUBLE_EQ(clock.Now(), 0.0);  // a presence query waits nowhere in the link
}

TEST_F(BusFixture, PresenceQueryAndReplyOnTheBus) {
    bus.AddAmplifier(2, AmpKind::FourChannel);
    link.OpenLink();
    const auto wait300 = [this] { clock.Wait(300); };
    EXPECT_EQ(link.QueryPresence(2, wait300), std::optional<std::uint16_t>{0x0352});
    // Nobody at 3: the write is complete, the read gets nothing.
    EXPECT_EQ(link.QueryPresence(3, wait300), std::nullopt);

    // Only the caller's 300 ms waits move the clock, so the second query leaves at 300, at the
    // same moment as the first reply is read.
    const auto lines = Transfers();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], (TraceLine{0.0, 'W', QueryFrame(2)}));
    EXPECT_EQ(lines[1], (TraceLine{300.0, 'R', {0xAA, 0x01, 0x52, 0x03, 0x00}}));
    EXPECT_EQ(lines[2], (TraceLine{300.0, 'W', QueryFrame(3)}));
    EXPECT_EQ(lines[3], (TraceLine{600.0, 'R', {}, true}));
}

// ---- Frames, register writes --------------------------------------------------------

TEST_F(ScriptedFixture, RegisterWriteIgnoresTheWrittenLengthAndSendWaitsWhatItIsTold) {
    link.OpenLink();
    wire.writeResult = 0;  // the device took nothing; nobody notices
    link.WriteRegister(1, {reg::Processor::Main, 209}, 0xE00000);
    const CommandFrame frame = MakeRegisterWrite(0x12, 1, 209, 0xE00000);
    // Send returns true though the device took no bytes: its result tells that the link was open,
    // not that the frame arrived.
    EXPECT_TRUE(link.Send(frame, 7));
    const auto lines = Transfers();
    // WriteRegister sends its frame twice and Send once. The copies go out at 0 and 5 ms, the
    // single frame at 10, and its own 7 ms wait ends at 17.
    ASSERT_EQ(lines.size(), 3u);
    for (const TraceLine& line : lines) {
        EXPECT_EQ(line.bytes, WriteFrame(0x12, 1, 209, 0xE00000));
    }
    EXPECT_DOUBLE_EQ(lines[1].ms - lines[0].ms, 5.0);
    EXPECT_DOUBLE_EQ(lines[2].ms - lines[1].ms, 5.0);  // the register write's own 5 ms
    EXPECT_DOUBLE_EQ(clock.Now() - lines[2].ms, 7.0);
}

// Sub-code byte: the processor(s) the register is on; address byte: the nibble given.
TEST_F(ScriptedFixture, RegisterWriteNamesTheProcessorsAndTheAddressNibble) {
    link.OpenLink();
    struct Case {
        reg::Processor processor;
        std::uint8_t subCode;
    };
    // The high digit of the sub-code adds up the processors, 1 for the main one and 2 for channel
    // five, so writing to both gives 0x32 in one frame.
    for (const Case c : {Case{reg::Processor::Main, 0x12}, Case{reg::Processor::ChannelFive, 0x22},
                         Case{reg::Processor::Both, 0x32}}) {
        wire.writes.clear();
        link.WriteRegister(6, {c.processor, 130}, 0x123456);
        EXPECT_EQ(wire.writes, std::vector<Bytes>(2, WriteFrame(c.subCode, 6, 130, 0x123456)))
            << int{c.subCode};
    }
}

TEST_F(ScriptedFixture, CurrentNibbleIsTheCurrentAmplifiersTableEntry) {
    model.AmpTable[6] = 0x0346;
    model.AmpTable[10] = 0x035A;
    struct Case {
        int current;
        std::uint8_t nibble;
    };
    // Only the low four bits of an entry count, so 0x035A gives 10. Addresses 0 and 11 lie outside
    // the table's amplifiers and give nibble 0.
    for (const Case c : {Case{6, 6}, Case{10, 10}, Case{1, 1}, Case{0, 0}, Case{11, 0}}) {
        model.CurrentAddress = static_cast<std::uint8_t>(c.current);
        EXPECT_EQ(link.CurrentNibble(), c.nibble) << c.current;
    }
}

TEST_F(ScriptedFixture, ExchangeReadsOneReplyAfterItsWait) {
    link.OpenLink();
    // Only one reply is queued, so the second exchange finds nothing. Four transfers in total show
    // that an empty exchange is not followed by a drain.
    wire.replies.push_back({0xAA, 0x06, 0x01, 0xAA});
    const std::optional<Reply> reply = link.Exchange(MakeControllerCheck(), 30);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(Bytes(reply->Bytes().begin(), reply->Bytes().end()), (Bytes{0xAA, 0x06, 0x01, 0xAA}));
    // Nothing to read is no reply.
    EXPECT_FALSE(link.Exchange(MakeControllerCheck(), 30).has_value());
    const auto lines = Transfers();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_DOUBLE_EQ(lines[1].ms, 30.0);
    EXPECT_DOUBLE_EQ(lines[2].ms, 30.0);  // nothing waits after the read
    EXPECT_TRUE(lines[3].empty);
    EXPECT_DOUBLE_EQ(clock.Now(), 60.0);
    EXPECT_EQ(link.Failures(), LinkFailures{});  // judging the reply is the caller's
}

// ---- A closed link ------------------------------------------------------------------

TEST_F(ScriptedFixture, ClosedLinkSendsNothingReadsNothingAndNeverWaits) {
    wire.openResult = false;
    link.OpenLink();
    // A well-formed register reply is waiting, so a closed link that read anyway would return
    // 0x801234 instead of kFailed.
    wire.replies.push_back({0xAA, 0x00, 0x34, 0x12, 0x80, 0x00});
    const CommandFrame frame = MakeRegisterWrite(0x22, 1, 123, 0xE00000);
    EXPECT_FALSE(link.Send(frame, 5));
    EXPECT_FALSE(link.Exchange(frame, 20).has_value());
    link.WriteRegister(1, {reg::Processor::ChannelFive, 123}, 0xE00000);
    EXPECT_EQ(link.QueryPresence(2, {}), std::nullopt);
    EXPECT_EQ(link.ReadRegister(218, 1, 16), kFailed);
    EXPECT_EQ(link.ReadRegister(5, 1, 32), kFailed);

    EXPECT_TRUE(wire.writes.empty());
    EXPECT_EQ(wire.reads, 0);
    EXPECT_TRUE(Transfers().empty());
    EXPECT_DOUBLE_EQ(clock.Now(), 0.0);
    // Refusing to work while closed is not a failure, so even the two reads that returned kFailed
    // leave the counts at zero.
    EXPECT_EQ(link.Failures(), LinkFailures{});
}

}  // namespace
}  // namespace orvan::testing
