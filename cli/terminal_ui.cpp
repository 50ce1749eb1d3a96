/*
 * Asks the user questions on the terminal and shows progress as one line that is redrawn in place.
 * TerminalIo::Process finds out what the terminal allows, and the question and window classes
 * share that TerminalIo by reference. The windows' SetText methods only store text; drawing goes
 * through Draw, which needs an open window and a terminal and limits how often unforced redraws
 * happen. A drawn line starts with "\r" and ends by clearing the rest, so a shorter text leaves
 * nothing of a longer one behind.
 */
#include "cli/terminal_ui.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <iostream>

namespace orvan {
namespace {

constexpr int kDotCount = 20;
constexpr int kBarCells = 20;
constexpr std::string_view kClearToEnd = "\033[K";

// Cuts a line to the terminal width so that "\r" can always redraw it in place.
std::string FitWidth(std::string line, int width) {
    // One column stays free, 79 of 80, because a line that fills the row could wrap and "\r" would
    // then return to the wrong row. The lower limit of 1 keeps a width of 0 from becoming a huge
    // unsigned size.
    const auto limit = static_cast<std::size_t>(std::max(width - 1, 1));
    if (line.size() > limit) {
        line.resize(limit);
    }
    return line;
}

std::string Lowered(std::string_view text) {
    std::string out;
    for (char c : text) {
        // White space is dropped everywhere, not just at the ends, so " Yes\r" becomes "yes". The
        // casts matter because the cctype functions are undefined for negative char values.
        if (!std::isspace(static_cast<unsigned char>(c))) {
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
    }
    return out;
}

std::optional<Answer> ReadAnswer(std::string_view reply, Buttons buttons) {
    const std::string word = Lowered(reply);
    if (word == "y" || word == "yes") {
        return Answer::Yes;
    }
    if (word == "n" || word == "no") {
        return Answer::No;
    }
    if (buttons == Buttons::YesNoCancel && (word == "c" || word == "cancel")) {
        return Answer::Cancel;
    }
    // Nothing makes Ask put the question again; that includes an empty reply, and "c" where Cancel
    // is not offered.
    return std::nullopt;
}

bool DueForRedraw(std::chrono::steady_clock::time_point& last, bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - last < kRedrawInterval) {
        return false;
    }
    // The time is stamped only when a redraw is granted. Stamping refused calls too would let a
    // steady run of quick calls put off drawing for ever.
    last = now;
    return true;
}

}  // namespace

TerminalIo TerminalIo::Process() {
    TerminalIo io{std::cin, std::cerr};
    const bool errTerminal = isatty(STDERR_FILENO) == 1;
    io.canAsk = errTerminal && isatty(STDIN_FILENO) == 1;
    io.drawProgress = errTerminal;
    winsize size{};
    // The default of 80 columns stays when the size cannot be read or is reported as 0.
    if (errTerminal && ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        io.width = size.ws_col;
    }
    return io;
}

std::string StatusLine(std::string_view step, std::string_view item, int litDot, int width) {
    std::string dots(kDotCount, '.');
    // The double remainder keeps the index within 0 to 19 for negative input as well: -1 gives -1,
    // then 19, and 20 gives 0.
    dots[static_cast<std::size_t>(((litDot % kDotCount) + kDotCount) % kDotCount)] = 'o';
    std::string line = "[" + dots + "] " + std::string(step);
    if (!item.empty()) {
        line += (step.empty() ? "" : "  ") + std::string(item);
    }
    return FitWidth(std::move(line), width);
}

std::string BarLine(std::string_view text, int percent, int width) {
    percent = std::clamp(percent, 0, 100);
    const int filled = percent * kBarCells / 100;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kBarCells - filled), '-');
    std::string number = std::to_string(percent) + "%";
    // Pads to four characters so that the text after the number does not shift: "5%" gets two
    // spaces, "100%" none. The clamp above is what keeps this subtraction from going below zero.
    number.insert(0, 4 - number.size(), ' ');
    return FitWidth("[" + bar + "] " + number + " " + std::string(text), width);
}

