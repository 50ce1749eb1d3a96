/*
 * Checks the way from a text such as "1=5ch,remote" to a simulated bus. ParseDeviceList turns the
 * text into a list of amplifiers and a remote flag, or gives a one-line reason and no list;
 * AddDevices then puts a list on a bus, all of it or nothing. AddDevices has to refuse bad
 * addresses and kinds itself, since a list can also be built without the parser.
 */
#include "sim/device_list.h"

#include <gtest/gtest.h>

#include <string>

namespace orvan {
namespace {

SimDeviceList Demo() {
    return {{{1, AmpKind::FiveChannel},
             {2, AmpKind::FourChannel},
             {3, AmpKind::TwoChannel},
             {4, AmpKind::Subwoofer}},
            true};
}

TEST(SimDeviceList, GoodLists) {
    struct Case {
        std::string text;
        SimDeviceList expected;
    };
    // Case doesn't matter, and blanks and tabs may stand around items and the equals sign. The
    // result is sorted by address whatever the order in the text: 10=2ch,1=2ch gives 1 and then
    // 10. A remote without amplifiers is a valid list.
    const Case cases[] = {
        {"demo", Demo()},
        {" DEMO ", Demo()},
        {"1=5ch,2=4ch,3=2ch,4=sub,remote", Demo()},
        {"remote,4=sub,3=2ch,2=4ch,1=5ch", Demo()},
        {"1=5ch", {{{1, AmpKind::FiveChannel}}, false}},
        {"10=sub", {{{10, AmpKind::Subwoofer}}, false}},
        {"remote", {{}, true}},
        {"Remote", {{}, true}},
        {"5=4CH,9=Sub", {{{5, AmpKind::FourChannel}, {9, AmpKind::Subwoofer}}, false}},
        {"1 = 5ch, 2=2ch ,\tremote", {{{1, AmpKind::FiveChannel}, {2, AmpKind::TwoChannel}}, true}},
        {"10=2ch,1=2ch", {{{1, AmpKind::TwoChannel}, {10, AmpKind::TwoChannel}}, false}},
    };
    for (const Case& c : cases) {
        const ParsedDeviceList parsed = ParseDeviceList(c.text);
        // Must stop the test on failure, because the next line dereferences the optional.
        ASSERT_TRUE(parsed.devices.has_value()) << '"' << c.text << "\": " << parsed.error;
        EXPECT_EQ(*parsed.devices, c.expected) << c.text;
        EXPECT_TRUE(parsed.error.empty()) << c.text;
    }
}

TEST(SimDeviceList, BadListsAreRefusedWithAReason) {
    struct Case {
        std::string text;
        std::string reasonPart;  // a piece the one-line reason must contain
    };
    // Items are split at commas only, and the kind is all that follows the first equals sign. So
    // 1=5ch;2=4ch is one item with the kind 5ch;2=4ch, while 1;2=4ch has the address 1;2. An
    // address is 1 to 10 in plain digits, without a sign or leading zero.
    const Case cases[] = {
        {"", "no devices"},
        {"   ", "no devices"},
        {",", "empty item"},
        {"1=5ch,", "empty item"},
        {",1=5ch", "empty item"},
        {"1=5ch,,2=4ch", "empty item"},
        {"1=5ch, ,2=4ch", "empty item"},
        {"0=5ch", "bad address"},
        {"11=5ch", "bad address"},
        {"100=5ch", "bad address"},
        {"-1=5ch", "bad address"},
        {"+1=5ch", "bad address"},
        {"01=5ch", "bad address"},
        {"abc=5ch", "bad address"},
        {"1a=5ch", "bad address"},
        {"=5ch", "bad address"},
        {"1 0=5ch", "bad address"},
        {"1=3ch", "unknown kind"},
        {"1=", "unknown kind"},
        {"1=5ch=4ch", "unknown kind"},
        {"1=5 ch", "unknown kind"},
        {"1=remote", "unknown kind"},
        {"1=5ch,1=4ch", "address 1 listed twice"},
        {"10=sub,2=2ch,10=sub", "address 10 listed twice"},
        {"remote,remote", "remote listed twice"},
        {"demo,remote", "demo cannot be combined"},
        {"1=5ch,demo", "demo cannot be combined"},
        {"5ch", "unknown device"},
        {"amp", "unknown device"},
        {"1;2=4ch", "bad address"},
        {"1=5ch;2=4ch", "unknown kind"},
    };
    for (const Case& c : cases) {
        const ParsedDeviceList parsed = ParseDeviceList(c.text);
        EXPECT_FALSE(parsed.devices.has_value()) << '"' << c.text << '"';
        EXPECT_NE(parsed.error.find(c.reasonPart), std::string::npos)
            << '"' << c.text << "\" gave \"" << parsed.error << '"';
        EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << "one line";
    }
}

TEST(SimDeviceList, AddDevicesBuildsTheBus) {
    SimulatedBus bus;
    ASSERT_TRUE(AddDevices(bus, *ParseDeviceList("demo").devices));
    EXPECT_EQ(bus.AmplifierAddresses(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(bus.AmplifierAt(1)->Kind(), AmpKind::FiveChannel);
    EXPECT_EQ(bus.AmplifierAt(2)->Kind(), AmpKind::FourChannel);
    EXPECT_EQ(bus.AmplifierAt(3)->Kind(), AmpKind::TwoChannel);
    EXPECT_EQ(bus.AmplifierAt(4)->Kind(), AmpKind::Subwoofer);
    EXPECT_TRUE(bus.HasRemote());
}

TEST(SimDeviceList, AddDevicesRefusesConflictsAndLeavesTheBusAlone) {
    struct Case {
        const char* what;
        SimDeviceList devices;
    };
    // In the first case address 5 is free and comes before the taken 2, so a bus filled entry by
    // entry would be left with 5. The remote flag there and in the last case must not get through
    // either.
    const Case cases[] = {
        {"address already taken", {{{5, AmpKind::FourChannel}, {2, AmpKind::TwoChannel}}, true}},
        {"address twice in the list",
         {{{6, AmpKind::FourChannel}, {6, AmpKind::Subwoofer}}, false}},
        {"address 0", {{{0, AmpKind::FourChannel}}, false}},
        {"address 11", {{{11, AmpKind::FourChannel}}, false}},
        {"no kind", {{{7, AmpKind::None}}, true}},
    };
    for (const Case& c : cases) {
        SimulatedBus bus;
        // The amplifier already there is five-channel, a kind none of the cases uses, so
        // overwriting it would show.
        ASSERT_TRUE(bus.AddAmplifier(2, AmpKind::FiveChannel));
        EXPECT_FALSE(AddDevices(bus, c.devices)) << c.what;
        EXPECT_EQ(bus.AmplifierAddresses(), std::vector<int>{2}) << c.what;
        EXPECT_EQ(bus.AmplifierAt(2)->Kind(), AmpKind::FiveChannel) << c.what;
        EXPECT_FALSE(bus.HasRemote()) << c.what;
    }
}

}  // namespace
}  // namespace orvan
