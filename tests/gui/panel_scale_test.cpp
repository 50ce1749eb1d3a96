// The panel on a screen too small for it (a laptop at 200 %): the window shrinks the panel
// until the whole window, frame included, lies inside the screen's available area, and a
// click at the shrunken place of a control is the click on that control, frames and all.
// The ctest entry Gui.PanelScale.At200PercentOn1080p runs these on a 1920 x 1080 screen at
// QT_SCALE_FACTOR=2, where the panel must shrink; on the ordinary test screen it fits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QtMath>
#include <string>
#include <vector>

#include "gui/label_painter.h"
#include "gui/main_window.h"
#include "gui/panel_surface.h"
#include "link/register_map.h"
#include "link/tracing_transport.h"
#include "model/device_words.h"
#include "panel/skin_layout.h"
#include "tests/gui/demo_window_fixture.h"
#include "tests/support/bus_fixture.h"

namespace orvan {
namespace {

constexpr int kBand = 6;

class PanelScaleTest : public testing::DemoWindowTest {
  protected:
    MainWindow& Window() { return program_->Window(); }
    PanelSurface& Surface() { return Window().Surface(); }

    // The frames of the new writes, as bytes.
    std::vector<testing::Bytes> NewFrames() {
        std::vector<testing::Bytes> frames;
        for (const std::string& text : NewWrites()) {
            const std::optional<TraceLine> line = ParseTraceLine("0.000 W " + text);
            EXPECT_TRUE(line.has_value()) << text;
            if (line) {
                frames.emplace_back(line->bytes.begin(), line->bytes.end());
            }
        }
        return frames;
    }

    // The whole window, its frame and the panel's every pixel, lies inside `area`.
    void ExpectInside(const QRect& area) {
        EXPECT_TRUE(area.contains(Window().frameGeometry()))
            << "window " << Window().frameGeometry().x() << "," << Window().frameGeometry().y()
            << " " << Window().frameGeometry().width() << "x" << Window().frameGeometry().height()
            << " outside " << area.width() << "x" << area.height();
        const QRect panel(Surface().mapToGlobal(QPoint(0, 0)), Surface().size());
        EXPECT_TRUE(area.contains(panel));
    }

    // The scale a window fitted into `area` must have: the largest, up to 1, at which the
    // panel, the menu bar and the frame fit.
    qreal ExpectedScale(const QRect& area) {
        const QSize frame = Window().frameGeometry().size() - Window().geometry().size();
        const int menu = Window().menuBar()->height();
        return std::min(
            {1.0, static_cast<qreal>(area.width() - frame.width()) / skin::kWidth,
             static_cast<qreal>(area.height() - frame.height() - menu) / skin::kHeight});
    }

