#pragma once

#include <QColor>
#include <QFont>
#include <QGradientStops>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

// The program's own artwork: the emblem, the wordmark and the product title at the top of
// the panel, and the emblem again as the window icon.
namespace orvan {

// The round emblem: a ringed disc with a signal wave over equaliser bars.
void DrawEmblem(QPainter& painter, const QRectF& box);

// The artwork's gold, and its font: Arial (or its metric twin), unhinted, so that the
// pictures come out the same on every desktop.
inline const QColor kArtworkGold(255, 212, 40);
QFont ArtworkFont(qreal pixelSize, QFont::Weight weight, bool italic, qreal spacing);

// How a wordmark's letters are drawn: silver, over a shadow, with a tapering gold sweep
// under them.
struct WordmarkLook {
    QPointF ShadowOffset;
    QGradientStops Silver;  // top to bottom of the letters
    qreal SweepY = 0;       // the sweep's line
    qreal SweepInset = 0;   // how far left of the letters it starts
    qreal SweepReach = 0;   // how far right of them it ends
    qreal SweepRise = 0;    // how high its tip is above the line
    QColor SweepEnd;        // the gold at the tip
};
void DrawWordmarkText(QPainter& painter, const QPainterPath& text, const WordmarkLook& look);

// The logo at the top left and the product title at the top right of the panel.
void DrawHeader(QPainter& painter);

}  // namespace orvan
