/*
 * Tests the console side of the program: the one-line status and progress texts, the questions
 * asked on a terminal, and the windows that redraw those lines in place. String streams stand in
 * for the terminal, so a test types by filling the input and reads what was shown from the error
 * stream. The TerminalIo flags canAsk and drawProgress decide whether questions are put and lines
 * are drawn.
 */
#include "cli/terminal_ui.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace orvan {
namespace {

// The dot has 20 places counted from 0, so step 21 lights place 1. Two spaces part the texts when
// both are present; when one is empty no gap is left for it.
TEST(CliTerminalUi, StatusLineShowsBothTextsAndTheLitDot) {
    EXPECT_EQ(StatusLine("Loading:AMP-1", "Channel-5 tone settings.", 3, 80),
              "[...o................] Loading:AMP-1  Channel-5 tone settings.");
    EXPECT_EQ(StatusLine("Devices found:0 of 1", "", 0, 80),
              "[o...................] Devices found:0 of 1");
    // The dot goes round: the 21st place is the first again.
    EXPECT_EQ(StatusLine("", "x", 21, 80), "[.o..................] x");
    // Cut one short of the width, so the cursor never wraps to a new line.
    EXPECT_EQ(StatusLine("Setting AMP-10", "Channel-(3 and 4) Tone.", 0, 30).size(), 29u);
}

// One mark stands for 5 percent, so 45 gives 9 of 20. Values over 100 are held at 100, and a width
// of 20 leaves 19 characters, as in the status line.
TEST(CliTerminalUi, BarLineShowsTheBarThePercentageAndTheStep) {
    EXPECT_EQ(BarLine("Saving to AMP-1", 45, 80), "[#########-----------]  45% Saving to AMP-1");
    EXPECT_EQ(BarLine("", 0, 80), "[--------------------]   0% ");
    EXPECT_EQ(BarLine("Channel-5 EQ Q.", 100, 80), "[####################] 100% Channel-5 EQ Q.");
    EXPECT_EQ(BarLine("x", 150, 80), "[####################] 100% x");
    EXPECT_EQ(BarLine("a long step text", 5, 20), "[#-----------------");
}

class CliTerminalQuestions : public ::testing::Test {
  protected:
    // The returned TerminalIo works on the fixture's own streams, so text put into the input
    // afterwards is still what a question would read.
    TerminalIo Io(bool canAsk) {
        TerminalIo io{in, err};
        io.canAsk = canAsk;
        return io;
    }
    std::istringstream in;
    std::ostringstream err;
};

TEST_F(CliTerminalQuestions, YesAnswersWithoutAsking) {
    TerminalIo io = Io(false);
    TerminalQuestions questions(io, true);
    EXPECT_EQ(questions.Ask("Orvan", "Sure?", Buttons::YesNo), Answer::Yes);
    EXPECT_EQ(err.str(), "");
    EXPECT_FALSE(questions.Unasked());
    EXPECT_FALSE(questions.Declined());
}

// With canAsk off and no yes given in advance the answer is No, and Unasked keeps the question,
// which tells this case from a typed no.
TEST_F(CliTerminalQuestions, WithoutATerminalNothingIsGuessed) {
    TerminalIo io = Io(false);
    in.str("y\n");
    TerminalQuestions questions(io, false);
    EXPECT_EQ(questions.Ask("Orvan", "Sure?", Buttons::YesNo), Answer::No);
    EXPECT_EQ(questions.Unasked(), "Sure?");
    EXPECT_EQ(err.str(), "");
    // The answer waiting on stdin was not taken.
    std::string rest;
    std::getline(in, rest);
    EXPECT_EQ(rest, "y");
}

struct AskCase {
    const char* typed;
    Buttons buttons;
    Answer answer;
    int prompts;
};

TEST_F(CliTerminalQuestions, AsksUntilTheAnswerIsClear) {
    const AskCase cases[] = {
        {"y\n", Buttons::YesNo, Answer::Yes, 1},
        {" Yes \n", Buttons::YesNo, Answer::Yes, 1},
        {"n\n", Buttons::YesNo, Answer::No, 1},
        {"maybe\n\nNO\n", Buttons::YesNo, Answer::No, 3},
        {"c\n", Buttons::YesNoCancel, Answer::Cancel, 1},
        {"cancel\n", Buttons::YesNo, Answer::No, 2},  // no cancel button: asked again, then EOF
        {"", Buttons::YesNo, Answer::No, 1},          // end of input is no answer
    };
    for (const AskCase& c : cases) {
        SCOPED_TRACE(c.typed);
        // A row that ran into the end of input leaves the stream's end and fail flags set. str()
        // does not reset them, so without this the next row could read nothing.
        in.clear();
        in.str(c.typed);
        err.str("");
        TerminalIo io = Io(true);
        TerminalQuestions questions(io, false);
        EXPECT_EQ(questions.Ask("ZOV", "Read it?", c.buttons), c.answer);
        const std::string prompt =
            c.buttons == Buttons::YesNo ? "ZOV: Read it? [y/n] " : "ZOV: Read it? [y/n/c] ";
        int prompts = 0;
        for (std::size_t at = err.str().find(prompt); at != std::string::npos;
             at = err.str().find(prompt, at + 1)) {
            ++prompts;
        }
        EXPECT_EQ(prompts, c.prompts) << err.str();
        // Declined is set for Cancel and for the end of input as well as for a typed no.
        EXPECT_EQ(questions.Declined().has_value(), c.answer != Answer::Yes);
        EXPECT_FALSE(questions.Unasked());
    }
}

TEST_F(CliTerminalQuestions, MessagesAreKeptForTheCommand) {
    TerminalIo io = Io(true);
    TerminalQuestions questions(io, false);
    questions.Inform("Orvan", "Not valid here!");
    EXPECT_EQ(questions.Messages(), std::vector<std::string>{"Not valid here!"});
    EXPECT_EQ(err.str(), "");
}

TEST(CliTerminalWindows, DrawOnlyOnATerminal) {
    for (bool terminal : {false, true}) {
        SCOPED_TRACE(terminal);
        std::istringstream in;
        std::ostringstream err;
        TerminalIo io{in, err};
        io.drawProgress = terminal;
        TerminalProgressWindow bar(io);
        bar.Open();
        bar.SetText(ProgressWindow::kStepLine, "Saving to AMP-2");
        int previous = -1;
        // Twenty steps past the end: the position stays at 100, and the counting works even when
        // nothing is drawn.
        for (int i = 0; i < 120; ++i) {
            previous = bar.Step();
        }
        // Counts like the real bar: it stops at 100.
        EXPECT_EQ(previous, 100);
        bar.Close();
        TerminalStatusWindow status(io);
        status.Open();
        status.SetText(StatusWindow::kStepLine, "Loading:AMP-2");
        status.Repaint();
        status.Close();
        if (!terminal) {
            EXPECT_EQ(err.str(), "");
        } else {
            // A redraw returns to the start of the line with \r and ends with \033[K, which erases
            // what a longer earlier text left behind.
            EXPECT_NE(err.str().find("\r[--------------------]   1% Saving to AMP-2\033[K"),
                      std::string::npos)
                << err.str();
            // The full bar once, however often the operation steps past the end.
            const std::string full = "\r[####################] 100% Saving to AMP-2\033[K";
            const std::size_t first = err.str().find(full);
            EXPECT_NE(first, std::string::npos);
            EXPECT_EQ(err.str().find(full, first + 1), std::string::npos);
            EXPECT_NE(err.str().find("\r[.o..................] Loading:AMP-2\033[K"),
                      std::string::npos);
            // Closed windows leave a clean line.
            EXPECT_EQ(err.str().substr(err.str().size() - 4), "\r\033[K");
        }
    }
}

}  // namespace
}  // namespace orvan
