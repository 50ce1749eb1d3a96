/*
 * Draws the fixed background of the panel in one pass, from the back layer to the front. PaintSkin
 * fills the surface, then adds the header, the group frames, the title rules, the boxes and the
 * captions, so what comes later lies on top of what came before. The helpers share nothing but the
 * painter: they work in panel coordinates, take most positions from the layout's rectangles and
 * leave their pen, brush and font set, which PaintSkin undoes at its end. RenderSkin runs the same
 * pass on a pixmap and deals with the pixel ratio itself.
 */
#include "gui/skin_painter.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainterPath>

#include "gui/label_painter.h"
#include "gui/skin_artwork.h"
#include "model/channel_names.h"

namespace orvan {
namespace {

using skin::SkinRect;

const QColor kCaptionColour(178, 192, 236);
const QColor kBoxFill(10, 13, 38);
const QColor kBoxShadow(6, 8, 26);
const QColor kBoxLight(96, 112, 182);

// Grows the rect equally on each side, which adds twice the amount to width and height: with 2,
// the corner moves 2 up and left and the size gains 4, so the centre stays.
QRectF Outset(const SkinRect& rect, qreal by) {
    return QRectF(rect.Left - by, rect.Top - by, rect.Width() + 2 * by, rect.Height() + 2 * by);
}

// A group frame: a light bevelled border that fades from top to bottom around a panel
// face a shade lighter than the surface.
void DrawFrame(QPainter& p, const SkinRect& rect) {
    const QRectF outer = QRectF(rect.Left, rect.Top, rect.Width(), rect.Height());
    // The 2 wide edge stroke lies half on each side of its path. Moved in by 1, it ends exactly at
    // the outer rect instead of 1 beyond it.
    const QRectF border = outer.adjusted(1, 1, -1, -1);

    QLinearGradient face(outer.topLeft(), outer.bottomLeft());
    face.setColorAt(0.0, QColor(52, 65, 140));
    // The face reaches the plain surface colour a quarter of the way down: in a frame from 136 to
    // 218, about 20 below its top.
    face.setColorAt(0.25, ToQColor(skin::kSkinBackground));
    face.setColorAt(1.0, QColor(35, 45, 106));
    p.setPen(Qt::NoPen);
    p.setBrush(face);
    p.drawRoundedRect(border, 7, 7);

    QLinearGradient edge(outer.topLeft(), outer.bottomLeft());
    edge.setColorAt(0.0, QColor(226, 232, 252));
    edge.setColorAt(0.45, QColor(128, 144, 208));
    edge.setColorAt(1.0, QColor(176, 188, 236));
    // Without a brush the two outlines below leave the face visible; with one they would fill over
    // it.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(edge), 2.0));
    p.drawRoundedRect(border, 7, 7);

    p.setPen(QPen(QColor(20, 26, 70), 1.0));
    p.drawRoundedRect(border.adjusted(2, 2, -2, -2), 5, 5);
}

// A sunken dark box for a label or an edit box: dark face, shadow above, light edge below.
void DrawSunkenBox(QPainter& p, const QRectF& box) {
    p.setPen(Qt::NoPen);
    p.setBrush(kBoxFill);
    p.drawRoundedRect(box, 2, 2);
    QLinearGradient rim(box.topLeft(), box.bottomLeft());
    rim.setColorAt(0.0, kBoxShadow);
    rim.setColorAt(1.0, kBoxLight);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(rim), 1.0));
    // Half a unit in, the 1 wide rim stays inside the box and does not widen it.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
}

void DrawLabelBox(QPainter& p, const SkinRect& rect) {
    DrawSunkenBox(p, Outset(rect, 2));
}

// With a margin of 1.5 the rim lies from 0.5 to 1.5 outside the slot, so an edit widget that fills
// the slot leaves it visible.
void DrawEditBox(QPainter& p, const skin::ControlSlot& slot) {
    DrawSunkenBox(p, Outset(slot.Rect, 1.5));
}

// Short rules left and right of a title, fading away from it.
void DrawTitleRules(QPainter& p, const skin::PanelTitle& title) {
    // The title is not drawn here, so its width is measured in the title font. Another font or
    // weight would let the rules run into the text or stand off from it.
    const QFontMetrics metrics(LabelFont(skin::kTitlePoints, skin::kBoldWeight));
    const qreal half = metrics.horizontalAdvance(QString::fromLatin1(title.Text)) / 2.0;
    const qreal centreX = (title.Rect.Left + title.Rect.Right) / 2.0;
    const qreal y = (title.Rect.Top + title.Rect.Bottom) / 2.0 + 0.5;
    constexpr qreal kGap = 7;
    constexpr qreal kLength = 26;
    const QColor strong(214, 222, 250);
    // The same colour at zero opacity, so that a rule fades in strength and not in tint.
    const QColor faint(214, 222, 250, 0);

    // For a title 80 wide centred on 200, half is 40: the left rule runs from 127 to 153 and the
    // right one from 247 to 273.
    const qreal leftEnd = centreX - half - kGap;
    QLinearGradient left(leftEnd - kLength, y, leftEnd, y);
    left.setColorAt(0.0, faint);
    left.setColorAt(1.0, strong);
    p.setPen(QPen(QBrush(left), 1.5));
    p.drawLine(QPointF(leftEnd - kLength, y), QPointF(leftEnd, y));

    const qreal rightStart = centreX + half + kGap;
    QLinearGradient right(rightStart, y, rightStart + kLength, y);
    right.setColorAt(0.0, strong);
    right.setColorAt(1.0, faint);
    p.setPen(QPen(QBrush(right), 1.5));
    p.drawLine(QPointF(rightStart, y), QPointF(rightStart + kLength, y));
}

