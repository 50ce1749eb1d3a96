#pragma once

#include <QPainter>
#include <QRectF>

// The program's own artwork: the emblem, the wordmark and the product title at the top of
// the panel, and the emblem again as the window icon.
namespace orvan {

// The round emblem: a ringed disc with a signal wave over equaliser bars.
void DrawEmblem(QPainter& painter, const QRectF& box);

// The logo at the top left and the product title at the top right of the panel.
void DrawHeader(QPainter& painter);

}  // namespace orvan
