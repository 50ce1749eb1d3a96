/*
 * Tries the places for a window in a fixed order and returns the first that fits. The size is cut
 * to the available area first, because the clamps below need an upper bound that is not under the
 * lower one.
 */
#include "gui/response_placement.h"

#include <algorithm>

namespace orvan {

namespace {

constexpr int kGapBesidePanel = 8;

}  // namespace

QRect ResponsePlacement(const QRect& mainFrame, const QSize& own, const QRect& available) {
    const int width = std::min(own.width(), available.width());
    const int height = std::min(own.height(), available.height());
    const auto clampX = [&](int x) {
        // QRect::right() is the last column inside, hence the + 1: an area of columns 0 to 1919
        // and a width of 800 let x run from 0 to 1120.
        return std::clamp(x, available.left(), available.right() + 1 - width);
    };
    const auto clampY = [&](int y) {
        return std::clamp(y, available.top(), available.bottom() + 1 - height);
    };
    // With the area ending at column 1919 and the panel at 999, 912 columns remain, and the window
    // would start at 1008.
    const int roomRight = available.right() - mainFrame.right() - kGapBesidePanel;
    if (roomRight >= width) {
        return {mainFrame.right() + 1 + kGapBesidePanel, clampY(mainFrame.top()), width, height};
    }
    const int roomBelow = available.bottom() - mainFrame.bottom() - kGapBesidePanel;
    if (roomBelow >= height) {
        return {clampX(mainFrame.left()), mainFrame.bottom() + 1 + kGapBesidePanel, width, height};
    }
    // No side has room for the whole window: it goes where it covers the least of the
    // panel, against the screen's edge of the largest strip the panel leaves free.
    const QRect inside = mainFrame.intersected(available);
    // Strips compare by area, multiplied in 64 bits so that large desktops cannot overflow.
    const long long right =
        static_cast<long long>(available.right() - inside.right()) * available.height();
    const long long left =
        static_cast<long long>(inside.left() - available.left()) * available.height();
    const long long below =
        static_cast<long long>(available.bottom() - inside.bottom()) * available.width();
    const long long above =
        static_cast<long long>(inside.top() - available.top()) * available.width();
    const long long largest = std::max({right, left, below, above});
    // Equal strips are settled by the order of these tests: right, below, left, above.
    if (largest == right) {
        return {available.right() + 1 - width, clampY(mainFrame.top()), width, height};
    }
    if (largest == below) {
        return {clampX(mainFrame.left()), available.bottom() + 1 - height, width, height};
    }
    if (largest == left) {
        return {available.left(), clampY(mainFrame.top()), width, height};
    }
    return {clampX(mainFrame.left()), available.top(), width, height};
}

}  // namespace orvan
