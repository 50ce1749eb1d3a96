/*
 * Checks how the command line becomes LaunchOptions, or a one-line error in their place, and how
 * the program decides whether a display can be reached. ParseLaunchOptions takes the arguments
 * without the program name; its result holds either Options or Error. The link options are judged
 * together after reading, which is why a help or version request can still be answered when they
 * contradict each other. DisplayAvailable gets its environment through a lookup function, so the
 * tests need not touch the real one.
 */
#include "gui/launch_options.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace orvan {
namespace {

using Args = std::vector<std::string>;

TEST(LaunchOptionsTest, ReadsEveryOptionInBothForms) {
    // Mixes values given as the next argument with values after an equals sign. Only the first
    // equals sign divides: "--sim-faults=drop=0.1,seed=4" must give the value "drop=0.1,seed=4".
    // The file name keeps its space, as arguments arrive already split.
    const ParsedLaunch parsed = ParseLaunchOptions(
        {"--simulate", "demo", "--sim-state=state.json", "--virtual-time", "--trace", "t.txt",
         "--sim-faults=drop=0.1,seed=4", "My Car/front.zov"});
    ASSERT_TRUE(parsed.Options) << parsed.Error;
    const LaunchOptions& o = *parsed.Options;
    EXPECT_EQ(o.Link.Simulate, "demo");
    EXPECT_EQ(o.Link.SimState, "state.json");
    EXPECT_TRUE(o.Link.VirtualTime);
    EXPECT_EQ(o.Link.Trace, "t.txt");
    EXPECT_EQ(o.Link.SimFaults, "drop=0.1,seed=4");
    EXPECT_EQ(o.File, "My Car/front.zov");
    EXPECT_FALSE(o.StartupReport);
    EXPECT_FALSE(o.Help);
    EXPECT_FALSE(o.PlatformGiven);
}

TEST(LaunchOptionsTest, NoArgumentsMeansTheRealLink) {
    const ParsedLaunch parsed = ParseLaunchOptions({});
    ASSERT_TRUE(parsed.Options);
    // Compared with a default-built LinkOptions, so a field that gets a value without being asked
    // for fails here, including fields added later if the comparison covers them.
    EXPECT_EQ(parsed.Options->Link, LinkOptions{});
    EXPECT_FALSE(parsed.Options->File);
}

TEST(LaunchOptionsTest, HelpInEitherSpelling) {
    for (const char* help : {"-h", "--help"}) {
        const ParsedLaunch parsed = ParseLaunchOptions({help});
        ASSERT_TRUE(parsed.Options) << help;
        EXPECT_TRUE(parsed.Options->Help) << help;
    }
}

// The toolkit's own options pass through, with their values, even a value that looks
// like one of ours.
TEST(LaunchOptionsTest, ToolkitOptionsAreLeftAlone) {
    // "-name" takes the next argument as its value, so "--simulate" is swallowed there and
    // Simulate stays unset. "-reverse" takes none, so "-style" after it is read as an option
    // again. Reading "--simulate" as ours would also take "--trace" for its value.
    const ParsedLaunch parsed =
        ParseLaunchOptions({"-platform", "offscreen", "-reverse", "-style", "fusion", "-name",
                            "--simulate", "--trace", "x.txt"});
    ASSERT_TRUE(parsed.Options) << parsed.Error;
    EXPECT_TRUE(parsed.Options->PlatformGiven);
    EXPECT_EQ(parsed.Options->Link.Trace, "x.txt");
    EXPECT_FALSE(parsed.Options->Link.Simulate);
}

TEST(LaunchOptionsTest, RefusesWhatItCannotUse) {
    struct Case {
        Args args;
        std::string error;
    };
    // The texts are compared whole, so a change of wording in the parser needs the same change
    // here. The row with "11=5ch" fails on the address, since 11 is above 10; the row with
    // "drop=2" fails because a fraction ends at 1. "--virtual-time=yes" is refused for its value
    // even though --simulate is there.
    const Case cases[] = {
        {{"--simulate"}, "--simulate needs a value"},
        {{"--sim-state"}, "--sim-state needs a value"},
        {{"--screenshot"}, "--screenshot needs a value"},
        {{"--screenshot="}, "--screenshot needs a value"},
        // Empty values are judged with the other link options, as the command line judges
        // them.
        {{"--simulate", "demo", "--trace="}, "--trace needs a file name"},
        {{"--simulate", "demo", "--sim-state", ""}, "--sim-state needs a file name"},
        {{"--simulate="}, "--simulate: no devices listed"},
        {{"--simulate", "demo", "--sim-faults="}, "--sim-faults: no faults listed"},
        {{"--simulate", "11=5ch"}, "--simulate: bad address in \"11=5ch\" (expected 1 to 10)"},
        {{"--simulate", "demo", "--sim-faults", "drop=2"},
         "--sim-faults: bad fraction in \"drop=2\" (expected a number from 0 to 1)"},
        {{"--virtual-time"}, "--virtual-time works only with --simulate"},
        {{"--sim-state", "s.json"}, "--sim-state works only with --simulate"},
        {{"--virtual-time=yes", "--simulate", "demo"}, "--virtual-time takes no value"},
        {{"--colour", "red"}, "unknown option '--colour' (see --help)"},
        {{"a.zov", "b.zov"},
         "unexpected argument 'b.zov': only one settings file can be opened (see --help)"},
        {{"-"}, "unexpected argument '-' (see --help)"},
        {{""}, "unexpected argument '' (see --help)"},
        {{"--sim-faults", "drop=0.1"}, "--sim-faults works only with --simulate"},
        {{"--startup-report=1"}, "--startup-report takes no value"},
    };
    for (const Case& c : cases) {
        const ParsedLaunch parsed = ParseLaunchOptions(c.args);
        // A refused line must leave Options empty, so a caller cannot start with half-read
        // settings.
        EXPECT_FALSE(parsed.Options) << c.args.front();
        EXPECT_EQ(parsed.Error, c.error) << c.args.front();
        EXPECT_EQ(parsed.Error.find('\n'), std::string::npos);
    }
}

// Help and version are answered whatever the link options say; nothing is opened for them.
TEST(LaunchOptionsTest, HelpAndVersionAnswerDespiteBadLinkOptions) {
    // "--virtual-time" alone is refused for lack of --simulate; together with --help the same line
    // must be accepted.
    const ParsedLaunch help = ParseLaunchOptions({"--virtual-time", "--help"});
    ASSERT_TRUE(help.Options) << help.Error;
    EXPECT_TRUE(help.Options->Help);
    const ParsedLaunch version = ParseLaunchOptions({"--simulate", "11=5ch", "--version"});
    ASSERT_TRUE(version.Options) << version.Error;
    EXPECT_TRUE(version.Options->Version);
    // A value missing at the end of the line is still a line that cannot be read.
    EXPECT_EQ(ParseLaunchOptions({"--help", "--trace"}).Error, "--trace needs a value");
}

TEST(LaunchOptionsTest, DisplayIsFoundThroughAnyOfItsWays) {
    struct Case {
        std::map<std::string, std::string> environment;
        bool platformGiven;
        bool available;
    };
    // A variable that is set but empty counts like a missing one, as the second row shows. In the
    // last row no display variable is set, and the platform option alone makes the answer true.
    const Case cases[] = {
        {{}, false, false},
        {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}}, false, false},
        {{{"DISPLAY", ":0"}}, false, true},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, false, true},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, false, true},
        {{{"HOME", "/root"}}, true, true},
    };
    for (const Case& c : cases) {
        LaunchOptions options;
        options.PlatformGiven = c.platformGiven;
        // Answers like getenv: null for a missing variable, a pointer to the text otherwise. The
        // pointer leads into the row's own map, which outlives the call.
        const auto lookup = [&c](const char* name) -> const char* {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        };
        EXPECT_EQ(DisplayAvailable(options, lookup), c.available)
            << c.environment.size() << " variables, platform " << c.platformGiven;
    }
}

}  // namespace
}  // namespace orvan
