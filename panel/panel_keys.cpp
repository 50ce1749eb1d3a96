/*
 * Maps a key to an effect by the kind of stop that has the focus, and changes nothing itself; the
 * caller moves the focus or the value.
 */
#include "panel/panel_keys.h"

namespace orvan {
namespace {

using Kind = KeyEffect::Kind;

KeyEffect FieldKey(PanelKey key) {
    switch (key) {
        case PanelKey::Up:
        case PanelKey::Right:
            return {Kind::Step, 1};
        case PanelKey::Down:
        case PanelKey::Left:
            return {Kind::Step, -1};
        case PanelKey::PageUp:
            return {Kind::Step, kPageSteps};
        case PanelKey::PageDown:
            return {Kind::Step, -kPageSteps};
        // Space and Enter end here too and do nothing on a field.
        default:
            return {};
    }
}

KeyEffect LabelKey(PanelKey key) {
    if (key == PanelKey::Space || key == PanelKey::Enter) {
        return {Kind::Press};
    }
    return {};
}

}  // namespace

KeyEffect EffectOfKey(const std::optional<FocusStop>& focused, PanelKey key) {
    // Tab and Backtab are settled before the focus is looked at, because they must also work when
    // nothing has it.
    if (key == PanelKey::Tab) {
        return {Kind::NextStop};
    }
    if (key == PanelKey::Backtab) {
        return {Kind::PreviousStop};
    }
    if (!focused) {
        return {};
    }
    return focused->IsField() ? FieldKey(key) : LabelKey(key);
}

}  // namespace orvan
