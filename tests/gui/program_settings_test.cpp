// What the window remembers between runs (the file dialogs' folder, File -> Open Recent, the
// windows' places) and where the slot files go, with the whole program on the demo bus.

#include "gui/program_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "gui/main_menu.h"
#include "gui/response_window.h"
#include "gui/tuning_program.h"
#include "tests/support/recording_ui.h"

namespace orvan {
namespace {

namespace fs = std::filesystem;

// Room for the windows to go anywhere a test puts them, whatever the test screen's size.
const QRect kRoomyArea(0, 0, 3000, 2000);

class ProgramSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("orvan-settings-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        for (const char* sub : {"config", "start", "a", "b"}) {
            fs::create_directories(dir_ / sub);
        }
        // The settings of this test alone; never the user's.
        const char* config = std::getenv("XDG_CONFIG_HOME");
        savedConfig_ = config != nullptr ? std::optional<std::string>(config) : std::nullopt;
        setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        savedFolder_ = QDir::currentPath();
        QDir::setCurrent(Q(dir_ / "start"));
    }

    void TearDown() override {
        Close();
        QDir::setCurrent(savedFolder_);
        if (savedConfig_) {
            setenv("XDG_CONFIG_HOME", savedConfig_->c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        fs::remove_all(dir_);
    }

    static QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

    // A program started as `orvan --simulate demo --virtual-time` starts, its window shown.
    void Make() {
        LinkOptions options;
        options.Simulate = "demo";
        options.VirtualTime = true;
        TuningProgram::Created created = TuningProgram::Create(options, ui_);
        ASSERT_TRUE(created.program) << created.error;
        program_ = std::move(created.program);
        program_->Window().SetAvailableArea(kRoomyArea);
        program_->StartUp();
        program_->Window().StopLiveTimer();
        program_->Window().show();
        program_->Window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&program_->Window()));
        QApplication::processEvents();
    }

    // The window closed as the user closes it, and the program gone.
    void Close() {
        if (program_) {
            program_->Window().SetExitQuestion([] { return Answer::No; });
            program_->Window().close();
            QApplication::processEvents();
            program_.reset();
        }
    }

    void SaveAs(const fs::path& file) {
        program_->SetFileChooser([file](bool save) {
            EXPECT_TRUE(save);
            return std::optional(file);
        });
        program_->Window().Action(command::kSaveAs)->trigger();
        ASSERT_TRUE(fs::exists(file));
    }

    // File -> Open Recent as the menu shows it, without the access key numbers.
    std::vector<std::string> RecentShown() const {
        std::vector<std::string> shown;
        for (QAction* item : program_->Window().RecentMenu()->actions()) {
            shown.push_back(item->text().section(QLatin1Char(' '), 1).toStdString());
        }
        return shown;
    }

    std::string SlotFolderLine() const {
        return program_->Window().SlotFolderItem()->text().toStdString();
    }

    fs::path dir_;
    std::optional<std::string> savedConfig_;
    QString savedFolder_;
    testing::RecordingUi ui_;
    std::unique_ptr<TuningProgram> program_;
};

TEST_F(ProgramSettingsTest, FolderRecentFilesAndWindowPlacesComeBackInTheNextRun) {
    Make();
    // Nothing remembered yet: the dialogs start in the folder the program was started in.
    EXPECT_EQ(TuningProgram::StartFolder(), Q(dir_ / "start"));
    EXPECT_FALSE(program_->Window().RecentMenu()->menuAction()->isEnabled());
    SaveAs(dir_ / "a" / "first.zov");
    SaveAs(dir_ / "b" / "second.zov");
    program_->Window().move(640, 310);
    program_->ShowResponse();
    ASSERT_NE(program_->Response(), nullptr);
    program_->Response()->move(300, 200);
    program_->Response()->close();
    Close();
    // Kept on disk in the configuration folder, not only in this process.
    const fs::path kept = dir_ / "config" / "orvan" / "orvan.conf";
    ASSERT_TRUE(fs::exists(kept));
    EXPECT_EQ(ProgramSettings::FilePath(), Q(kept));

    // Started again from the first folder: the slot files are there, the dialogs start in
    // the folder of the last file.
    QDir::setCurrent(Q(dir_ / "start"));
    Make();
    EXPECT_EQ(TuningProgram::StartFolder(), Q(dir_ / "b"));
    EXPECT_EQ(program_->Window().SlotFolderItem()->text().toStdString(),
              "Slot files Config_N.zov in " + (dir_ / "start").string());
    EXPECT_TRUE(program_->Window().RecentMenu()->menuAction()->isEnabled());
    EXPECT_EQ(RecentShown(), (std::vector<std::string>{(dir_ / "b" / "second.zov").string(),
                                                       (dir_ / "a" / "first.zov").string()}));
    EXPECT_EQ(program_->Window().pos(), QPoint(640, 310));
    program_->ShowResponse();
    EXPECT_EQ(program_->Response()->pos(), QPoint(300, 200));
}

