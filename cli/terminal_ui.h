#pragma once

#include <chrono>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "link/operation_ui.h"

// How the command line talks to its user while an operation runs: questions on the
// terminal (or the --yes answer), and the status and bar windows as one redrawn line on
// stderr. Without a terminal nothing is drawn and no question is guessed at.
namespace orvan {

// Where the command line reads answers and draws progress.
struct TerminalIo {
    std::istream& in;
    std::ostream& err;
    bool canAsk = false;        // stdin and stderr are a terminal
    bool drawProgress = false;  // stderr is a terminal
    int width = 80;             // columns of that terminal

    // The process's own stdin / stderr, looked at with isatty and the window size.
    static TerminalIo Process();
};

// The progress line of the dots window: both texts, then twenty dots with one lit,
// cut to `width` columns.
std::string StatusLine(std::string_view step, std::string_view item, int litDot, int width);
// The progress line of the bar window: "[####------] 40% <text>", cut to `width` columns.
std::string BarLine(std::string_view text, int percent, int width);

// Answers the operations' questions: yes for --yes, else asked on the terminal. Without a
// terminal a question is not guessed: it is answered no and remembered as unasked, so the
// command can refuse instead of pretending it ran. Plain messages are kept for the
// command to report.
class TerminalQuestions : public Questions {
  public:
    TerminalQuestions(TerminalIo& io, bool assumeYes) : io_(io), assumeYes_(assumeYes) {}

    Answer Ask(std::string_view caption, std::string_view text, Buttons buttons) override;
    void Inform(std::string_view caption, std::string_view text) override;

    // A question that had to be answered no because there was no terminal to ask on.
    const std::optional<std::string>& Unasked() const { return unasked_; }
    // A question the user answered no (or cancel).
    const std::optional<std::string>& Declined() const { return declined_; }
    const std::vector<std::string>& Messages() const { return messages_; }

  private:
    TerminalIo& io_;
    bool assumeYes_;
    std::optional<std::string> unasked_;
    std::optional<std::string> declined_;
    std::vector<std::string> messages_;
};

// Moving dots and bar steps are redrawn at most this often (a run on virtual time repaints
// thousands of times a second); a new text is always drawn.
inline constexpr std::chrono::milliseconds kRedrawInterval{50};

// The dots window as one line on stderr.
class TerminalStatusWindow : public StatusWindow {
  public:
    explicit TerminalStatusWindow(TerminalIo& io) : io_(io) {}

    void Open() override;
    void SetText(int line, std::string_view text) override;
    void Restore() override {}
    void Repaint() override;
    void Close() override;

  private:
    void Draw(bool force);

    TerminalIo& io_;
    std::string step_;
    std::string item_;
    int litDot_ = 0;
    bool open_ = false;
    bool textChanged_ = false;
    std::chrono::steady_clock::time_point lastDraw_{};
};

// The bar window as one line on stderr.
class TerminalProgressWindow : public CountingProgressWindow {
  public:
    explicit TerminalProgressWindow(TerminalIo& io) : io_(io) {}

    void Open() override;
    void SetText(int line, std::string_view text) override;
    int Step() override;
    void Close() override;

  private:
    void Draw(bool force);

    TerminalIo& io_;
    std::string step_;
    bool open_ = false;
    bool textChanged_ = false;
    std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace orvan
