#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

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
    // What the window remembers goes to a folder of the run's own, never the user's
    // configuration; the programs the tests start inherit it.
    std::string config =
        (std::filesystem::temp_directory_path() / "orvan-gui-config-XXXXXX").string();
    if (mkdtemp(config.data()) == nullptr) {
        return 1;
    }
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    int status = 0;
    {
        QApplication app(argc, argv);
        orvan::UseProgramFont();
        status = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    std::filesystem::remove_all(config, ignored);
    return status;
}
