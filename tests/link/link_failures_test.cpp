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
    for (const MessageCase& c : cases) {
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
}

}  // namespace
}  // namespace orvan
