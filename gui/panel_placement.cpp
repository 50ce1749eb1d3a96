/*
 * Does the geometry of a panel drawn at a scale: it looks up control rectangles by id, converts
 * rectangles, points and fonts, and chooses a scale that fits a given room. The functions keep no
 * state. Results of the lookups are in unscaled panel pixels and go through ScaledRect to reach
 * the surface, while PanelPoint leads back.
 */
#include "gui/panel_placement.h"

#include <QtMath>
#include <algorithm>

#include "gui/label_painter.h"

namespace orvan {

namespace {

// Visits every slot without stopping early; an unknown id leaves the default rectangle.
template <typename ForEach>
QRect SlotRect(ForEach forEach, int id) {
    skin::SkinRect found;
    forEach([&](const skin::ControlSlot& slot) {
        if (slot.Id == id)
            found = slot.Rect;
    });
    return ToQRect(found);
}

}  // namespace

QRect EditBoxRect(int editId) {
    // A function template cannot be passed as an argument by itself, so a lambda wraps it.
    return SlotRect([](auto visit) { ForEachEditSlot(visit); }, editId);
}

QRect SliderRect(int sliderId) {
    return SlotRect([](auto visit) { ForEachSliderSlot(visit); }, sliderId);
}

QRect ScaledRect(QRect panelRect, qreal scale) {
    if (scale == 1.0) {
        return panelRect;
    }
    const int left = qFloor(panelRect.left() * scale);
    const int top = qFloor(panelRect.top() * scale);
    // QRect::right() is the last pixel inside, hence the + 1. Left 3 and width 5 at scale 0.5 give
    // left 1, right edge 4 and width 3.
    const int right = qCeil((panelRect.right() + 1) * scale);
    const int bottom = qCeil((panelRect.bottom() + 1) * scale);
    return {left, top, right - left, bottom - top};
}

QPoint PanelPoint(QPointF at, qreal scale) {
    // A panel pixel covers the surface from its scaled left edge to the next one's.
    return {qFloor(at.x() / scale), qFloor(at.y() / scale)};
}

QFont ScaledFont(const QFont& font, qreal scale) {
    if (scale == 1.0) {
        return font;
    }
    QFont scaled = font;
    // pixelSize() is -1 for a font set in points, so each font is scaled in its own unit.
    if (font.pixelSize() > 0) {
        scaled.setPixelSize(std::max(1, qRound(font.pixelSize() * scale)));
    } else {
        scaled.setPointSizeF(std::max(1.0, font.pointSizeF() * scale));
    }
    return scaled;
}

qreal FittedScale(QSize room, const std::function<int(int width)>& menuHeightAt) {
    qreal scale = std::min<qreal>(1.0, static_cast<qreal>(room.width()) / skin::kWidth);
    // A narrower window may wrap its menu bar onto a second line: taken in once more.
    for (int pass = 0; pass < 2; ++pass) {
        const int menu = menuHeightAt(qCeil(skin::kWidth * scale));
        // Taking the minimum means a pass can only shrink the scale, never undo the width limit.
        scale = std::min(scale, static_cast<qreal>(room.height() - menu) / skin::kHeight);
    }
    return scale;
}

QRect MovedInside(QRect placed, const QRect& area) {
    // Moving keeps the size. In an area from 0 to 99, a rectangle at 80 of width 50 moves to 50.
    placed.moveRight(std::min(placed.right(), area.right()));
    placed.moveBottom(std::min(placed.bottom(), area.bottom()));
    placed.moveLeft(std::max(placed.left(), area.left()));
    placed.moveTop(std::max(placed.top(), area.top()));
    return placed;
}

}  // namespace orvan
