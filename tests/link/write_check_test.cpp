/*
 * Tests the check that reads registers back after they were written and sends once more what does
 * not match. The first tests take its parts one at a time: which registers to read, when a word
 * counts as equal, and how a register and a result are put into words. The rest run CheckWrites on
 * a simulated amplifier, with the link's write log as the list to read, while the wire loses
 * writes, ignores a register or drops replies. The trace and the virtual clock show which reads
 * and resends took place and when.
 */
#include "link/write_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "link/bulk_operations.h"
#include "link/register_names.h"
#include "link/tracing_transport.h"
#include "link/virtual_clock.h"
#include "model/device_words.h"
#include "sim/simulated_bus.h"
#include "tests/support/bus_fixture.h"
#include "tests/support/fault_wires.h"
#include "tests/support/lossy_writes.h"

namespace orvan::testing {
namespace {

using P = reg::Processor;

// Writes a word the way CheckText does, with leading zeros kept, so an expected text can be built
// from a word the test does not spell out.
std::string Hex(std::uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(word));
    return text;
}

// The second byte 0x03 marks a read, and the last test of the file relies on it to tell reads from
// writes. Sub-code 0x13 asks the main processor, 0x23 channel 5.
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

// ---- What is read back, and how it is compared --------------------------------------

TEST(RegistersToCheck, EachRegisterOnceWithItsLastWordOnEveryProcessorThatHasIt) {
    const reg::Register eq = reg::EqBand(3, 2, reg::EqItem::Gain);
    // Nine writes become six reads. An entry is told apart by amplifier and register, so the
    // second word for `eq` replaces 0x111111 but keeps the first place, and amplifier 2 has its
    // own entry. A write to both processors is split, main first, and a processor without the
    // register is left out.
    const std::vector<RegisterWrite> writes = {
        {1, eq, 0x111111},
        {1, reg::Level(5), 0x222222},
        {2, eq, 0x333333},  // another amplifier: a register of its own
        {1, eq, 0x444444},  // the last word counts, in the place of the first
        // Both processors: CH1's level exists on the main processor only, register 20 on
        // both.
        {1, reg::OnBothProcessors(reg::Level(1)), 0x555555},
        {1, {P::Both, 20}, 0x666666},
        // The store commands are no settings and are never read back.
        {1, reg::Store(P::ChannelFive), 0},
        {1, reg::Store(P::Both), 0},
        {1, reg::Store(P::Main), 0},
    };
    const std::vector<RegisterWrite> expected = {
        {1, eq, 0x444444},
        {1, reg::Level(5), 0x222222},
        {2, eq, 0x333333},
        {1, reg::Level(1), 0x555555},
        {1, {P::Main, 20}, 0x666666},
        {1, {P::ChannelFive, 20}, 0x666666},
    };
    EXPECT_EQ(RegistersToCheck(writes), expected);
    EXPECT_TRUE(RegistersToCheck({}).empty());
}

TEST(ReadsAsSent, WholeWordsExceptTheDelayWhoseLowByteAloneCounts) {
    struct Case {
        reg::Register where;
        std::uint32_t sent;
        std::uint32_t read;
        bool same;
    };
    // 0x47DD4A differs from the word sent in the top bit alone, and that is enough for a mismatch.
    // For the delay, 0x12342A matches because it ends in 0x2A like the word sent, while a low byte
    // of 0x2B does not.
    const Case cases[] = {
        {reg::EqBand(1, 1, reg::EqItem::Gain), 0xC7DD4A, 0xC7DD4A, true},
        {reg::EqBand(1, 1, reg::EqItem::Gain), 0xC7DD4A, 0xC7DD4B, false},
        {reg::EqBand(1, 1, reg::EqItem::Gain), 0xC7DD4A, 0x47DD4A, false},
        // The frame carries 24 bits: nothing above them was ever sent.
        {reg::Level(5), 0x01DFFF52, 0xDFFF52, true},
        {reg::Delay(2), 0x00002A, 0x00002A, true},
        {reg::Delay(2), 0x00002A, 0x12342A, true},
        {reg::Delay(2), 0x00002A, 0x00002B, false},
        // Only CH1..CH4 have a delay register; the same number on channel 5 is a word.
        {{P::ChannelFive, reg::DelayRegister(1) - 100}, 0x00002A, 0x12342A, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadsAsSent(c.where, c.sent, c.read), c.same)
            << RegisterPlace(c.where) << " sent " << c.sent << " read " << c.read;
    }
}

TEST(RegisterNames, EveryMappedRegisterIsNamedByWhatItHolds) {
    using S = reg::SectionItem;
    struct Case {
        reg::Register where;
        const char* meaning;
        const char* place;
    };
    // The numbers can be worked out: each main channel has 8 bands of 3 registers, from 82 on, so
    // CH3 band 2 gain is 82 + 2 * 24 + 3 + 2 = 135. Channel 5's bands start at 50, so its band 8 Q
    // is 50 + 7 * 3 + 1 = 72. A register without a meaning gives an empty text but still has a
    // place.
    const Case cases[] = {
        {reg::EqBand(3, 2, reg::EqItem::Gain), "CH3 EQ band 2 gain", "main register 135"},
        {reg::EqBand(5, 8, reg::EqItem::Q), "CH5 EQ band 8 Q", "channel-5 register 72"},
        {reg::Section(1, reg::Pass::LowPass, S::Stage2Damping), "CH1 low-pass stage 2 damping",
         "main register 39"},
        {reg::Section(4, reg::Pass::HighPass, S::Stage1Frequency),
         "CH4 high-pass stage 1 frequency", "main register 77"},
        {reg::Section(5, reg::Pass::HighPass, S::Stage1Type), "CH5 subsonic stage 1 type",
         "channel-5 register 32"},
        {reg::Tone(2, reg::ToneItem::TrebleGain), "CH2 treble gain", "main register 25"},
        {reg::Delay(4), "CH4 delay", "main register 181"},
        {reg::Level(3), "CH3 gain", "main register 216"},
        {reg::Level(5), "CH5 gain", "channel-5 register 123"},
        {reg::kLevelCompanionB, "CH5 gain companion", "channel-5 register 125"},
        {reg::kPhase, "CH5 phase", "channel-5 register 99"},
        {reg::kPhaseCompanion, "CH5 phase companion", "channel-5 register 98"},
        {reg::Store(P::Main), "store command", "main register 218"},
        {reg::Store(P::ChannelFive), "store command", "channel-5 register 131"},
        // Registers the map gives no meaning.
        {{P::Main, 200}, "", "main register 200"},
        {{P::ChannelFive, 0}, "", "channel-5 register 0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RegisterMeaning(c.where), c.meaning) << c.place;
        EXPECT_EQ(RegisterPlace(c.where), c.place);
    }
}

TEST(CheckText, NamesTheAmplifierTheRegisterAndBothWords) {
    const RegisterWrite sent{1, reg::EqBand(3, 2, reg::EqItem::Gain), 0xC7DD4A};
    EXPECT_EQ(CheckText({1, sent, 0x000000}),
              "AMP-1 CH3 EQ band 2 gain (main register 135): sent 0xC7DD4A, reads 0x000000");
    EXPECT_EQ(CheckText({1, sent, std::nullopt}),
              "AMP-1 CH3 EQ band 2 gain (main register 135): sent 0xC7DD4A, could not be read "
              "back");
    // Address 0 says that no amplifier answers with the nibble, so the text names the nibble
    // instead. This register has no meaning, so its place stands alone without brackets.
    EXPECT_EQ(CheckText({0, {7, {P::Main, 200}, 0x5}, std::nullopt}),
              "the amplifier with nibble 7 main register 200: sent 0x000005, no amplifier "
              "answers there");
}

// ---- The check on the simulated bus -----------------------------------------------

// A five-channel amplifier at address 1 behind a wire that can lose writes, behind the
// wire trace, on virtual time. A write log is attached to the link.
class WriteCheckTest : public ::testing::Test {
  protected:
    // A frame goes from the link through the tracer, the lossy layer and the faulty wire to the
    // bus. The tracer sits nearest the link, so a frame lost further on is still in the trace and
    // only the bus registers show whether it arrived. Members are declared in the order in which
    // they need each other.
    WriteCheckTest() : lossy(wire), tracer(lossy, clock, trace), link(model, tracer, clock) {
        // ASSERT_TRUE cannot be used in a constructor, since it returns from the function; a
        // failure here is reported and the test goes on.
        EXPECT_TRUE(bus.AddAmplifier(1, AmpKind::FiveChannel));
        model.AmpTable[1] = 0x0341;
        model.AddressMask = 1;
        model.CurrentAddress = 1;
        link.OpenLink();
        // Attached after the link is open, so that the log starts with the test's own writes.
        link.SetWriteLog(&log);
    }

    // `first` counts transfers as TraceLength() does, with comments left out. It is limited to the
    // number of lines, so a mark past the end gives an empty list and not an iterator out of
    // range; a trace that does not parse gives an empty list too.
    std::vector<TraceLine> TransfersSince(std::size_t first) const {
        std::vector<TraceLine> lines = ParseTrace(trace.str()).value_or(std::vector<TraceLine>{});
        return {lines.begin() + static_cast<long>(std::min(first, lines.size())), lines.end()};
    }
    std::size_t TraceLength() const {
        return ParseTrace(trace.str()).value_or(std::vector<TraceLine>{}).size();
    }

    SimulatedBus bus;
    FaultyWire wire{bus};
    LossyWrites lossy;
    VirtualClock clock;
    std::ostringstream trace;
    TracingTransport tracer;
    AmpModel model;
    DeviceLink link;
    WriteLog log;
};

// Three writes go to two registers, so the gain is read once and compared with its last word,
// EqGainWord(27). A read takes 20 ms from request to reply and the next starts at once, which
// makes 40 ms for two. Four transfers in all mean that nothing was sent again.
TEST_F(WriteCheckTest, WhatArrivedIsReadOnceEachTwentyMillisecondsApartAndNothingIsSent) {
    const reg::Register eq = reg::EqBand(3, 2, reg::EqItem::Gain);
    link.WriteRegister(1, eq, 0x111111);
    link.WriteRegister(1, reg::kPhase, PhaseWord(90));
    link.WriteRegister(1, eq, EqGainWord(27));
    const std::size_t mark = TraceLength();
    const double start = clock.Now();

    std::vector<std::pair<std::size_t, std::size_t>> progress;
    const WriteCheck check = CheckWrites(
        link, log.Writes(),
        [&](std::size_t done, std::size_t planned) { progress.emplace_back(done, planned); });

    EXPECT_TRUE(check.AllAsSent());
    EXPECT_EQ(check.Checked, 2u);
    EXPECT_EQ(check.SentAgain, 0u);
    EXPECT_TRUE(check.SentAgainTo.empty());
    const std::vector<TraceLine> lines = TransfersSince(mark);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].bytes, ReadFrame(0x13, 1, 135));
    EXPECT_EQ(lines[0].ms, start);
    EXPECT_EQ(lines[1].dir, 'R');
    EXPECT_EQ(lines[1].ms, start + 20);
    EXPECT_EQ(lines[2].bytes, ReadFrame(0x23, 1, 99));
    EXPECT_EQ(lines[3].ms, start + 40);
    EXPECT_EQ(clock.Now() - start, 40);
    EXPECT_EQ(progress, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 2}, {2, 2}}));
    EXPECT_FALSE(link.Failures().Any());
}

