/*
 * Tests a transport that records transfers as lines of text while it passes the calls on, and the
 * functions that write and read such lines. The first tests drive the tracer over a scripted link
 * and a virtual clock, so bytes and times can be compared exactly, then break the output stream to
 * show that the link does not suffer from it. The later ones hold the format to one strict form:
 * what FormatTraceLine writes must come back equal from ParseTraceLine, and ParseTrace refuses a
 * whole trace for one bad line.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "link/tracing_transport.h"
#include "link/virtual_clock.h"
#include "tests/support/scripted_transport.h"

namespace orvan {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Only the decorator is under test here, so the link behind it just needs to be
// predictable.
using testing::ScriptedTransport;

const Bytes kReadFrame = {0xAA, 0x03, 0x13, 0x01, 0xD1, 0x00, 0x00, 0x00, 0xAA};
const Bytes kWriteFrame = {0xAA, 0x02, 0x12, 0x01, 0xD1, 0x00, 0x00, 0xE0, 0xAA};
const Bytes kRegisterReply = {0xAA, 0x00, 0x34, 0x12, 0x80, 0x00};

// The tracer is declared after the link, the clock and the stream because members are built in
// order of declaration and it is constructed from those three. It writes to `out` while transfers
// happen, so a test can look at out.str() without ending the trace.
class TracingTransportTest : public ::testing::Test {
  protected:
    std::size_t Write(const Bytes& bytes) { return tracer.Write(bytes); }
    std::size_t Read() { return tracer.Read(buffer); }

    ScriptedTransport inner;
    VirtualClock clock;
    std::ostringstream out;
    TracingTransport tracer{inner, clock, out};
    std::uint8_t buffer[64] = {};
};

// The times add up from Open(): 20 + 5 = 25 for the empty read, half a millisecond more for the
// write at 25.5, then 5 and 1209 for 30.5 and 1239.5. An empty scripted reply and a script that
// has run out both give `R -`.
TEST_F(TracingTransportTest, WritesOneExactLinePerTransferTimedFromTheOpen) {
    clock.Wait(1000);  // time before the link opened does not count
    inner.replies = {kRegisterReply, {}};
    ASSERT_TRUE(tracer.Open());

    Write(kReadFrame);
    clock.Wait(20);
    Read();
    clock.Wait(5);
    Read();  // scripted empty reply
    clock.Advance(0.5);
    Write(kWriteFrame);
    clock.Wait(5);
    Write(kWriteFrame);
    clock.Wait(1209);
    Read();  // nothing left

    EXPECT_EQ(out.str(),
              "0.000 W AA 03 13 01 D1 00 00 00 AA\n"
              "20.000 R AA 00 34 12 80 00\n"
              "25.000 R -\n"
              "25.500 W AA 02 12 01 D1 00 00 E0 AA\n"
              "30.500 W AA 02 12 01 D1 00 00 E0 AA\n"
              "1239.500 R -\n");
}

// The tracer does not step in after the failed Open(): writes, reads and the close still reach the
// inner link, and it is left to the caller to act on the result.
TEST_F(TracingTransportTest, PassesEveryCallAndResultThrough) {
    inner.openResult = false;
    inner.openError = OpenError::Busy;
    inner.openErrorText = "held by another program";
    EXPECT_FALSE(tracer.Open());
    EXPECT_EQ(tracer.LastOpenError(), OpenError::Busy);
    EXPECT_EQ(tracer.LastOpenErrorText(), "held by another program");

    inner.writeResult = 4;  // a short write is reported as it came
    EXPECT_EQ(Write(kWriteFrame), 4u);
    ASSERT_EQ(inner.writes.size(), 1u);
    EXPECT_EQ(inner.writes[0], kWriteFrame);

    inner.replies = {kRegisterReply};
    ASSERT_EQ(Read(), kRegisterReply.size());
    EXPECT_EQ(Bytes(buffer, buffer + kRegisterReply.size()), kRegisterReply);
    EXPECT_EQ(Read(), 0u);

    tracer.Close();
    EXPECT_EQ(inner.opens, 1);
    EXPECT_EQ(inner.closes, 1);
}

// The line records what the caller passed in; how much of it was accepted goes back only as the
// result of Write().
TEST_F(TracingTransportTest, TracesTheBytesPassedEvenWhenTheLinkTookFewer) {
    inner.writeResult = 0;
    Write({0xAA, 0x01, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0xAA});
    EXPECT_EQ(out.str(), "0.000 W AA 01 01 02 00 00 00 00 AA\n");
}

// ParseTraceLine rejects a `W` line without bytes, and ParseTrace would then refuse the entire
// trace. The write itself still reaches the link.
TEST_F(TracingTransportTest, AnEmptyWriteBecomesACommentSoTheTraceStaysReadable) {
    Write({});
    EXPECT_EQ(out.str(), "# write of no bytes\n");
    EXPECT_EQ(inner.writes.size(), 1u);
    ASSERT_TRUE(ParseTrace(out.str()).has_value());
}

// Each line of the text gets its own `#`, so a text with line ends in it cannot pose as a
// transfer. A final line end adds no extra `#` line, and an empty comment gives a bare `#` without
// a space.
TEST_F(TracingTransportTest, CommentsStayCommentsLineByLine) {
    tracer.Comment("scan start");
    tracer.Comment("");
    tracer.Comment("two\nlines");
    tracer.Comment("1.000 W AA\n");  // must not turn into a transfer line
    EXPECT_EQ(out.str(),
              "# scan start\n"
              "#\n"
              "# two\n"
              "# lines\n"
              "# 1.000 W AA\n");
    const auto lines = ParseTrace(out.str());
    ASSERT_TRUE(lines.has_value());
    EXPECT_TRUE(lines->empty());
}

TEST_F(TracingTransportTest, EveryLineIsFlushedAtOnce) {
    // The process id keeps test runs side by side from writing to the same file.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("orvan-trace-" + std::to_string(getpid()) + ".txt"))
                                 .string();
    {
        auto fileTracer = TracingTransport::ToFile(inner, clock, path);
        ASSERT_NE(fileTracer, nullptr);
        fileTracer->Open();
        clock.Wait(150);
        fileTracer->Write(kReadFrame);
        // Read back while the tracer is still alive: the line must already be there.
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), "150.000 W AA 03 13 01 D1 00 00 00 AA\n");
    }
    std::filesystem::remove(path);

    // A file that cannot be opened gives a null pointer, so callers have to test the result before
    // they use it.
    EXPECT_EQ(TracingTransport::ToFile(inner, clock, "/nonexistent-dir/trace.txt"), nullptr);
}

// A stream that takes `room` bytes and then no more, as a disk that fills up does; its
// flush fails when `syncFails`, as a write-back that only fails when it is flushed does.
class FillingBuffer : public std::streambuf {
  public:
    FillingBuffer(std::size_t room, bool syncFails) : room_(room), syncFails_(syncFails) {}
    std::string taken;

  protected:
    // No put area is ever set, so each character comes through here and `room_` is exact to the
    // byte. Returning eof puts the stream into its bad state, as does the -1 from sync() on a
    // flush.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        if (taken.size() >= room_) {
            return traits_type::eof();
        }
        taken.push_back(traits_type::to_char_type(c));
        return c;
    }
    int sync() override { return syncFails_ ? -1 : 0; }

  private:
    std::size_t room_;
    bool syncFails_;
};

// The trace fails without the link noticing: every call and result still passes through,
// only the tracer remembers, from the first failure on.
TEST_F(TracingTransportTest, AStreamThatFailsIsRememberedAndTheLinkGoesOn) {
    // This is 35 characters: 8 for time and direction, 26 for nine bytes, 1 for the line end. A
    // room of that size takes the line whole and refuses the first character of the next; a room
    // of 10 stops after `0.000 W AA`.
    const std::string firstLine = "0.000 W AA 03 13 01 D1 00 00 00 AA\n";
    struct Case {
        const char* name;
        std::size_t room;
        bool syncFails;
        bool failed;        // after both transfers and the end of the trace
        std::string taken;  // what reached the stream
    };
    // The last case has room left, yet the reply's line is missing: after the first failed flush
    // nothing more is written, so the trace ends at one place and has no gap in the middle.
    const Case cases[] = {
        {"room for all", 1000, false, false, firstLine + "0.000 R AA 00 34 12 80 00\n"},
        {"full after the first line", firstLine.size(), false, true, firstLine},
        {"full in the middle of the first line", 10, false, true, firstLine.substr(0, 10)},
        {"full from the start", 0, false, true, ""},
        {"every flush fails", 1000, true, true, firstLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTransport link;
        link.replies = {kRegisterReply};
        FillingBuffer buffer(c.room, c.syncFails);
        std::ostream stream(&buffer);
        TracingTransport traced(link, clock, stream);
        ASSERT_TRUE(traced.Open());
        EXPECT_EQ(traced.Write(kReadFrame), 9u);
        std::uint8_t reply[16] = {};
        EXPECT_EQ(traced.Read(reply), kRegisterReply.size());
        EXPECT_EQ(Bytes(reply, reply + kRegisterReply.size()), kRegisterReply);
        traced.EndTrace();
        EXPECT_EQ(traced.WriteFailed(), c.failed);
        // A stream of our own says nothing of why; only the system's errno would.
        EXPECT_EQ(traced.WriteFailure(), "");
        EXPECT_EQ(buffer.taken, c.taken);
        ASSERT_EQ(link.writes.size(), 1u);
        EXPECT_EQ(link.writes[0], kReadFrame);
    }
}

// EndTrace() cuts off the trace but not the link: the second write reaches `inner` and leaves no
// line, and the late comment is dropped without counting as a failure.
TEST_F(TracingTransportTest, NothingIsTracedAfterTheEndButTheLinkStillWorks) {
    tracer.Write(kReadFrame);
    tracer.EndTrace();
    tracer.EndTrace();  // once is enough; a second end changes nothing
    tracer.Write(kWriteFrame);
    tracer.Comment("late");
    EXPECT_EQ(out.str(), "0.000 W AA 03 13 01 D1 00 00 00 AA\n");
    EXPECT_FALSE(tracer.WriteFailed());
    EXPECT_EQ(inner.writes, (std::vector<Bytes>{kReadFrame, kWriteFrame}));
}

// A full disk: the file opens, and the first flush fails with the system's reason.
TEST_F(TracingTransportTest, AFileOnAFullDiskFailsWithTheSystemsReason) {
    // /dev/full is a device that opens normally and answers writes with ENOSPC; systems without it
    // skip the test.
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    auto fileTracer = TracingTransport::ToFile(inner, clock, "/dev/full");
    ASSERT_NE(fileTracer, nullptr);
    inner.replies = {kRegisterReply};
    ASSERT_TRUE(fileTracer->Open());
    EXPECT_FALSE(fileTracer->WriteFailed());
    EXPECT_EQ(fileTracer->Write(kReadFrame), 9u);
    // Lines are flushed one by one, so the failure is known right after the first write and not
    // only at EndTrace().
    EXPECT_TRUE(fileTracer->WriteFailed());
    EXPECT_EQ(fileTracer->WriteFailure(), std::strerror(ENOSPC));
    EXPECT_EQ(fileTracer->Read(buffer), kRegisterReply.size());
    fileTracer->EndTrace();
    // The first failure is the one kept.
    EXPECT_EQ(fileTracer->WriteFailure(), std::strerror(ENOSPC));
    EXPECT_EQ(inner.writes.size(), 1u);
    EXPECT_EQ(inner.reads, 1);
}

TEST(TraceLineTest, ParsesTheThreeLineForms) {
    const auto write = ParseTraceLine("1234.500 W AA 02 12 01 D1 00 00 E0 AA");
    ASSERT_TRUE(write.has_value());
    EXPECT_DOUBLE_EQ(write->ms, 1234.5);
    EXPECT_EQ(write->dir, 'W');
    EXPECT_EQ(write->bytes, kWriteFrame);
    EXPECT_FALSE(write->empty);

    const auto reply = ParseTraceLine("0.001 R 0F");
    ASSERT_TRUE(reply.has_value());
    EXPECT_DOUBLE_EQ(reply->ms, 0.001);
    EXPECT_EQ(reply->dir, 'R');
    EXPECT_EQ(reply->bytes, Bytes{0x0F});
    EXPECT_FALSE(reply->empty);

    const auto nothing = ParseTraceLine("20.000 R -");
    ASSERT_TRUE(nothing.has_value());
    EXPECT_EQ(nothing->dir, 'R');
    EXPECT_TRUE(nothing->empty);
    EXPECT_TRUE(nothing->bytes.empty());
}

TEST(TraceLineTest, FormatAndParseRoundTrip) {
    Bytes everyByte;
    for (int b = 0; b < 256; ++b) {
        everyByte.push_back(static_cast<std::uint8_t>(b));
    }
    // No time here has more than three decimals, because the rest would be rounded away and the
    // parsed line could not equal the original. The line with all 256 byte values covers each
    // two-digit code.
    const TraceLine lines[] = {
        {0.0, 'W', kWriteFrame, false},     {20.125, 'R', kRegisterReply, false},
        {99999.999, 'R', {}, true},         {7.0, 'W', everyByte, false},
        {1.5, 'R', Bytes(64, 0xFF), false},
    };
    for (const TraceLine& line : lines) {
        const std::string text = FormatTraceLine(line);
        SCOPED_TRACE(text);
        const auto parsed = ParseTraceLine(text);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, line);
        EXPECT_EQ(FormatTraceLine(*parsed), text);
    }
    EXPECT_EQ(FormatTraceLine(lines[3]).substr(0, 20), "7.000 W 00 01 02 03 ");
    EXPECT_EQ(FormatTraceLine(lines[3]).substr(FormatTraceLine(lines[3]).size() - 5), "FE FF");
}

// A time below half a thousandth becomes 0.000, so transfers close together can carry equal times.
TEST(TraceLineTest, FormatRoundsToThreeDecimals) {
    EXPECT_EQ(FormatTraceLine({12.34567, 'W', {0x01}, false}), "12.346 W 01");
    EXPECT_EQ(FormatTraceLine({0.0004, 'R', {}, true}), "0.000 R -");
}

// The reader takes any number of digits before the point, so a line it accepted may carry
// a time far beyond a double's 17 digits; written again it must still read back as itself.
TEST(TraceLineTest, HugeTimesAreWrittenInFull) {
    const std::string digits(66, '9');
    // These times have more digits than a double can hold. The 1 with 308 zeros is still below the
    // largest double, about 1.798e308, so it parses to a finite value.
    const std::string texts[] = {digits + ".999 R 00 FF", "1" + std::string(308, '0') + ".000 W AA",
                                 "123456789012345678901234567890123456789012345.125 R -"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const auto parsed = ParseTraceLine(text);
        ASSERT_TRUE(parsed.has_value());
        const std::string written = FormatTraceLine(*parsed);
        // The first character that is not a digit must be the point, which rules out an exponent
        // or a sign.
        EXPECT_EQ(written.find_first_not_of("0123456789"), written.find('.'));
        // Only the part after the time is compared with the text, since the nearest double need
        // not print the same digits. The time is checked by the second parse, which must give the
        // same double.
        EXPECT_EQ(written.substr(written.find(' ')), text.substr(text.find(' ')));
        const auto again = ParseTraceLine(written);
        ASSERT_TRUE(again.has_value()) << written;
        EXPECT_EQ(*again, *parsed);
    }
    // The largest finite double has 309 digits before the point.
    const std::string largest = FormatTraceLine({1.7976931348623157e308, 'W', {0x01}, false});
    EXPECT_EQ(largest.find('.'), 309u);
    EXPECT_EQ(largest.substr(0, 17), "17976931348623157");
    EXPECT_EQ(largest.substr(309), ".000 W 01");
}

TEST(TraceLineTest, RejectsMalformedLines) {
    // Together the rows fix the form: single spaces between parts, two uppercase hex digits per
    // byte, at least one digit before the point and exactly three after it. A carriage return at
    // the end is rejected too, so whoever splits a text into lines must not leave one behind.
    const char* const bad[] = {
        "",
        "# comment",
        "1.000",
        "1.000 W",
        "1.000 W ",
        "1.000 R",
        "1.000 W -",  // a write always carries bytes
        "1.000 R - ",
        "1.000 R --",
        "1.000 R -AA",
        "1.000 R AA -",
        "1.000 w AA",
        "1.000 X AA",
        "1.000 W aa",
        "1.000 W Aa",
        "1.000 W GG",
        "1.000 W A",
        "1.000 W AAA",
        "1.000 W AA B",
        "1.000 W AA ",
        "1.000 W AA  BB",
        "1.000 W AA-BB",
        "1.000 W AA\tBB",
        "1.000 W 0xAA",
        "1.000 W AA\r",
        " 1.000 W AA",
        "1.000  W AA",
        "1.000 W  AA",
        "1.000W AA",
        "1.000\tW AA",
        "1 W AA",
        "1. W AA",
        "1.00 W AA",
        "1.0000 W AA",
        ".500 W AA",
        "-1.000 W AA",
        "+1.000 W AA",
        "1,000 W AA",
        "1.0e0 W AA",
        "1.000.000 W AA",
        "x.000 W AA",
    };
    for (const char* line : bad) {
        SCOPED_TRACE(std::string("line: \"") + line + "\"");
        EXPECT_FALSE(ParseTraceLine(line).has_value());
    }
}

TEST(TraceLineTest, CommentsAreRecognisedByTheirFirstCharacter) {
    EXPECT_TRUE(IsTraceComment("#"));
    EXPECT_TRUE(IsTraceComment("# link opened"));
    // The `#` has to be the very first character. An empty line is no comment either, which is why
    // a blank line spoils a trace.
    EXPECT_FALSE(IsTraceComment(" # indented"));
    EXPECT_FALSE(IsTraceComment(""));
    EXPECT_FALSE(IsTraceComment("1.000 W AA"));
}

TEST(TraceLineTest, ParseTraceSkipsCommentsAndRejectsAnyBadLine) {
    const auto lines = ParseTrace(
        "# orvan trace\n"
        "0.000 W AA 01 01 02 00 00 00 00 AA\n"
        "# between\n"
        "150.000 R -\n");
    ASSERT_TRUE(lines.has_value());
    ASSERT_EQ(lines->size(), 2u);
    EXPECT_EQ((*lines)[0].dir, 'W');
    EXPECT_DOUBLE_EQ((*lines)[1].ms, 150.0);
    EXPECT_TRUE((*lines)[1].empty);

    // An empty text is a valid trace without lines, not an error.
    EXPECT_TRUE(ParseTrace("").has_value());
    // The third text ends in a line that is valid by itself. It is refused because, without the
    // line end, a complete line cannot be told from one that was cut short.
    const char* const bad[] = {
        "0.000 W AA\n\n1.000 R -\n",  // blank line
        "0.000 W AA\n1.000 R",        // cut off mid-line
        "0.000 W AA\n1.000 R -",      // no final line end
        "0.000 W AA\ngarbage\n",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseTrace(text).has_value());
    }
}

}  // namespace
}  // namespace orvan
