#pragma once

#include <string>
#include <vector>

#include "model/amp_model.h"
#include "panel/control_view.h"
#include "panel/edit_fields.h"
#include "panel/label_ids.h"
#include "panel/panel_state.h"

// What a screen reader says about each control of the panel: its name and its value as
// the panel shows it ("CH3 gain", "-6 dB"; "CH3 mute", "muted"). Built from the same views
// the window paints, so what is read is what is shown.
namespace orvan {

enum class AccessibleRole {
    Field,   // a value that is typed or stepped
    Toggle,  // a label that switches something on and off
    Choice,  // one label of a group of which one is chosen (amplifier, family, slope)
};

struct AccessibleItem {
    std::string Name;
    std::string Value;
    AccessibleRole Role = AccessibleRole::Field;
    bool Checked = false;
    bool Available = true;
    friend bool operator==(const AccessibleItem&, const AccessibleItem&) = default;
};

std::string FieldAccessibleName(const EditField& field);
// The value with its unit ("-6 dB", "80 Hz", "24 cm", "90 degrees", "1.50"); "not
// available" where the box shows N/A.
std::string FieldAccessibleValue(const AmpModel& model, const PanelState& state,
                                 const EditField& field);
AccessibleItem FieldAccessibleItem(const AmpModel& model, const PanelState& state,
                                   const EditField& field);
// A clickable label as it is drawn.
AccessibleItem LabelAccessibleItem(const LabelView& label);

struct AccessibleLabel {
    LabelId Id;
    skin::SkinRect Rect;
    AccessibleItem Item;
    friend bool operator==(const AccessibleLabel&, const AccessibleLabel&) = default;
};
// Every clickable label in the order Tab visits them.
std::vector<AccessibleLabel> AccessibleLabels(const AmpModel& model, const PanelState& state);

}  // namespace orvan
