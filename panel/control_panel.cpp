/*
 * Maps the window's edit and slider ids to fields and builds their views on request from the
 * current model and panel state. Start values go into both: the panel state is replaced whole,
 * while in the model only the crossover page and the last-pass flag are set. The setters for the
 * active page and the EQ FLAT indicator change the state first and paint afterwards, because the
 * view reads the state back.
 */
#include "panel/control_panel.h"

#include "link/dispatcher.h"
#include "model/crossover_state.h"

namespace orvan {

ControlPanel::ControlPanel(DeviceLink& link, Dispatcher& dispatcher, PanelView* view)
    : link_(link), dispatcher_(dispatcher) {
    // SetView puts quietView_ in place of null, so view_ can be called without a null check.
    SetView(view);
}

ControlPanel::~ControlPanel() {
    dispatcher_.ForgetSent();  // a pending send must not reach back into a panel gone
}

void ControlPanel::PutStartValues() {
    state_ = PanelState{};
    Model().Working.Crossover = CrossoverStartState();
    Model().Working.LastPassHp = true;
}

EditBoxView ControlPanel::EditBox(int editId) const {
    const EditField* field = FieldOfEdit(editId);
    return field != nullptr ? MakeEditBoxView(Model(), state_, *field) : EditBoxView{};
}

SliderView ControlPanel::Slider(int sliderId) const {
    const EditField* field = FieldOfSlider(sliderId);
    return field != nullptr ? MakeSliderView(Model(), state_, *field) : SliderView{};
}

void ControlPanel::SetActivePanel(skin::PanelId panel) {
    state_.ActivePanel = panel;
    view_->DrawTitles();
}

void ControlPanel::ClearEqFlat() {
    state_.EqFlatShown = false;
    view_->RepaintWindow();
}

const EditField* ControlPanel::FocusedEditField() const {
    return FindField(state_.FocusedField);
}

int ControlPanel::FocusedEditId() const {
    const EditField* field = FocusedEditField();
    return field != nullptr ? field->EditId : 0;
}

bool ControlPanel::Available(const EditField& field) const {
    return FieldAvailable(state_, field);
}

AmpKind ControlPanel::ShownKind() const {
    return Model().EditedKind();
}

}  // namespace orvan
