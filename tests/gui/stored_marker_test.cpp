// The window always shows whether the amplifiers (and the settings file last opened or
// saved) hold what it shows: the caption's marker, the line in the Amplifiers menu, and the
// exit question that is asked only when something would be lost.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files/zov_file.h"
#include "gui/main_menu.h"
#include "gui/main_window.h"
#include "gui/panel_surface.h"
#include "gui/tuning_program.h"
#include "link/bulk_operations.h"
#include "panel/skin_layout.h"
#include "sim/faulty_bus.h"
#include "tests/support/recording_ui.h"

namespace orvan {
namespace {

namespace fs = std::filesystem;

const QString kPlain = QString::fromUtf8(MainWindow::kCaption);
const std::string kExitAsk = std::string("ask:Orvan:") + kExitQuestion;
const std::string kCloseAsk = std::string("ask:Orvan:") + kCloseQuestion;
const int kChannelOneGain = skin::kGainEdits[1].Id;

class StoredMarkerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("orvan-marker-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        startDir_ = QDir::currentPath();
    }
    void TearDown() override {
        if (program_) {
            program_->Window().SetExitQuestion([] { return Answer::No; });
        }
        program_.reset();
        QDir::setCurrent(startDir_);
        fs::remove_all(dir_);
    }

    TuningProgram& Start(const LinkOptions& options) {
        if (program_) {
            program_->Window().SetExitQuestion([] { return Answer::No; });
            program_.reset();
        }
        TuningProgram::Created created = TuningProgram::Create(options, ui_);
        EXPECT_TRUE(created.program) << created.error;
        program_ = std::move(created.program);
        program_->StartUp();
        program_->Window().StopLiveTimer();  // the test runs the ticks
        program_->SetFileChooser([this](bool) { return std::optional(dir_ / "mine.zov"); });
        QApplication::processEvents();
        ui_.events.clear();
        return *program_;
    }

    TuningProgram& StartDemo(const std::string& faults = "none") {
        LinkOptions options;
        options.Simulate = "demo";
        options.VirtualTime = true;
        options.SimFaults = faults;
        return Start(options);
    }

    QString Caption() const { return program_->Window().windowTitle(); }
    QAction* Item() const { return program_->Window().NotStoredItem(); }
    // The menu line's text while it shows, empty while it is hidden.
    QString ItemShown() const { return Item()->isVisible() ? Item()->text() : QString(); }

    std::string BoxText(int editId) const {
        return program_->EditBox(editId)->text().toStdString();
    }
    // A value typed into a box and taken with Return, then sent.
    void Type(int editId, const std::string& text) {
        QLineEdit* box = program_->EditBox(editId);
        QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
        box->setText(QString::fromStdString(text));
        box->setModified(true);
        QTest::keyClick(box, Qt::Key_Return);
        program_->Tick();
    }
    void ClickAmplifier(int address) {
        const skin::SkinRect button = skin::kAmpButtons[static_cast<std::size_t>(address - 1)];
        const QPoint at((button.Left + button.Right) / 2, (button.Top + button.Bottom) / 2);
        PanelSurface& surface = program_->Window().Surface();
        emit surface.MousePressed(at);
        emit surface.MouseReleased(at);
    }
    void SaveToAmps(Answer answer) {
        ui_.answers = {answer};
        program_->Window().Action(command::kSaveToAmplifiers)->trigger();
    }

    // A settings file whose AMP-1 has channel 1 at another level than the amplifier's.
    fs::path WriteFile(const std::string& name) {
        AmpModel model;
        for (int address = 1; address <= kAddressCount; ++address) {
            model.ResetRecord(address);
        }
        model.Record(1).Channel(1).Gain = 18;
        const fs::path path = dir_ / name;
        EXPECT_TRUE(SaveSettingsFile(model, path));
        return path;
    }

    std::size_t Frames() const { return program_->Session().Faults()->Counts().framesWritten; }

