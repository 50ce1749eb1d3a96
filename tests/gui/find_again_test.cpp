// Amplifiers -> Find amplifiers again on the simulated bus: after the simulated cable came
// out, the link is opened anew and the amplifiers are found and read back with exactly the
// frames of a fresh start-up; a question comes first when the read-back would replace
// settings the amplifiers' memory does not hold.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gui/main_menu.h"
#include "gui/main_window.h"
#include "gui/panel_surface.h"
#include "gui/tuning_program.h"
#include "sim/faulty_bus.h"
#include "tests/support/recording_ui.h"

namespace orvan {
namespace {

constexpr const char* kDevices = "1=5ch,2=2ch,remote";

class FindAgainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("orvan-find-again-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        if (program_) {
            program_->Window().SetExitQuestion([] { return Answer::No; });
            program_.reset();
        }
        std::filesystem::remove_all(dir_);
    }

    TuningProgram& Start(const std::string& faults, const std::string& trace,
                         const std::string& devices = kDevices) {
        if (program_) {
            program_->Window().SetExitQuestion([] { return Answer::No; });
            program_.reset();
        }
        LinkOptions options;
        options.Simulate = devices;
        options.VirtualTime = true;
        options.SimFaults = faults;
        options.Trace = (dir_ / trace).string();
        TuningProgram::Created created = TuningProgram::Create(options, ui_);
        EXPECT_TRUE(created.program) << created.error;
        program_ = std::move(created.program);
        program_->StartUp();
        program_->Window().StopLiveTimer();
        QApplication::processEvents();
        return *program_;
    }

    // The transfers of a trace, times included, without its comments.
    std::vector<std::string> Transfers(const std::string& trace) const {
        std::vector<std::string> lines;
        std::ifstream in(dir_ / trace);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.front() != '#') {
                lines.push_back(line);
            }
        }
        return lines;
    }

    std::size_t Frames() const { return program_->Session().Faults()->Counts().framesWritten; }
    std::vector<std::string> Informs() const { return ui_.EventsStartingWith("inform:"); }
    std::vector<std::string> Asks() const { return ui_.EventsStartingWith("ask:"); }

    // A fresh start-up's transfers and frame count on this bus.
    std::vector<std::string> FreshStartUp(std::size_t* frames) {
        Start("none", "fresh.trace");
        *frames = Frames();
        program_->Window().SetExitQuestion([] { return Answer::No; });
        program_.reset();  // the trace is complete once the session ends
        ui_.events.clear();
        return Transfers("fresh.trace");
    }

    testing::RecordingUi ui_;
    std::filesystem::path dir_;
    std::unique_ptr<TuningProgram> program_;
};

TEST_F(FindAgainTest, AfterAnUnplugTheSecondDiscoveryIsAFreshStartUp) {
    std::size_t startFrames = 0;
    const std::vector<std::string> fresh = FreshStartUp(&startFrames);
    ASSERT_FALSE(fresh.empty());

    // The plug comes out after the first frame after start-up: of the mute's register
    // write only the first copy arrives.
    TuningProgram& program = Start("unplug=" + std::to_string(startFrames + 1), "run.trace");
    ASSERT_TRUE(program.Session().Model().DeviceOpen);
    program.Panel().MuteClick(1);
    program.RefreshControls();
    QApplication::processEvents();
    ASSERT_FALSE(program.Session().Model().DeviceOpen);
    ASSERT_EQ(Informs().size(), 1u) << "the loss, told once";
    EXPECT_TRUE(program.Window().Surface().Offline());
    // Offline, this mute reaches no amplifier.
    program.Panel().MuteClick(2);
    program.RefreshControls();
    QApplication::processEvents();
    EXPECT_TRUE(program.Session().Model().Working.IsMuted(2));
    EXPECT_TRUE(program.Panel().History().CanUndo());
    const std::size_t before = Transfers("run.trace").size();

    // The mutes are not in the amplifier's memory: asked, and Yes goes on.
    ui_.events.clear();
    ui_.answers = {Answer::Yes};
    program.Window().Action(command::kFindAgain)->trigger();
    EXPECT_EQ(Asks(), std::vector<std::string>{"ask:Orvan:" + FindAgainQuestion({1})});
    EXPECT_TRUE(Informs().empty()) << "everything was found and read";

    // The same frames at the same times as a fresh start-up, and as many replies; those to
    // AMP-1's level registers differ by what the mute left there.
    const std::vector<std::string> all = Transfers("run.trace");
    ASSERT_GE(all.size(), before);
    const std::vector<std::string> again(all.begin() + static_cast<long>(before), all.end());
    ASSERT_EQ(again.size(), fresh.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < again.size(); ++i) {
        if (again[i].find(" W ") != std::string::npos) {
            EXPECT_EQ(again[i], fresh[i]) << i;
        } else {
            differing += again[i] != fresh[i] ? 1 : 0;
        }
    }
    EXPECT_LE(differing, 1u);

    // The panel shows what was read, the old steps are gone, and the window is online with
    // nothing unstored.
    AmpModel& model = program.Session().Model();
    EXPECT_TRUE(model.DeviceOpen);
    EXPECT_EQ(model.AddressMask, 0b11u);
    EXPECT_FALSE(model.Working.IsMuted(2)) << "read back: AMP-1 never heard the second mute";
    EXPECT_FALSE(program.Panel().History().CanUndo());
    EXPECT_FALSE(program.Panel().History().CanRedo());
    EXPECT_FALSE(program.Window().Action(command::kUndo)->isEnabled());
    EXPECT_FALSE(program.Window().Surface().Offline());
    EXPECT_EQ(program.Window().windowTitle(), QString::fromUtf8(MainWindow::kCaption));
    EXPECT_TRUE(program.Window().NotStoredItem()->text().isEmpty());
    for (int id = command::kConfig1Save; id <= command::kConfig4Read; ++id) {
        EXPECT_TRUE(program.Window().Action(id)->isEnabled()) << id;
    }

    // Edits go out again, and nothing more is told; the simulated bus has no plug to watch.
    ui_.events.clear();
    program.Panel().MuteClick(3);
    program.RefreshControls();
    QApplication::processEvents();
    program.Tick();
    EXPECT_TRUE(program.Session().Model().DeviceOpen);
    EXPECT_TRUE(ui_.events.empty());
    EXPECT_EQ(program.Window().NotStoredItem()->text().toStdString(),
              "Not stored in the amplifiers: AMP-1");
}

