#pragma once

#include <string>

#include "panel/label_ids.h"

// The tooltip of every edit box, slider and clickable label of the control panel: what
// the control changes, for which channels, in which unit and range, and what a click or
// drag on it does. Built from the edit-field table, so a field's tooltip follows its
// range and target. Texts are UTF-8; ranges use an en dash, negative numbers an ASCII
// minus as in the edit boxes.
namespace orvan {

struct EditField;

// Empty for an id that is not an edit box (or slider) of an edit field.
std::string EditToolTip(int editId);
std::string SliderToolTip(int sliderId);
// Empty for a label that is never clicked (the tone labels) or out of range. `offline`:
// no amplifier can be reached, which the amplifier buttons then say.
std::string LabelToolTip(LabelId label, bool offline = false);
// What a field's value is, without the channels: "gain", "EQ band 2 frequency",
// "all-amplifier gain".
std::string FieldQuantity(const EditField& field);
// What a field is, with the channels it changes: "CH3 gain", "CH5 EQ band 2 frequency",
// "Selected channels' bass gain" (also the name a screen reader gives its controls).
std::string FieldSubject(const EditField& field);

}  // namespace orvan
