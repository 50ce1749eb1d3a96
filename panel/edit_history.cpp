/*
 * Keeps undo and redo as two stacks: taking a step from one puts it on the other, and a new step
 * empties redo.
 */
#include "panel/edit_history.h"

#include <utility>

namespace orvan {

void EditHistory::Push(EditStep step) {
    redo_.clear();
    undo_.push_back(std::move(step));
    while (undo_.size() > kLimit) {
        undo_.pop_front();
    }
}

std::optional<EditStep> EditHistory::TakeUndo() {
    if (undo_.empty()) {
        return std::nullopt;
    }
    EditStep step = std::move(undo_.back());
    undo_.pop_back();
    // Copied rather than moved, because the caller receives the step too.
    redo_.push_back(step);
    return step;
}

std::optional<EditStep> EditHistory::TakeRedo() {
    if (redo_.empty()) {
        return std::nullopt;
    }
    EditStep step = std::move(redo_.back());
    redo_.pop_back();
    undo_.push_back(step);
    return step;
}

}  // namespace orvan
