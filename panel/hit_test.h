#pragma once

#include <array>
#include <optional>

#include "panel/label_ids.h"

namespace orvan {

// The clickable label groups in the order a button press tests them. The tone labels
// and the titles are not clicked.
inline constexpr std::array<LabelGroup, 14> kClickOrder{
    LabelGroup::Amplifier, LabelGroup::Channel,    LabelGroup::Mute,    LabelGroup::Subsonic,
    LabelGroup::EqFlat,    LabelGroup::EqBypass,   LabelGroup::Family,  LabelGroup::Slope,
    LabelGroup::OnOff,     LabelGroup::HighPass,   LabelGroup::LowPass, LabelGroup::BandPass,
    LabelGroup::BandCh5,   LabelGroup::BandCh1to4,
};

// The index of the first label of the group whose rectangle holds the point. A point on
// a rectangle's right or bottom edge is outside it.
std::optional<int> HitIndex(LabelGroup group, int x, int y);
// The clickable label under a point, testing the groups in press order.
std::optional<LabelId> HitTest(int x, int y);
// Whether an edit box or a slider of the panel lies under a point.
bool OnEditBoxOrSlider(int x, int y);

}  // namespace orvan
