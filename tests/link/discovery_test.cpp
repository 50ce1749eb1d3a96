/*
 * Tests discovery as a whole on a simulated bus: the scan of addresses 1 to 10 with its status
 * texts, the masks derived from it, the fallback when nothing is found, the remote-controller
 * check and the gain taken for all amplifiers. Tests on the shared fixture prepare the bus, run
 * discovery and then read the trace, the ui events and the model. Three tests with case tables
 * build a separate bus, clock, model and link per case and open that link before calling Discover.
 * Time is virtual, so millisecond values can be compared exactly.
 */
#include "link/discovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/device_words.h"
#include "sim/device_list.h"
#include "tests/link/discovery_test_support.h"

namespace orvan::testing {
namespace {

std::vector<std::string> Expand(const std::vector<std::pair<std::string, int>>& runs) {
    std::vector<std::string> texts;
    for (const auto& [text, times] : runs) {
        texts.insert(texts.end(), times, "status:1:Devices found:" + text);
    }
    return texts;
}

// ---- Scan ---------------------------------------------------------------------------

TEST_F(DiscoveryTest, ScanAsksEmptyAddressFourTimesAndFoundOneOnce) {
    bus.AddAmplifier(2, AmpKind::FourChannel);
    bus.AddAmplifier(5, AmpKind::Subwoofer);
    const DiscoveryResult result = Run();

    EXPECT_EQ(result.CountFound, 2);
    // The low byte holds kind and address, the high byte the channel pairs. 0x0352 is a
    // four-channel amplifier at address 2 with both pair bits set, 0x0075 a subwoofer at address 5
    // with none.
    EXPECT_EQ(model.AmpTable[2], 0x0352);
    EXPECT_EQ(model.AmpTable[5], 0x0075);
    const std::vector<TraceLine> lines = Transfers();
    ASSERT_GE(lines.size(), 11u);
    // An unanswered query lasts 300 ms, and the next one goes out at the moment the reply line is
    // written. Address 2 answers with low byte 0x52 before high byte 0x03 and is not asked again,
    // so address 3 follows at 1500 ms.
    const std::vector<TraceLine> expected = {
        {0.0, 'W', QueryFrame(1)},    {300.0, 'R', {}, true},
        {300.0, 'W', QueryFrame(1)},  {600.0, 'R', {}, true},
        {600.0, 'W', QueryFrame(1)},  {900.0, 'R', {}, true},
        {900.0, 'W', QueryFrame(1)},  {1200.0, 'R', {}, true},
        {1200.0, 'W', QueryFrame(2)}, {1500.0, 'R', {0xAA, 0x01, 0x52, 0x03, 0x00}},
        {1500.0, 'W', QueryFrame(3)},
    };
    EXPECT_EQ(std::vector<TraceLine>(lines.begin(), lines.begin() + 11), expected);
    const std::map<int, int> perAddress = {{1, 4}, {2, 1}, {3, 4}, {4, 4}, {5, 1},
                                           {6, 4}, {7, 4}, {8, 4}, {9, 4}, {10, 4}};
    EXPECT_EQ(QueriesPerAddress(), perAddress);

    const std::vector<std::string> steps = StepTexts();
    ASSERT_EQ(steps.size(), 34u + 2u);  // the scan, then "Loading:" per amplifier
    const std::vector<std::string> scanTexts(steps.begin(), steps.begin() + 34);
    // The second number is one past the last finished address. Address 1 shows 1 for three tries
    // and 2 after its fourth. The answer of address 2 gives the first "1 of 3", and the first
    // three tries of address 3 add three more.
    EXPECT_EQ(scanTexts, Expand({{"0 of 1", 3},
                                 {"0 of 2", 1},
                                 {"1 of 3", 4},
                                 {"1 of 4", 4},
                                 {"1 of 5", 1},
                                 {"2 of 6", 4},
                                 {"2 of 7", 4},
                                 {"2 of 8", 4},
                                 {"2 of 9", 4},
                                 {"2 of 10", 4},
                                 {"2 of 11", 1}}));
}

TEST_F(DiscoveryTest, ScanPassRepaintsHalfwayThenRestoresRepaintsAndCounts) {
    bus.AddAmplifier(1, AmpKind::Subwoofer);
    Run();
    // The open event, two full passes of four events and the start of a third make ten. The second
    // pass is the first unanswered try at address 2, so its text stays at "1 of 2".
    const std::vector<std::string> start(ui.events.begin(), ui.events.begin() + 10);
    const std::vector<std::string> expected = {"status:open",
                                               "status:repaint",
                                               "status:restore",
                                               "status:repaint",
                                               "status:1:Devices found:1 of 2",
                                               "status:repaint",
                                               "status:restore",
                                               "status:repaint",
                                               "status:1:Devices found:1 of 2",
                                               "status:repaint"};
    EXPECT_EQ(start, expected);
}

TEST_F(DiscoveryTest, AddressMaskCurrentAddressAndChannelsOfTheLowestAmplifier) {
    struct Case {
        std::vector<std::pair<int, AmpKind>> amplifiers;
        std::uint32_t addressMask;
        int current;
        std::uint8_t channelMask;
        std::uint8_t available;
    };
    // Address a sets bit a - 1: addresses 2 and 5 give 0x02 + 0x10 = 0x12. The channel values
    // follow the lowest address alone, so a subwoofer at 4 yields 0x10 even with a five-channel
    // amplifier at 7.
    const Case cases[] = {
        {{{2, AmpKind::FourChannel}, {5, AmpKind::Subwoofer}}, 0x12, 2, 0x03, 0x0F},
        {{{4, AmpKind::Subwoofer}, {7, AmpKind::FiveChannel}}, 0x48, 4, 0x10, 0x10},
        {{{3, AmpKind::TwoChannel}}, 0x04, 3, 0x03, 0x03},
        {{{10, AmpKind::FiveChannel}}, 0x200, 10, 0x03, 0x1F},
        {{{1, AmpKind::FiveChannel},
          {2, AmpKind::FourChannel},
          {3, AmpKind::TwoChannel},
          {4, AmpKind::Subwoofer}},
         0x0F,
         1,
         0x03,
         0x1F},
    };
    for (const Case& c : cases) {
        // New objects for each case keep amplifiers, table entries and clock time from carrying
        // over into the next one.
        SimulatedBus caseBus;
        VirtualClock caseClock;
        AmpModel caseModel;
        DeviceLink caseLink(caseModel, caseBus, caseClock);
        SilentStatusWindow status;
        for (const auto& [address, kind] : c.amplifiers) {
            caseBus.AddAmplifier(address, kind);
        }
        caseLink.OpenLink();
        const DiscoveryResult result = Discover(caseLink, status);
        SCOPED_TRACE(::testing::Message() << "first amplifier at " << c.amplifiers.front().first);
        EXPECT_EQ(result.CountFound, c.amplifiers.size());
        EXPECT_EQ(caseModel.AddressMask, c.addressMask);
        EXPECT_EQ(caseModel.CurrentAddress, c.current);
        EXPECT_EQ(caseModel.ChannelMask, c.channelMask);
        EXPECT_EQ(caseModel.AvailableChannels, c.available);
    }
}

// An answer that comes late ends the probing of that address with that answer; one that
// never comes leaves the address empty after four tries.
TEST_F(DiscoveryTest, LostPresenceRepliesAreAskedAgainUpToFourTimes) {
    struct Case {
        int lost;
        int queries;
        bool found;
        std::string textAfterLastTry;
    };
    // With n replies lost the answer comes on query n + 1, provided that is within four tries.
    // Three losses are still recovered by the last try, four are not.
    for (const Case& c : {Case{1, 2, true, "status:1:Devices found:1 of 4"},
                          Case{3, 4, true, "status:1:Devices found:1 of 4"},
                          Case{4, 4, false, "status:1:Devices found:0 of 4"}}) {
        SimulatedBus caseBus;
        FaultyWire caseWire(caseBus);
        VirtualClock caseClock;
        std::ostringstream caseTrace;
        // The tracer is the outermost layer, so a query whose reply the faulty wire drops still
        // appears in the trace.
        TracingTransport caseTracer(caseWire, caseClock, caseTrace);
        AmpModel caseModel;
        DeviceLink caseLink(caseModel, caseTracer, caseClock);
        RecordingUi caseUi;
        caseBus.AddAmplifier(3, AmpKind::TwoChannel);
        caseWire.LosePresenceReplies(3, c.lost);
        caseLink.OpenLink();
        const DiscoveryResult result = Discover(caseLink, caseUi);
        SCOPED_TRACE(::testing::Message() << c.lost << " replies lost");

        EXPECT_EQ(result.CountFound, c.found ? 1 : 0);
        EXPECT_EQ(caseModel.AmpTable[3], c.found ? 0x0163 : 0);
        const auto texts = caseUi.EventsStartingWith("status:1:");
        // Addresses 1 and 2 take four passes each; address 3's last try is pass 8 + queries.
        ASSERT_GT(texts.size(), static_cast<std::size_t>(8 + c.queries));
        // Indexes start at 0, so pass 8 + queries is texts[7 + queries]. With one reply lost,
        // texts[8] belongs to the failed try, still at address 3, and texts[9] to the answer.
        EXPECT_EQ(texts[7 + c.queries], c.textAfterLastTry);
        EXPECT_EQ(texts[6 + c.queries], "status:1:Devices found:0 of 3");
        const auto lines = ParseTrace(caseTrace.str()).value_or(std::vector<TraceLine>{});
        std::vector<double> address3Queries;
        double firstAddress4Query = -1;
        for (const TraceLine& line : lines) {
            if (line.dir == 'W' && line.bytes == QueryFrame(3)) {
                address3Queries.push_back(line.ms);
            }
            if (firstAddress4Query < 0 && line.dir == 'W' && line.bytes == QueryFrame(4)) {
                firstAddress4Query = line.ms;
            }
        }
        ASSERT_EQ(address3Queries.size(), static_cast<std::size_t>(c.queries));
        // The two empty addresses before it take 2 * 4 * 300 = 2400 ms. Address 4 follows without
        // a gap, at 3000 ms after one lost reply and at 3600 ms after three or four.
        EXPECT_DOUBLE_EQ(address3Queries.front(), 2400.0);
        EXPECT_DOUBLE_EQ(firstAddress4Query, 2400.0 + 300.0 * c.queries);
    }
}

TEST_F(DiscoveryTest, ClosedLinkSendsNothingAndSetsUpOfflineRecordOne) {
    bus.AddAmplifier(1, AmpKind::FourChannel);  // there, but the link is never opened
    bus.AddRemote();
    // The gain of 13 and the address 0 are starting values that differ from what is checked later
    // or can be recognised there, so the effect of Discover shows.
    model.Record(1).Channel(5).Gain = 13;
    model.CurrentAddress = 0;
    const DiscoveryResult result = Discover(link, ui);

    EXPECT_EQ(trace.str(), "");
    EXPECT_DOUBLE_EQ(clock.Now(), 400.0);
    EXPECT_EQ(result.CountFound, 0);
    EXPECT_EQ(model.AddressMask, 0u);
    EXPECT_EQ(model.CurrentAddress, 1);
    // This entry is made up without an answer from the bus: pair bit 0x01, five-channel kind 0x40
    // and address digit 0. CountFound and AddressMask stay at 0 and so tell it from an amplifier
    // that really replied.
    EXPECT_EQ(model.AmpTable[1], 0x0140);
    for (int a = 2; a <= kAddressCount; ++a) {
        EXPECT_EQ(model.AmpTable[a], 0) << a;
    }
    EXPECT_EQ(model.ChannelMask, 0x03);
    EXPECT_EQ(model.AvailableChannels, 0x1F);
    EXPECT_TRUE(link.RemotePresent);  // the check is never made
    // Record 1 now counts as a five-channel amplifier: its channel-5 level is the gain.
    EXPECT_TRUE(model.Working.MasterLevelPresent);
    EXPECT_EQ(model.Working.MasterLevel, 13);
    EXPECT_EQ(model.Record(1).Channel(5).Gain, 13);  // nothing read back

    std::vector<std::string> expected = {"status:open"};
    for (int pass = 0; pass < 40; ++pass) {
        // There are four passes per address. Passes 0 to 2 give 1, pass 3 gives 0 + 2 = 2, pass 4
        // gives 1 + 1 = 2, and the last one, pass 39, gives 9 + 2 = 11.
        const int probedAfter = pass / 4 + (pass % 4 == 3 ? 2 : 1);
        // A pass on a closed link has three events, one fewer than on an open link, where a
        // repaint comes first.
        expected.insert(expected.end(),
                        {"status:restore", "status:repaint",
                         "status:1:Devices found:0 of " + std::to_string(probedAfter)});
    }
    expected.push_back("status:close");
    EXPECT_EQ(ui.events, expected);
}

TEST_F(DiscoveryTest, OpenLinkWithNothingOnTheBusFallsBackToRecordOne) {
    const DiscoveryResult result = Run();
    EXPECT_EQ(result.CountFound, 0);
    EXPECT_EQ(QueriesPerAddress().size(), 10u);
    EXPECT_TRUE(RegisterReads().empty());
    EXPECT_DOUBLE_EQ(clock.Now(), 40 * 300.0 + 30.0);  // forty queries and the remote check
    EXPECT_EQ(model.CurrentAddress, 1);
    EXPECT_EQ(model.AmpTable[1], 0x0140);
    // On an open link the check is made and goes unanswered, so the flag ends up false, unlike in
    // the closed-link test.
    EXPECT_FALSE(link.RemotePresent);
}

TEST_F(DiscoveryTest, DemoBusTraceOfTheFirstTwelveTransfers) {
    const ParsedDeviceList demo = ParseDeviceList("demo");
    ASSERT_TRUE(demo.devices.has_value());
    ASSERT_TRUE(AddDevices(bus, *demo.devices));
    Run();
    const std::vector<TraceLine> lines = Transfers();
    ASSERT_GE(lines.size(), 12u);
    std::string figure;
    for (std::size_t i = 0; i < 12; ++i) {
        figure += FormatTraceLine(lines[i]) + "\n";
    }
    RecordProperty("trace", figure);
    // Six queries with their replies: addresses 1 to 4 answer the first try, and address 5 is
    // asked twice before the excerpt ends. The low byte comes first, so 41 03 is 0x0341, and a
    // dash is a reply that never came.
    EXPECT_EQ(figure,
              "0.000 W AA 01 01 01 00 00 00 00 AA\n"
              "300.000 R AA 01 41 03 00\n"
              "300.000 W AA 01 01 02 00 00 00 00 AA\n"
              "600.000 R AA 01 52 03 00\n"
              "600.000 W AA 01 01 03 00 00 00 00 AA\n"
              "900.000 R AA 01 63 01 00\n"
              "900.000 W AA 01 01 04 00 00 00 00 AA\n"
              "1200.000 R AA 01 74 00 00\n"
              "1200.000 W AA 01 01 05 00 00 00 00 AA\n"
              "1500.000 R -\n"
              "1500.000 W AA 01 01 05 00 00 00 00 AA\n"
              "1800.000 R -\n");
}

// ---- Remote controller and the all-amplifier gain -----------------------------------

TEST_F(DiscoveryTest, RemoteControllerIsCheckedAfterTheReadBack) {
    for (const bool remote : {true, false}) {
        SCOPED_TRACE(remote ? "remote on the bus" : "no remote");
        bus.Clear();
        bus.AddAmplifier(1, AmpKind::Subwoofer);
        if (remote) {
            bus.AddRemote();
        }
        // Set before both runs, so the one without a remote has to clear it.
        link.RemotePresent = true;
        trace.str("");
        Run();
        EXPECT_EQ(link.RemotePresent, remote);
        const std::vector<TraceLine> lines = Transfers();
        ASSERT_GE(lines.size(), 2u);
        // Counted from the end, the last line is the reply to the check, the one before it the
        // check itself and the third the reply to the final register read.
        const TraceLine& check = lines[lines.size() - 2];
        EXPECT_EQ(check.bytes, (Bytes{0xAA, 0x06, 0, 0, 0, 0, 0, 0, 0xAA}));
        EXPECT_EQ(lines[lines.size() - 3].bytes.size(), 6u);  // the last register reply
        // The clock runs on between the two passes, so the time is checked as a difference. It is
        // 30 ms with or without an answer.
        EXPECT_DOUBLE_EQ(lines.back().ms - check.ms, 30.0);
        EXPECT_EQ(lines.back().bytes, remote ? (Bytes{0xAA, 0x06, 0x01, 0xAA}) : Bytes{});
    }
}

TEST_F(DiscoveryTest, MasterLevelComesFromTheFirstAmplifierWithATarget) {
    struct Amp {
        int address;
        AmpKind kind;
        int highByte;  // reported identity high byte, -1: the kind's own
    };
    struct Case {
        const char* what;
        std::vector<Amp> amps;
        bool present;
        int level;
    };
    // An amplifier with channel 5 supplies that level; otherwise pair 1-2 gives CH1, and pair 3-4
    // alone gives CH3. High byte 0x04 names neither pair but still counts as a target, so the
    // search ends there and the old 17 stays.
    const Case cases[] = {
        {"five-channel uses channel 5", {{1, AmpKind::FiveChannel, -1}}, true, 21},
        {"first qualifying address wins",
         {{2, AmpKind::TwoChannel, -1}, {4, AmpKind::FiveChannel, -1}},
         true,
         10},
        {"subwoofer before four-channel",
         {{3, AmpKind::Subwoofer, -1}, {6, AmpKind::FourChannel, -1}},
         true,
         23},
        {"pair 3-4 only gives CH3", {{1, AmpKind::FourChannel, 0x02}}, true, 4},
        {"no pairs reported is skipped",
         {{1, AmpKind::FourChannel, 0x00}, {2, AmpKind::TwoChannel, -1}},
         true,
         10},
        {"spare pair bits qualify, level unchanged", {{1, AmpKind::FourChannel, 0x04}}, true, 17},
        {"nothing qualifies", {{1, AmpKind::TwoChannel, 0x00}}, false, 17},
    };
    for (const Case& c : cases) {
        SimulatedBus caseBus;
        FaultyWire caseWire(caseBus);
        VirtualClock caseClock;
        AmpModel caseModel;
        DeviceLink caseLink(caseModel, caseWire, caseClock);
        SilentStatusWindow status;
        for (const Amp& amp : c.amps) {
            // The levels let a result name its source: 10 is CH1 at address 2, 21 and 23 are
            // channel 5 at addresses 1 and 3, and 4 is CH3.
            caseBus.AddAmplifier(amp.address, amp.kind);
            // CH1 = 2 * address + 6, CH3 = 4, CH5 = address + 20.
            caseBus.SetRegister(amp.address, SimProcessor::Main, 209,
                                LevelWord(2 * amp.address + 6));
            caseBus.SetRegister(amp.address, SimProcessor::Main, 216, LevelWord(4));
            caseBus.SetRegister(amp.address, SimProcessor::Channel5, 123,
                                LevelWord(amp.address + 20));
            if (amp.highByte >= 0) {
                caseWire.ReportHighByte(amp.address, static_cast<std::uint8_t>(amp.highByte));
            }
        }
        caseModel.Working.MasterLevel = 17;
        // Starts as the opposite of the expected flag, so Discover has to write it in both
        // directions. The 17 above remains wherever no level is taken.
        caseModel.Working.MasterLevelPresent = !c.present;
        caseLink.OpenLink();
        Discover(caseLink, status);
        EXPECT_EQ(caseModel.Working.MasterLevelPresent, c.present) << c.what;
        EXPECT_EQ(caseModel.Working.MasterLevel, c.level) << c.what;
    }
}

// The status tests in this file compare whole strings, so a change to this format breaks them as
// well.
TEST(DiscoveryText, DevicesFoundHasNoPaddingOrSpaceAfterTheColon) {
    EXPECT_EQ(DevicesFoundText(2, 7), "Devices found:2 of 7");
    EXPECT_EQ(DevicesFoundText(10, 11), "Devices found:10 of 11");
    EXPECT_EQ(DevicesFoundText(0, 1), "Devices found:0 of 1");
}

}  // namespace
}  // namespace orvan::testing