Answer TerminalQuestions::Ask(std::string_view caption, std::string_view text, Buttons buttons) {
    // --yes is looked at before the terminal, so it also answers where nobody could be asked.
    if (assumeYes_) {
        return Answer::Yes;
    }
    if (!io_.canAsk) {
        unasked_ = std::string(text);
        return Answer::No;
    }
    const char* choices = buttons == Buttons::YesNoCancel ? " [y/n/c] " : " [y/n] ";
    for (;;) {
        io_.err << "\r" << kClearToEnd << caption << ": " << text << choices << std::flush;
        std::string reply;
        // End of input counts as a refusal by the user, not as an unasked question; without this
        // exit the loop would never end.
        if (!std::getline(io_.in, reply)) {
            io_.err << '\n';
            declined_ = std::string(text);
            return Answer::No;
        }
        if (const std::optional<Answer> answer = ReadAnswer(reply, buttons)) {
            if (*answer != Answer::Yes) {
                declined_ = std::string(text);
            }
            return *answer;
        }
    }
}

void TerminalQuestions::Inform(std::string_view, std::string_view text) {
    messages_.emplace_back(text);
}

void TerminalStatusWindow::Open() {
    open_ = true;
    step_.clear();
    item_.clear();
    litDot_ = 0;
    Draw(true);
}

void TerminalStatusWindow::SetText(int line, std::string_view text) {
    std::string& shown = line == kStepLine ? step_ : item_;
    // The flag stays set until a draw clears it, so setting the same text again does not lose a
    // change still to be shown. The change appears with the next Repaint.
    textChanged_ = textChanged_ || shown != text;
    shown = std::string(text);
}

void TerminalStatusWindow::Repaint() {
    // The dot moves on even when the redraw is held back, so during quick repaints it can jump
    // several places between two drawn lines.
    litDot_ = (litDot_ + 1) % kDotCount;
    Draw(textChanged_);
}

void TerminalStatusWindow::Close() {
    if (open_ && io_.drawProgress) {
        io_.err << "\r" << kClearToEnd << std::flush;
    }
    open_ = false;
}

void TerminalStatusWindow::Draw(bool force) {
    // DueForRedraw comes last because it stamps the time; a closed or undrawn window must not use
    // up the interval.
    if (!open_ || !io_.drawProgress || !DueForRedraw(lastDraw_, force)) {
        return;
    }
    textChanged_ = false;
    io_.err << "\r" << StatusLine(step_, item_, litDot_, io_.width) << kClearToEnd << std::flush;
}

void TerminalProgressWindow::Open() {
    CountingProgressWindow::Open();
    open_ = true;
    step_.clear();
    Draw(true);
}

void TerminalProgressWindow::SetText(int line, std::string_view text) {
    // The percentage line is drawn from the bar itself.
    if (line == kStepLine) {
        textChanged_ = textChanged_ || step_ != text;
        step_ = std::string(text);
    }
}

int TerminalProgressWindow::Step() {
    const int previous = CountingProgressWindow::Step();
    // The full bar is always shown, once.
    Draw(textChanged_ || (previous < 100 && position_ >= 100));
    return previous;
}

void TerminalProgressWindow::Close() {
    // Only an open window clears the line, so a second Close does not wipe what has been printed
    // since.
    if (open_ && io_.drawProgress) {
        io_.err << "\r" << kClearToEnd << std::flush;
    }
    open_ = false;
}

void TerminalProgressWindow::Draw(bool force) {
    if (!open_ || !io_.drawProgress || !DueForRedraw(lastDraw_, force)) {
        return;
    }
    textChanged_ = false;
    io_.err << "\r" << BarLine(step_, position_, io_.width) << kClearToEnd << std::flush;
}

}  // namespace orvan
