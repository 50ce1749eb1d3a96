#include "gui/label_painter.h"

namespace orvan {
namespace {

constexpr int kPanelDpi = 96;
constexpr int kPointsPerInch = 72;

}  // namespace

QColor ToQColor(skin::Rgb rgb) {
    return QColor(rgb.R, rgb.G, rgb.B);
}

QRect ToQRect(const skin::SkinRect& rect) {
    return QRect(rect.Left, rect.Top, rect.Width(), rect.Height());
}

int LabelPixelSize(int points) {
    return points * kPanelDpi / kPointsPerInch;
}

QFont LabelFont(int points, int weight) {
    QFont font;
    // "Arial" is what the labels are designed for; Liberation Sans has the same metrics
    // and is what most Linux desktops resolve it to.
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    font.setPixelSize(LabelPixelSize(points));
    // Arial has only a regular and a bold face: a thin request shows the regular face and
    // a semi-bold one the bold face, and the font matcher must not guess otherwise.
    font.setWeight(weight >= skin::kBoldWeight ? QFont::Bold : QFont::Normal);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

void DrawPanelText(QPainter& painter, const skin::SkinRect& rect, const QString& text,
                   skin::Rgb colour, int points, int weight) {
    if (text.isEmpty()) {
        return;
    }
    painter.save();
    painter.setFont(LabelFont(points, weight));
    painter.setPen(ToQColor(colour));
    painter.drawText(ToQRect(rect), Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, text);
    painter.restore();
}

void FillAndLabel(QPainter& painter, const skin::SkinRect& rect, const QString& text,
                  skin::Rgb textColour, skin::Rgb fill, int points, int weight) {
    painter.fillRect(ToQRect(rect), ToQColor(fill));
    DrawPanelText(painter, rect, text, textColour, points, weight);
}

void DrawLabelFace(QPainter& painter, const LabelFace& face) {
    const QString text = QString::fromStdString(face.Text);
    if (face.Fill) {
        FillAndLabel(painter, face.Rect, text, face.TextColour, *face.Fill, face.Points,
                     face.Weight);
    } else {
        DrawPanelText(painter, face.Rect, text, face.TextColour, face.Points, face.Weight);
    }
}

}  // namespace orvan
