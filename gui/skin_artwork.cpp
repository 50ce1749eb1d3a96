/*
 * Paints the header artwork with a QPainter, in fixed coordinates: a round emblem on the left, the
 * wordmark beside it and a right-aligned product title. DrawHeader saves the painter, draws the
 * three in turn and restores it, since the wordmark and title helpers leave their own pen, brush
 * and font behind. ArtworkFont, DrawWordmarkText and DrawEmblem stand outside the anonymous
 * namespace and take their measures as arguments, so they can serve other artwork too.
 */
#include "gui/skin_artwork.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

namespace orvan {
namespace {

const QColor kGold = kArtworkGold;
const QColor kTagline(170, 186, 236);

QFont HeaderFont(qreal pixelSize, QFont::Weight weight, bool italic, qreal spacing) {
    return ArtworkFont(pixelSize, weight, italic, spacing);
}

// One and a half periods of a sine across the box's middle.
QPainterPath WavePath(const QRectF& box) {
    QPainterPath path;
    constexpr int kSteps = 48;
    // The y axis points down, so subtracting the sine makes the first hump rise. In a box 100 high
    // the amplitude is 22: step 8 of 48 gives t = 1/6 and a sine of 1, the crest 22 above the
    // middle. The curve starts and ends on the middle line.
    const qreal amplitude = box.height() * 0.22;
    for (int i = 0; i <= kSteps; ++i) {
        const qreal t = static_cast<qreal>(i) / kSteps;
        const QPointF point(box.left() + t * box.width(),
                            box.center().y() - amplitude * qSin(t * 3.0 * M_PI));
        if (i == 0) {
            path.moveTo(point);
        } else {
            path.lineTo(point);
        }
    }
    return path;
}

void DrawWordmark(QPainter& p) {
    const QFont font = HeaderFont(56, QFont::Black, true, 5);
    // The word is drawn as a path, not as text, so that it can be shifted for the shadow, measured
    // for the sweep and filled with a gradient.
    QPainterPath text;
    text.addText(QPointF(142, 92), font, QStringLiteral("ORVAN"));
    DrawWordmarkText(p, text,
                     {.ShadowOffset = {2.5, 3},
                      .Silver = {{0.0, QColor(255, 255, 255)},
                                 {0.48, QColor(214, 224, 252)},
                                 {0.52, QColor(150, 168, 226)},
                                 {1.0, QColor(206, 216, 248)}},
                      .SweepY = 102,
                      .SweepInset = 4,
                      .SweepReach = 18,
                      .SweepRise = 4,
                      .SweepEnd = QColor(255, 240, 160)});

    p.setFont(HeaderFont(10, QFont::Bold, false, 3.2));
    p.setPen(kTagline);
    p.drawText(QPointF(146, 121), QStringLiteral("DIGITAL SIGNAL PROCESSING"));
}

void DrawProductTitle(QPainter& p) {
    const qreal right = 766;
    const QFont title = HeaderFont(19, QFont::Bold, false, 1.5);
    const QString titleText = QStringLiteral("DSP AMPLIFIER CONTROL");
    // The width is measured with the font actually in use, so the text ends at x = 766 whichever
    // family is found. A width of 300 would start it at 466.
    const qreal titleWidth = QFontMetricsF(title).horizontalAdvance(titleText);
    p.setFont(title);
    p.setPen(QColor(240, 244, 255));
    p.drawText(QPointF(right - titleWidth, 40), titleText);

    const QFont sub = HeaderFont(10, QFont::Bold, false, 2.4);
    const QString subText = QStringLiteral("TUNING SUITE  \u00B7  VERSION 1.3");
    const qreal subWidth = QFontMetricsF(sub).horizontalAdvance(subText);
    p.setFont(sub);
    p.setPen(kTagline);
    p.drawText(QPointF(right - subWidth, 58), subText);

    // The gradient spans exactly the line drawn below, from transparent at the title's left edge
    // to full gold at the right. At y = 47 the rule runs between the baselines at 40 and 58.
    QLinearGradient rule(right - titleWidth, 0, right, 0);
    rule.setColorAt(0.0, QColor(255, 212, 40, 0));
    rule.setColorAt(1.0, kGold);
    p.setPen(QPen(QBrush(rule), 2.0));
    p.drawLine(QPointF(right - titleWidth, 47), QPointF(right, 47));
}

}  // namespace

QFont ArtworkFont(qreal pixelSize, QFont::Weight weight, bool italic, qreal spacing) {
    QFont font;
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    // Qt takes whole pixel sizes only, so 9.6 becomes 10.
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(weight);
    font.setItalic(italic);
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Paints from back to front: shadow, silver letters, gold sweep. It changes the painter's pen and
// brush without restoring them, so a caller that needs them must save the painter first.
void DrawWordmarkText(QPainter& p, const QPainterPath& text, const WordmarkLook& look) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(8, 12, 40, 150));
    p.drawPath(text.translated(look.ShadowOffset));

