// The window program opening a settings file named on its command line, and telling the
// user once when the link goes away.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "files/apply_settings.h"
#include "files/zov_file.h"
#include "gui/bar_window.h"
#include "gui/launch_options.h"
#include "gui/main_menu.h"
#include "gui/main_window.h"
#include "gui/panel_surface.h"
#include "gui/tuning_program.h"
#include "link/bulk_operations.h"
#include "panel/skin_layout.h"
#include "panel/stored_state.h"
#include "sim/faulty_bus.h"
#include "tests/support/recording_ui.h"

namespace orvan {
namespace {

class OpenAndLinkLossTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("orvan-open-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "car");
        startDir_ = QDir::currentPath();
    }
    void TearDown() override {
        program_.reset();
        QDir::setCurrent(startDir_);
        std::filesystem::remove_all(dir_);
    }

    TuningProgram& Start(const std::string& faults,
                         const std::string& devices = "1=5ch,2=2ch,remote") {
        LinkOptions options;
        options.Simulate = devices;
        options.VirtualTime = true;
        options.SimFaults = faults;
        TuningProgram::Created created = TuningProgram::Create(options, ui_);
        EXPECT_TRUE(created.program) << created.error;
        program_ = std::move(created.program);
        program_->StartUp();
        program_->Window().StopLiveTimer();
        return *program_;
    }

    // Frames written to the devices so far.
    std::size_t Frames() const { return program_->Session().Faults()->Counts().framesWritten; }

    // A settings file with every record at its factory values.
    std::filesystem::path WriteSettingsFile() {
        const std::filesystem::path path = dir_ / "car" / "front.zov";
        AmpModel model;
        for (int address = 1; address <= kAddressCount; ++address) {
            model.ResetRecord(address);
        }
        model.AmpTable[1] = 0x51;
        model.AmpTable[2] = 0x22;
        EXPECT_TRUE(SaveSettingsFile(model, path));
        return path;
    }

    int Count(const std::string& event) const {
        return static_cast<int>(std::count(ui_.events.begin(), ui_.events.end(), event));
    }
    std::vector<std::string> Informs() const { return ui_.EventsStartingWith("inform:"); }
    // Messages that tell the loss of the link.
    int Losses() const {
        return static_cast<int>(
            std::count_if(ui_.events.begin(), ui_.events.end(), [](const std::string& event) {
                return event.find(kLinkLostAdvice) != std::string::npos;
            }));
    }
    // How many frames a whole apply of the settings file writes on a healthy link.
    std::size_t CleanApplyFrames() {
        TuningProgram& program = Start("none");
        const std::size_t before = Frames();
        program.OpenFileAt(WriteSettingsFile());
        const std::size_t frames = Frames() - before;
        program_.reset();
        ui_.events.clear();
        return frames;
    }

