#pragma once

#include <QRect>
#include <QSize>

namespace orvan {

// Where the response window goes, as a frame rectangle: to the right of the main window's
// frame `mainFrame` when the available area has room for a window of frame size `own`,
// else below it, else in the strip of the area (right, left, below or above the panel)
// that the panel leaves largest, against that strip's outer edge. Always inside
// `available`; a window larger than the area is shrunk to it.
QRect ResponsePlacement(const QRect& mainFrame, const QSize& own, const QRect& available);

}  // namespace orvan
