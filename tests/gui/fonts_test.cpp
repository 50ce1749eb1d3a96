#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QMenu>
#include <QMenuBar>

#include "gui/label_painter.h"
#include "gui/program_font.h"
#include "panel/skin_layout.h"

// The skin, and the manual's pictures that the tests draw, must look the same on every
// machine: the fonts they ask for have to be the ones the machine really draws with, not
// whatever the font matcher falls back to. (The program's menus and dialogs take the
// desktop's font; the tests set the program font for them, as the pictures show it.)
namespace orvan {
namespace {

TEST(FontsTest, TestMenusAndDialogsUseTheInstalledProgramFont) {
    const QFontInfo program(ProgramFont());
    EXPECT_EQ(program.family().toStdString(), "DejaVu Sans")
        << "install fonts-dejavu-core (scripts/deps.sh)";
    EXPECT_EQ(program.pointSize(), 9);

    QMenuBar bar;
    QMenu menu;
    for (const QFont& font : {QApplication::font(), bar.font(), menu.font()}) {
        EXPECT_EQ(QFontInfo(font).family(), program.family());
        EXPECT_EQ(QFontInfo(font).pointSize(), program.pointSize());
    }
}

TEST(FontsTest, PanelTextResolvesToTheMetricCompatibleFace) {
    struct Case {
        int points;
        int weight;
        bool bold;
    };
    const Case cases[] = {
        {skin::kLabelPoints, skin::kThinWeight, false},
        {skin::kLabelPoints, skin::kBoldWeight, true},
        {skin::kTitlePoints, skin::kBoldWeight, true},
        {skin::kEditBoxPoints, skin::kEditBoxWeight, true},
    };
    for (const Case& c : cases) {
        const QFontInfo info(LabelFont(c.points, c.weight));
        EXPECT_EQ(info.family().toStdString(), "Liberation Sans")
            << "install fonts-liberation (scripts/deps.sh)";
        EXPECT_EQ(info.bold(), c.bold) << c.points << " pt, weight " << c.weight;
        EXPECT_EQ(info.pixelSize(), LabelPixelSize(c.points));
    }
}

}  // namespace
}  // namespace orvan