    testing::RecordingUi ui_;
    std::filesystem::path dir_;
    QString startDir_;
    std::unique_ptr<TuningProgram> program_;
};

// The question before a file is applied begins so; what follows counts the values the file
// changes per amplifier.
const std::string kApplyAsk = std::string("ask:Orvan:") + kApplyQuestion;
// The one message of an operation the link was lost in.
std::string LostIn(const std::string& what) {
    return "inform:Orvan:" + what + "\n\n" + kLinkLostAdvice;
}
bool IsApplyAsk(const std::string& event) {
    return event.rfind(kApplyAsk, 0) == 0;
}

TEST_F(OpenAndLinkLossTest, AFileOnTheCommandLineIsOfferedOnceTheWindowRuns) {
    const std::filesystem::path file = WriteSettingsFile();
    const ParsedLaunch parsed =
        ParseLaunchOptions({"--simulate", "demo", file.string(), "--virtual-time"});
    ASSERT_TRUE(parsed.Options) << parsed.Error;
    ASSERT_EQ(parsed.Options->File, file.string());

    for (const Answer answer : {Answer::No, Answer::Yes}) {
        SCOPED_TRACE(answer == Answer::Yes ? "yes" : "no");
        TuningProgram& program = Start("none");
        ui_.events.clear();
        ui_.answers = {answer};
        const std::size_t before = Frames();
        program.OpenFileWhenReady(*parsed.Options->File);
        EXPECT_TRUE(ui_.events.empty()) << "nothing happens before the event loop runs";
        QApplication::processEvents();

        ASSERT_FALSE(ui_.events.empty());
        EXPECT_TRUE(IsApplyAsk(ui_.events.front())) << ui_.events.front();
        EXPECT_EQ(std::count_if(ui_.events.begin(), ui_.events.end(), IsApplyAsk), 1);
        if (answer == Answer::Yes) {
            EXPECT_GT(Frames(), before) << "the file went to the amplifiers";
        } else {
            EXPECT_EQ(Frames(), before);
        }
        // Later dialogs start in the file's folder.
        EXPECT_EQ(std::filesystem::path(QDir::currentPath().toStdString()),
                  std::filesystem::canonical(dir_ / "car"));
        program_.reset();
        QDir::setCurrent(startDir_);
    }
}

TEST_F(OpenAndLinkLossTest, AFileWithoutAmplifierSettingsIsRefusedAndNothingIsSent) {
    TuningProgram& program = Start("none");
    ui_.events.clear();
    const std::size_t before = Frames();
    const std::filesystem::path notes = dir_ / "notes.zov";
    std::ofstream(notes) << "[System]\nAMP_Total=1\n[AMP-2]\n";
    struct Case {
        std::filesystem::path file;
        const char* told;
    };
    const Case cases[] = {
        {dir_ / "missing.zov", ": no such file; nothing was sent"},
        {dir_ / "car", ": cannot be read; nothing was sent"},
        {notes,
         ": no amplifier settings in it (section AMP-2 holds no setting key); nothing "
         "was sent"},
    };
    for (const Case& c : cases) {
        ui_.events.clear();
        program.OpenFileAt(c.file);
        EXPECT_EQ(ui_.events, std::vector<std::string>{"inform:Orvan:" + c.file.string() + c.told});
    }
    EXPECT_EQ(Frames(), before);
    EXPECT_EQ(QDir::currentPath(), startDir_);

    // One setting typed by hand is enough to make a settings file; the question then says
    // that it changes far more than that one value, on both amplifiers, before any is sent.
    std::ofstream(notes) << "[AMP-2]\r\nDelay_Time_CH1=40\r\n";
    ui_.events.clear();
    ui_.answers = {Answer::No};
    program.OpenFileAt(notes);
    ASSERT_EQ(ui_.events.size(), 1u);
    std::smatch counts;
    ASSERT_TRUE(IsApplyAsk(ui_.events.front())) << ui_.events.front();
    const std::string said = ui_.events.front().substr(kApplyAsk.size());
    ASSERT_TRUE(std::regex_match(
        said, counts,
        std::regex("\n\nValues this file changes: AMP-1 ([0-9]+) of 191, AMP-2 ([0-9]+) of 78\\.")))
        << said;
    EXPECT_GT(std::stoi(counts[1].str()), 1);
    EXPECT_GT(std::stoi(counts[2].str()), 1);
    EXPECT_EQ(Frames(), before);
}

TEST_F(OpenAndLinkLossTest, LosingTheLinkDuringAnApplyIsToldOnceAndTheWindowGoesOn) {
    // How many frames start-up and a whole apply take on this bus, to pull the plug during
    // the apply.
    Start("none");
    const std::size_t startFrames = Frames();
    program_.reset();
    const std::size_t applyFrames = CleanApplyFrames();

    TuningProgram& program = Start("unplug=" + std::to_string(startFrames + 40));
    const std::filesystem::path file = WriteSettingsFile();
    ui_.events.clear();
    program.OpenFileAt(file);

    const FaultCounts& counts = program.Session().Faults()->Counts();
    EXPECT_TRUE(counts.unplugged);
    // One message, after the question: the operation, how far it got of all it had to send,
    // and the amplifiers left without all of it (AMP-1 is sent first and cut short).
    EXPECT_EQ(Informs(), std::vector<std::string>{LostIn(
                             "Apply settings file: the link was lost after 40 of " +
                             std::to_string(applyFrames) + " frames (AMP-1, AMP-2 incomplete).")});
    EXPECT_TRUE(IsApplyAsk(ui_.events.front())) << ui_.events.front();
    EXPECT_FALSE(program.Session().Model().DeviceOpen);
    // Later ticks and edits go nowhere and say nothing more.
    const std::size_t refused = counts.refused;
    for (int tick = 0; tick < 50; ++tick) {
        program.Tick();
    }
    program.Panel().MuteClick(1);
    program.RefreshControls();
    QApplication::processEvents();
    EXPECT_EQ(Informs().size(), 1u);
    EXPECT_EQ(counts.refused, refused) << "a closed link is not tried again";
    EXPECT_FALSE(program.Window().Ending());

    // What is on the panel can still be kept in a file.
    program.SetFileChooser([this](bool) { return std::optional(dir_ / "kept.zov"); });
    program.Window().Action(command::kSaveAs)->trigger();
    EXPECT_TRUE(std::filesystem::exists(dir_ / "kept.zov"));
}

TEST_F(OpenAndLinkLossTest, BadRepliesLeaveTheWindowRunningAndSilent) {
    struct Case {
        const char* faults;
        bool remoteItems;  // whether the DORVEX items stay usable
    };
    const Case cases[] = {
        {"drop=0.3", true},
        {"corrupt=0.3", true},
        {"length=0.3", true},
        {"remote-silent", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        ui_.events.clear();
        TuningProgram& program = Start(c.faults);
        const std::filesystem::path file = WriteSettingsFile();
        program.OpenFileAt(file);
        for (int tick = 0; tick < 20; ++tick) {
            program.Tick();
        }
        EXPECT_FALSE(program.Session().StruckFaults().empty());
        EXPECT_EQ(Losses(), 0) << "the link is still there";
        EXPECT_TRUE(program.Session().Model().DeviceOpen);
        EXPECT_FALSE(program.Window().Ending());
        EXPECT_EQ(program.Window().Action(command::kConfig1Read)->isEnabled(), c.remoteItems);
        program.SetFileChooser([this](bool) { return std::optional(dir_ / "kept.zov"); });
        program.Window().Action(command::kSaveAs)->trigger();
        EXPECT_TRUE(std::filesystem::exists(dir_ / "kept.zov"));
        std::filesystem::remove(dir_ / "kept.zov");
        program_.reset();
        QDir::setCurrent(startDir_);
    }
}

// A failed read still gives a plausible value: the window tells how many failed, once per
// operation, with the command line's words.
TEST_F(OpenAndLinkLossTest, FailedReadsAreToldOnceAfterDiscoveryAndAfterAnOperation) {
    const auto failureEvents = [this] {
        std::vector<std::string> told;
        for (const std::string& event : ui_.events) {
            if (event.find(" failed; ") != std::string::npos) {
                told.push_back(event);
            }
        }
        return told;
    };

    Start("none");
    QApplication::processEvents();
    EXPECT_TRUE(failureEvents().empty());
    program_.reset();

    ui_.events.clear();
    TuningProgram& program = Start("drop=0.2,seed=3");
    EXPECT_TRUE(failureEvents().empty()) << "not before the window runs";
    QApplication::processEvents();
    const std::size_t failedReads = program.Session().Link().Failures().registerReads;
    ASSERT_GT(failedReads, 1u);
    // Both amplifiers lost replies on this seed; the message names them.
    EXPECT_EQ(failureEvents(),
              std::vector<std::string>{
                  "inform:Orvan:" + std::to_string(failedReads) +
                  " register reads failed; the values read may be wrong\nAMP-1, AMP-2 were not "
                  "read back whole; the panel may show values they do not hold."});

    // Storing reads nothing back: nothing more to tell.
    ui_.events.clear();
    program.Window().Action(command::kSaveToAmplifiers)->trigger();
    EXPECT_TRUE(failureEvents().empty());
}

// After the link was lost nothing can be stored: a Yes to the exit question says so and
// offers the file instead, and the window ends only once the settings are safe or the user
// lets them go.
TEST_F(OpenAndLinkLossTest, TheExitQuestionWithoutTheAmplifiersOffersAFile) {
    const std::string exitAsk = std::string("ask:Orvan:") + kExitQuestion;
    const std::string notStored = std::string("inform:Orvan:") + kNothingStoredOffline;
    const std::string fileAsk = std::string("ask:Orvan:") + kSaveFileBeforeExit;
    // The link went before start-up read the amplifiers found: the file would hold the
    // panel's values for them, and Save as says so before it writes.
    const std::string unreadAsk = "ask:Orvan:" + NotReadBackQuestion({1, 2}, "the file");
    struct Case {
        const char* name;
        std::vector<Answer> answers;
        bool chooseFile;
        bool ends;
        std::vector<std::string> told;
    };
    const Case cases[] = {
        {"saved to a file",
         {Answer::Yes, Answer::Yes, Answer::Yes},
         true,
         true,
         {exitAsk, notStored, fileAsk, unreadAsk}},
        {"file dialog cancelled",
         {Answer::Yes, Answer::Yes},
         false,
         false,
         {exitAsk, notStored, fileAsk}},
        {"no file", {Answer::Yes, Answer::No}, false, true, {exitAsk, notStored, fileAsk}},
        {"cancel at the file",
         {Answer::Yes, Answer::Cancel},
         false,
         false,
         {exitAsk, notStored, fileAsk}},
        {"cancel at once", {Answer::Cancel}, false, false, {exitAsk}},
        {"no", {Answer::No}, false, true, {exitAsk}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TuningProgram& program = Start("unplug=5");
        program.Tick();
        ASSERT_FALSE(program.Session().Model().DeviceOpen);
        // An edit that is kept nowhere yet; without one the window ends without asking.
        program.Panel().MuteClick(1);
        program.RefreshControls();
        const std::filesystem::path file = dir_ / "kept.zov";
        std::filesystem::remove(file);
        program.SetFileChooser([&](bool) {
            return c.chooseFile ? std::optional(file) : std::optional<std::filesystem::path>();
        });
        ui_.events.clear();
        ui_.answers.assign(c.answers.begin(), c.answers.end());
        program.Window().close();
        EXPECT_EQ(ui_.events, c.told);
        EXPECT_EQ(program.Window().Ending(), c.ends);
        EXPECT_EQ(std::filesystem::exists(file), c.chooseFile);
        program_.reset();
        QDir::setCurrent(startDir_);
    }
}

// What the window shows of the link: the caption, the notice between the amplifier buttons
// and the amplifier buttons' tooltips.
struct Shown {
    QString caption;
    bool notice;
    QString amplifierTip;
};

Shown ShownOf(TuningProgram& program) {
    const skin::SkinRect amp2 = skin::kAmpButtons[1];
    return {
        program.Window().windowTitle(), program.Window().Surface().Offline(),
        program.LabelToolTipAt(QPoint((amp2.Left + amp2.Right) / 2, (amp2.Top + amp2.Bottom) / 2))};
}

TEST_F(OpenAndLinkLossTest, OfflineIsShownFromTheLossOfTheLinkToTheEndOfTheRun) {
    // How many frames start-up takes on this bus, to pull the plug after it.
    Start("none");
    const std::size_t startFrames = Frames();
    Shown shown = ShownOf(*program_);
    EXPECT_EQ(shown.caption, QString::fromLatin1(MainWindow::kCaption));
    EXPECT_FALSE(shown.notice);
    EXPECT_FALSE(shown.amplifierTip.contains(QStringLiteral("offline")));
    program_.reset();

    TuningProgram& program = Start("unplug=" + std::to_string(startFrames + 3));
    shown = ShownOf(program);
    EXPECT_FALSE(shown.notice) << "still online after start-up";
    const std::filesystem::path file = WriteSettingsFile();
    program.OpenFileAt(file);
    ASSERT_FALSE(program.Session().Model().DeviceOpen);
    // The file read before the loss is named. Neither amplifier got all of it: both stay
    // marked to the end of the run, whatever the panel shows.
    const QString named =
        QString::fromUtf8(MainWindow::kCaption) + " \u2014 front.zov \u2014 offline*";
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        shown = ShownOf(program);
        EXPECT_EQ(shown.caption, named);
        EXPECT_EQ(program.Window().NotStoredItem()->text().toStdString(),
                  "Not stored in the amplifiers: AMP-1, AMP-2");
        EXPECT_TRUE(shown.notice);
        EXPECT_TRUE(shown.amplifierTip.startsWith(QStringLiteral("AMP2: offline")))
            << shown.amplifierTip.toStdString();
        // Ticks, a click on the panel and a file opened again change nothing of it.
        program.Tick();
        program.Panel().MuteClick(1);
        program.RefreshControls();
        if (step == 1) {
            program.OpenFileAt(file);
        }
    }
}

TEST_F(OpenAndLinkLossTest, OfflineIsShownWhenNoAmplifierIsThere) {
    // Amplifiers found but never read back are not known to hold what the panel shows.
    const struct {
        const char* name;
        const char* devices;
        const char* faults;
        const char* mark;
    } cases[] = {
        {"the link lost during start-up", "1=5ch,2=2ch,remote", "unplug=5", "*"},
        {"no amplifier answers", "remote", "none", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TuningProgram& program = Start(c.faults, c.devices);
        program.Tick();
        const Shown shown = ShownOf(program);
        EXPECT_EQ(shown.caption, QString::fromUtf8(kOfflineCaption) + c.mark);
        EXPECT_TRUE(shown.notice);
        EXPECT_TRUE(shown.amplifierTip.startsWith(QStringLiteral("AMP2: offline")));
        program_.reset();
    }
}

// Save Settings to AMP(s) while no amplifier can be reached: one message, in the words of
// the exit question, and no question, no bar and no frame; the window stays offline. With
// the amplifiers there, the same command asks and stores as ever.
TEST_F(OpenAndLinkLossTest, SavingToTheAmplifiersOfflineSaysNothingCanBeStored) {
    const struct {
        const char* name;
        const char* devices;
        const char* faults;
    } cases[] = {
        {"the link lost during start-up", "1=5ch,2=2ch,remote", "unplug=5"},
        {"no amplifier answers", "remote", "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TuningProgram& program = Start(c.faults, c.devices);
        program.Tick();
        ASSERT_TRUE(program.Offline());
        ui_.events.clear();
        const std::size_t frames = Frames();
        program.Window().Action(command::kSaveToAmplifiers)->trigger();
        program.Tick();
        EXPECT_EQ(ui_.events, std::vector<std::string>{std::string("inform:Orvan:") +
                                                       kNothingCanBeStoredOffline});
        const auto* bar = program.Window().findChild<BarWindow*>();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->Position(), 0) << "no bar";
        EXPECT_EQ(bar->Line(ProgressWindow::kStepLine), QString());
        EXPECT_EQ(Frames(), frames);
        EXPECT_TRUE(ShownOf(program).caption.contains(QStringLiteral("offline")))
            << ShownOf(program).caption.toStdString();
        program_.reset();
    }
    ui_.events.clear();
    TuningProgram& online = Start("none");
    ASSERT_FALSE(online.Offline());
    const std::size_t frames = Frames();
    online.Window().Action(command::kSaveToAmplifiers)->trigger();
    EXPECT_EQ(ui_.EventsStartingWith("ask:"),
              std::vector<std::string>{std::string("ask:Orvan:") + kSaveToAmpQuestion});
    const auto* bar = online.Window().findChild<BarWindow*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->Position(), 100);
    EXPECT_TRUE(bar->Line(ProgressWindow::kStepLine).startsWith(QStringLiteral("Saving to AMP-")));
    EXPECT_NE(bar->Line(ProgressWindow::kStepLine), QStringLiteral("Saving to AMP-0"));
    EXPECT_GT(Frames(), frames);
}

// No timer runs while nothing is pending, so a click that finds the interface gone is
// told once its event is handled, not at some later tick.
TEST_F(OpenAndLinkLossTest, AClickThatLosesTheLinkIsToldWithoutATick) {
    Start("none");
    const std::size_t startFrames = Frames();
    program_.reset();

    TuningProgram& program = Start("unplug=" + std::to_string(startFrames + 1));
    ui_.events.clear();
    const skin::SkinRect mute = skin::kMuteLabels[0];
    PanelSurface& surface = program.Window().Surface();
    const QPoint at((mute.Left + mute.Right) / 2, (mute.Top + mute.Bottom) / 2);
    emit surface.MousePressed(at);
    emit surface.MouseReleased(at);
    EXPECT_FALSE(program.Session().Model().DeviceOpen);
    EXPECT_TRUE(Informs().empty()) << "told once the click is handled";
    QApplication::processEvents();
    // The mute is one register write, a frame and its repeat: the repeat found the plug out.
    const std::vector<std::string> told{
        LostIn("Live edit: the link was lost after 1 of 2 frames (AMP-1 incomplete).")};
    EXPECT_EQ(Informs(), told);
    QApplication::processEvents();
    program.Tick();
    EXPECT_EQ(Informs(), told);
    EXPECT_EQ(program.Window().NotStoredItem()->text().toStdString(),
              "Not stored in the amplifiers: AMP-1");
}

// One message for the loss and what it kept start-up from reading: the amplifiers found
// before the plug came out were never read back.
TEST_F(OpenAndLinkLossTest, ALinkLostDuringStartUpIsToldAtTheFirstTick) {
    TuningProgram& program = Start("unplug=5");
    EXPECT_TRUE(Informs().empty()) << "not before the window runs";
    program.Tick();
    program.Tick();
    QApplication::processEvents();
    EXPECT_EQ(Informs(), std::vector<std::string>{LostIn(
                             "the link was lost; 324 frames that were still to be sent were not "
                             "sent\nAMP-1, AMP-2 and the remote controller were not read back "
                             "whole; the panel may show values they do not hold.")});
    EXPECT_FALSE(program.Session().Model().DeviceOpen);
}

}  // namespace
}  // namespace orvan
