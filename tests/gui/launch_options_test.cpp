#include "gui/launch_options.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace orvan {
namespace {

using Args = std::vector<std::string>;

TEST(LaunchOptionsTest, ReadsEveryOptionInBothForms) {
    const ParsedLaunch parsed = ParseLaunchOptions(
        {"--simulate", "demo", "--sim-state=state.json", "--virtual-time", "--trace", "t.txt",
         "--sim-faults=drop=0.1,seed=4", "My Car/front.zov"});
    ASSERT_TRUE(parsed.Options) << parsed.Error;
    const LaunchOptions& o = *parsed.Options;
    EXPECT_EQ(o.Simulate, "demo");
    EXPECT_EQ(o.SimState, "state.json");
    EXPECT_TRUE(o.VirtualTime);
    EXPECT_EQ(o.Trace, "t.txt");
    EXPECT_EQ(o.SimFaults, "drop=0.1,seed=4");
    EXPECT_EQ(o.File, "My Car/front.zov");
    EXPECT_FALSE(o.StartupReport);
    EXPECT_FALSE(o.Help);
    EXPECT_FALSE(o.PlatformGiven);
}

TEST(LaunchOptionsTest, NoArgumentsMeansTheRealLink) {
    const ParsedLaunch parsed = ParseLaunchOptions({});
    ASSERT_TRUE(parsed.Options);
    EXPECT_FALSE(parsed.Options->Simulate);
    EXPECT_FALSE(parsed.Options->Trace);
    EXPECT_FALSE(parsed.Options->VirtualTime);
    EXPECT_FALSE(parsed.Options->File);
}

TEST(LaunchOptionsTest, HelpInEitherSpelling) {
    for (const char* help : {"-h", "--help"}) {
        const ParsedLaunch parsed = ParseLaunchOptions({help});
        ASSERT_TRUE(parsed.Options) << help;
        EXPECT_TRUE(parsed.Options->Help) << help;
    }
}

// The toolkit's own options pass through, with their values.
TEST(LaunchOptionsTest, ToolkitOptionsAreLeftAlone) {
    const ParsedLaunch parsed = ParseLaunchOptions(
        {"-platform", "offscreen", "-reverse", "-style", "fusion", "--trace", "x.txt"});
    ASSERT_TRUE(parsed.Options) << parsed.Error;
    EXPECT_TRUE(parsed.Options->PlatformGiven);
    EXPECT_EQ(parsed.Options->Trace, "x.txt");
}

TEST(LaunchOptionsTest, RefusesWhatItCannotUse) {
    struct Case {
        Args args;
        std::string error;
    };
    const Case cases[] = {
        {{"--simulate"}, "--simulate needs a value"},
        {{"--trace="}, "--trace needs a value"},
        {{"--sim-state"}, "--sim-state needs a value"},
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
        EXPECT_FALSE(parsed.Options) << c.args.front();
        EXPECT_EQ(parsed.Error, c.error) << c.args.front();
        EXPECT_EQ(parsed.Error.find('\n'), std::string::npos);
    }
}

TEST(LaunchOptionsTest, DisplayIsFoundThroughAnyOfItsWays) {
    struct Case {
        std::map<std::string, std::string> environment;
        bool platformGiven;
        bool available;
    };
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