TEST_F(WriteCheckTest, ALostWriteIsSentOnceMoreAndThenReadsAsSent) {
    const reg::Register eq = reg::EqBand(3, 2, reg::EqItem::Gain);
    const std::uint32_t factory = *bus.Register(1, SimProcessor::Main, eq.number);
    const std::uint32_t word = EqGainWord(27);
    // If the factory word equalled the new one, the lost write would read as sent and the test
    // would prove nothing.
    ASSERT_NE(word, factory);
    // The number picks a register write, not a frame: the level is the first, the gain the second,
    // and both frames of the gain are dropped.
    lossy.LoseWrite(2);
    link.WriteRegister(1, reg::Level(1), LevelWord(20));
    link.WriteRegister(1, eq, word);  // both frames lost
    ASSERT_EQ(lossy.FramesLost(), 2u);
    ASSERT_EQ(bus.Register(1, SimProcessor::Main, eq.number), factory);
    const std::size_t mark = TraceLength();
    const double start = clock.Now();

    const WriteCheck check = CheckWrites(link, log.Writes());

    // AllAsSent() judges the state after the second try, so only SentAgain and SentAgainTo still
    // tell that a write was lost on the way.
    EXPECT_TRUE(check.AllAsSent());
    EXPECT_EQ(check.Checked, 2u);
    EXPECT_EQ(check.SentAgain, 1u);
    EXPECT_EQ(check.SentAgainTo, std::vector<int>{1});
    EXPECT_EQ(bus.Register(1, SimProcessor::Main, eq.number), word);
    // Two reads, the register's frame twice 5 ms apart and 5 ms after, one read again.
    const std::vector<TraceLine> lines = TransfersSince(mark);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0].bytes, ReadFrame(0x13, 1, 209));
    EXPECT_EQ(lines[2].bytes, ReadFrame(0x13, 1, 135));
    EXPECT_EQ(lines[4].bytes, WriteFrame(0x12, 1, 135, word));
    EXPECT_EQ(lines[4].ms, start + 40);
    EXPECT_EQ(lines[5].bytes, WriteFrame(0x12, 1, 135, word));
    EXPECT_EQ(lines[5].ms, start + 45);
    EXPECT_EQ(lines[6].bytes, ReadFrame(0x13, 1, 135));
    EXPECT_EQ(lines[6].ms, start + 50);
    EXPECT_EQ(lines[7].ms, start + 70);
}

