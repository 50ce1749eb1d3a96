#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "gui/program_font.h"

// Widgets need an application object. Without a chosen platform the tests use the
// offscreen one, so they run the same on a desktop, in CI and during test discovery.
int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    orvan::UseProgramFont();
    return RUN_ALL_TESTS();
}
