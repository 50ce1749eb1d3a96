/*
 * Checks what the Help menu's commands open and how the about box looks and closes. The fixture
 * gives each test a scratch folder and a recording opener that is passed to RunHelpCommand in
 * place of the desktop, so an address ends up in a list and no viewer or browser starts. A manual
 * is looked up relative to the process's current directory, which is why several tests change it
 * first and then compare the recorded addresses with what ManualTarget or ManualCandidates gives
 * for the same folder. The about box tests need no fixture: they drive the widget with synthetic
 * input and compare its pixels.
 */
#include "gui/help_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gui/about_window.h"
#include "gui/main_menu.h"
#include "tests/support/recording_ui.h"

namespace orvan {
namespace {

namespace fs = std::filesystem;

void Touch(const fs::path& file) {
    // The parent folders have to exist first, because an ofstream creates a file but no folder.
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

// For an address that is not a local file, toLocalFile gives an empty string and so this gives an
// empty path, which matches no expected manual.
fs::path ToPath(const QUrl& url) {
    return fs::path(url.toLocalFile().toStdString());
}

// A scratch folder per test, the process's current directory restored afterwards.
class HelpCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep runs that happen at the same time apart, as each
        // test may be a process of its own.
        dir_ = fs::temp_directory_path() /
               ("orvan-help-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an earlier run that had the same process id would bring its files into
        // this test, so it goes first.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        startDir_ = QDir::currentPath();
    }
    void TearDown() override {
        // The current directory leaves the scratch folder before the folder is deleted; otherwise
        // the process would stand in a directory that no longer exists.
        QDir::setCurrent(startDir_);
        fs::remove_all(dir_);
    }

    // Records every address it is given; answers `result` for each.
    Opener Recorder(std::function<bool(const QUrl&)> result = [](const QUrl&) { return true; }) {
        // The opener holds a pointer to the fixture, so it must not outlive the test. The address
        // is stored before the answer is worked out, so refused addresses are in the list too.
        return [this, result](const QUrl& url) {
            opened_.push_back(url);
            return result(url);
        };
    }

    fs::path dir_;
    QString startDir_;
    // Addresses in the order they were tried. The list grows over the whole test, so a second
    // command adds to what the first one left.
    std::vector<QUrl> opened_;
};

TEST_F(HelpCommandsTest, ManualTargetPrefersTheCompiledHelpThenTheInstalledThenTheSourceManual) {
    const fs::path current = dir_ / "work";
    const fs::path installed = dir_ / "prefix/share/orvan/manual/index.html";
    const fs::path source = dir_ / "src/docs/manual/index.html";
    const std::vector<fs::path> locations{installed, source};
    struct Case {
        const char* name;
        bool chm;
        bool installed;
        bool source;
        std::optional<fs::path> expected;
    };
    // Each row turns the three files on or off. With no help file but both others present, the
    // installed manual wins; with only the source manual present, that one is the answer, and with
    // none the result is an empty optional.
    const Case cases[] = {
        {"everything there", true, true, true, current / "Orvan.chm"},
        {"only the help file", true, false, false, current / "Orvan.chm"},
        {"no help file", false, true, true, installed},
        {"neither help file nor installed", false, false, true, source},
        {"nothing at all", false, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        // Files of the previous row would otherwise still be there and could win. This removes the
        // working folder as well, so the next line makes it again.
        fs::remove_all(dir_);
        fs::create_directories(current);
        if (c.chm)
            Touch(current / "Orvan.chm");
        if (c.installed)
            Touch(installed);
        if (c.source)
            Touch(source);
        EXPECT_EQ(ManualTarget(current, locations), c.expected) << c.name;
    }
}

TEST_F(HelpCommandsTest, AFolderNamedLikeAManualIsNoManual) {
    const fs::path source = dir_ / "src/index.html";
    // Both names exist here, but as directories, so a bare check for existence would pick the
    // wrong one. Only the source entry is a regular file.
    fs::create_directories(dir_ / "Orvan.chm");
    fs::create_directories(dir_ / "installed/index.html");
    Touch(source);
    EXPECT_EQ(ManualTarget(dir_, {dir_ / "installed/index.html", source}), source);
    EXPECT_EQ(ManualCandidates(dir_, {dir_ / "installed/index.html", source}),
              std::vector<fs::path>{source});
}

TEST_F(HelpCommandsTest, TheInstalledManualSitsBesideTheProgramsFolderAndTheSourceOneInDocs) {
    const std::vector<fs::path> locations = ManualLocations("/opt/orvan/bin");
    ASSERT_EQ(locations.size(), 2u);
    // Path comparison goes element by element without resolving anything, so a result spelled
    // "/opt/orvan/bin/../share/..." would fail here.
    EXPECT_EQ(locations[0], fs::path("/opt/orvan/share/orvan/manual/index.html"));
    EXPECT_EQ(locations[1], SourceManual());
    // The source tree this program was built from really has its manual there.
    EXPECT_EQ(SourceManual().filename(), "index.html");
    EXPECT_EQ(SourceManual().parent_path().filename(), "manual");
    EXPECT_TRUE(fs::is_regular_file(SourceManual())) << SourceManual();
}

TEST_F(HelpCommandsTest, WebAndUpdatePagesArePlainHttpOnTheHost) {
    struct Case {
        std::string_view host;
        const char* web;
        const char* update;
    };
    const Case cases[] = {
        {"www.zovarra.example", "http://www.zovarra.example/",
         "http://www.zovarra.example/orvanupdate.htm"},
        {"localhost:8080", "http://localhost:8080/", "http://localhost:8080/orvanupdate.htm"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WebAddressOn(c.host).toString(), QString::fromLatin1(c.web)) << c.host;
        EXPECT_EQ(UpdateAddressOn(c.host).toString(), QString::fromLatin1(c.update)) << c.host;
        EXPECT_TRUE(WebAddressOn(c.host).isValid()) << c.host;
    }
    // The built-in pages: both on the one configured site, without encryption.
    const QUrl web = WebAddress();
    const QUrl update = UpdateAddress();
    EXPECT_FALSE(WebHost().empty());
    // A slash in the host would move part of it into the path of both addresses.
    EXPECT_EQ(WebHost().find('/'), std::string_view::npos);
    EXPECT_EQ(web.scheme(), QStringLiteral("http"));
    EXPECT_EQ(web.path(), QStringLiteral("/"));
    EXPECT_EQ(update.scheme(), QStringLiteral("http"));
    EXPECT_EQ(update.path(), QStringLiteral("/orvanupdate.htm"));
    EXPECT_EQ(web.authority(), update.authority());
    EXPECT_EQ(web.authority().toStdString(), WebHost());
}

TEST_F(HelpCommandsTest, WebCommandsOpenTheirPageEveryTimeAndNothingElse) {
    const Opener open = Recorder();
    EXPECT_TRUE(RunHelpCommand(command::kWeb, nullptr, open));
    EXPECT_TRUE(RunHelpCommand(command::kSoftwareUpdate, nullptr, open));
    EXPECT_TRUE(RunHelpCommand(command::kWeb, nullptr, open));
    EXPECT_EQ(opened_, (std::vector<QUrl>{WebAddress(), UpdateAddress(), WebAddress()}));
}

// The result false means that the command belongs to another menu, so a caller can tell it from a
// Help command whose page failed to open, which still gives true.
TEST_F(HelpCommandsTest, ACommandOfAnotherMenuIsNotTakenAndOpensNothing) {
    for (int id : {command::kOpenFile, command::kExit, command::kConfig1Save, 0}) {
        EXPECT_FALSE(IsHelpCommand(id)) << id;
        EXPECT_FALSE(RunHelpCommand(id, nullptr, Recorder())) << id;
    }
    EXPECT_TRUE(opened_.empty());
    for (int id : {command::kManual, command::kWeb, command::kSoftwareUpdate, command::kAbout}) {
        EXPECT_TRUE(IsHelpCommand(id)) << id;
    }
}

TEST_F(HelpCommandsTest, ManualOpensTheHelpFileOfTheCurrentDirectory) {
    Touch(dir_ / "Orvan.chm");
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir_.string())));
    EXPECT_TRUE(RunHelpCommand(command::kManual, nullptr, Recorder()));
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_TRUE(opened_[0].isLocalFile());
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link, which the current directory reports already resolved.
    EXPECT_EQ(fs::canonical(ToPath(opened_[0])), fs::canonical(dir_ / "Orvan.chm"));
}

