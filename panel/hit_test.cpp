/*
 * Finds what lies under a point by testing rectangles, labels group by group and the boxes and
 * sliders in a separate query; the first match ends the search, so where labels overlap the
 * earlier group in kClickOrder wins.
 */
#include "panel/hit_test.h"

namespace orvan {

std::optional<int> HitIndex(LabelGroup group, int x, int y) {
    // The loop has no bound of its own: it ends at the first index without a rectangle, so a
    // group's indices must run from 1 without a gap.
    for (int index = 1;; ++index) {
        const std::optional<skin::SkinRect> rect = LabelRect({group, index});
        if (!rect) {
            return std::nullopt;
        }
        if (rect->Contains(x, y)) {
            return index;
        }
    }
}

std::optional<LabelId> HitTest(int x, int y) {
    for (LabelGroup group : kClickOrder) {
        if (const std::optional<int> index = HitIndex(group, x, y)) {
            return LabelId{group, *index};
        }
    }
    return std::nullopt;
}

bool OnEditBoxOrSlider(int x, int y) {
    const auto in = [x, y](const auto& slots) {
        for (const skin::ControlSlot& slot : slots) {
            if (slot.Rect.Contains(x, y)) {
                return true;
            }
        }
        return false;
    };
    // The crossover slots are single constants, gathered here so that `in` can walk them like the
    // other lists.
    const std::array<skin::ControlSlot, 4> crossover{skin::kHighPassEdit, skin::kHighPassSlider,
                                                     skin::kLowPassEdit, skin::kLowPassSlider};
    if (in(skin::kGainEdits) || in(skin::kGainSliders) || in(crossover) || in(skin::kDelayEdits) ||
        in(skin::kDelaySliders) || in(skin::kToneEdits) || in(skin::kToneSliders)) {
        return true;
    }
    for (const auto* columns : {&skin::kEqCh5Columns, &skin::kEqCh1to4Columns}) {
        for (const skin::EqColumn& column : *columns) {
            if (in(std::array{column.GainEdit, column.Slider, column.FreqEdit, column.QEdit})) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace orvan