TEST_F(FindAgainTest, TheQuestionComesOnlyWhenUnstoredSettingsWouldBeReplaced) {
    std::size_t startFrames = 0;
    const std::vector<std::string> fresh = FreshStartUp(&startFrames);
    struct Case {
        const char* name;
        bool edit;  // a mute is sent live (and so not stored) before
        Answer answer;
        bool asked;
        bool found;  // the amplifiers are found and read again
    };
    const Case cases[] = {
        {"nothing edited: no question", false, Answer::No, false, true},
        {"an edit, and No: nothing happens", true, Answer::No, true, false},
        {"an edit, and Yes: found again", true, Answer::Yes, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TuningProgram& program = Start("none", "case.trace");
        if (c.edit) {
            program.Panel().MuteClick(2);
            program.RefreshControls();
            QApplication::processEvents();
        }
        const bool muted = program.Session().Model().Working.IsMuted(2);
        const std::size_t before = Transfers("case.trace").size();
        ui_.events.clear();
        ui_.answers = {c.answer};
        program.FindAmplifiersAgain();
        EXPECT_EQ(!Asks().empty(), c.asked);
        EXPECT_TRUE(Informs().empty());
        const std::vector<std::string> all = Transfers("case.trace");
        const std::vector<std::string> after(all.begin() + static_cast<long>(before), all.end());
        if (c.found) {
            // What the mute left in the registers was read back (as a level, the mute
            // itself is the panel's own): the panel shows what AMP-1 holds.
            EXPECT_EQ(after.size(), fresh.size());
            EXPECT_FALSE(program.Session().Model().Working.IsMuted(2));
            EXPECT_TRUE(program.Window().NotStoredItem()->text().isEmpty());
            EXPECT_FALSE(program.Panel().History().CanUndo());
        } else {
            EXPECT_TRUE(after.empty()) << "no frame went out";
            EXPECT_EQ(program.Session().Model().Working.IsMuted(2), muted);
            EXPECT_TRUE(program.Panel().History().CanUndo()) << "the steps are kept";
            EXPECT_EQ(program.Window().NotStoredItem()->text().toStdString(),
                      "Not stored in the amplifiers: AMP-1");
        }
    }
}

TEST_F(FindAgainTest, AnUnplugDuringStartUpIsOverOnceFoundAgain) {
    std::size_t startFrames = 0;
    const std::vector<std::string> fresh = FreshStartUp(&startFrames);
    TuningProgram& program = Start("unplug=5", "run.trace");
    program.Tick();
    QApplication::processEvents();
    ASSERT_EQ(Informs().size(), 1u) << "the loss during start-up, told once";
    EXPECT_FALSE(program.Session().Model().DeviceOpen);
    const std::size_t before = Transfers("run.trace").size();
    ui_.events.clear();
    program.FindAmplifiersAgain();
    const std::vector<std::string> all = Transfers("run.trace");
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()), fresh);
    // Neither was read back: what their memory holds is unknown, and the not-stored line and
    // the question say so alike.
    EXPECT_EQ(ui_.events, std::vector<std::string>{"ask:Orvan:" + FindAgainQuestion({1, 2})});
    EXPECT_EQ(program.Session().AmplifierCount(), 2);
    EXPECT_FALSE(program.Window().Surface().Offline());
    EXPECT_EQ(program.Window().windowTitle(), QString::fromUtf8(MainWindow::kCaption));
    EXPECT_TRUE(program.Session().Faults()->Counts().unplugged) << "the fault is still named";
}