TEST_F(HelpCommandsTest, ManualWithoutAHelpFileOpensTheHtmlManual) {
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir_.string())));
    EXPECT_TRUE(RunHelpCommand(command::kManual, nullptr, Recorder()));
    // The scratch folder is empty, so the search goes past the help file to the locations derived
    // from the test program's own folder.
    const auto expected =
        ManualTarget(dir_, ManualLocations(QCoreApplication::applicationDirPath().toStdString()));
    ASSERT_TRUE(expected);
    EXPECT_EQ(expected->filename(), "index.html");
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(ToPath(opened_[0]), *expected);
}

TEST_F(HelpCommandsTest, AHelpFileNoProgramCanOpenFallsBackToTheHtmlManual) {
    Touch(dir_ / "Orvan.chm");
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir_.string())));
    // The opener refuses by file ending, so the first try fails and the second, on the HTML
    // manual, succeeds.
    const Opener noChmViewer =
        Recorder([](const QUrl& url) { return !url.path().endsWith(QStringLiteral(".chm")); });
    EXPECT_TRUE(RunHelpCommand(command::kManual, nullptr, noChmViewer));
    ASSERT_EQ(opened_.size(), 2u);
    EXPECT_TRUE(opened_[0].path().endsWith(QStringLiteral("/Orvan.chm")));
    EXPECT_TRUE(opened_[1].path().endsWith(QStringLiteral("/manual/index.html")));
}

