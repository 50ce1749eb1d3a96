/*
 * Finds the label under a point by asking LabelRect for rectangles, group by group in kClickOrder;
 * where rectangles overlap, the earlier group wins.
 */
#include "panel/hit_test.h"

namespace orvan {

std::optional<int> HitIndex(LabelGroup group, int x, int y) {
    // No count is needed: LabelRect returns nothing past a group's last index.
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

}  // namespace orvan
