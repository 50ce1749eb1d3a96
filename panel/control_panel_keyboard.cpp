#include <algorithm>
#include <cstdlib>
#include <optional>

#include "link/dispatcher.h"
#include "panel/control_panel.h"
#include "panel/field_values.h"
#include "panel/focus_order.h"

namespace orvan {

bool ControlPanel::MoveKeyFocus(bool forward) {
    // Tab goes on from the field being edited when the mouse chose it.
    std::optional<FocusStop> from = state_.KeyFocus;
    if (!from && FindField(state_.FocusedField) != nullptr) {
        from = FieldStop(state_.FocusedField);
    }
    const std::optional<FocusStop> next = NextStop(Model(), state_, from, forward);
    if (!next) {
        return false;
    }
    state_.KeyFocus = next;
    if (next->IsField()) {
        SelectField(next->Field);
    }
    SetActivePanel(StopPanel(*next));
    return true;
}

bool ControlPanel::KeyPress(PanelKey key) {
    const KeyEffect effect = EffectOfKey(state_.KeyFocus, key);
    switch (effect.What) {
        case KeyEffect::Kind::None:
            return false;
        case KeyEffect::Kind::NextStop:
        case KeyEffect::Kind::PreviousStop:
            return MoveKeyFocus(effect.What == KeyEffect::Kind::NextStop);
        case KeyEffect::Kind::Step:
            StepField(state_.KeyFocus->Field, effect.Steps);
            return true;
        case KeyEffect::Kind::Press:
            // A grey label takes the key and does nothing, as Tab passes it by.
            if (StopAvailable(Model(), state_, *state_.KeyFocus)) {
                PressLabel(state_.KeyFocus->Label);
            }
            return true;
    }
    return false;
}

void ControlPanel::StepField(int fieldNumber, int steps) {
    const EditField* field = FindField(fieldNumber);
    if (field == nullptr || !Available(*field) || steps == 0) {
        return;
    }
    AmpModel& model = Model();
    const int shown = ShownValue(model, *field);
    if (field->SliderId != 0) {
        // The slider's own key step: its thumb moves, and the value at the new position is
        // taken and sent. The top of a slider is its largest value.
        const int position = SliderPositionOf(model, *field, shown);
        const int moved = std::clamp(position - steps, 0, SliderMax(model, *field));
        if (moved != position) {
            SliderMoved(field->SliderId,
                        steps > 0 ? SliderNotification::LineUp : SliderNotification::LineDown,
                        moved);
        }
        return;
    }
    int value = shown;
    for (int i = 0; i < std::abs(steps); ++i) {
        value = StepFieldValue(model, *field, value, steps > 0);
    }
    if (value == shown) {
        return;
    }
    const ClickStep step(*this, FieldStepName(*field));
    StoreFieldValue(model, *field, value);
    SelectField(field->Field);
    ScheduleSend(field->Group, field->SentTo);
}

void ControlPanel::PressLabel(LabelId label) {
    // A press clears the amplifier, channel and gain marks before it clicks (MouseDown),
    // the release redraws once for whatever the click marked (MouseUp); no drag is armed
    // in between.
    if (!LabelRect(label)) {
        return;
    }
    state_.Dirty.Amplifiers = state_.Dirty.Channels = state_.Dirty.Gains = false;
    const int index = label.Index;
    switch (label.Group) {
        case LabelGroup::Amplifier:
            SelectAmplifier(index);
            break;
        case LabelGroup::Channel:
            ChannelClick(index);
            break;
        case LabelGroup::Mute:
            MuteClick(index);
            break;
        case LabelGroup::Subsonic:
            SubsonicClick();
            break;
        case LabelGroup::EqFlat:
            EqFlatClick();
            break;
        case LabelGroup::EqBypass:
            EqBypassClick();
            break;
        case LabelGroup::Family:
            FamilyClick(index);
            break;
        case LabelGroup::Slope:
            SlopeClick(index);
            break;
        case LabelGroup::OnOff:
            OnOffClick();
            break;
        case LabelGroup::HighPass:
            HighPassClick();
            break;
        case LabelGroup::LowPass:
            LowPassClick();
            break;
        case LabelGroup::BandPass:
            BandPassClick();
            break;
        case LabelGroup::BandCh5:
        case LabelGroup::BandCh1to4:
            BandClick(index);
            break;
        case LabelGroup::Tone:
            break;  // never clicked
    }
    FinishStep();
    if (state_.Dirty.Any()) {
        state_.Dirty = PanelDirtyFlags{};
        view_->RedrawPanels();
    }
}

}  // namespace orvan
