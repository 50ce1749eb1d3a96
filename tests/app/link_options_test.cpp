/*
 * Checks how command-line arguments turn into LinkOptions and which combinations are refused.
 * TakeLinkOption is first given one option at a time, then looped over a whole line the way a
 * caller would use it. CheckLinkOptions gets finished option sets of its own, because parsing and
 * checking are separate steps: an empty trace name is taken by the first and turned down by the
 * second. Both tables build their options with the same helper.
 */
#include "app/link_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvan {
namespace {

struct TakeCase {
    std::vector<std::string> arguments;
    LinkOptionStep step;
    // Each row starts at index 0, so this is the number of arguments used up: 2 for a value in its
    // own argument, 1 for the "=" form or a plain switch, 0 when the option failed or is not a
    // link option.
    std::size_t indexAfter;
    LinkOptions options;
    std::string error;
};

// An empty optional means the option was not given, while "" means it was given without text; the
// tests depend on the difference. Four parameters share one type, so a swapped pair still
// compiles.
LinkOptions With(std::optional<std::string> simulate, std::optional<std::string> state, bool virt,
                 std::optional<std::string> trace, std::optional<std::string> faults = {}) {
    LinkOptions o;
    o.SimFaults = std::move(faults);
    o.Simulate = std::move(simulate);
    o.SimState = std::move(state);
    o.VirtualTime = virt;
    o.Trace = std::move(trace);
    return o;
}

TEST(LinkOptions, TakeLinkOptionReadsOneSharedOption) {
    // The value starts after the first "=", so "--simulate=1=5ch" yields "1=5ch". A name must
    // match in full: "--simulatedemo" is left for others, as is "--simulation".
    const std::vector<TakeCase> cases = {
        {{"--simulate", "demo", "scan"}, LinkOptionStep::Taken, 2, With("demo", {}, false, {}), ""},
        {{"--simulate=1=5ch"}, LinkOptionStep::Taken, 1, With("1=5ch", {}, false, {}), ""},
        {{"--sim-state", "s.json"}, LinkOptionStep::Taken, 2, With({}, "s.json", false, {}), ""},
        {{"--sim-state=s.json"}, LinkOptionStep::Taken, 1, With({}, "s.json", false, {}), ""},
        {{"--trace", "-"}, LinkOptionStep::Taken, 2, With({}, {}, false, "-"), ""},
        {{"--trace="}, LinkOptionStep::Taken, 1, With({}, {}, false, ""), ""},
        {{"--virtual-time", "x"}, LinkOptionStep::Taken, 1, With({}, {}, true, {}), ""},
        {{"--sim-faults", "drop=0.5"},
         LinkOptionStep::Taken,
         2,
         With({}, {}, false, {}, "drop=0.5"),
         ""},
        {{"--sim-faults=unplug=3"},
         LinkOptionStep::Taken,
         1,
         With({}, {}, false, {}, "unplug=3"),
         ""},
        {{"--sim-faults"}, LinkOptionStep::Failed, 0, {}, "--sim-faults needs a value"},
        {{"--simulate"}, LinkOptionStep::Failed, 0, {}, "--simulate needs a value"},
        {{"--trace"}, LinkOptionStep::Failed, 0, {}, "--trace needs a value"},
        {{"--virtual-time=yes"}, LinkOptionStep::Failed, 0, {}, "--virtual-time takes no value"},
        {{"--simulation", "demo"}, LinkOptionStep::NotLinkOption, 0, {}, ""},
        {{"--simulatedemo"}, LinkOptionStep::NotLinkOption, 0, {}, ""},
        {{"-platform", "offscreen"}, LinkOptionStep::NotLinkOption, 0, {}, ""},
        {{"scan"}, LinkOptionStep::NotLinkOption, 0, {}, ""},
        {{}, LinkOptionStep::NotLinkOption, 0, {}, ""},
    };
    for (const TakeCase& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? std::string("(none)") : c.arguments.front());
        LinkOptions options;
        std::string error;
        std::size_t index = 0;
        // Moves index and fills options and error, which the expectations below then read.
        EXPECT_EQ(TakeLinkOption(c.arguments, index, options, error), c.step);
        EXPECT_EQ(index, c.indexAfter);
        EXPECT_EQ(options, c.options);
        EXPECT_EQ(error, c.error);
    }
}

TEST(LinkOptions, TakeLinkOptionWalksAWholeCommandLine) {
    const std::vector<std::string> arguments = {"--trace", "t.txt",           "-style",
                                                "fusion",  "--simulate=demo", "--virtual-time"};
    LinkOptions options;
    std::string error;
    std::vector<std::string> others;
    // The header has no increment because a taken option moves i itself: 0, 2, 3, 4, 5, 6. A
    // failed option would leave i where it is and loop forever, so the list must hold only valid
    // ones.
    for (std::size_t i = 0; i < arguments.size();) {
        if (TakeLinkOption(arguments, i, options, error) == LinkOptionStep::NotLinkOption) {
            others.push_back(arguments[i++]);
        }
    }
    EXPECT_EQ(options, With("demo", {}, true, "t.txt"));
    // The outer parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(others, (std::vector<std::string>{"-style", "fusion"}));
}

struct CheckCase {
    LinkOptions options;
    std::string error;  // start of the reason, empty for usable options
};

TEST(LinkOptions, CheckLinkOptionsRefusesWhatDoesNotFitTogether) {
    // Rows ending in a colon and a space fix only which option is blamed, not the wording of the
    // reason. For the fault list "none" is accepted but an empty text is not.
    const std::vector<CheckCase> cases = {
        {With({}, {}, false, {}), ""},
        {With({}, {}, false, "t.txt"), ""},
        {With("demo", "s.json", true, "t.txt"), ""},
        {With("1=5ch, remote", {}, false, {}), ""},
        {With({}, {}, true, {}), "--virtual-time works only with --simulate"},
        {With({}, "s.json", false, {}), "--sim-state works only with --simulate"},
        {With("demo", "", false, {}), "--sim-state needs a file name"},
        {With("demo", {}, false, ""), "--trace needs a file name"},
        {With("", {}, false, {}), "--simulate: "},
        {With("1=6ch", {}, false, {}), "--simulate: "},
        {With("0=5ch", {}, false, {}), "--simulate: "},
        {With("demo,1=5ch", {}, false, {}), "--simulate: "},
        {With("remote,remote", {}, false, {}), "--simulate: "},
        {With("demo", {}, false, {}, "drop=0.1,unplug=40,remote-silent"), ""},
        {With("demo", {}, false, {}, "none"), ""},
        {With({}, {}, false, {}, "drop=0.1"), "--sim-faults works only with --simulate"},
        {With("demo", {}, false, {}, "drop=2"), "--sim-faults: "},
        {With("demo", {}, false, {}, ""), "--sim-faults: "},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.options.Simulate.value_or("(no list)"));
        const std::optional<std::string> problem = CheckLinkOptions(c.options);
        if (c.error.empty()) {
            // The streamed text is evaluated only when the expectation fails, which is when there
            // is a problem to dereference.
            EXPECT_FALSE(problem.has_value()) << *problem;
        } else {
            // Has to be an ASSERT, since the lines below dereference the result.
            ASSERT_TRUE(problem.has_value());
            // Searching backwards from position 0 can match only at the very start, so this is a
            // prefix check.
            EXPECT_EQ(problem->rfind(c.error, 0), 0u) << *problem;
            EXPECT_EQ(problem->find('\n'), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace orvan