// The families are tried in order, so the narrow faces win where they are installed. The size is
// in pixels, not points, so that the text keeps its proportion to the 10 high caption boxes at any
// screen resolution.
QFont CaptionFont(bool bold = true) {
    QFont font;
    font.setFamilies({QStringLiteral("Arial Narrow"), QStringLiteral("Liberation Sans Narrow"),
                      QStringLiteral("Liberation Sans")});
    font.setPixelSize(9);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}

// A caption centred on a horizontal span, with its top at y.
void Caption(QPainter& p, qreal centreX, int top, const QString& text) {
    p.setFont(CaptionFont());
    p.setPen(kCaptionColour);
    // The box reaches 60 to either side of the centre. Captions stacked under each other need tops
    // at least 10 apart, or their boxes overlap.
    const QRectF box(centreX - 60, top, 120, 10);
    p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text);
}

// Dividing by 2.0 keeps the half unit: edges at 56 and 281 give 168.5, not 168.
qreal CentreX(const SkinRect& rect) {
    return (rect.Left + rect.Right) / 2.0;
}

void DrawGainCaptions(QPainter& p) {
    // Only the first gain column carries this extra line, 13 above the legend that each column
    // gets.
    Caption(p, CentreX(skin::kGainSliders[0].Rect), 183, QStringLiteral("SUB"));
    for (const skin::ControlSlot& slider : skin::kGainSliders) {
        Caption(p, CentreX(slider.Rect), 196, QStringLiteral("GAIN (dB)"));
    }
}

void DrawCrossoverCaptions(QPainter& p) {
    Caption(p, CentreX(skin::kButterworth), 310, QStringLiteral("X-OVER TYPE"));
    Caption(p, CentreX(skin::kSlopeLabels[0]), 327, QStringLiteral("SLOPE (dB)"));
    // The two frequency columns share one legend under their sliders.
    const qreal legendX = (skin::kHighPassSlider.Rect.Left + skin::kLowPassSlider.Rect.Right) / 2.0;
    Caption(p, CentreX(skin::kHighPassSlider.Rect), 337, QStringLiteral("HP"));
    Caption(p, CentreX(skin::kLowPassSlider.Rect), 337, QStringLiteral("LP"));
    Caption(p, legendX, 350, QStringLiteral("HP HIGH PASS (Hz)"));
    Caption(p, legendX, 361, QStringLiteral("LP LOW PASS (Hz)"));
}

void DrawDelayCaptions(QPainter& p) {
    for (int i = 0; i < 5; ++i) {
        // The sliders count from 0 and the channels from 1, so slider 0 is labelled as channel 1.
        Caption(p, CentreX(skin::kDelaySliders[i].Rect), 338,
                QString::fromStdString(ChannelName(i + 1)));
    }
    // The first four columns share one caption, centred between the left edge of the first and the
    // right edge of the fourth. The fifth sets a phase and gets its own.
    const qreal delayX =
        (skin::kDelaySliders[0].Rect.Left + skin::kDelaySliders[3].Rect.Right) / 2.0;
    Caption(p, delayX, 352, QStringLiteral("TIME DELAY (CM)"));
    const qreal phaseX = CentreX(skin::kDelaySliders[4].Rect);
    Caption(p, phaseX, 352, QStringLiteral("PHASE"));
    Caption(p, phaseX, 362, QStringLiteral("SHIFT"));

    // A bracket under the four delay columns ties the common caption to them.
    p.setPen(QPen(QColor(150, 165, 222), 1.0));
    // The line sits in the gap between the channel names, whose boxes end at 348, and the caption
    // that starts at 352. The half coordinate puts a 1 wide line on a single pixel row at a ratio
    // of 1.
    const qreal y = 349.5;
    const qreal left = skin::kDelaySliders[0].Rect.Left + 2;
    const qreal right = skin::kDelaySliders[3].Rect.Right - 2;
    p.drawLine(QPointF(left, y - 2), QPointF(left, y));
    p.drawLine(QPointF(left, y), QPointF(right, y));
    p.drawLine(QPointF(right, y - 2), QPointF(right, y));
}

void DrawToneCaptions(QPainter& p) {
    // Both arrays run in step with the tone labels; a change of order in the layout has to be made
    // here too.
    const char* names[4] = {"BASS", "BASS", "TREBLE", "TREBLE"};
    const char* units[4] = {"FREQ (Hz)", "LEVEL (dB)", "FREQ (Hz)", "LEVEL (dB)"};
    for (int i = 0; i < 4; ++i) {
        const qreal x = CentreX(skin::kToneLabels[i]);
        Caption(p, x, 346, QString::fromLatin1(names[i]));
        Caption(p, x, 357, QString::fromLatin1(units[i]));
    }
}

