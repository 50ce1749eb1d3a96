// The skin under a dark desktop theme: the controls drawn on it keep colours of their own,
// and what lies outside the skin keeps the desktop's.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <memory>

#include "gui/label_painter.h"
#include "gui/panel_surface.h"
#include "gui/program_font.h"
#include "panel/skin_layout.h"
#include "tests/gui/demo_window_fixture.h"

namespace orvan {
namespace {

// WCAG 2 relative luminance and contrast ratio.
double Luminance(QColor colour) {
    const auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

double Contrast(QColor a, QColor b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The mean colour of `area` of `image`, leaving out what `except` covers.
QColor MeanColour(const QImage& image, QRect area, QRect except = QRect()) {
    double r = 0;
    double g = 0;
    double b = 0;
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (except.contains(x, y)) {
                continue;
            }
            const QColor pixel = image.pixelColor(x, y);
            r += pixel.redF();
            g += pixel.greenF();
            b += pixel.blueF();
            ++count;
        }
    }
    if (count == 0) {
        return {};
    }
    return QColor::fromRgbF(static_cast<float>(r / count), static_cast<float>(g / count),
                            static_cast<float>(b / count));
}

QPalette DarkPalette() {
    QPalette dark(QColor(0x35, 0x35, 0x35), QColor(0x2a, 0x2a, 0x2a));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Highlight, QColor(0x2a, 0x4a, 0x6a));
    return dark;
}

// The desktop's theme for one test: the application's style (empty: the one it has) with the
// dark palette, set before the window is made and put back afterwards.
class DarkThemeTest : public testing::DemoWindowTest,
                      public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        savedPalette_ = QApplication::palette();
        savedStyle_ = QApplication::style()->name();
        if (*GetParam() != '\0') {
            QApplication::setStyle(QStyleFactory::create(QString::fromLatin1(GetParam())));
        }
        QApplication::setPalette(DarkPalette());
        DemoWindowTest::SetUp();
    }

    void TearDown() override {
        DemoWindowTest::TearDown();
        QApplication::setStyle(QStyleFactory::create(savedStyle_));
        QApplication::setPalette(savedPalette_);
    }

    QPalette savedPalette_;
    QString savedStyle_;
};

TEST_P(DarkThemeTest, SlidersStandOutFromTheSkinAndMenusKeepTheDesktopsPalette) {
    PanelSurface& surface = Program().Window().Surface();
    // Every slider of the panel on its own page: the first channel's gain, the crossover, a
    // delay and an equaliser band of the page shown.
    int checked = 0;
    for (const int sliderId : {skin::kGainSliders[0].Id, skin::kHighPassSlider.Id,
                               skin::kDelaySliders[0].Id, skin::kEqCh1to4Columns[0].Slider.Id}) {
        QSlider* slider = Program().Slider(sliderId);
        ASSERT_NE(slider, nullptr);
        if (!slider->isVisible()) {
            continue;
        }
        SCOPED_TRACE(slider->objectName().toStdString() + " " + std::to_string(sliderId));
        // The skin behind the slider, with the slider away, and the slider on it.
        slider->hide();
        const QImage skin = surface.grab().toImage();
        slider->show();
        const QImage drawn = surface.grab().toImage();

        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = slider->sliderPosition();
        option.sliderValue = slider->value();
        option.upsideDown = !slider->invertedAppearance();
        option.subControls = QStyle::SC_All;
        const QPoint at = slider->mapTo(&surface, QPoint(0, 0));
        const QRect handle =
            slider->style()
                ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider)
                .translated(at);
        const QRect groove =
            slider->style()
                ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider)
                .translated(at);
        ASSERT_FALSE(handle.isEmpty());
        ASSERT_FALSE(groove.isEmpty());
        // The handle's face without its outline, and the groove where the handle is not.
        const QRect face = handle.adjusted(2, 2, -2, -2);
        EXPECT_GE(Contrast(MeanColour(drawn, face), MeanColour(skin, face)), 3.0);
        EXPECT_GE(Contrast(MeanColour(drawn, groove, handle), MeanColour(skin, groove, handle)),
                  3.0);
        ++checked;
    }
    EXPECT_GE(checked, 3);

    // The edit boxes and sliders have the skin's palette, not the desktop's.
    for (QWidget* control : {static_cast<QWidget*>(Program().Slider(skin::kGainSliders[0].Id)),
                             static_cast<QWidget*>(Program().EditBox(skin::kGainEdits[0].Id))}) {
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->palette().color(QPalette::Button),
                  SkinControlPalette().color(QPalette::Button));
        EXPECT_NE(control->palette().color(QPalette::Button),
                  DarkPalette().color(QPalette::Button));
    }
    // A menu is the desktop's, dark as the rest of it.
    QMenu* file = Program().Window().menuBar()->actions().first()->menu();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->palette().color(QPalette::Window), DarkPalette().color(QPalette::Window));
}

// "" keeps the style the tests run with; Windows is a style that paints the slider from its
// own rules.
INSTANTIATE_TEST_SUITE_P(Styles, DarkThemeTest, ::testing::Values("", "Windows"));

// A desktop font unlike the program's own: larger, and a face of another family, given to the
// application and to its menus as a desktop theme gives them.
class DesktopFontTest : public testing::DemoWindowTest {
  protected:
    void SetUp() override {
        desktop_.setFamilies({QStringLiteral("Liberation Serif")});
        desktop_.setPointSize(13);
        QApplication::setFont(desktop_);
        for (const char* widgetClass : {"QMenu", "QMenuBar"}) {
            QApplication::setFont(desktop_, widgetClass);
        }
        DemoWindowTest::SetUp();
    }

    void TearDown() override {
        DemoWindowTest::TearDown();
        UseProgramFont();  // as the tests' own start set it
    }

    QFont desktop_;
};

TEST_F(DesktopFontTest, MenusTakeTheDesktopsFontAndTheSkinKeepsItsOwn) {
    const QFontInfo desktop(desktop_);
    QMenuBar* bar = Program().Window().menuBar();
    QMenu* file = bar->actions().first()->menu();
    ASSERT_NE(file, nullptr);
    for (const QFont& font : {bar->font(), file->font()}) {
        EXPECT_EQ(QFontInfo(font).family(), desktop.family());
        EXPECT_EQ(QFontInfo(font).pointSize(), 13);
    }
    // The edit boxes stay in the skin's font, at its size, whatever the desktop's is.
    QLineEdit* box = Program().EditBox(skin::kGainEdits[0].Id);
    ASSERT_NE(box, nullptr);
    const QFontInfo drawn(box->font());
    const QFontInfo skinFont(LabelFont(skin::kEditBoxPoints, skin::kEditBoxWeight));
    EXPECT_EQ(drawn.family(), skinFont.family());
    EXPECT_EQ(drawn.pixelSize(), LabelPixelSize(skin::kEditBoxPoints));
    EXPECT_NE(drawn.family(), desktop.family());
}

}  // namespace
}  // namespace orvan
