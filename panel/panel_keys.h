#pragma once

#include <optional>

#include "panel/focus_stop.h"

// What a key does to the item the keyboard's focus is on. Pure: the panel carries it out.
namespace orvan {

// The keys the panel takes; the window maps its key events onto these.
enum class PanelKey { Tab, Backtab, Up, Down, Left, Right, PageUp, PageDown, Space, Enter };

// A page key moves a value as far as ten arrow presses: the page step of a slider control.
inline constexpr int kPageSteps = 10;

struct KeyEffect {
    enum class Kind {
        None,          // the key means nothing there
        NextStop,      // Tab
        PreviousStop,  // Shift+Tab
        Step,          // the field's value moves by Steps (up is positive)
        Press,         // the label is pressed, as a click presses it
    };
    Kind What = Kind::None;
    int Steps = 0;
    friend bool operator==(const KeyEffect&, const KeyEffect&) = default;
};

// Tab and Shift+Tab move the focus from anywhere, also from nothing. On a field, up and
// right raise the value (as a drag up or right does), down and left lower it, the page
// keys by kPageSteps. On a label, Space and Enter press it. Enter on a field is not the
// panel's: it applies what was typed into the field's box.
KeyEffect EffectOfKey(const std::optional<FocusStop>& focused, PanelKey key);

}  // namespace orvan