TEST_F(WriteCheckTest, ARegisterThatKeepsItsOwnWordIsReportedAfterOneMoreTry) {
    const reg::Register eq = reg::EqBand(5, 4, reg::EqItem::Frequency);
    const std::uint32_t factory = *bus.Register(1, SimProcessor::Channel5, eq.number);
    // The amplifier keeps its factory word here however often the register is written, so the
    // resend cannot help. The level beside it is checked as usual and stays out of Differing.
    lossy.IgnoreRegister(1, eq);
    link.WriteRegister(1, eq, FrequencyWord(63));
    link.WriteRegister(1, reg::Level(5), LevelWord(12));

    const WriteCheck check = CheckWrites(link, log.Writes());

    EXPECT_FALSE(check.AllAsSent());
    EXPECT_EQ(check.Checked, 2u);
    EXPECT_EQ(check.SentAgain, 1u);
    ASSERT_EQ(check.Differing.size(), 1u);
    const RegisterCheck& wrong = check.Differing[0];
    EXPECT_EQ(wrong.Address, 1);
    EXPECT_EQ(wrong.Sent, (RegisterWrite{1, eq, FrequencyWord(63)}));
    EXPECT_EQ(wrong.Read, factory);
    EXPECT_EQ(CheckText(wrong), "AMP-1 CH5 EQ band 4 frequency (channel-5 register 59): sent " +
                                    Hex(FrequencyWord(63)) + ", reads " + Hex(factory));
}

