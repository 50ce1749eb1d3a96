#include "sim/fault_plan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/device_list.h"
#include "sim/faulty_bus.h"
#include "tests/sim/sim_test_support.h"

namespace orvan::simtest {
namespace {

// ---- The fault list -------------------------------------------------------------------

FaultPlan Plan(double drop, double corrupt, double wrongLength, std::optional<std::size_t> unplug,
               bool remoteSilent, std::uint32_t seed = FaultPlan::kDefaultSeed) {
    FaultPlan plan;
    plan.drop = drop;
    plan.corrupt = corrupt;
    plan.wrongLength = wrongLength;
    plan.unplugAfter = unplug;
    plan.remoteSilent = remoteSilent;
    plan.seed = seed;
    return plan;
}

FaultPlan Late(FaultPlan plan, double late) {
    plan.late = late;
    return plan;
}

struct GoodList {
    const char* text;
    FaultPlan plan;
};

TEST(FaultListTest, ReadsEveryFaultAndSpelling) {
    const std::vector<GoodList> cases = {
        {"drop=0.2", Plan(0.2, 0, 0, {}, false)},
        {"drop=0.2,corrupt=0.1,short=0.05,unplug=40,remote-silent,seed=7",
         Plan(0.2, 0.1, 0.05, 40, true, 7)},
        {"seed=7,remote-silent,unplug=40,length=0.05,corrupt=0.1,drop=0.2",
         Plan(0.2, 0.1, 0.05, 40, true, 7)},
        {" DROP = .5 , Remote-Silent ", Plan(0.5, 0, 0, {}, true)},
        {"\tcorrupt=1\t", Plan(0, 1, 0, {}, false)},
        {"length=1.0", Plan(0, 0, 1, {}, false)},
        {"drop=0.", Plan(0, 0, 0, {}, false)},
        {"drop=0.50", Plan(0.5, 0, 0, {}, false)},
        {"unplug=0", Plan(0, 0, 0, 0, false)},
        {"unplug=999999999", Plan(0, 0, 0, 999999999, false)},
        {"seed=0", Plan(0, 0, 0, {}, false, 0)},
        {"remote-silent", Plan(0, 0, 0, {}, true)},
        {"late=0.25", Late(Plan(0, 0, 0, {}, false), 0.25)},
        {"LATE=1", Late(Plan(0, 0, 0, {}, false), 1)},
        {"drop=0.1,corrupt=0.1,length=0.1,late=0.7,seed=3",
         Late(Plan(0.1, 0.1, 0.1, {}, false, 3), 0.7)},
        // Decimal fractions that add up to exactly one in decimal but a hair over in binary.
        {"drop=0.1,corrupt=0.2,length=0.7", Plan(0.1, 0.2, 0.7, {}, false)},
        {"none", FaultPlan{}},
        {" None ", FaultPlan{}},
    };
    for (const GoodList& c : cases) {
        const ParsedFaultList parsed = ParseFaultList(c.text);
        ASSERT_TRUE(parsed.plan.has_value()) << c.text << ": " << parsed.error;
        EXPECT_EQ(*parsed.plan, c.plan) << c.text;
        EXPECT_TRUE(parsed.error.empty()) << c.text;
        // Written back, the plan reads the same again.
        const ParsedFaultList again = ParseFaultList(FormatFaultList(*parsed.plan));
        ASSERT_TRUE(again.plan.has_value()) << FormatFaultList(*parsed.plan) << ": " << again.error;
        EXPECT_EQ(*again.plan, c.plan) << FormatFaultList(*parsed.plan);
    }
}

struct BadList {
    const char* text;
    const char* reason;  // part of the error text
};

TEST(FaultListTest, RefusesMalformedListsWithAReason) {
    const std::vector<BadList> cases = {
        {"", "no faults listed"},
        {"  \t ", "no faults listed"},
        {"drop", "\"drop\" needs a value"},
        {"unplug", "\"unplug\" needs a value"},
        {"drop=", "bad fraction in \"drop=\""},
        {"drop=abc", "bad fraction"},
        {"drop=-0.1", "bad fraction"},
        {"drop=+0.5", "bad fraction"},
        {"drop=1.5", "bad fraction"},
        {"drop=1.0000001", "bad fraction"},
        {"drop=2", "bad fraction"},
        {"drop=1e-1", "bad fraction"},
        {"drop=inf", "bad fraction"},
        {"drop=nan", "bad fraction"},
        {"drop=0x1", "bad fraction"},
        {"drop=.", "bad fraction"},
        {"drop=0.2.3", "bad fraction"},
        {"drop=0,5", "unknown fault \"5\""},  // a decimal comma splits the item
        {"corrupt=1 0", "bad fraction"},
        {"drop=0.6,corrupt=0.5", "add up to more than 1"},
        {"drop=0.5,corrupt=0.25,length=0.26", "add up to more than 1"},
        {"drop=0.5,late=0.6", "add up to more than 1"},
        {"length=0.5,corrupt=0.25,drop=0.2,late=0.06", "add up to more than 1"},
        {"late", "\"late\" needs a value"},
        {"late=2", "bad fraction in \"late=2\""},
        {"late=0.1,LATE=0.2", "\"late\" listed twice"},
        {"unplug=-1", "bad number in \"unplug=-1\""},
        {"unplug=1.5", "bad number"},
        {"unplug=1234567890", "bad number"},
        {"unplug=", "bad number"},
        {"unplug=4x", "bad number"},
        {"seed=x", "bad number"},
        {"remote-silent=1", "\"remote-silent\" takes no value"},
        {"none=1", "\"none\" takes no value"},
        {"none,drop=0.1", "none cannot be combined"},
        {"drop=0.1,none", "none cannot be combined"},
        {"drop=0.1,drop=0.2", "\"drop\" listed twice"},
        {"short=0.1,length=0.2", "\"length\" listed twice"},
        {"remote-silent,REMOTE-SILENT", "\"remote-silent\" listed twice"},
        {"seed=1,seed=1", "\"seed\" listed twice"},
        {"drop=0.1,", "empty item"},
        {",drop=0.1", "empty item"},
        {"drop=0.1,,corrupt=0.1", "empty item"},
        {"drop=0.1, ,corrupt=0.1", "empty item"},
        {"flood=0.5", "unknown fault \"flood=0.5\""},
        {"remote", "unknown fault \"remote\""},
        {"drop 0.5", "unknown fault"},
        {"=0.5", "unknown fault"},
        {"demo", "unknown fault"},
    };
    for (const BadList& c : cases) {
        const ParsedFaultList parsed = ParseFaultList(c.text);
        EXPECT_FALSE(parsed.plan.has_value()) << c.text;
        EXPECT_NE(parsed.error.find(c.reason), std::string::npos)
            << c.text << " gave: " << parsed.error;
        EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << c.text;
    }
}

TEST(FaultListTest, WritesOnlyWhatIsOn) {
    EXPECT_EQ(FormatFaultList(FaultPlan{}), "none");
    EXPECT_EQ(FormatFaultList(Plan(0.2, 0, 0.05, 40, true)),
              "drop=0.2,length=0.05,unplug=40,remote-silent");
    EXPECT_EQ(FormatFaultList(Plan(0, 0.125, 0, {}, false, 9)), "corrupt=0.125,seed=9");
    EXPECT_EQ(FormatFaultList(Plan(0, 0, 0, 0, false)), "unplug=0");
    EXPECT_EQ(FormatFaultList(Late(Plan(0, 0, 0.5, 7, false), 0.125)),
              "length=0.5,late=0.125,unplug=7");
    EXPECT_TRUE(Late(FaultPlan{}, 0.5).Any());
    EXPECT_FALSE(FaultPlan{}.Any());
    EXPECT_FALSE(Plan(0, 0, 0, {}, false, 5).Any()) << "a seed alone injects nothing";
    EXPECT_TRUE(Plan(0, 0, 0, 0, false).Any());
    EXPECT_TRUE(Plan(0, 0, 0, {}, true).Any());
}

// A fraction typed with many zeros after the point is a valid, tiny fraction; written back
// it must not turn into 0 (which would switch the fault off) or fail to read again.
TEST(FaultListTest, TinyFractionsSurviveWritingAndReading) {
    const std::string zeros(400, '0');
    for (const std::string& typed :
         {"drop=0." + zeros.substr(0, 70) + "1", "corrupt=0." + zeros.substr(0, 310) + "5",
          "length=0." + zeros.substr(0, 323) + "5",
          "drop=0." + zeros.substr(0, 60) + "123456789"}) {
        const ParsedFaultList parsed = ParseFaultList(typed);
        ASSERT_TRUE(parsed.plan) << typed << ": " << parsed.error;
        ASSERT_TRUE(parsed.plan->Any()) << typed;
        const std::string written = FormatFaultList(*parsed.plan);
        const ParsedFaultList again = ParseFaultList(written);
        ASSERT_TRUE(again.plan) << written << ": " << again.error;
        EXPECT_EQ(*again.plan, *parsed.plan) << typed << " was written as " << written;
    }
}

TEST(FaultListTest, DescribesWhatStruck) {
    FaultCounts none;
    EXPECT_EQ(DescribeFaults(none), "no fault struck");
    FaultCounts counts;
    counts.framesWritten = 40;
    counts.unplugged = true;
    counts.replies = 57;
    counts.dropped = 3;
    counts.corrupted = 1;
    counts.wrongLength = 2;
    counts.late = 4;
    counts.silenced = 1;
    EXPECT_EQ(DescribeFaults(counts),
              "link unplugged after 40 frames; 3 of 57 replies lost; 1 of 57 replies altered; "
              "2 of 57 replies of the wrong length; 4 of 57 replies late; remote controller "
              "silent (1 frame unanswered)");
    FaultCounts oneLate;
    oneLate.replies = 1;
    oneLate.late = 1;
    EXPECT_EQ(DescribeFaults(oneLate), "1 of 1 reply late");
}

// ---- The faulty bus -------------------------------------------------------------------

// The demo devices on two buses: one seen through the faults, one clean twin that gets
// the same frames, so every reply can be compared with what the devices really said.
class FaultyBusTest : public ::testing::Test {
  protected:
    void Start(const FaultPlan& plan) {
        const ParsedDeviceList demo = ParseDeviceList("demo");
        ASSERT_TRUE(demo.devices.has_value());
        ASSERT_TRUE(AddDevices(bus, *demo.devices));
        ASSERT_TRUE(AddDevices(twin, *demo.devices));
        faulty.emplace(bus, plan);
        ASSERT_TRUE(faulty->Open());
        ASSERT_TRUE(twin.Open());
    }
    // Sends a frame both ways; what the faulty side's write returned.
    std::size_t Both(const Bytes& frame) {
        twin.Write(frame);
        return faulty->Write(frame);
    }
    std::optional<Bytes> ReadFaulty(std::size_t bufferSize = 64) {
        Bytes buffer(bufferSize, 0xEE);
        const std::size_t length = faulty->Read(buffer);
        if (length == 0) {
            return std::nullopt;
        }
        EXPECT_LE(length, bufferSize);
        buffer.resize(length);
        return buffer;
    }
    // A mix of everything that gets a reply: presence, register reads of both processors,
    // controller reads and checks.
    Bytes Request(int i) {
        switch (i % 5) {
            case 0:
                return Presence(1 + i % 4);
            case 1:
                return RegRead(0x13, 1 + i % 3, i % 219);
            case 2:
                return RegRead(0x23, i % 2 == 0 ? 1 : 4, i % 132);
            case 3:
                return RemoteRead(static_cast<std::uint16_t>(i * 37 % 35017));
            default:
                return RemoteCheck();
        }
    }

