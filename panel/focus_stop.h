#pragma once

#include "panel/label_ids.h"

namespace orvan {

// One place the keyboard's focus can rest on: an edit field (its box and slider together)
// or a clickable label. Field 0 means the label.
struct FocusStop {
    int Field = 0;
    LabelId Label;

    constexpr bool IsField() const { return Field != 0; }
    friend constexpr bool operator==(const FocusStop&, const FocusStop&) = default;
};

constexpr FocusStop FieldStop(int field) {
    return {field, {}};
}
constexpr FocusStop LabelStop(LabelGroup group, int index = 1) {
    return {0, {group, index}};
}

}  // namespace orvan
