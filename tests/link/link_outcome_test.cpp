// What the window tells about an operation the link did not get done, and about a start-up
// whose read-back failed, on the demo devices behind injected faults.

#include "link/link_outcome.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "link/bulk_operations.h"
#include "link/discovery.h"
#include "tests/link/fault_test_support.h"

namespace orvan::testing {
namespace {

// Frames SendAll writes for the five-channel amplifier at address 1 on a healthy link.
std::size_t SendAllFrames() {
    FaultBench clean;
    clean.Start(FaultPlan{});
    clean.FoundAsDiscoveryWould();
    clean.Mark();
    SendAll(*clean.link, clean.link->Model(), clean.ui.bar);
    return clean.DeliveredCount();
}

class LinkOutcomeTest : public FaultFixture {};

TEST_F(LinkOutcomeTest, AnOperationCutShortIsNamedWithHowFarItGotAndWhomItLeftIncomplete) {
    const std::size_t whole = SendAllFrames();
    ASSERT_GT(whole, 100u);
    struct Case {
        const char* faults;
        std::optional<std::string> told;
    };
    const Case cases[] = {
        {"none", std::nullopt},
        {"unplug=0", "Send all: the link was lost after 0 of " + std::to_string(whole) +
                         " frames (AMP-1 incomplete)."},
        {"unplug=57", "Send all: the link was lost after 57 of " + std::to_string(whole) +
                          " frames (AMP-1 incomplete)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        bus.Clear();
        Start(PlanOf(c.faults));
        FoundAsDiscoveryWould();
        const LinkMark mark = MarkLink(*link);
        SendAll(*link, link->Model(), ui.bar);
        EXPECT_EQ(OperationShortfallText("Send all", *link, mark), c.told);
    }
}

// Replies lost with the link still there: the reads that failed, and whose they were.
TEST_F(LinkOutcomeTest, AnOperationWhoseReadsFailedSaysHowManyAndWhose) {
    Start(PlanOf("drop=0.01,seed=7"));
    const LinkMark mark = MarkLink(*link);
    Discover(*link, ui);
    ASSERT_TRUE(link->IsOpen());
    EXPECT_EQ(OperationShortfallText("Read back", *link, mark),
              "Read back: 3 reads failed (AMP-1, AMP-3 incomplete).");
}

// Once the link is gone every later operation sends nothing; it says so rather than how
// far it got, and names every amplifier it was meant for.
TEST_F(LinkOutcomeTest, AnOperationAfterTheLossSentNothing) {
    Start(PlanOf("unplug=3"));
    FoundAsDiscoveryWould();
    SendAll(*link, link->Model(), ui.bar);
    ASSERT_FALSE(link->IsOpen());

    const LinkMark mark = MarkLink(*link);
    MemorySaveLoop(*link, link->Model(), ui.bar);
    EXPECT_EQ(OperationShortfallText("Save Settings to AMP(s)", *link, mark),
              "Save Settings to AMP(s): nothing was sent, the link had been lost before (AMP-1, "
              "AMP-2, AMP-3, AMP-4 incomplete).");
    // Nothing tried, nothing to tell.
    const LinkMark idle = MarkLink(*link);
    EXPECT_EQ(OperationShortfallText("Save Settings to AMP(s)", *link, idle), std::nullopt);
}

TEST_F(LinkOutcomeTest, StartUpTellsTheFailuresAndNamesWhatWasNotReadBackWhole) {
    struct Case {
        const char* faults;
        std::function<std::optional<std::string>(const LinkFailures&)> told;
    };
    const Case cases[] = {
        {"none", [](const LinkFailures&) -> std::optional<std::string> { return std::nullopt; }},
        // On this seed three register replies are lost, of AMP-1 and AMP-3: the count first,
        // then the two named.
        {"drop=0.01,seed=7",
         [](const LinkFailures& f) -> std::optional<std::string> {
             EXPECT_EQ(f.registerReads, 3u);
             EXPECT_GT(f.byDevice[1], 0u);
             EXPECT_EQ(f.byDevice[2], 0u);
             EXPECT_GT(f.byDevice[3], 0u);
             EXPECT_EQ(f.byDevice[4], 0u);
             return "3 register reads failed; the values read may be wrong\nAMP-1, AMP-3 were "
                    "not read back whole; the panel may show values they do not hold.";
         }},
        // The plug out during the scan, after the queries for addresses 1 to 3: the two that
        // had answered are never read, the controller is never checked.
        {"unplug=3",
         [](const LinkFailures& f) -> std::optional<std::string> {
             return "the link was lost; " + std::to_string(f.notSent) +
                    " frames that were still to be sent were not sent\nAMP-1, AMP-2 and the "
                    "remote controller were not read back whole; the panel may show values they "
                    "do not hold.";
         }},
        // One failed read of the sub-woofer alone.
        {"drop=0.003,seed=27",
         [](const LinkFailures& f) -> std::optional<std::string> {
             EXPECT_EQ(f.registerReads, 1u);
             return "1 register read failed; the values read may be wrong\nAMP-4 was not read "
                    "back whole; the panel may show values it does not hold.";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        bus.Clear();
        Start(PlanOf(c.faults));
        const DiscoveryResult result = Discover(*link, ui);
        EXPECT_EQ(DiscoveryShortfallText(model, result.Failures), c.told(result.Failures));
    }
}

}  // namespace
}  // namespace orvan::testing