    SimulatedBus bus;
    SimulatedBus twin;
    std::optional<FaultyBus> faulty;
};

enum class Fate { Intact, Lost, Altered, WrongLength };

Fate Classify(const std::optional<Bytes>& got, const Bytes& clean) {
    if (!got) {
        return Fate::Lost;
    }
    if (got->size() != clean.size()) {
        return Fate::WrongLength;
    }
    return *got == clean ? Fate::Intact : Fate::Altered;
}

TEST_F(FaultyBusTest, EmptyPlanPassesEverythingThrough) {
    Start(FaultPlan{});
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(Both(Request(i)), 9u);
        EXPECT_EQ(ReadFaulty(), Receive(twin)) << i;
    }
    EXPECT_EQ(faulty->Counts().replies, 50u);
    EXPECT_EQ(faulty->Counts().framesWritten, 50u);
    EXPECT_FALSE(faulty->LinkLost());
    EXPECT_EQ(DescribeFaults(faulty->Counts()), "no fault struck");
}

// Each reply suffers what its fault says and nothing else: lost is lost, an altered reply
// keeps its length and differs in exactly one byte, a reply of the wrong length is the
// true reply cut short or followed by at most three stray bytes.
TEST_F(FaultyBusTest, EveryReplyHitByAWholeFractionShowsThatFault) {
    struct Case {
        FaultPlan plan;
        Fate fate;
    };
    for (const Case& c :
         {Case{Plan(1, 0, 0, {}, false), Fate::Lost}, Case{Plan(0, 1, 0, {}, false), Fate::Altered},
          Case{Plan(0, 0, 1, {}, false), Fate::WrongLength}}) {
        SCOPED_TRACE(FormatFaultList(c.plan));
        bus.Clear();
        twin.Clear();
        Start(c.plan);
        for (int i = 0; i < 200; ++i) {
            Both(Request(i));
            const std::optional<Bytes> got = ReadFaulty();
            const Bytes clean = Receive(twin).value_or(Bytes{});
            ASSERT_FALSE(clean.empty()) << "every request of the mix is answered";
            ASSERT_EQ(Classify(got, clean), c.fate) << i;
            if (c.fate == Fate::Altered) {
                int differing = 0;
                for (std::size_t k = 0; k < clean.size(); ++k) {
                    differing += (*got)[k] != clean[k] ? 1 : 0;
                }
                EXPECT_EQ(differing, 1) << i;
            }
            if (c.fate == Fate::WrongLength) {
                const std::size_t common = std::min(got->size(), clean.size());
                EXPECT_TRUE(std::equal(clean.begin(), clean.begin() + common, got->begin())) << i;
                EXPECT_GE(got->size(), 1u);
                EXPECT_LE(got->size(), clean.size() + 3) << i;
            }
        }
        EXPECT_EQ(faulty->Counts().replies, 200u);
    }
}

// A late reply misses the read it answers (nothing comes, as on a timeout) and is the
// next read's, whole; the devices' later replies then come one read behind, so a link
// that does not read the interface empty takes each for the request before.
TEST_F(FaultyBusTest, LateReplyIsHandedToTheNextReadAndEverythingAfterItWaitsItsTurn) {
    // With this seed the first reply is late and the next seven come in time.
    Start(Late(Plan(0, 0, 0, {}, false, 49), 0.2));
    std::vector<Bytes> clean;
    for (int i = 0; i < 5; ++i) {
        Both(Request(i));
        clean.push_back(Receive(twin).value_or(Bytes{}));
        ASSERT_FALSE(clean.back().empty());
        EXPECT_EQ(ReadFaulty(), i == 0 ? std::nullopt : std::optional<Bytes>(clean[i - 1])) << i;
    }
    // Reading on without a request: the last one arrives, and then there is nothing.
    EXPECT_EQ(ReadFaulty(), clean.back());
    EXPECT_FALSE(ReadFaulty().has_value());
    EXPECT_EQ(faulty->Counts().replies, 5u) << "a late reply is one reply, not two";
    EXPECT_EQ(faulty->Counts().late, 1u);
    EXPECT_EQ(DescribeFaults(faulty->Counts()), "1 of 5 replies late");
}

// Every reply late: each one misses its own read and is the next read's, so a read that
// follows a late one's delivery finds nothing again.
TEST_F(FaultyBusTest, EveryReplyLateAlternatesNothingAndTheReplyBefore) {
    Start(Late(Plan(0, 0, 0, {}, false), 1));
    for (int i = 0; i < 3; ++i) {
        Both(Request(i));
        const std::optional<Bytes> clean = Receive(twin);
        EXPECT_FALSE(ReadFaulty().has_value()) << i;
        EXPECT_EQ(ReadFaulty(), clean) << i;
    }
    EXPECT_EQ(faulty->Counts().late, 3u);
}

TEST_F(FaultyBusTest, LateReplyKeepsItsBytesAndIsCutOnlyToTheBuffer) {
    Start(Late(Plan(0, 0, 0, {}, false), 1));
    Both(RegRead(0x13, 1, 209));
    const Bytes clean = Receive(twin).value_or(Bytes{});
    ASSERT_EQ(clean.size(), 6u);
    EXPECT_FALSE(ReadFaulty().has_value());
    EXPECT_EQ(ReadFaulty(4), Bytes(clean.begin(), clean.begin() + 4));
    // Closing the link loses a reply still on its way, as it loses the devices' own.
    Both(RegRead(0x13, 1, 210));
    EXPECT_FALSE(ReadFaulty().has_value());
    faulty->Close();
    ASSERT_TRUE(faulty->Open());
    EXPECT_FALSE(ReadFaulty().has_value());
}

TEST_F(FaultyBusTest, LostRepliesStillLetTheFramesReachTheDevices) {
    Start(Plan(1, 0, 0, {}, false));
    ASSERT_EQ(Both(RegWrite(0x12, 2, 209, 0x123456)), 9u);
    EXPECT_EQ(bus.Register(2, SimProcessor::Main, 209), 0x123456u);
    Both(RegRead(0x12 + 1, 2, 209));
    EXPECT_FALSE(ReadFaulty().has_value());
    EXPECT_EQ(bus.PendingReplies(), 0u) << "a lost reply is gone, not left for the next read";
}

// Over many replies each fault strikes close to its share, and what the counts say is
// exactly what the replies show.
TEST_F(FaultyBusTest, FractionsStrikeTheirShareAndCountsMatchTheReplies) {
    Start(Plan(0.2, 0.1, 0.05, {}, false, 7));
    constexpr int kReplies = 4000;
    int seen[4] = {};
    for (int i = 0; i < kReplies; ++i) {
        Both(Request(i));
        const std::optional<Bytes> got = ReadFaulty();
        ++seen[static_cast<int>(Classify(got, Receive(twin).value_or(Bytes{})))];
    }
    const FaultCounts& counts = faulty->Counts();
    EXPECT_EQ(counts.replies, static_cast<std::size_t>(kReplies));
    EXPECT_EQ(counts.dropped, static_cast<std::size_t>(seen[static_cast<int>(Fate::Lost)]));
    EXPECT_EQ(counts.corrupted, static_cast<std::size_t>(seen[static_cast<int>(Fate::Altered)]));
    EXPECT_EQ(counts.wrongLength,
              static_cast<std::size_t>(seen[static_cast<int>(Fate::WrongLength)]));
    // Within about five standard deviations of the expected share.
    EXPECT_NEAR(counts.dropped, 800.0, 130.0);
    EXPECT_NEAR(counts.corrupted, 400.0, 95.0);
    EXPECT_NEAR(counts.wrongLength, 200.0, 70.0);
}

TEST_F(FaultyBusTest, TheSameSeedHitsTheSameReplies) {
    const auto run = [this](std::uint32_t seed) {
        bus.Clear();
        twin.Clear();
        Start(Plan(0.2, 0.2, 0.2, {}, false, seed));
        std::vector<std::optional<Bytes>> replies;
        for (int i = 0; i < 300; ++i) {
            Both(Request(i));
            replies.push_back(ReadFaulty());
        }
        return replies;
    };
    const auto first = run(7);
    EXPECT_EQ(run(7), first);
    EXPECT_NE(run(8), first);
}

TEST_F(FaultyBusTest, LengthenedReplyNeverOverrunsTheBuffer) {
    Start(Plan(0, 0, 1, {}, false, 3));
    for (int i = 0; i < 100; ++i) {
        // A register reply is 6 bytes; in a 6-byte buffer it can only be cut short.
        Both(RegRead(0x13, 1, i));
        const std::optional<Bytes> got = ReadFaulty(6);
        ASSERT_TRUE(got.has_value());
        EXPECT_LT(got->size(), 6u) << i;
        Receive(twin);
    }
}

TEST_F(FaultyBusTest, UnplugLetsExactlyNFramesThroughThenRefusesEverything) {
    for (const std::size_t n : {0u, 1u, 5u}) {
        SCOPED_TRACE(n);
        bus.Clear();
        twin.Clear();
        Start(Plan(0, 0, 0, n, false));
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_EQ(faulty->Write(RegWrite(0x12, 1, 209, 0x100 + i)), 9u);
            EXPECT_FALSE(faulty->LinkLost());
        }
        EXPECT_EQ(faulty->Write(RegWrite(0x12, 1, 209, 0xABCDEF)), 0u);
        EXPECT_TRUE(faulty->LinkLost());
        const std::uint32_t last = n == 0 ? *twin.Register(1, SimProcessor::Main, 209)
                                          : static_cast<std::uint32_t>(0x100 + n - 1);
        EXPECT_EQ(bus.Register(1, SimProcessor::Main, 209), last)
            << "nothing after the plug came out reaches the amplifier";
        EXPECT_EQ(faulty->Write(Presence(1)), 0u);
        EXPECT_FALSE(ReadFaulty().has_value());
        EXPECT_EQ(faulty->Counts().framesWritten, n);
        EXPECT_EQ(faulty->Counts().refused, 3u);
        // The plug stays out: the link cannot be opened again.
        faulty->Close();
        EXPECT_FALSE(faulty->Open());
        EXPECT_EQ(faulty->LastOpenError(), OpenError::NoDevice);
        EXPECT_EQ(faulty->LastOpenErrorText(), "the simulated link was unplugged");
        EXPECT_EQ(DescribeFaults(faulty->Counts()),
                  "link unplugged after " + std::to_string(n) + (n == 1 ? " frame" : " frames"));
    }
}

