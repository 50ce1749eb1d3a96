#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>

#include "gui/program_font.h"

// Widgets need an application object. Without a chosen platform the tests use the
// offscreen one, so they run the same on a desktop, in CI and during test discovery. Its
// screen is described in ORVAN_OFFSCREEN_SCREEN: 800 x 600 as ever, but without the few
// pixels of pretend window frame the plain offscreen platform adds, which would leave the
// 799-pixel window a little wider than the screen and so shrink the panel to fit.
int main(int argc, char** argv) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform == nullptr || std::strcmp(platform, "offscreen") == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen:configfile=" ORVAN_OFFSCREEN_SCREEN, 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    orvan::UseProgramFont();
    return RUN_ALL_TESTS();
}
