// The questions of one operation in the window: questions go out at once, the messages told
// after the last one wait for the end, where what the link did not get done joins them.

#include "link/operation_questions.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/recording_ui.h"

namespace orvan::testing {
namespace {

// Runs each operation against a recording UI and looks at the events twice, before and after
// Finish, because the timing of a message matters as much as its text.
TEST(OperationQuestionsTest, MessagesAfterTheLastQuestionComeOnceAtTheEnd) {
    struct Case {
        const char* name;
        std::function<void(Questions&)> operation;
        std::optional<std::string> shortfall;
        std::vector<std::string> told;
        std::size_t toldBeforeTheEnd;  // of `told`, what shows while the operation runs
    };
    // The refusal has a different caption from the one given to Finish. When a message is being
    // held, its caption wins and the shortfall is added after a blank line; the caption given to
    // Finish shows only when the shortfall stands alone.
    const auto asksThenRefuses = [](Questions& q) {
        q.Ask("ZOV", "Read?", Buttons::YesNo);
        q.Inform("ZOV", "Config 1 has not been saved");
    };
    const Case cases[] = {
        {"nothing told, nothing failed", [](Questions&) {}, std::nullopt, {}, 0},
        {"a refusal alone keeps its caption and text",
         asksThenRefuses,
         std::nullopt,
         {"ask:ZOV:Read?", "inform:ZOV:Config 1 has not been saved"},
         1},
        {"the shortfall alone",
         [](Questions& q) { q.Ask("Orvan", "Send?", Buttons::YesNo); },
         "Send: the link was lost.",
         {"ask:Orvan:Send?", "inform:Orvan:Send: the link was lost."},
         1},
        {"both in one box, under the operation's caption",
         asksThenRefuses,
         "Read Config 1: the link was lost.",
         {"ask:ZOV:Read?",
          "inform:ZOV:Config 1 has not been saved\n\nRead Config 1: the link was lost."},
         1},
        // What was told before a question was seen before it was asked.
        {"a message before a question goes first",
         [](Questions& q) {
             // This message is out by the time the question has been asked, so it can't be joined
             // with the shortfall. Both events therefore count as told before the end, and the
             // shortfall gets a box of its own.
             q.Inform("Orvan", "first");
             q.Ask("Orvan", "then?", Buttons::YesNo);
         },
         "Op: 2 reads failed.",
         {"inform:Orvan:first", "ask:Orvan:then?", "inform:Orvan:Op: 2 reads failed."},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingUi shown;
        OperationQuestions questions(shown);
        c.operation(questions);
        // Compares with the first `toldBeforeTheEnd` entries of `told`, so that number must not
        // exceed the size of `told`.
        EXPECT_EQ(shown.events,
                  std::vector<std::string>(c.told.begin(),
                                           c.told.begin() + static_cast<long>(c.toldBeforeTheEnd)))
            << "messages after the last question wait for the end";
        questions.Finish("Orvan", c.shortfall);
        EXPECT_EQ(shown.events, c.told);
        // Finished, nothing is held any more.
        questions.Finish("Orvan", std::nullopt);
        // The second Finish has no shortfall and must add no event; a message still held would
        // show up here twice.
        EXPECT_EQ(shown.events, c.told);
    }
}

TEST(OperationQuestionsTest, TellsWhetherTheOperationAskedAndWasToldNo) {
    struct Case {
        std::vector<Answer> answers;
        int questions;
        bool asked;
        bool declined;
    };
    // Cancel counts as declining just as No does, and a Yes to an earlier question does not hide a
    // later No. With no question, both flags stay false.
    const Case cases[] = {
        {{}, 0, false, false},
        {{Answer::Yes}, 1, true, false},
        {{Answer::No}, 1, true, true},
        {{Answer::Cancel}, 1, true, true},
        {{Answer::Yes, Answer::No}, 2, true, true},
    };
    for (const Case& c : cases) {
        RecordingUi shown;
        // The answers are queued before the first question, and the recording UI hands them out in
        // order.
        shown.answers.assign(c.answers.begin(), c.answers.end());
        OperationQuestions questions(shown);
        for (int i = 0; i < c.questions; ++i) {
            // The answer must come back to the operation unchanged. `questions` may not be larger
            // than the number of answers in the row, since `i` indexes them.
            EXPECT_EQ(questions.Ask("Orvan", "Go?", Buttons::YesNoCancel),
                      c.answers[static_cast<std::size_t>(i)]);
        }
        EXPECT_EQ(questions.Asked(), c.asked);
        EXPECT_EQ(questions.Declined(), c.declined);
    }
}

}  // namespace
}  // namespace orvan::testing