// The plug comes out right after frame N: the device got it, but its reply never comes.
TEST_F(FaultyBusTest, ReplyToTheLastFrameBeforeTheUnplugIsLost) {
    Start(Plan(0, 0, 0, 2, false));
    Both(Presence(1));
    ASSERT_TRUE(ReadFaulty().has_value());
    Both(Presence(2));
    EXPECT_FALSE(faulty->LinkLost()) << "lost only when a transfer finds it out";
    EXPECT_FALSE(ReadFaulty().has_value());
    EXPECT_TRUE(faulty->LinkLost());
}

TEST_F(FaultyBusTest, SilentControllerHearsNothingWhileAmplifiersAnswer) {
    Start(Plan(0, 0, 0, {}, true));
    const std::vector<std::uint8_t> before = bus.ControllerMemory();
    EXPECT_EQ(faulty->Write(RemoteWrite(5, 100, 0x12, 0)), 9u) << "the interface takes it";
    EXPECT_EQ(faulty->Write(RemoteWrite(6, 200, 0x34, 0x56)), 9u);
    EXPECT_EQ(bus.ControllerMemory(), before);
    EXPECT_EQ(faulty->Write(RemoteCheck()), 9u);
    EXPECT_FALSE(ReadFaulty().has_value());
    EXPECT_EQ(faulty->Write(RemoteRead(100)), 9u);
    EXPECT_FALSE(ReadFaulty().has_value());
    Both(Presence(3));
    EXPECT_EQ(ReadFaulty(), Receive(twin));
    EXPECT_EQ(faulty->Counts().silenced, 4u);
    EXPECT_EQ(faulty->Counts().framesWritten, 5u);
}

}  // namespace
}  // namespace orvan::simtest