TEST_F(HelpCommandsTest, NothingThatOpensLeavesTheProgramAsItWas) {
    Touch(dir_ / "Orvan.chm");
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir_.string())));
    const Opener failing = Recorder([](const QUrl&) { return false; });
    // Counted before the commands run, so that a window left open by a failed command shows up as
    // a difference.
    const int windowsBefore = static_cast<int>(QApplication::topLevelWidgets().size());
    for (int id : {command::kManual, command::kWeb, command::kSoftwareUpdate}) {
        EXPECT_TRUE(RunHelpCommand(id, nullptr, failing)) << id;
    }
    // Every manual was tried once, then the two pages; no message box came up.
    const auto manuals = ManualCandidates(
        dir_, ManualLocations(QCoreApplication::applicationDirPath().toStdString()));
    EXPECT_GE(manuals.size(), 2u);
    // With two candidates, for example, four addresses are recorded: two manuals, the web page and
    // the update page.
    EXPECT_EQ(opened_.size(), manuals.size() + 2);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(static_cast<int>(QApplication::topLevelWidgets().size()), windowsBefore);
    EXPECT_EQ(QDir::currentPath(), QString::fromStdString(dir_.string()));
}

TEST_F(HelpCommandsTest, AManualNothingCanOpenIsToldWithItsPath) {
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir_.string())));
    testing::RecordingUi ui;
    EXPECT_TRUE(RunHelpCommand(command::kManual, nullptr,
                               Recorder([](const QUrl&) { return false; }), &ui));
    const auto manuals = ManualCandidates(
        dir_, ManualLocations(QCoreApplication::applicationDirPath().toStdString()));
    ASSERT_FALSE(manuals.empty());
    ASSERT_EQ(ui.events.size(), 1u);
    // No help file was made here, so the first candidate is an HTML manual, and its path is the
    // one the message names.
    EXPECT_EQ(ui.events.front(),
              "inform:Orvan:No program on this desktop opened the manual. "
              "It is " +
                  manuals.front().string() + ": open it in a web browser.");

    // A manual that opens tells nothing; neither does a web page that does not.
    ui.events.clear();
    EXPECT_TRUE(RunHelpCommand(command::kManual, nullptr, Recorder(), &ui));
    EXPECT_TRUE(
        RunHelpCommand(command::kWeb, nullptr, Recorder([](const QUrl&) { return false; }), &ui));
    EXPECT_TRUE(ui.events.empty());
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix. The empty list stands for no manual found at all.
    EXPECT_EQ(ManualNotOpenedText({}).rfind("The manual was not found.", 0), 0u);
}

