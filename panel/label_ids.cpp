/*
 * Translates a label's group and 1-based index into its rectangle from the skin layout. LabelRect
 * picks the table for the group, and Pick does the bounds check for all of them, with Single
 * presenting a lone rectangle as a table of one. The empty result past the end of a group is also
 * what stops the loop in HitIndex, so indexes must stay contiguous from 1.
 */
#include "panel/label_ids.h"

#include <array>
#include <span>

namespace orvan {
namespace {

// For a table of four, 1..4 map to elements 0..3, while 0 and 5 give nothing. Slope index 3 is
// thus element 2, the "18" label.
std::optional<skin::SkinRect> Pick(std::span<const skin::SkinRect> rects, int index) {
    if (index < 1 || index > static_cast<int>(rects.size())) {
        return std::nullopt;
    }
    return rects[index - 1];
}

// The span covers the caller's rectangle only during this call; Pick returns a copy, so nothing
// refers to it afterwards.
std::optional<skin::SkinRect> Single(const skin::SkinRect& rect, int index) {
    return Pick(std::span<const skin::SkinRect>(&rect, 1), index);
}

// The order must follow kFamilyButterworth, kFamilyLinkwitzRiley and kFamilyBessel, which are the
// indexes into it.
constexpr std::array<skin::SkinRect, 3> kFamilies{skin::kButterworth, skin::kLinkwitzRiley,
                                                  skin::kBessel};

// Collects the band switch rectangles out of the column tables at compile time, so Pick can treat
// them like any other label table.
template <std::size_t N>
constexpr std::array<skin::SkinRect, N> BandLabels(const std::array<skin::EqColumn, N>& columns) {
    std::array<skin::SkinRect, N> rects{};
    for (std::size_t i = 0; i < N; ++i) {
        rects[i] = columns[i].BandLabel;
    }
    return rects;
}
constexpr auto kBandsCh5 = BandLabels(skin::kEqCh5Columns);
constexpr auto kBandsCh1to4 = BandLabels(skin::kEqCh1to4Columns);

}  // namespace

std::optional<skin::SkinRect> LabelRect(LabelId label) {
    switch (label.Group) {
        case LabelGroup::Amplifier:
            return Pick(skin::kAmpButtons, label.Index);
        case LabelGroup::Channel:
            return Pick(skin::kChannelButtons, label.Index);
        case LabelGroup::Mute:
            return Pick(skin::kMuteLabels, label.Index);
        case LabelGroup::Subsonic:
            return Single(skin::kSubsonic, label.Index);
        case LabelGroup::EqFlat:
            return Single(skin::kEqFlat, label.Index);
        case LabelGroup::EqBypass:
            return Single(skin::kEqBypass, label.Index);
        case LabelGroup::Family:
            return Pick(kFamilies, label.Index);
        case LabelGroup::Slope:
            return Pick(skin::kSlopeLabels, label.Index);
        case LabelGroup::OnOff:
            return Single(skin::kOnOff, label.Index);
        case LabelGroup::HighPass:
            return Single(skin::kHp, label.Index);
        case LabelGroup::LowPass:
            return Single(skin::kLp, label.Index);
        case LabelGroup::BandPass:
            return Single(skin::kBp, label.Index);
        case LabelGroup::BandCh5:
            return Pick(kBandsCh5, label.Index);
        case LabelGroup::BandCh1to4:
            return Pick(kBandsCh1to4, label.Index);
        case LabelGroup::Tone:
            return Pick(skin::kToneLabels, label.Index);
    }
    return std::nullopt;
}

}  // namespace orvan