TEST_F(WriteCheckTest, AReadThatFailsIsNoMatchAndIsTriedOnceMore) {
    const reg::Register gain = reg::Level(2);
    link.WriteRegister(1, gain, LevelWord(25));
    // The gain did arrive; only the replies to its reads are lost. The check cannot tell, so it
    // sends the word again and reads once more, which makes two failed reads. `Read` stays empty
    // to set this apart from a wrong word.
    wire.LoseReadReplies(0x13, gain.number);

    const WriteCheck check = CheckWrites(link, log.Writes());

    ASSERT_EQ(check.Differing.size(), 1u);
    EXPECT_EQ(check.Differing[0].Read, std::nullopt);
    EXPECT_EQ(check.SentAgain, 1u);
    EXPECT_EQ(link.Failures().registerReads, 2u);
    EXPECT_EQ(CheckText(check.Differing[0]), "AMP-1 CH2 gain (main register 210): sent " +
                                                 Hex(LevelWord(25)) + ", could not be read back");
}

TEST_F(WriteCheckTest, NothingIsReadOnAClosedLinkOrFromANibbleNobodyAnswersWith) {
    link.WriteRegister(6, reg::Level(1), LevelWord(10));  // no amplifier has nibble 6
    link.WriteRegister(1, reg::Level(1), LevelWord(10));
    const std::size_t mark = TraceLength();
    WriteCheck check = CheckWrites(link, log.Writes());
    ASSERT_EQ(check.Differing.size(), 1u);
    // Address 0 marks a nibble without an amplifier. Nothing is read from it or sent to it again,
    // as no reply could come.
    EXPECT_EQ(check.Differing[0].Address, 0);
    EXPECT_EQ(check.SentAgain, 0u);
    EXPECT_EQ(TransfersSince(mark).size(), 2u);  // AMP-1's one read and its reply

    link.CloseLink();
    check = CheckWrites(link, log.Writes());
    // On a closed link both registers count as unchecked and AllAsSent() is false, so a check that
    // could not look never passes for a match.
    EXPECT_EQ(check.Checked, 0u);
    EXPECT_EQ(check.Unchecked, 2u);
    EXPECT_FALSE(check.AllAsSent());
}

