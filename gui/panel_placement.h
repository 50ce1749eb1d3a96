#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QtGlobal>
#include <functional>

#include "panel/skin_layout.h"

// Where the controls go on the skinned panel, and the panel drawn at a scale: the
// arithmetic of placing, kept apart from the widgets it places.
namespace orvan {

// Every edit box and every slider of the panel, in the skin's order.
template <typename Visit>
void ForEachEditSlot(Visit visit) {
    for (const auto& slot : skin::kGainEdits)
        visit(slot);
    visit(skin::kHighPassEdit);
    visit(skin::kLowPassEdit);
    for (const auto& slot : skin::kDelayEdits)
        visit(slot);
    for (const auto& slot : skin::kToneEdits)
        visit(slot);
    for (const auto* columns : {&skin::kEqCh5Columns, &skin::kEqCh1to4Columns}) {
        for (const auto& column : *columns) {
            visit(column.GainEdit);
            visit(column.FreqEdit);
            visit(column.QEdit);
        }
    }
}

template <typename Visit>
void ForEachSliderSlot(Visit visit) {
    for (const auto& slot : skin::kGainSliders)
        visit(slot);
    visit(skin::kHighPassSlider);
    visit(skin::kLowPassSlider);
    for (const auto& slot : skin::kDelaySliders)
        visit(slot);
    for (const auto& slot : skin::kToneSliders)
        visit(slot);
    for (const auto* columns : {&skin::kEqCh5Columns, &skin::kEqCh1to4Columns}) {
        for (const auto& column : *columns) {
            visit(column.Slider);
        }
    }
}

// The panel rectangle of an edit box or a slider; empty for an id the skin has not.
QRect EditBoxRect(int editId);
QRect SliderRect(int sliderId);

// A panel rectangle on a surface drawn at `scale`: from the scaled left and top edges to the
// scaled edges of the next pixel, so that neighbours never overlap nor leave a gap.
QRect ScaledRect(QRect panelRect, qreal scale);
// A point of such a surface in panel pixels.
QPoint PanelPoint(QPointF at, qreal scale);
// A control's font at `scale`, never below 1.
QFont ScaledFont(const QFont& font, qreal scale);

// The largest scale, at most 1, at which the panel and its menu bar fit in `room`; the menu
// bar's height at a width is asked for, since a narrower bar may wrap onto a second line.
qreal FittedScale(QSize room, const std::function<int(int width)>& menuHeightAt);
// `placed` moved wholly inside `area`: right and bottom edges first, so that a rectangle
// larger than the area keeps its top left corner in it.
QRect MovedInside(QRect placed, const QRect& area);

}  // namespace orvan
