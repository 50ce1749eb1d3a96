#pragma once

#include <string>
#include <vector>

#include "model/amp_model.h"
#include "panel/edit_fields.h"
#include "panel/label_ids.h"
#include "panel/panel_state.h"
#include "panel/skin_layout.h"

// What every control and label of the panel shows, as plain values computed from the
// amplifier model and the panel state. The window copies these into its widgets.
namespace orvan {

// The three looks of an edit box.
enum class EditLook { Normal, Focused, Unavailable };

struct EditBoxView {
    int EditId = 0;
    std::string Text;
    EditLook Look = EditLook::Normal;
    // An EQ band value of a bypassed channel: kept and editable, but not heard (nor sent)
    // until the bypass ends, so it is drawn dimmed.
    bool Dimmed = false;
    bool ReadOnly = false;
    skin::Rgb TextColour;
    skin::Rgb Background;
    friend bool operator==(const EditBoxView&, const EditBoxView&) = default;
};

struct SliderView {
    int SliderId = 0;
    int Max = 0;       // the range is 0..Max
    int Position = 0;  // Max is the bottom end, the lowest value
    bool Enabled = true;
    friend bool operator==(const SliderView&, const SliderView&) = default;
};

// A drawn label: the rectangle is filled, then the text is centred on it.
struct LabelView {
    LabelId Id;
    skin::SkinRect Rect;
    std::string Text;
    skin::Rgb TextColour;
    skin::Rgb Fill;
    int Weight = skin::kThinWeight;
    friend bool operator==(const LabelView&, const LabelView&) = default;
};

struct TitleView {
    skin::PanelId Panel = skin::PanelId::AmplifierAddress;
    skin::SkinRect Rect;
    std::string Text;
    skin::Rgb TextColour;  // drawn without a fill, over the skin
    friend bool operator==(const TitleView&, const TitleView&) = default;
};

// Whether the field's controls are there for the current amplifier and selection.
bool FieldAvailable(const PanelState& state, const EditField& field);

EditBoxView MakeEditBoxView(const AmpModel& model, const PanelState& state, const EditField& field);
// For a field with a slider.
SliderView MakeSliderView(const AmpModel& model, const PanelState& state, const EditField& field);

// The eight titles in panel order, the active one in yellow.
std::vector<TitleView> MakeTitleViews(skin::PanelId active);
// Every label in drawing order, panel by panel (the tone labels included).
std::vector<LabelView> MakeLabelViews(const AmpModel& model, const PanelState& state);

}  // namespace orvan