// A whole operation: everything SendAll wrote reads back as sent, one read per register.
TEST_F(WriteCheckTest, EveryRegisterOfAWholeAmplifierSentIsReadBackOnce) {
    for (int a = 1; a <= kAddressCount; ++a) {
        model.ResetRecord(a);
    }
    model.LoadWorking(1, true);
    model.ChannelMask = kChannelsOneTwo;
    CountingProgressWindow bar;
    SendAll(link, link.Model(), bar);
    // Each of CH1..CH4: level, twelve crossover words and frequencies, delay, four tone
    // registers, 24 EQ registers; channel 5: level and its two companions, twelve
    // crossover registers, phase and its companion, 24 EQ registers.
    const std::size_t distinct = RegistersToCheck(log.Writes()).size();
    // The 24 are 8 bands of 3 registers. The sum is 4 * 42 + 41 = 209 registers, which at 20 ms a
    // read takes 4180 ms. It is spelled out so that a register missing from the log or from
    // RegistersToCheck fails here; the later comparisons with `distinct` would shrink along with
    // it.
    ASSERT_EQ(distinct, 4u * (1 + 12 + 1 + 4 + 24) + (3 + 12 + 2 + 24));
    const std::size_t mark = TraceLength();
    const double start = clock.Now();

    const WriteCheck check = CheckWrites(link, log.Writes());

    EXPECT_TRUE(check.AllAsSent());
    EXPECT_EQ(check.Checked, distinct);
    std::size_t reads = 0;
    for (const TraceLine& line : TransfersSince(mark)) {
        // Whatever the link sends during the check has to be a read; a write frame would mean that
        // a register was sent again.
        EXPECT_TRUE(line.dir == 'R' || line.bytes[1] == 0x03);
        reads += line.dir == 'W' ? 1 : 0;
    }
    EXPECT_EQ(reads, distinct);
    EXPECT_EQ(clock.Now() - start, 20.0 * static_cast<double>(distinct));
}

}  // namespace
}  // namespace orvan::testing
