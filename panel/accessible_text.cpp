/*
 * Turns the panel's edit fields and labels into the names, values, roles and states that
 * accessible text is made of. A field's value comes from the model, passed through the field text
 * helpers and given a unit. A label's state is read back from its drawn view instead: text colour
 * decides availability and fill colour decides on or off. A change to the colours MakeLabelViews
 * assigns therefore also changes what is reported here. Nothing is kept between calls, so results
 * match the model and state passed in.
 */
#include "panel/accessible_text.h"

#include <algorithm>

#include "model/channel_names.h"
#include "panel/field_values.h"
#include "panel/focus_order.h"
#include "panel/tooltips.h"

namespace orvan {
namespace {

constexpr const char* kNotAvailable = "not available";

// The leading space belongs to the unit, so the result is appended directly: "120" with " cm"
// reads "120 cm". Q has no unit and gives an empty string.
std::string Unit(FieldParam param) {
    switch (param) {
        case FieldParam::EqFreq:
        case FieldParam::BassFreq:
        case FieldParam::TrebleFreq:
        case FieldParam::HighPassFreq:
        case FieldParam::LowPassFreq:
            return " Hz";
        case FieldParam::EqGain:
        case FieldParam::BassGain:
        case FieldParam::TrebleGain:
        case FieldParam::Gain:
        case FieldParam::MasterLevel:
            return " dB";
        case FieldParam::Delay:
            return " cm";
        case FieldParam::Phase:
            return " degrees";
        case FieldParam::EqQ:
            break;
    }
    return {};
}

// The meaning of Index depends on the group: an amplifier, channel or band number, a family
// constant, or a slope counted from 1. Tone labels get an empty name.
std::string LabelName(LabelId id) {
    switch (id.Group) {
        case LabelGroup::Amplifier:
            return "AMP" + std::to_string(id.Index);
        case LabelGroup::Channel:
            return ChannelName(id.Index) + " select";
        case LabelGroup::Mute:
            return ChannelName(id.Index) + " mute";
        case LabelGroup::Subsonic:
            return "Subsonic";
        case LabelGroup::EqFlat:
            return "EQ flat";
        case LabelGroup::EqBypass:
            return "EQ bypass";
        case LabelGroup::Family:
            switch (id.Index) {
                case kFamilyButterworth:
                    return "Butterworth";
                case kFamilyLinkwitzRiley:
                    return "Linkwitz-Riley";
                // Every index other than the two above reads as Bessel, so a further family needs
                // its own case.
                default:
                    return "Bessel";
            }
        case LabelGroup::Slope:
            // The clamp keeps the table access within its first four entries: index 0 reads entry
            // 0 and index 7 reads entry 3.
            return std::string(skin::kSlopeTexts[std::clamp(id.Index, 1, 4) - 1]) + " dB/oct slope";
        case LabelGroup::OnOff:
            return "Crossover";
        case LabelGroup::HighPass:
            return "High-pass";
        case LabelGroup::LowPass:
            return "Low-pass";
        case LabelGroup::BandPass:
            return "Band-pass";
        case LabelGroup::BandCh5:
            return "CH5 EQ band " + std::to_string(id.Index);
        case LabelGroup::BandCh1to4:
            // The literal is split because a hex escape takes in every hex digit after it; joined,
            // the C of CH4 would become part of \x93. The three bytes are a UTF-8 en dash.
            return "CH1\xE2\x80\x93"
                   "CH4 EQ band " +
                   std::to_string(id.Index);
        case LabelGroup::Tone:
            break;
    }
    return {};
}

AccessibleRole LabelRole(LabelGroup group) {
    switch (group) {
        case LabelGroup::Amplifier:
        case LabelGroup::Family:
        case LabelGroup::Slope:
            return AccessibleRole::Choice;
        default:
            return AccessibleRole::Toggle;
    }
}

}  // namespace

std::string FieldAccessibleName(const EditField& field) {
    return FieldSubject(field);
}

// Availability is tested first, so no unit is ever added to the unavailable text.
std::string FieldAccessibleValue(const AmpModel& model, const PanelState& state,
                                 const EditField& field) {
    if (!FieldAvailable(state, field)) {
        return kNotAvailable;
    }
    return FieldText(field, ShownValue(model, field)) + Unit(field.Param);
}

AccessibleItem FieldAccessibleItem(const AmpModel& model, const PanelState& state,
                                   const EditField& field) {
    return {FieldAccessibleName(field), FieldAccessibleValue(model, state, field),
            AccessibleRole::Field, false, FieldAvailable(state, field)};
}

AccessibleItem LabelAccessibleItem(const LabelView& label) {
    AccessibleItem item;
    item.Name = LabelName(label.Id);
    item.Role = LabelRole(label.Id.Group);
    item.Available = label.TextColour != skin::kGrey;
    // Yellow is on or chosen; olive is a pass that is on while the crossover is off.
    const bool lit = label.Fill == skin::kYellow || label.Fill == skin::kOlive;
    // Returning here leaves Checked at its default, so a greyed label's fill is not reported.
    if (!item.Available) {
        item.Value = label.Id.Group == LabelGroup::Amplifier ? "not connected" : kNotAvailable;
        return item;
    }
    switch (label.Id.Group) {
        // The sense is inverted to suit the name, which ends in "mute": a yellow label gives
        // Checked false, an unlit one Checked true.
        case LabelGroup::Mute:
            // A lit gain label is a channel that plays.
            item.Checked = !lit;
            item.Value = lit ? "playing" : "muted";
            return item;
        case LabelGroup::Amplifier:
        case LabelGroup::Channel:
        case LabelGroup::Family:
        case LabelGroup::Slope:
            item.Checked = lit;
            item.Value = lit ? "selected" : "not selected";
            return item;
        default:
            item.Checked = lit;
            // Olive counts as lit, so such a pass stays checked and only its text tells that the
            // crossover is off.
            item.Value = !lit ? "off" : (label.Fill == skin::kOlive ? "on, crossover off" : "on");
            return item;
    }
}

// The result follows focus order, not drawing order. Stops without a view are dropped, so entries
// must be matched by Id, not by position in the focus order.
std::vector<AccessibleLabel> AccessibleLabels(const AmpModel& model, const PanelState& state) {
    const std::vector<LabelView> views = MakeLabelViews(model, state);
    std::vector<AccessibleLabel> labels;
    for (const FocusStop& stop : FocusOrder()) {
        if (stop.IsField()) {
            continue;
        }
        const auto view = std::find_if(views.begin(), views.end(),
                                       [&](const LabelView& v) { return v.Id == stop.Label; });
        if (view != views.end()) {
            labels.push_back({view->Id, view->Rect, LabelAccessibleItem(*view)});
        }
    }
    return labels;
}

}  // namespace orvan
