/*
 * Paints a single line of text, cut to the current width with an ellipsis, in a widget whose
 * height hint follows its font.
 */
#include "gui/readout_line.h"

#include <QEvent>
#include <QPainter>

namespace orvan {

namespace {

constexpr int kReadoutMinimumWidth = 200;

}  // namespace

QSize ReadoutLine::sizeHint() const {
    return {kReadoutMinimumWidth, fontMetrics().height()};
}

void ReadoutLine::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, ShownText());
}

void ReadoutLine::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        // The height hint comes from the font metrics, so a new font needs a new layout pass.
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

}  // namespace orvan