    testing::RecordingUi ui_;
    fs::path dir_;
    QString startDir_;
    std::unique_ptr<TuningProgram> program_;
};

TEST_F(StoredMarkerTest, TheMarkFollowsEditsAndSavesToTheAmplifiers) {
    StartDemo();
    EXPECT_EQ(Caption(), kPlain);
    EXPECT_FALSE(Item()->isVisible());
    EXPECT_FALSE(Item()->isEnabled());

    Type(kChannelOneGain, "-6");
    EXPECT_EQ(Caption(), kPlain + "*");
    EXPECT_EQ(ItemShown(), "Not stored in the amplifiers: AMP-1");
    EXPECT_FALSE(Item()->isEnabled()) << "information, not a command";

    // An edit on another amplifier adds it.
    ClickAmplifier(3);
    ASSERT_EQ(program_->Session().Model().CurrentAddress, 3);
    Type(kChannelOneGain, "-3");
    EXPECT_EQ(ItemShown(), "Not stored in the amplifiers: AMP-1, AMP-3");

    SaveToAmps(Answer::No);
    EXPECT_EQ(Caption(), kPlain + "*") << "nothing was stored";
    SaveToAmps(Answer::Yes);
    EXPECT_EQ(Caption(), kPlain);
    EXPECT_FALSE(Item()->isVisible());

    // Putting a value back as the amplifier holds it leaves nothing unstored.
    const std::string stored = BoxText(kChannelOneGain);
    Type(kChannelOneGain, "-12");
    EXPECT_EQ(Caption(), kPlain + "*");
    Type(kChannelOneGain, stored);
    EXPECT_EQ(Caption(), kPlain);
}

// The amplifiers that had their turn before the link went hold the edit, the others do
// not; which ones did is not known, so the mark stays. Nor does a save store anything
// when no amplifier answered.
TEST_F(StoredMarkerTest, ASaveCutShortOrWithoutAmplifiersLeavesTheMark) {
    StartDemo();
    Type(kChannelOneGain, "-6");
    const std::size_t beforeSave = Frames();

    StartDemo("unplug=" + std::to_string(beforeSave + 1));
    Type(kChannelOneGain, "-6");
    ASSERT_TRUE(program_->Session().Model().DeviceOpen);
    SaveToAmps(Answer::Yes);
    ASSERT_FALSE(program_->Session().Model().DeviceOpen);
    EXPECT_EQ(Caption(), QString::fromUtf8(kOfflineCaption) + "*");
    EXPECT_EQ(ItemShown(), "Not stored in the amplifiers: AMP-1");

    LinkOptions remoteOnly;
    remoteOnly.Simulate = "remote";
    remoteOnly.VirtualTime = true;
    Start(remoteOnly);
    ASSERT_TRUE(program_->Session().Model().DeviceOpen);
    Type(kChannelOneGain, "-6");
    SaveToAmps(Answer::Yes);
    EXPECT_EQ(Caption(), QString::fromUtf8(kOfflineCaption) + "*");
    EXPECT_EQ(ItemShown(), "Not stored in the amplifiers: AMP-1");
}

TEST_F(StoredMarkerTest, AnOpenedFileIsNamedAndMarkedApartFromTheAmplifiers) {
    StartDemo();
    const std::string factoryLevel = BoxText(kChannelOneGain);
    const fs::path file = WriteFile("car1.zov");

    ui_.answers = {Answer::No};
    program_->OpenFileAt(file);
    EXPECT_EQ(Caption(), kPlain) << "a file not read is not named";

    ui_.answers = {Answer::Yes};
    program_->OpenFileAt(file);
    ASSERT_NE(BoxText(kChannelOneGain), factoryLevel);
    // Sent live, not stored.
    EXPECT_EQ(Caption(), kPlain + " \u2014 car1.zov*");
    EXPECT_EQ(ItemShown(), "Not stored in the amplifiers: AMP-1");

    // Back to what the amplifier's memory holds, which is not what the file holds.
    Type(kChannelOneGain, factoryLevel);
    EXPECT_EQ(Caption(), kPlain + " \u2014 car1.zov*");
    EXPECT_FALSE(Item()->isVisible());
    SaveToAmps(Answer::Yes);
    EXPECT_EQ(Caption(), kPlain + " \u2014 car1.zov*") << "storing does not write the file";

    program_->Window().Action(command::kSaveAs)->trigger();
    ASSERT_TRUE(fs::exists(dir_ / "mine.zov"));
    EXPECT_EQ(Caption(), kPlain + " \u2014 mine.zov");
}

TEST_F(StoredMarkerTest, SaveAsClearsOnlyTheFileSide) {
    StartDemo();
    Type(kChannelOneGain, "-6");
    program_->Window().Action(command::kSaveAs)->trigger();
    ASSERT_TRUE(fs::exists(dir_ / "mine.zov"));
    EXPECT_EQ(Caption(), kPlain + " \u2014 mine.zov*");
    EXPECT_EQ(ItemShown(), "Not stored in the amplifiers: AMP-1");

    SaveToAmps(Answer::Yes);
    EXPECT_EQ(Caption(), kPlain + " \u2014 mine.zov");
    EXPECT_FALSE(Item()->isVisible());

    // The file alone differs once the amplifiers are stored again.
    Type(kChannelOneGain, "-9");
    SaveToAmps(Answer::Yes);
    EXPECT_EQ(Caption(), kPlain + " \u2014 mine.zov*");
    EXPECT_FALSE(Item()->isVisible());
}

TEST_F(StoredMarkerTest, TheOfflineCaptionNamesTheFileToo) {
    Start(LinkOptions{});
    EXPECT_EQ(Caption(), QString::fromUtf8(kOfflineCaption));
    // Offline the file is read but the panel keeps its values: the window does not show
    // what the file holds.
    ui_.answers = {Answer::Yes};
    program_->OpenFileAt(WriteFile("car1.zov"));
    EXPECT_EQ(Caption(), kPlain + " \u2014 car1.zov \u2014 offline*");
    EXPECT_FALSE(Item()->isVisible());

    program_->Window().Action(command::kSaveAs)->trigger();
    EXPECT_EQ(Caption(), kPlain + " \u2014 mine.zov \u2014 offline");
    // Offline edits are not stored anywhere either.
    Type(kChannelOneGain, "-6");
    EXPECT_EQ(Caption(), kPlain + " \u2014 mine.zov \u2014 offline*");
    EXPECT_EQ(ItemShown(), "Not stored in the amplifiers: AMP-1");
}

// Close box and File -> Exit ask only when an amplifier's memory does not hold what the
// window shows; otherwise the program ends as after No. Escape always asks: the exit question
// when something would be lost, else whether to close.
TEST_F(StoredMarkerTest, TheExitQuestionComesOnlyWhenSomethingIsNotStored) {
    struct Way {
        const char* name;
        std::function<void(MainWindow&)> exit;
        int status;       // once ended
        bool alwaysAsks;  // also when nothing would be lost
    };
    const Way ways[] = {
        {"close box", [](MainWindow& w) { w.close(); }, 0, false},
        {"Escape", [](MainWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); }, 0, true},
        {"File > Exit", [](MainWindow& w) { w.Action(command::kExit)->trigger(); },
         MainWindow::kExitCommandStatus, false},
    };
    struct State {
        const char* name;
        bool offline;
        std::function<void()> before;
        bool asked;
    };
    const auto edit = [this] { Type(kChannelOneGain, "-6"); };
    const State states[] = {
        {"untouched", false, [] {}, false},
        {"edited", false, edit, true},
        {"edited and stored", false,
         [&] {
             edit();
             SaveToAmps(Answer::Yes);
         },
         false},
        {"edited and saved to a file only", false,
         [&] {
             edit();
             program_->Window().Action(command::kSaveAs)->trigger();
         },
         true},
        {"offline, untouched", true, [] {}, false},
        {"offline, edited", true, edit, true},
    };
    for (const State& state : states) {
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(state.name) + ", " + way.name);
            TuningProgram& program = state.offline ? Start(LinkOptions{}) : StartDemo();
            program.Window().show();
            state.before();
            ui_.events.clear();
            ui_.answers = {Answer::Cancel};
            way.exit(program.Window());
            if (state.asked) {
                EXPECT_EQ(ui_.events, std::vector<std::string>{kExitAsk});
                EXPECT_FALSE(program.Window().Ending()) << "cancelled";
            } else if (way.alwaysAsks) {
                EXPECT_EQ(ui_.events, std::vector<std::string>{kCloseAsk});
                EXPECT_FALSE(program.Window().Ending()) << "not answered Yes";
            } else {
                EXPECT_TRUE(ui_.events.empty());
                EXPECT_TRUE(program.Window().Ending());
                EXPECT_EQ(program.Window().ExitStatus(), way.status);
            }
        }
    }
}

}  // namespace
}  // namespace orvan