TEST_F(HelpCommandsTest, AboutShowsTheAboutBoxOverTheWindowUntilItIsClosed) {
    QWidget owner;
    owner.show();
    QString caption;
    QSize size;
    QWidget* shownParent = nullptr;
    // The timer is set before the command because the command does not return until the box is
    // closed; it fires inside the box's own event loop. The locals it captures by reference are
    // still alive then.
    QTimer::singleShot(20, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* about = qobject_cast<AboutWindow*>(modal)) {
            caption = about->windowTitle();
            size = about->size();
            shownParent = about->parentWidget();
        }
        // Whatever came up is closed, so that a wrong box fails the test instead of
        // waiting for a user.
        if (modal != nullptr) {
            QTest::keyClick(modal, Qt::Key_Escape);
        }
    });
    EXPECT_TRUE(RunHelpCommand(command::kAbout, &owner, Recorder()));
    EXPECT_EQ(caption, QStringLiteral("About Orvan ..."));
    EXPECT_EQ(size, QSize(400, 160));
    EXPECT_EQ(shownParent, &owner);
    EXPECT_TRUE(opened_.empty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(AboutWindowTest, IsAFixedPictureOf400By160) {
    AboutWindow about;
    about.show();
    EXPECT_EQ(about.size(), QSize(400, 160));
    EXPECT_EQ(about.minimumSize(), QSize(400, 160));
    EXPECT_EQ(about.maximumSize(), QSize(400, 160));
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Orvan ..."));

    // What the box shows is exactly the picture.
    const QImage picture = RenderAboutPicture();
    ASSERT_EQ(picture.size(), QSize(400, 160));
    // Images of different pixel formats do not compare reliably, so the grabbed picture is brought
    // to the format of the drawn one first.
    const QImage shown = about.grab().toImage().convertToFormat(picture.format());
    ASSERT_EQ(shown.size(), picture.size());
    EXPECT_EQ(shown, picture);
}

TEST(AboutWindowTest, ThePictureHasTheEmblemAndTheNameOnTheDeepBlue) {
    const QImage picture = RenderAboutPicture();
    int gold = 0;
    int light = 0;
    int blue = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            const bool left = x < 150;
            // Gold counts only in the left 150 columns: a pixel of (240, 190, 60) at x = 40 adds
            // one, and the same pixel at x = 200 adds nothing.
            gold += left && c.red() > 220 && c.green() > 170 && c.blue() < 100 ? 1 : 0;
            light += !left && y < 90 && c.red() > 200 && c.green() > 200 && c.blue() > 220 ? 1 : 0;
            blue += c.blue() > c.red() + 30 && c.blue() > c.green() + 30 ? 1 : 0;
        }
    }
    EXPECT_GT(gold, 100) << "the emblem's wave";
    EXPECT_GT(light, 300) << "the name";
    // More than half of the 64000 pixels, so over 32000, must have blue ahead of both red and
    // green by more than 30.
    EXPECT_GT(blue, 400 * 160 / 2) << "the background";
}

TEST(AboutWindowTest, AClickEnterOrEscapeClosesItAndOtherKeysDoNot) {
    struct Case {
        const char* name;
        std::function<void(AboutWindow&)> act;
        bool closes;
        int result;
    };
    const Case cases[] = {
        {"click",
         [](AboutWindow& w) {
             QTest::mouseClick(&w, Qt::LeftButton, {}, {200, 80});
         },
         true, QDialog::Accepted},
        {"Return", [](AboutWindow& w) { QTest::keyClick(&w, Qt::Key_Return); }, true,
         QDialog::Accepted},
        {"Enter", [](AboutWindow& w) { QTest::keyClick(&w, Qt::Key_Enter, Qt::KeypadModifier); },
         true, QDialog::Accepted},
        {"Escape", [](AboutWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); }, true,
         QDialog::Rejected},
        {"Space", [](AboutWindow& w) { QTest::keyClick(&w, Qt::Key_Space); }, false, -1},
        {"letter", [](AboutWindow& w) { QTest::keyClick(&w, Qt::Key_A); }, false, -1},
    };
    for (const Case& c : cases) {
        AboutWindow about;
        // A new dialog's result is 0, the same as Rejected, so -1 marks that nothing has closed
        // it. Keys that must not close the box have to leave the mark in place.
        about.setResult(-1);
        about.show();
        // The input is delivered before the call returns, so the visibility and the result can be
        // read straight away.
        c.act(about);
        EXPECT_EQ(about.isVisible(), !c.closes) << c.name;
        EXPECT_EQ(about.result(), c.result) << c.name;
    }
}

}  // namespace
}  // namespace orvan
