/*
 * Checks the two progress windows: one moves a lit dot along a row of twenty with each Repaint,
 * the other moves a bar from 0 to 100 with each Step. The tests open a window, drive it directly
 * and read its state back through accessors or, for the drawing, from a grabbed image. Open starts
 * the progress from zero again, and Close is the call that takes a window off the screen, since
 * key presses and the ordinary close() are refused.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <vector>

#include "gui/bar_window.h"
#include "gui/dots_window.h"

namespace orvan {
namespace {

// Blue dominates in the lit dot, green in the unlit ones.
bool LooksLit(const QImage& image, const QRect& dot) {
    // Samples only the centre pixel. The margin of 40 means LooksLit and LooksUnlit cannot both
    // hold, and a colour with nearly equal blue and green satisfies neither.
    const QColor c = image.pixelColor(dot.center());
    return c.blue() > c.green() + 40;
}
bool LooksUnlit(const QImage& image, const QRect& dot) {
    const QColor c = image.pixelColor(dot.center());
    return c.green() > c.blue() + 40;
}

TEST(DotsWindowTest, TwentyRepaintsLightDotsOneToNineteenThenZero) {
    DotsWindow dots;
    dots.Open();
    EXPECT_EQ(dots.LitDot(), 0);
    std::vector<int> lit;
    for (int i = 0; i < 20; ++i) {
        dots.Repaint();
        lit.push_back(dots.LitDot());
    }
    std::vector<int> expected;
    for (int i = 1; i < 20; ++i) {
        expected.push_back(i);
    }
    // The dot index wraps at twenty: the 19th repaint lights dot 19 and the 20th goes back to 0.
    expected.push_back(0);
    EXPECT_EQ(lit, expected);
    dots.Close();
}

TEST(DotsWindowTest, ExactlyTheCountedDotIsDrawnLit) {
    DotsWindow dots;
    dots.Open();
    for (int i = 0; i < 7; ++i) {
        dots.Repaint();
    }
    // grab() renders the widget itself, so this also requires that painting alone does not advance
    // the dot: after seven Repaint calls the image must still show dot 7.
    const QImage image = dots.grab().toImage();
    for (int i = 0; i < DotsWindow::kDotCount; ++i) {
        if (i == 7) {
            EXPECT_TRUE(LooksLit(image, dots.DotRect(i))) << i;
        } else {
            EXPECT_TRUE(LooksUnlit(image, dots.DotRect(i))) << i;
        }
    }
    dots.Close();
}

TEST(DotsWindowTest, DotRowIsCentredNearTheBottom) {
    DotsWindow dots;
    dots.Open();
    const QRect first = dots.DotRect(0);
    const QRect last = dots.DotRect(19);
    EXPECT_EQ(first.size(), QSize(16, 16));
    EXPECT_EQ(first.top(), dots.height() - 32);
    // Nineteen steps of 19 pixels separate the first and last dot, 361 in all; with dots 16 wide
    // that leaves gaps of 3.
    EXPECT_EQ(last.left() - first.left(), 19 * 19);
    const int leftMargin = first.left();
    // QRect::right() is left + width - 1, so 1 is added to get the edge just past the dot.
    const int rightMargin = dots.width() - (last.right() + 1);
    EXPECT_LE(std::abs(leftMargin - rightMargin), 19);
    dots.Close();
}

TEST(DotsWindowTest, EscapeAndTheWindowManagerDoNotCloseIt) {
    DotsWindow dots;
    dots.Open();
    QTest::keyClick(&dots, Qt::Key_Escape);
    EXPECT_TRUE(dots.isVisible());
    // QWidget::close() returns false when the close event is refused, which is what happens here;
    // Close() below does hide the window.
    EXPECT_FALSE(dots.close());
    EXPECT_TRUE(dots.isVisible());
    dots.Close();
    EXPECT_FALSE(dots.isVisible());
}

TEST(DotsWindowTest, OpensAtItsScreenPlaceWithCaptionAndLines) {
    DotsWindow dots;
    dots.Open();
    EXPECT_EQ(dots.windowTitle(), QStringLiteral("Zovarra - TAKE CONTROL"));
    EXPECT_EQ(dots.pos(), QPoint(200, 200));
    EXPECT_FALSE(dots.windowFlags() & Qt::WindowSystemMenuHint);
    dots.SetText(StatusWindow::kStepLine, "Devices found:1 of 3");
    dots.SetText(StatusWindow::kItemLine, "Channel-5 tone settings.");
    dots.SetText(7, "ignored");
    EXPECT_EQ(dots.Line(1), QStringLiteral("Devices found:1 of 3"));
    EXPECT_EQ(dots.Line(2), QStringLiteral("Channel-5 tone settings."));
    dots.Restore();
    EXPECT_TRUE(dots.isVisible());
    dots.Close();
}

TEST(DotsWindowTest, EveryOperationStartsFromTheFirstDot) {
    DotsWindow dots;
    dots.Open();
    for (int i = 0; i < 5; ++i) {
        dots.Repaint();
    }
    dots.Close();
    dots.Open();
    EXPECT_EQ(dots.LitDot(), 0);
    dots.Repaint();
    EXPECT_EQ(dots.LitDot(), 1);
    dots.Close();
}

TEST(BarWindowTest, StepReturnsThePreviousPositionAndStopsAtOneHundred) {
    BarWindow bar;
    bar.Open();
    for (int expected = 0; expected < 100; ++expected) {
        // ASSERT ends the test at the first wrong step instead of repeating the failure up to a
        // hundred times.
        ASSERT_EQ(bar.Step(), expected);
        ASSERT_EQ(bar.Position(), expected + 1);
    }
    // At the end, Step returns 100 and the position stays there, so extra steps do no harm.
    EXPECT_EQ(bar.Step(), 100);
    EXPECT_EQ(bar.Position(), 100);
    bar.Close();
}

TEST(BarWindowTest, OpeningAgainStartsTheBarAtZero) {
    BarWindow bar;
    bar.Open();
    bar.Step();
    bar.Step();
    bar.Close();
    bar.Open();
    // The two earlier steps had left the bar at 2, so a position kept across Close would show
    // here.
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_EQ(bar.Step(), 0);
    bar.Close();
}

TEST(BarWindowTest, ShowsItsLinesAtItsScreenPlaceAndStaysOpenUntilClosed) {
    BarWindow bar;
    bar.Open();
    EXPECT_EQ(bar.windowTitle(), QStringLiteral("Zovarra - TAKE CONTROL"));
    EXPECT_EQ(bar.pos(), QPoint(200, 200));
    bar.SetText(ProgressWindow::kStepLine, "Saving to AMP-3");
    bar.SetText(ProgressWindow::kPercentLine, "42%");
    EXPECT_EQ(bar.Line(1), QStringLiteral("Saving to AMP-3"));
    EXPECT_EQ(bar.Line(2), QStringLiteral("42%"));
    QTest::keyClick(&bar, Qt::Key_Escape);
    EXPECT_FALSE(bar.close());
    EXPECT_TRUE(bar.isVisible());
    bar.Close();
    EXPECT_FALSE(bar.isVisible());
}

}  // namespace
}  // namespace orvan
