#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "panel/skin_layout.h"

namespace {

// The real program on a virtual X display: it comes up on the demo bus, writes a picture
// of its window and ends by itself.
TEST(XvfbSmokeTest, TheProgramComesUpOnTheDemoBusAtTheClientSize) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "xvfb-run is not installed";
    }
    const std::filesystem::path shot = std::filesystem::temp_directory_path() /
                                       ("orvan-xvfb-" + std::to_string(::getpid()) + ".png");
    std::filesystem::remove(shot);
    // The test runs on the offscreen platform; the program must use the X display.
    const std::string command = std::string("env -u QT_QPA_PLATFORM xvfb-run -a ") + ORVAN_BINARY +
                                " --simulate demo --virtual-time --screenshot " + shot.string() +
                                " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    QImage image(QString::fromStdString(shot.string()));
    std::filesystem::remove(shot);
    ASSERT_FALSE(image.isNull()) << "no picture was written";
    EXPECT_EQ(image.width(), orvan::skin::kWidth);
    // The panel plus a menu bar above it.
    EXPECT_GT(image.height(), orvan::skin::kHeight);
    EXPECT_LT(image.height(), orvan::skin::kHeight + 80);
    // The panel's own background shows at its top-left corner, under the menu bar.
    const int menuHeight = image.height() - orvan::skin::kHeight;
    const QColor corner = image.pixelColor(2, menuHeight + 2);
    EXPECT_NE(corner, QColor(Qt::black));
    EXPECT_NE(corner, QColor(Qt::white));
}

}  // namespace