    const QRectF bounds = text.boundingRect();
    // The gradient runs over the height of the text's own bounds, so the stops in look.Silver are
    // fractions of the letter height, whatever the font size.
    QLinearGradient fill(bounds.topLeft(), bounds.bottomLeft());
    fill.setStops(look.Silver);
    p.setBrush(fill);
    p.setPen(QPen(QColor(20, 28, 86), 1.0));
    p.drawPath(text);

    // The sweep's middle stays a little below its tip, so that it tapers.
    QPainterPath sweep;
    const qreal y = look.SweepY;
    const qreal left = bounds.left() - look.SweepInset;
    const qreal right = bounds.right() + look.SweepReach;
    // With the header's values, y = 102 and a rise of 4, both edges run from 104 on the left to 98
    // on the right. Their control points lie at 99 and 103, so halfway along the edges pass
    // through 100 and 102, which makes the sweep 2 thick there and pointed at both ends.
    sweep.moveTo(left, y + 2);
    sweep.quadTo(bounds.center().x(), y - (look.SweepRise - 1), right, y - look.SweepRise);
    sweep.quadTo(bounds.center().x(), y + 1, left, y + 2);
    // The gradient starts at the letters, not at the sweep's left tip; the inset before it takes
    // the first stop's faint gold.
    QLinearGradient gold(bounds.left(), y, right, y);
    gold.setColorAt(0.0, QColor(255, 212, 40, 40));
    gold.setColorAt(0.6, kArtworkGold);
    gold.setColorAt(1.0, look.SweepEnd);
    p.setPen(Qt::NoPen);
    p.setBrush(gold);
    p.drawPath(sweep);
}

void DrawEmblem(QPainter& p, const QRectF& box) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF ring = box.adjusted(1, 1, -1, -1);

    QLinearGradient rim(ring.topLeft(), ring.bottomRight());
    rim.setColorAt(0.0, QColor(238, 242, 255));
    rim.setColorAt(0.5, QColor(120, 138, 210));
    rim.setColorAt(1.0, QColor(200, 210, 246));
    p.setPen(Qt::NoPen);
    p.setBrush(rim);
    p.drawEllipse(ring);

    const qreal inset = ring.width() * 0.09;
    const QRectF disc = ring.adjusted(inset, inset, -inset, -inset);
    // The gradient's centre sits a fifth of the disc's height above the middle, so the disc looks
    // lit from above.
    QRadialGradient deep(disc.center() - QPointF(0, disc.height() * 0.2), disc.width() * 0.7);
    deep.setColorAt(0.0, QColor(58, 74, 160));
    deep.setColorAt(1.0, QColor(14, 20, 60));
    p.setBrush(deep);
    p.drawEllipse(disc);

    // Equaliser bars rising behind the wave.
    const qreal heights[5] = {0.30, 0.52, 0.70, 0.46, 0.26};
    const qreal barWidth = disc.width() * 0.09;
    const qreal gap = disc.width() * 0.045;
    const qreal total = 5 * barWidth + 4 * gap;
    // The bars share a base 0.30 of the disc's height below its centre. The tallest, at 0.70,
    // therefore ends 0.40 above the centre, still inside the radius of 0.50.
    const qreal baseY = disc.center().y() + disc.height() * 0.30;
    p.setBrush(QColor(96, 124, 220, 150));
    for (int i = 0; i < 5; ++i) {
        const qreal h = disc.height() * heights[i];
        // Five bars and four gaps fill 0.63 of the disc's width; starting half of that left of the
        // centre keeps the group in the middle.
        const qreal x = disc.center().x() - total / 2 + i * (barWidth + gap);
        p.drawRoundedRect(QRectF(x, baseY - h, barWidth, h), barWidth * 0.3, barWidth * 0.3);
    }

    const QRectF waveBox = disc.adjusted(disc.width() * 0.1, 0, -disc.width() * 0.1, 0);
    // The brush still holds the bars' blue, which would otherwise fill the area under the open
    // wave.
    p.setBrush(Qt::NoBrush);
    // The line grows with the emblem, about 5.7 for a box 82 wide, but never falls below 1.5, so a
    // small emblem keeps a visible wave.
    p.setPen(QPen(kGold, qMax(1.5, box.width() * 0.07), Qt::SolidLine, Qt::RoundCap));
    p.drawPath(WavePath(waveBox));
    p.restore();
}

void DrawHeader(QPainter& p) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // The emblem ends at x = 136, just short of the wordmark's start at 142; moving either one
    // means adjusting the other.
    DrawEmblem(p, QRectF(54, 22, 82, 82));
    DrawWordmark(p);
    DrawProductTitle(p);
    p.restore();
}

}  // namespace orvan
