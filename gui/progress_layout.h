#pragma once

#include <QFont>
#include <QRect>

// Geometry shared by the two progress windows. Both are laid out in dialog units of an
// 8 point dialog font (6 x 13 pixels per 4 x 8 units at 96 dpi); these helpers turn the
// units into pixels so the windows keep their intended proportions.
namespace orvan::progress {

constexpr int PixelsX(int units) {
    return units * 6 / 4;
}
constexpr int PixelsY(int units) {
    return units * 13 / 8;
}
inline QRect UnitsRect(int x, int y, int width, int height) {
    return QRect(PixelsX(x), PixelsY(y), PixelsX(width), PixelsY(height));
}

// Both windows: 345 x 74 units, shown with their top-left corner here on the screen.
inline constexpr int kClientWidth = PixelsX(345);
inline constexpr int kClientHeight = PixelsY(74);
inline constexpr int kScreenX = 200;
inline constexpr int kScreenY = 200;

inline constexpr const char* kCaption = "Zovarra - TAKE CONTROL";

inline QFont LineFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    font.setPixelSize(11);
    return font;
}

}  // namespace orvan::progress
