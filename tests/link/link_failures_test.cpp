#include "link/link_failures.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/link_failures_print.h"

namespace orvan {
namespace {

struct MessageCase {
    LinkFailures failures;
    std::vector<std::string> lines;
};

// The window and the command line show these very words; the register-read sentence is
// the one users are told to look for.
TEST(LinkFailureMessageTest, SaysHowManyOfEachKindFailedInItsOwnLine) {
    const MessageCase cases[] = {
        {{}, {}},
        {{1, 0, 0}, {"1 register read failed; the values read may be wrong"}},
        {{12, 0, 0}, {"12 register reads failed; the values read may be wrong"}},
        {{0, 1, 0},
         {"1 remote controller read failed; what was read from it may be wrong or incomplete"}},
        {{0, 2, 0},
         {"2 remote controller reads failed; what was read from it may be wrong or incomplete"}},
        {{0, 0, 1}, {"1 write failed; the devices may not have received everything that was sent"}},
        {{0, 0, 7},
         {"7 writes failed; the devices may not have received everything that was sent"}},
        {{3, 1, 2},
         {"3 register reads failed; the values read may be wrong",
          "1 remote controller read failed; what was read from it may be wrong or incomplete",
          "2 writes failed; the devices may not have received everything that was sent"}},
        {{0, 4, 1},
         {"4 remote controller reads failed; what was read from it may be wrong or incomplete",
          "1 write failed; the devices may not have received everything that was sent"}},
    };
    // A loss comes first, with what was still to be sent; without the loss itself (it came
    // before the mark) what could not be sent is told on its own.
    const auto lost = [](std::size_t losses, std::size_t notSent, std::size_t writes) {
        LinkFailures failures;
        failures.linksLost = losses;
        failures.notSent = notSent;
        failures.writes = writes;
        return failures;
    };
    const MessageCase lossCases[] = {
        {lost(1, 0, 0), {"the link was lost"}},
        {lost(1, 1, 0), {"the link was lost; 1 frame that was still to be sent was not sent"}},
        {lost(1, 496, 1),
         {"the link was lost; 496 frames that were still to be sent were not sent",
          "1 write failed; the devices may not have received everything that was sent"}},
        {lost(0, 2, 0), {"2 frames could not be sent: the link had been lost"}},
    };
    std::vector<MessageCase> all(std::begin(cases), std::end(cases));
    all.insert(all.end(), std::begin(lossCases), std::end(lossCases));
    for (const MessageCase& c : all) {
        SCOPED_TRACE(::testing::PrintToString(c.failures));
        EXPECT_EQ(LinkFailureLines(c.failures), c.lines);
        EXPECT_EQ(c.failures.Any(), !c.lines.empty());
        const std::optional<std::string> message = LinkFailureMessage(c.failures);
        if (c.lines.empty()) {
            EXPECT_FALSE(message.has_value());
            continue;
        }
        std::string joined;
        for (const std::string& line : c.lines) {
            joined += (joined.empty() ? "" : "\n") + line;
        }
        EXPECT_EQ(message, joined);
    }
}

// An operation is judged by what it caused: counts from before its start do not count,
// and a mark taken before the counters were reset gives nothing rather than a wrapped
// count.
TEST(LinkFailureMessageTest, SinceAMarkCountsOnlyWhatCameAfterIt) {
    const LinkFailures mark{5, 1, 2};
    EXPECT_EQ((LinkFailures{7, 1, 5}.Since(mark)), (LinkFailures{2, 0, 3}));
    EXPECT_EQ(mark.Since(mark), LinkFailures{});
    EXPECT_EQ((LinkFailures{1, 0, 0}.Since(mark)), LinkFailures{});
    EXPECT_EQ(LinkFailureMessage(LinkFailures{6, 1, 2}.Since(mark)),
              "1 register read failed; the values read may be wrong");

    // Per device too, element by element.
    LinkFailures before;
    before.byDevice[1] = 3;
    before.byDevice[LinkFailures::kController] = 1;
    LinkFailures now = before;
    now.byDevice[1] = 5;
    now.byDevice[2] = 1;
    now.linksLost = 1;
    const LinkFailures since = now.Since(before);
    EXPECT_EQ(since.byDevice[1], 2u);
    EXPECT_EQ(since.byDevice[2], 1u);
    EXPECT_EQ(since.byDevice[LinkFailures::kController], 0u);
    EXPECT_TRUE(since.Touches(1));
    EXPECT_FALSE(since.Touches(LinkFailures::kController));
    EXPECT_FALSE(since.Touches(99));
    EXPECT_TRUE(since.Any());
}

}  // namespace
}  // namespace orvan
