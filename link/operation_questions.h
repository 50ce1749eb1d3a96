#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/operation_ui.h"

namespace orvan {

// The questions of one operation as the window runs it: each question goes to the user at
// once, but the plain messages told after the last one are held until the operation has
// ended, so that what it says itself and what the link did not get done come in one box,
// not one box each. Also remembers whether the operation asked and whether it was told no,
// which says whether it ran at all.
class OperationQuestions : public Questions {
  public:
    explicit OperationQuestions(Questions& shown) : shown_(shown) {}

    // Tells whatever is held first, so that the order stays the operation's own.
    Answer Ask(std::string_view caption, std::string_view text, Buttons buttons) override;
    void Inform(std::string_view caption, std::string_view text) override;

    bool Asked() const { return asked_; }
    // Some question was answered other than yes.
    bool Declined() const { return declined_; }

    // The end of the operation: the messages held, as they were told, when `shortfall` is
    // nothing; otherwise one box with the held texts and then `shortfall`, a blank line
    // between them, under the first held message's caption (`caption` when none is held).
    void Finish(std::string_view caption, const std::optional<std::string>& shortfall);

  private:
    struct Held {
        std::string caption;
        std::string text;
    };
    void TellHeld();

    Questions& shown_;
    std::vector<Held> held_;
    bool asked_ = false;
    bool declined_ = false;
};

}  // namespace orvan
