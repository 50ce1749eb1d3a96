/*
 * Queues an operation's plain messages and passes its questions straight on. A question, or the
 * end of the operation, empties the queue: one box per message, or a single box when there is a
 * shortfall to add.
 */
#include "link/operation_questions.h"

namespace orvan {

Answer OperationQuestions::Ask(std::string_view caption, std::string_view text, Buttons buttons) {
    TellHeld();
    asked_ = true;
    const Answer answer = shown_.Ask(caption, text, buttons);
    if (answer != Answer::Yes) {
        declined_ = true;
    }
    return answer;
}

void OperationQuestions::Inform(std::string_view caption, std::string_view text) {
    held_.push_back({std::string(caption), std::string(text)});
}

void OperationQuestions::Finish(std::string_view caption,
                                const std::optional<std::string>& shortfall) {
    if (!shortfall) {
        TellHeld();
        return;
    }
    std::string text;
    for (const Held& held : held_) {
        text += held.text + "\n\n";
    }
    const std::string shownCaption = held_.empty() ? std::string(caption) : held_.front().caption;
    held_.clear();
    shown_.Inform(shownCaption, text + *shortfall);
}

void OperationQuestions::TellHeld() {
    std::vector<Held> held;
    // The queue is emptied before the first box opens, so a message that arrives while a box is up
    // waits for the next flush and none is told twice.
    held.swap(held_);
    for (const Held& message : held) {
        shown_.Inform(message.caption, message.text);
    }
}

}  // namespace orvan