TEST_F(ProgramSettingsTest, OpenRecentKeepsEightFilesMostRecentFirstAndRefusesAMissingOne) {
    Make();
    std::vector<fs::path> files;
    for (int i = 1; i <= ProgramSettings::kRecentCount + 1; ++i) {
        files.push_back(dir_ / "a" / ("file" + std::to_string(i) + ".zov"));
        SaveAs(files.back());
    }
    // The oldest of nine went; the newest is first.
    std::vector<std::string> expected;
    for (auto it = files.rbegin(); it != files.rend() - 1; ++it) {
        expected.push_back(it->string());
    }
    EXPECT_EQ(RecentShown(), expected);
    EXPECT_EQ(program_->Window().RecentMenu()->actions().front()->text().left(3),
              QStringLiteral("&1 "));

    // Opening one puts it first, from the folder it is in.
    QDir::setCurrent(Q(dir_ / "start"));
    program_->Window().RecentMenu()->actions().back()->trigger();
    EXPECT_EQ(RecentShown().front(), files[1].string());
    EXPECT_EQ(RecentShown().size(), expected.size());
    EXPECT_EQ(QDir::currentPath(), Q(dir_ / "a"));

    // One that is gone is told, taken off, and nothing is sent.
    fs::remove(files[4]);
    ui_.events.clear();
    QAction* gone = nullptr;
    for (QAction* item : program_->Window().RecentMenu()->actions()) {
        if (item->text().endsWith(Q(files[4]))) {
            gone = item;
        }
    }
    ASSERT_NE(gone, nullptr);
    gone->trigger();
    EXPECT_EQ(ui_.events,
              (std::vector<std::string>{"inform:Orvan:" + MissingRecentText(files[4].string())}));
    EXPECT_EQ(RecentShown().size(), expected.size() - 1);
    for (const std::string& shown : RecentShown()) {
        EXPECT_NE(shown, files[4].string());
    }
    // And it stays off in the next run.
    Close();
    Make();
    EXPECT_EQ(RecentShown().size(), expected.size() - 1);
}

TEST_F(ProgramSettingsTest, SlotFilesGoToTheFolderOfTheLastFileAndTheDorvexMenuSaysWhich) {
    Make();
    const std::string prefix = "Slot files Config_N.zov in ";
    EXPECT_EQ(SlotFolderLine(), prefix + (dir_ / "start").string());
    EXPECT_FALSE(program_->Window().SlotFolderItem()->isEnabled());
    program_->Window().Action(command::kConfig1Save)->trigger();
    EXPECT_TRUE(fs::exists(dir_ / "start" / "Config_1.zov"));

    SaveAs(dir_ / "b" / "kept.zov");
    EXPECT_EQ(QDir::currentPath(), Q(dir_ / "b"));
    EXPECT_EQ(SlotFolderLine(), prefix + (dir_ / "b").string());
    program_->Window().Action(command::kConfig2Save)->trigger();
    EXPECT_TRUE(fs::exists(dir_ / "b" / "Config_2.zov"));
    EXPECT_FALSE(fs::exists(dir_ / "start" / "Config_2.zov"));

    // Open File moves it as well; the menu says so again as it opens.
    program_->SetFileChooser([this](bool) { return std::optional(dir_ / "a" / "none.zov"); });
    fs::copy_file(dir_ / "b" / "kept.zov", dir_ / "a" / "none.zov");
    program_->Window().Action(command::kOpenFile)->trigger();
    EXPECT_EQ(QDir::currentPath(), Q(dir_ / "a"));
    EXPECT_EQ(SlotFolderLine(), prefix + (dir_ / "a").string());
    program_->Window().Action(command::kConfig3Save)->trigger();
    EXPECT_TRUE(fs::exists(dir_ / "a" / "Config_3.zov"));
}

}  // namespace
}  // namespace orvan
