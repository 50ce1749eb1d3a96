/*
 * Draws the emblem separately at seven sizes from 16 to 256 pixels, so no listed size is a scaled
 * copy of another.
 */
#include "gui/app_icon.h"

#include <QPainter>
#include <QPixmap>

#include "gui/skin_artwork.h"

namespace orvan {

QIcon AppIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        DrawEmblem(painter, QRectF(0, 0, size, size));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace orvan