// Nothing answering is told, in words that name the item to try again with; the window
// stays offline and nothing is asked (no edits).
TEST_F(FindAgainTest, NoAmplifierAnsweringIsToldAndTheWindowStaysOffline) {
    TuningProgram& program = Start("none", "run.trace", "remote");
    ASSERT_TRUE(program.Offline());
    ui_.events.clear();
    program.FindAmplifiersAgain();
    EXPECT_EQ(ui_.events,
              std::vector<std::string>{std::string("inform:Orvan:") + kNoAmplifierAnswered});
    EXPECT_TRUE(program.Offline());
    EXPECT_TRUE(program.Window().Surface().Offline());
    EXPECT_EQ(program.Window().windowTitle(), QString::fromUtf8(kOfflineCaption));
    EXPECT_TRUE(program.Window().Action(command::kConfig1Save)->isEnabled())
        << "the remote controller answered";
}

// What the window does when it is told the interface was plugged in (on USB libusb's
// hot-plug tells; here the test does): it asks, and only Yes finds the amplifiers, with the
// same question as the menu item when unstored settings would be replaced.
TEST_F(FindAgainTest, APlugInIsOfferedAndFoundOnlyOnYes) {
    std::size_t startFrames = 0;
    const std::vector<std::string> fresh = FreshStartUp(&startFrames);
    const std::string pluggedIn = std::string("ask:Orvan:") + kPluggedInQuestion;
    const std::string replace = "ask:Orvan:" + FindAgainQuestion({1});
    struct Case {
        const char* name;
        bool lose;  // the link is lost (by a mute) before the plug-in
        bool told;  // a plug-in is told
        std::vector<Answer> answers;
        std::vector<std::string> asked;
        bool found;
    };
    const Case cases[] = {
        {"lost, plugged in, Yes and Yes",
         true,
         true,
         {Answer::Yes, Answer::Yes},
         {pluggedIn, replace},
         true},
        {"lost, plugged in, No", true, true, {Answer::No}, {pluggedIn}, false},
        {"lost, plugged in, Yes then No to replacing",
         true,
         true,
         {Answer::Yes, Answer::No},
         {pluggedIn, replace},
         false},
        {"lost, nothing plugged in", true, false, {}, {}, false},
        {"online, plugged in", false, true, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TuningProgram& program =
            Start(c.lose ? "unplug=" + std::to_string(startFrames + 1) : "none", "case.trace");
        bool plugged = false;
        program.WatchPlugInWith([&plugged] { return std::exchange(plugged, false); });
        if (c.lose) {
            program.Panel().MuteClick(1);
            program.RefreshControls();
            QApplication::processEvents();
            ASSERT_FALSE(program.Session().Model().DeviceOpen);
        }
        const bool wasOpen = program.Session().Model().DeviceOpen;
        const std::size_t before = Transfers("case.trace").size();
        ui_.events.clear();
        ui_.answers.assign(c.answers.begin(), c.answers.end());
        plugged = c.told;
        program.Tick();
        EXPECT_EQ(Asks(), c.asked);
        EXPECT_TRUE(Informs().empty());
        const std::vector<std::string> all = Transfers("case.trace");
        const std::vector<std::string> after(all.begin() + static_cast<long>(before), all.end());
        if (c.found) {
            EXPECT_EQ(after.size(), fresh.size());
            EXPECT_TRUE(program.Session().Model().DeviceOpen);
            EXPECT_FALSE(program.Window().Surface().Offline());
        } else {
            EXPECT_TRUE(after.empty()) << "nothing is sent behind the user's back";
            EXPECT_EQ(program.Session().Model().DeviceOpen, wasOpen);
        }
        // Told once: the next tick asks nothing.
        ui_.events.clear();
        program.Tick();
        EXPECT_TRUE(ui_.events.empty());
    }
}

}  // namespace
}  // namespace orvan