    // Clicks the band switch of the CH1-CH4 page at its place on the surface: the band goes
    // off on every selected channel, each gets the neutral gain, and the switch says OFF.
    void ClickBandSwitchAtItsPlace() {
        const skin::SkinRect label = skin::kEqCh1to4Columns[kBand - 1].BandLabel;
        const QRect shown = Surface().ToSurface(ToQRect(label));
        const QPoint at = shown.center();
        ASSERT_TRUE(ToQRect(label).contains(Surface().ToPanel(at)))
            << "the middle of the shown switch is the switch";
        const WorkingSettings& working = program_->Session().Model().Working;
        const int selected = program_->Session().Model().ChannelMask & 0x0F;
        ASSERT_NE(selected, 0);
        std::vector<testing::Bytes> expected;
        for (int channel = 1; channel <= 4; ++channel) {
            if ((selected >> (channel - 1) & 1) != 0) {
                ASSERT_NE(working.Channel(channel).EQ_Status & (1u << (kBand - 1)), 0u);
                // Each write goes out twice, as every live write does.
                const testing::Bytes frame =
                    testing::WriteFrame(subcode::kWriteMain, 1, reg::EqBandBase(channel, kBand) + 2,
                                        EqGainWord(kFlatEqGainCode));
                expected.insert(expected.end(), {frame, frame});
            }
        }
        NewWrites();
        QTest::mouseClick(&Surface(), Qt::LeftButton, {}, at);
        program_->Tick();
        EXPECT_EQ(NewFrames(), expected);
        for (int channel = 1; channel <= 4; ++channel) {
            if ((selected >> (channel - 1) & 1) != 0) {
                EXPECT_EQ(working.Channel(channel).EQ_Status & (1u << (kBand - 1)), 0u)
                    << "CH" << channel;
            }
        }
        bool painted = false;
        for (const LabelFace& face : Surface().Faces()) {
            if (face.Rect == label) {
                EXPECT_EQ(face.Text, "OFF");
                painted = true;
            }
        }
        EXPECT_TRUE(painted);
    }
};

// On the screen the window is on: whatever its size and scale factor, the whole window is
// inside the available area, the panel is as large as fits, and the bottom row of the
// panel, the band switches, takes clicks where it is shown.
TEST_F(PanelScaleTest, TheWholeWindowIsOnTheScreenAndTheBandSwitchesTakeClicks) {
    const QRect area = Window().screen()->availableGeometry();
    EXPECT_EQ(Window().AvailableArea(), area);
    ExpectInside(area);
    EXPECT_NEAR(Surface().Scale(), ExpectedScale(area), 0.01);
    EXPECT_EQ(Surface().size(), QSize(qCeil(skin::kWidth * Surface().Scale()),
                                      qCeil(skin::kHeight * Surface().Scale())));
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) {
        EXPECT_LT(Surface().Scale(), 1.0) << "a 1080-pixel screen at 200 % is too small";
    }
    ClickBandSwitchAtItsPlace();
}

// An area smaller than the panel: the panel shrinks into it, the edit boxes and sliders
// move and shrink with it, and clicks still hit what they are shown on. Given room again,
// the panel grows back to its own size and no further.
TEST_F(PanelScaleTest, ASmallAreaShrinksThePanelWithItsControlsAndRoomGivesItBack) {
    const QRect small(40, 30, 620, 400);
    Window().SetAvailableArea(small);
    QApplication::processEvents();
    ExpectInside(small);
    const qreal scale = Surface().Scale();
    EXPECT_LT(scale, 0.7);
    EXPECT_NEAR(scale, ExpectedScale(small), 0.01);

    // The gain box and slider of CH1 sit where the panel draws them.
    const skin::ControlSlot box = skin::kGainEdits[1];
    EXPECT_EQ(program_->EditBox(box.Id)->geometry(), Surface().ToSurface(ToQRect(box.Rect)));
    const skin::ControlSlot slider = skin::kGainSliders[1];
    EXPECT_EQ(program_->Slider(slider.Id)->geometry(), Surface().ToSurface(ToQRect(slider.Rect)));
    EXPECT_LT(program_->EditBox(box.Id)->font().pixelSize(),
              LabelFont(skin::kEditBoxPoints, skin::kEditBoxWeight).pixelSize());

    ClickBandSwitchAtItsPlace();

    Window().SetAvailableArea(QRect(0, 0, 4000, 3000));
    QApplication::processEvents();
    EXPECT_EQ(Surface().Scale(), 1.0);
    EXPECT_EQ(Surface().size(), QSize(skin::kWidth, skin::kHeight));
    EXPECT_EQ(program_->EditBox(box.Id)->geometry(), ToQRect(box.Rect));
    EXPECT_EQ(program_->EditBox(box.Id)->font(),
              LabelFont(skin::kEditBoxPoints, skin::kEditBoxWeight));
}

// A window larger than its area is moved in, not only shrunk: left where it was, its
// bottom right corner would hang off the screen.
TEST_F(PanelScaleTest, AWindowHangingOffTheAreaIsMovedIntoIt) {
    Window().move(900, 700);
    QApplication::processEvents();
    const QRect area(0, 0, 1000, 760);
    Window().SetAvailableArea(area);
    QApplication::processEvents();
    ExpectInside(area);
}

}  // namespace
}  // namespace orvan
