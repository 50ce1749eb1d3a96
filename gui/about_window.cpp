/*
 * Paints a fixed-size box with QPainter and closes it on a click or a key. DrawAboutPicture does
 * all the drawing in back-to-front layers: background, emblem, name, then the lines of text. The
 * dialog's paintEvent and RenderAboutPicture both go through it, so the box on screen and the
 * rendered image cannot drift apart. Positions are fixed pixels in the kWidth x kHeight picture,
 * so a change of size means moving the items by hand.
 */
#include "gui/about_window.h"

#include <QFont>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "gui/skin_artwork.h"

namespace orvan {
namespace {

const QColor kGold = kArtworkGold;
const QColor kPale(170, 186, 236);

QFont PictureFont(int pixelSize, QFont::Weight weight, bool italic, qreal spacing) {
    return ArtworkFont(pixelSize, weight, italic, spacing);
}

// The panel's deep blue, lit from the upper left where the emblem sits.
void DrawBackground(QPainter& p, const QRectF& all) {
    QLinearGradient base(all.topLeft(), all.bottomLeft());
    base.setColorAt(0.0, QColor(46, 58, 132));
    base.setColorAt(1.0, QColor(18, 24, 70));
    p.fillRect(all, base);

    // The glow is centred close to the emblem's middle, (80, 80), and fades to zero alpha at 150
    // pixels. Beyond that radius the gradient repeats its last, transparent colour, so filling the
    // whole rectangle leaves the rest of the base as it was.
    QRadialGradient glow(QPointF(78, 70), 150);
    glow.setColorAt(0.0, QColor(120, 140, 230, 90));
    glow.setColorAt(1.0, QColor(120, 140, 230, 0));
    p.fillRect(all, glow);

    // A thin light frame, as the panel's groups have.
    p.setPen(QPen(QColor(150, 166, 226), 1.0));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset puts the one-pixel pen on pixel centres. On the bare edge, antialiasing
    // would spread the line over two pixels and the clip would cut off the outer half.
    p.drawRect(all.adjusted(0.5, 0.5, -0.5, -0.5));
}

// "Orvan" in the wordmark's silver with a gold sweep under it.
void DrawName(QPainter& p) {
    QPainterPath name;
    name.addText(QPointF(160, 70), PictureFont(50, QFont::Black, true, 3), QStringLiteral("Orvan"));
    DrawWordmarkText(p, name,
                     {.ShadowOffset = {2, 2.5},
                      .Silver = {{0.0, QColor(255, 255, 255)},
                                 {0.5, QColor(206, 216, 250)},
                                 {0.55, QColor(150, 168, 226)},
                                 {1.0, QColor(214, 222, 250)}},
                      .SweepY = 80,
                      .SweepInset = 2,
                      .SweepReach = 60,
                      .SweepRise = 3,
                      .SweepEnd = QColor(255, 240, 160, 0)});
}

void DrawLines(QPainter& p) {
    p.setFont(PictureFont(12, QFont::Bold, false, 1.6));
    p.setPen(QColor(240, 244, 255));
    p.drawText(QPointF(162, 101), QStringLiteral("DSP AMPLIFIER CONTROL"));

    p.setFont(PictureFont(11, QFont::Bold, false, 1.2));
    p.setPen(kGold);
    p.drawText(QPointF(162, 119), QStringLiteral("VERSION 1.3"));

    p.setFont(PictureFont(11, QFont::Normal, true, 0.3));
    p.setPen(kPale);
    p.drawText(QPointF(162, 141), QStringLiteral("Every channel tuned live, in the car."));
}

}  // namespace

AboutWindow::AboutWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromLatin1(kCaption));
    setFixedSize(kWidth, kHeight);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // Qt does not clear the window before paintEvent with this set, so the picture has to cover
    // every pixel. DrawBackground's first fill does that.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void AboutWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DrawAboutPicture(painter);
}

void AboutWindow::mousePressEvent(QMouseEvent* event) {
    event->accept();
    accept();
}

void AboutWindow::keyPressEvent(QKeyEvent* event) {
    // With no button to be the default, Enter has to close the box itself.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        accept();
        return;
    }
    // The other keys go to QDialog, whose handling of Escape rejects the dialog and so closes it.
    QDialog::keyPressEvent(event);
}

void DrawAboutPicture(QPainter& p) {
    // The render hints and the clip set here last until restore, so a caller's painter comes back
    // with its own state.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const QRectF all(0, 0, AboutWindow::kWidth, AboutWindow::kHeight);
    p.setClipRect(all);
    DrawBackground(p, all);
    DrawEmblem(p, QRectF(26, 26, 108, 108));
    DrawName(p);
    DrawLines(p);
    p.restore();
}

QImage RenderAboutPicture() {
    QImage image(AboutWindow::kWidth, AboutWindow::kHeight, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so it is filled before anything is blended onto it.
    image.fill(Qt::black);
    QPainter painter(&image);
    DrawAboutPicture(painter);
    painter.end();
    return image;
}

}  // namespace orvan
