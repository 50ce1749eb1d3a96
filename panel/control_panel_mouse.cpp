#include <cstdlib>

#include "panel/control_panel.h"
#include "panel/hit_test.h"

namespace orvan {
namespace {

// Direction bits of a mouse move.
constexpr int kMovedRight = 8;
constexpr int kMovedLeft = 4;
constexpr int kMovedDown = 2;
constexpr int kMovedUp = 1;

}  // namespace

void ControlPanel::MouseDown(int x, int y) {
    // Only a press on bare panel may become a drag. A press on a label is a click, and one
    // on a box or a slider (a greyed slider passes its press on to the panel) belongs to that
    // control, however the hand wobbles before the release.
    state_.DragActive = !HitTest(x, y) && !OnEditBoxOrSlider(x, y);
    state_.Dragging = false;
    state_.PressX = x;
    state_.PressY = y;
    state_.Dirty.Amplifiers = false;
    if (const auto address = HitIndex(LabelGroup::Amplifier, x, y)) {
        SelectAmplifier(*address);
    }
    state_.Dirty.Channels = false;
    if (const auto channel = HitIndex(LabelGroup::Channel, x, y)) {
        ChannelClick(*channel);
    }
    state_.Dirty.Gains = false;
    if (const auto channel = HitIndex(LabelGroup::Mute, x, y)) {
        MuteClick(*channel);
    }
    if (HitIndex(LabelGroup::Subsonic, x, y)) {
        SubsonicClick();
    }
    if (HitIndex(LabelGroup::EqFlat, x, y)) {
        EqFlatClick();
    }
    if (HitIndex(LabelGroup::EqBypass, x, y)) {
        EqBypassClick();
    }
    if (const auto family = HitIndex(LabelGroup::Family, x, y)) {
        FamilyClick(*family);
    }
    if (const auto slope = HitIndex(LabelGroup::Slope, x, y)) {
        SlopeClick(*slope);
    }
    if (HitIndex(LabelGroup::OnOff, x, y)) {
        OnOffClick();
    }
    if (HitIndex(LabelGroup::HighPass, x, y)) {
        HighPassClick();
    }
    if (HitIndex(LabelGroup::LowPass, x, y)) {
        LowPassClick();
    }
    if (HitIndex(LabelGroup::BandPass, x, y)) {
        BandPassClick();
    }
    if (const auto band = HitIndex(LabelGroup::BandCh5, x, y)) {
        BandClick(*band);
    }
    if (const auto band = HitIndex(LabelGroup::BandCh1to4, x, y)) {
        BandClick(*band);
    }
}

void ControlPanel::MouseUp() {
    state_.DragActive = false;
    state_.Dragging = false;
    FinishStep();  // a drag on a value is one step, up to the release
    if (state_.Dirty.Any()) {
        state_.Dirty = PanelDirtyFlags{};
        view_->RedrawPanels();  // a burst of label changes becomes one redraw
    }
}

void ControlPanel::MouseMove(int x, int y) {
    int bits = 0;
    bits |= x > state_.PointerX ? kMovedRight : 0;
    bits |= x < state_.PointerX ? kMovedLeft : 0;
    bits |= y > state_.PointerY ? kMovedDown : 0;
    bits |= y < state_.PointerY ? kMovedUp : 0;
    state_.PointerX = x;
    state_.PointerY = y;
    if (bits == 0 || !state_.DragActive || FindField(state_.FocusedField) == nullptr) {
        return;
    }
    // A hand that clicks moves a pixel or two before it lets go; that is no drag.
    if (!state_.Dragging) {
        if (std::abs(x - state_.PressX) + std::abs(y - state_.PressY) < dragStartDistance_) {
            return;
        }
        state_.Dragging = true;
    }
    // One step per move, however far the pointer went; right or up raises the value.
    DragStep((bits & (kMovedRight | kMovedUp)) != 0);
}

}  // namespace orvan