// GAIN has a fixed height, while FREQ and Q hang 1 below their edit boxes and follow them when the
// layout moves. Moving the gain edits up or down means changing the 407 as well.
void DrawEqCaptions(QPainter& p, const std::array<skin::EqColumn, 8>& columns) {
    for (const skin::EqColumn& column : columns) {
        Caption(p, CentreX(column.GainEdit.Rect), 407, QStringLiteral("GAIN"));
        Caption(p, CentreX(column.FreqEdit.Rect), column.FreqEdit.Rect.Bottom + 1,
                QStringLiteral("FREQ"));
        Caption(p, CentreX(column.QEdit.Rect), column.QEdit.Rect.Bottom + 1, QStringLiteral("Q"));
    }
}

void DrawBoxes(QPainter& p) {
    for (const SkinRect& r : skin::kAmpButtons)
        DrawLabelBox(p, r);
    for (const SkinRect& r : skin::kChannelButtons)
        DrawLabelBox(p, r);
    for (const SkinRect& r : skin::kMuteLabels)
        DrawLabelBox(p, r);
    for (const SkinRect& r :
         {skin::kSubsonic, skin::kEqFlat, skin::kEqBypass, skin::kButterworth, skin::kLinkwitzRiley,
          skin::kBessel, skin::kOnOff, skin::kHp, skin::kBp, skin::kLp}) {
        DrawLabelBox(p, r);
    }
    for (const SkinRect& r : skin::kSlopeLabels)
        DrawLabelBox(p, r);
    for (const SkinRect& r : skin::kToneLabels)
        DrawLabelBox(p, r);

    for (const skin::ControlSlot& s : skin::kGainEdits)
        DrawEditBox(p, s);
    DrawEditBox(p, skin::kHighPassEdit);
    DrawEditBox(p, skin::kLowPassEdit);
    for (const skin::ControlSlot& s : skin::kDelayEdits)
        DrawEditBox(p, s);
    for (const skin::ControlSlot& s : skin::kToneEdits)
        DrawEditBox(p, s);
    // The list holds pointers because an initializer list copies its elements; this way both
    // column arrays are read in place.
    for (const auto* columns : {&skin::kEqCh5Columns, &skin::kEqCh1to4Columns}) {
        for (const skin::EqColumn& column : *columns) {
            DrawEditBox(p, column.GainEdit);
            DrawEditBox(p, column.FreqEdit);
            DrawEditBox(p, column.QEdit);
            DrawLabelBox(p, column.BandLabel);
        }
    }
}

// The start-up skin names the gain columns in the label boxes the live labels use later.
void DrawStartUpChannelNames(QPainter& p) {
    // Has to run after DrawBoxes, which fills these same label rects with an opaque face and would
    // cover the names.
    for (int channel = 1; channel <= 5; ++channel) {
        DrawPanelText(p, skin::kMuteLabels[channel - 1],
                      QString::fromStdString(ChannelName(channel)), skin::kWhite,
                      skin::kLabelPoints, skin::kBoldWeight);
    }
}

}  // namespace

void PaintSkin(QPainter& painter, SkinVariant variant) {
    // Gives the caller back its own pen, brush, font and render hints, which the helpers change
    // freely.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.fillRect(QRect(0, 0, skin::kWidth, skin::kHeight), ToQColor(skin::kSkinBackground));

    DrawHeader(painter);
    // The frames are filled shapes, so they go before the rules, boxes and captions that lie on
    // them.
    for (const SkinFrame& frame : kSkinFrames) {
        DrawFrame(painter, frame.Rect);
    }
    for (const skin::PanelTitle& title : skin::kPanelTitles) {
        DrawTitleRules(painter, title);
    }
    DrawBoxes(painter);
    DrawGainCaptions(painter);
    DrawCrossoverCaptions(painter);
    DrawDelayCaptions(painter);
    DrawToneCaptions(painter);
    DrawEqCaptions(painter, skin::kEqCh5Columns);
    DrawEqCaptions(painter, skin::kEqCh1to4Columns);
    if (variant == SkinVariant::StartUp) {
        DrawStartUpChannelNames(painter);
    }
    painter.restore();
}

// A ratio of zero or less counts as 1. At 1.5 the 799 x 562 panel becomes 1199 x 843 pixels, since
// 1198.5 is rounded up.
QPixmap RenderSkin(SkinVariant variant, qreal devicePixelRatio) {
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    QPixmap pixmap(QSize(qRound(skin::kWidth * ratio), qRound(skin::kHeight * ratio)));
    // Set before the painter is opened, so that PaintSkin can go on drawing in panel coordinates
    // while the pixmap holds the finer pixels.
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap starts with undefined content, and a rounded-up size can reach a fraction of a
    // pixel past the area PaintSkin fills.
    pixmap.fill(ToQColor(skin::kSkinBackground));
    QPainter painter(&pixmap);
    PaintSkin(painter, variant);
    return pixmap;
}

}  // namespace orvan
