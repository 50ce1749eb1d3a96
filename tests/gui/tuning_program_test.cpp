/*
 * Runs a whole tuning program in the test process, either without a device or on a simulated bus,
 * and checks that widgets, panel, menu, wire trace and window end agree. The fixture builds the
 * program, lets it start up and stops its live timer, so nothing is sent by a tick unless a test
 * starts the timer again. Tests act through mouse clicks, key presses, slider moves and menu
 * actions, then read the result back from the model, the painted faces or the trace file. Tests
 * about delayed work restart the timer and run the event loop until the window is idle. Files go
 * to a directory per test, which is removed afterwards.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gui/label_painter.h"
#include "gui/main_menu.h"
#include "gui/panel_surface.h"
#include "gui/response_window.h"
#include "gui/tuning_program.h"
#include "panel/edit_fields.h"
#include "panel/skin_layout.h"

namespace orvan {
namespace {

class TuningProgramTest : public ::testing::Test {
  protected:
    // The process id and the test name together keep tests that run at the same time in separate
    // directories. Whatever an earlier process with the same id left behind is deleted first, so a
    // file found later was written by this test.
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("orvan-tuning-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        // Save As moves the current directory of the whole process, so the old one is kept for
        // TearDown to restore.
        startDir_ = QDir::currentPath();
    }
    void TearDown() override {
        // The order matters: the program goes first, while its directory still exists, then the
        // process steps out of a folder it may have moved into, and the tree is deleted last.
        program_.reset();
        QDir::setCurrent(startDir_);
        std::filesystem::remove_all(dir_);
    }

    // The returned reference stays good until TearDown or another Start replaces program_. Tests
    // that need a state file or a special trace path call this directly; the others go through
    // StartSimulated.
    TuningProgram& Start(LinkOptions options) {
        TuningProgram::Created created = TuningProgram::Create(options, questions_);
        EXPECT_TRUE(created.program) << created.error;
        program_ = std::move(created.program);
        program_->StartUp();
        // Read between StartUp and the stop below, because afterwards the timer no longer tells
        // whether start-up had started it.
        timerStarted_ = program_->Window().LiveTimerRunning();
        // The tests drive the ticks themselves.
        program_->Window().StopLiveTimer();
        return *program_;
    }

    // The string lists what is on the bus, such as "1=5ch,2=sub,remote" for a five-channel
    // amplifier at address 1, a subwoofer at address 2 and a remote; "demo" is also taken. The
    // trace is switched on here, so TraceLines has something to count.
    TuningProgram& StartSimulated(const std::string& devices) {
        LinkOptions options;
        options.Simulate = devices;
        options.VirtualTime = true;
        options.Trace = TracePath().string();
        return Start(options);
    }

    std::filesystem::path TracePath() const { return dir_ / "wire.trace"; }

    // Lines in the wire trace so far.
    int TraceLines() const {
        // The file is opened afresh on each call, so a test can take a count before an action and
        // compare it afterwards. A file that cannot be opened counts as 0 lines.
        std::ifstream in(TracePath());
        int lines = 0;
        for (std::string line; std::getline(in, line);) {
            ++lines;
        }
        return lines;
    }

    // True when all items from kConfig1Save to kConfig4Read are in the given state, which relies
    // on their ids being consecutive. Asking with false is not the opposite of asking with true:
    // if some items are enabled and some greyed, both calls return false.
    static bool RemoteItemsEnabled(TuningProgram& program, bool enabled) {
        for (int id = command::kConfig1Save; id <= command::kConfig4Read; ++id) {
            if (program.Window().Action(id)->isEnabled() != enabled) {
                return false;
            }
        }
        return true;
    }

    // Needs a face with exactly this rectangle and this fill. A face without a fill is passed
    // over, so false can mean another colour, no colour or no such face.
    static bool FacePaintedWithFill(TuningProgram& program, const skin::SkinRect& rect,
                                    skin::Rgb fill) {
        for (const LabelFace& face : program.Window().Surface().Faces()) {
            if (face.Rect == rect && face.Fill && *face.Fill == fill) {
                return true;
            }
        }
        return false;
    }

    // A click in the box, as the user selects a field.
    static void Focus(QLineEdit& box) {
        QTest::mouseClick(&box, Qt::LeftButton, {}, box.rect().center());
    }

    // Declared before program_, so it is destroyed after the program that was created with it.
    PresetQuestions questions_{Answer::No};
    std::filesystem::path dir_;
    QString startDir_;
    std::unique_ptr<TuningProgram> program_;
    bool timerStarted_ = false;
};

TEST_F(TuningProgramTest, WithoutADeviceEveryControlShowsAddressOneFactoryValues) {
    TuningProgram& program = Start(LinkOptions{});
    EXPECT_FALSE(program.Session().Model().DeviceOpen);

    // Every box and slider shows what the panel says of it, and the panel has every
    // control of a five-channel amplifier available.
    int checked = 0;
    for (int editId = 1002; editId <= 1114; ++editId) {
        // The id range has gaps: of the 113 ids from 1002 to 1114, 48 belong to no field and are
        // skipped. The count of 65 after the loop keeps it from passing with boxes missing.
        if (FieldOfEdit(editId) == nullptr) {
            continue;
        }
        QLineEdit* box = program.EditBox(editId);
        ASSERT_NE(box, nullptr) << editId;
        const EditBoxView view = program.Panel().EditBox(editId);
        EXPECT_EQ(box->text().toStdString(), view.Text) << editId;
        EXPECT_EQ(box->isReadOnly(), view.ReadOnly) << editId;
        EXPECT_NE(view.Look, EditLook::Unavailable) << editId;
        ++checked;
    }
    EXPECT_EQ(checked, 65);
    // Unlike the edit ids, these 33 ids have no gaps, so each one must have a slider.
    for (int sliderId = 1115; sliderId <= 1147; ++sliderId) {
        QSlider* slider = program.Slider(sliderId);
        ASSERT_NE(slider, nullptr) << sliderId;
        const SliderView view = program.Panel().Slider(sliderId);
        EXPECT_TRUE(slider->isEnabled()) << sliderId;
        EXPECT_EQ(slider->maximum(), view.Max) << sliderId;
        EXPECT_EQ(slider->value(), view.Position) << sliderId;
    }
    // Address 1's factory record is loaded: every channel at its factory level of 0 dB.
    for (std::size_t ch = 1; ch <= 5; ++ch) {
        // kGainEdits is indexed by channel number, so CH1 is at index 1, while kChannelButtons
        // below has CH1 at index 0.
        EXPECT_EQ(program.EditBox(skin::kGainEdits[ch].Id)->text(), QStringLiteral("0")) << ch;
    }
    // CH1 and CH2 selected, the others not.
    EXPECT_TRUE(FacePaintedWithFill(program, skin::kChannelButtons[0], skin::kYellow));
    EXPECT_TRUE(FacePaintedWithFill(program, skin::kChannelButtons[1], skin::kYellow));
    EXPECT_FALSE(FacePaintedWithFill(program, skin::kChannelButtons[2], skin::kYellow));
    // The presence check never ran, so the remote items stay.
    EXPECT_TRUE(RemoteItemsEnabled(program, true));
    EXPECT_TRUE(timerStarted_);
    // With the ticks stopped, all five start-up repaints are still owed; the next test lets them
    // run out.
    EXPECT_EQ(program.Window().RepaintsLeft(), 5);
}

// Runs the event loop until `done` or the time limit; whether `done` came true.
template <typename Done>
bool RunEventsUntil(Done done, int limitMs = 2000) {
    // The limit is real time, even when the link runs on virtual time. The condition is tested
    // before any events are processed, so one that already holds returns at once.
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < limitMs) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Asked once more so that a condition met in the last pass counts even if the limit ran out
    // meanwhile. The condition is therefore called repeatedly and should change nothing.
    return done();
}

TEST_F(TuningProgramTest, AfterStartUpTheRepaintsRunOutAndAnUntouchedWindowSleeps) {
    TuningProgram& program = StartSimulated("1=5ch,remote");
    const int before = TraceLines();
    int repaints = 0;
    // Set before the timer starts, so that no repaint goes uncounted.
    program.Window().SetRepaintHandler([&repaints] { ++repaints; });
    program.Window().StartLiveTimer();
    EXPECT_FALSE(program.Window().Idle()) << "the start-up repaints are still to come";
    ASSERT_TRUE(RunEventsUntil([&] { return program.Window().Idle(); }));
    EXPECT_EQ(repaints, 5);
    EXPECT_EQ(program.Window().RepaintsLeft(), 0);
    EXPECT_FALSE(program.Window().TickArmed());
    EXPECT_EQ(TraceLines(), before) << "an untouched window sends nothing";
}

TEST_F(TuningProgramTest, ASubwooferAsCurrentAmplifierLeavesOnlyChannelFiveControls) {
    // Channels 1 to 4 do not exist on a subwoofer, so their sliders must be disabled and their
    // boxes unavailable, while the CH5 controls keep working.
    TuningProgram& program = StartSimulated("1=sub,remote");
    EXPECT_EQ(program.Session().Model().CurrentAddress, 1);
    for (std::size_t ch = 1; ch <= 4; ++ch) {
        const int sliderId = skin::kGainSliders[ch].Id;
        EXPECT_FALSE(program.Slider(sliderId)->isEnabled()) << sliderId;
        EXPECT_EQ(program.Panel().EditBox(skin::kGainEdits[ch].Id).Look, EditLook::Unavailable);
    }
    EXPECT_TRUE(program.Slider(skin::kGainSliders[5].Id)->isEnabled());
    EXPECT_NE(program.Panel().EditBox(skin::kGainEdits[5].Id).Look, EditLook::Unavailable);
    for (const auto& column : skin::kEqCh1to4Columns) {
        EXPECT_FALSE(program.Slider(column.Slider.Id)->isEnabled()) << column.Slider.Id;
    }
    for (const auto& column : skin::kEqCh5Columns) {
        EXPECT_TRUE(program.Slider(column.Slider.Id)->isEnabled()) << column.Slider.Id;
    }
    // The box shows the colour its view asks for.
    const EditBoxView greyed = program.Panel().EditBox(1051);
    EXPECT_EQ(program.EditBox(1051)->palette().color(QPalette::Text), ToQColor(greyed.TextColour));
    EXPECT_TRUE(RemoteItemsEnabled(program, true));
}

TEST_F(TuningProgramTest, ABusWithoutARemoteGreysTheEightRemoteItems) {
    TuningProgram& program = StartSimulated("1=5ch");
    EXPECT_FALSE(program.Session().Link().RemotePresent);
    // Here the presence check ran and found no remote. Without a device it does not run, and the
    // items stay enabled, as the first test shows.
    EXPECT_TRUE(RemoteItemsEnabled(program, false));
    // The other commands stay.
    EXPECT_TRUE(program.Window().Action(command::kSaveToAmplifiers)->isEnabled());
}

TEST_F(TuningProgramTest, MovingTheChannelOneGainSliderSendsOnceTheMovementPauses) {
    TuningProgram& program = StartSimulated("1=5ch,remote");
    // The delayed send happens on the timer's ticks, so the timer that Start stopped is needed
    // again.
    program.Window().StartLiveTimer();
    // Waiting out the start-up repaints first means that a tick armed later comes from the slider
    // alone.
    ASSERT_TRUE(RunEventsUntil([&] { return program.Window().Idle(); }));
    const int before = TraceLines();
    QSlider* slider = program.Slider(1116);
    ASSERT_TRUE(slider->isEnabled());
    const std::string oldText = program.EditBox(1051)->text().toStdString();
    // No events are processed between the two moves, so no tick can come in between and send the
    // first position.
    slider->setValue(slider->value() + 3);
    slider->setValue(slider->value() + 3);  // six steps down in two movements

    EXPECT_NE(program.EditBox(1051)->text().toStdString(), oldText);
    EXPECT_EQ(program.Live().PendingGroup, Group::Level);
    EXPECT_TRUE(program.Window().TickArmed()) << "a pending change wakes the window";
    EXPECT_EQ(TraceLines(), before) << "sent before the movement paused";
    ASSERT_TRUE(RunEventsUntil([&] { return !program.Window().TickArmed(); }));
    EXPECT_FALSE(program.Live().Pending());
    // The last position only: one level register write, sent twice.
    std::vector<std::string> writes;
    std::ifstream in(TracePath());
    int line = 0;
    for (std::string text; std::getline(in, text); ++line) {
        // "<time> W <frame>"
        const std::size_t write = text.find(" W ");
        // Lines from start-up are skipped by number, and lines that are not writes by the missing
        // marker.
        if (line >= before && write != std::string::npos) {
            // The marker is three characters long, so "7 W abc" gives position 1 and leaves "abc".
            // Dropping the time lets two sends of the same frame compare equal.
            writes.push_back(text.substr(write + 3));
        }
    }
    // Sending both slider positions would give more than two writes, or two that differ.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], writes[1]);
    EXPECT_TRUE(program.Window().Idle()) << "asleep again once it went out";
}

TEST_F(TuningProgramTest, ReturnInAGainBoxSendsTheTypedValueAtOnce) {
    TuningProgram& program = StartSimulated("1=5ch,remote");
    QLineEdit* box = program.EditBox(1053);  // CH3 gain
    Focus(*box);
    box->setText(QStringLiteral("-12"));
    // setText clears the modified flag, so it is set by hand to make the text count as typed by
    // the user.
    box->setModified(true);
    const int before = TraceLines();
    QTest::keyClick(box, Qt::Key_Return);

    // No timer runs and no tick is called here, so the new trace lines must come from handling the
    // key press itself.
    EXPECT_GT(TraceLines(), before);
    EXPECT_EQ(box->text().toStdString(), program.Panel().EditBox(1053).Text);
    // Looks for the digits alone, since the panel decides how the accepted value is written.
    EXPECT_NE(box->text().indexOf(QStringLiteral("12")), -1) << box->text().toStdString();
    EXPECT_FALSE(program.Window().Ending());
}

TEST_F(TuningProgramTest, ARejectedTypedValueShowsTheOldValueAgain) {
    TuningProgram& program = StartSimulated("1=5ch,remote");
    QLineEdit* box = program.EditBox(1053);
    const QString old = box->text();
    Focus(*box);
    box->setText(QStringLiteral("loud"));
    box->setModified(true);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(box->text(), old);
}

TEST_F(TuningProgramTest, APressAndReleaseAtTheSecondAmplifierSwitchesToIt) {
    TuningProgram& program = StartSimulated("1=5ch,2=sub,remote");
    ASSERT_EQ(program.Session().Model().CurrentAddress, 1);
    // The buttons are in address order from index 0, so index 1 is address 2.
    const skin::SkinRect amp2 = skin::kAmpButtons[1];
    const QPoint centre((amp2.Left + amp2.Right) / 2, (amp2.Top + amp2.Bottom) / 2);
    PanelSurface& surface = program.Window().Surface();
    QTest::mousePress(&surface, Qt::LeftButton, {}, centre);
    QTest::mouseRelease(&surface, Qt::LeftButton, {}, centre);

    EXPECT_EQ(program.Session().Model().CurrentAddress, 2);
    EXPECT_TRUE(FacePaintedWithFill(program, amp2, skin::kYellow));
    // The subwoofer's pages follow: CH1 gain is gone, CH5 stays.
    EXPECT_FALSE(program.Slider(1116)->isEnabled());
    EXPECT_TRUE(program.Slider(1120)->isEnabled());
}

TEST_F(TuningProgramTest, SaveAsWritesTheChosenFileAndMovesTheCurrentDirectory) {
    TuningProgram& program = StartSimulated("1=5ch,remote");
    const std::filesystem::path folder = dir_ / "settings";
    std::filesystem::create_directories(folder);
    int asked = 0;
    // Stands in for the file dialog, which would wait for a user. The flag tells whether a file is
    // to be saved or opened.
    program.SetFileChooser([&](bool save) -> std::optional<std::filesystem::path> {
        ++asked;
        EXPECT_TRUE(save);
        return folder / "mine.zov";
    });
    program.Window().Action(command::kSaveAs)->trigger();

    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(std::filesystem::exists(folder / "mine.zov"));
    // The temporary directory may be reached through a symbolic link while the current path comes
    // back resolved, so the expected folder is resolved too.
    EXPECT_EQ(std::filesystem::path(QDir::currentPath().toStdString()),
              std::filesystem::canonical(folder));
}

TEST_F(TuningProgramTest, ACancelledOpenChangesNothing) {
    TuningProgram& program = StartSimulated("1=5ch,remote");
    const int before = TraceLines();
    // An empty optional is how the chooser reports that the user cancelled.
    program.SetFileChooser([](bool) { return std::optional<std::filesystem::path>{}; });
    program.Window().Action(command::kOpenFile)->trigger();
    EXPECT_EQ(TraceLines(), before);
    EXPECT_EQ(QDir::currentPath(), startDir_);
}

TEST_F(TuningProgramTest, ExitEndsWithStatusOneAndKeepsTheSimulatedDevices) {
    LinkOptions options;
    options.Simulate = "1=5ch,remote";
    options.VirtualTime = true;
    options.SimState = (dir_ / "devices.state").string();
    TuningProgram& program = Start(options);
    // Nothing was edited, so there is nothing to ask about and the command ends the window
    // directly.
    program.Window().Action(command::kExit)->trigger();

    EXPECT_TRUE(program.Window().Ending());
    EXPECT_EQ(program.Window().ExitStatus(), MainWindow::kExitCommandStatus);
    EXPECT_FALSE(program.Window().LiveTimerRunning());
    // SetUp emptied the directory, so this file was written during this run.
    EXPECT_TRUE(std::filesystem::exists(dir_ / "devices.state"));
}

// A full disk under the trace: the window's end tells it on stderr, once, and the program's
// end hears of it however often it asks.
TEST_F(TuningProgramTest, ATraceThatCannotBeWrittenIsToldWhenTheWindowEnds) {
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    LinkOptions options;
    options.Simulate = "1=5ch";
    options.VirtualTime = true;
    // This device opens normally but fails writes with ENOSPC, so the program still starts and the
    // error shows up later.
    options.Trace = "/dev/full";
    TuningProgram& program = Start(options);
    ::testing::internal::CaptureStderr();
    program.Window().Action(command::kExit)->trigger();
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(program.Window().Ending());
    EXPECT_EQ(told, "orvan: --trace /dev/full: the trace could not be written (" +
                        std::string(std::strerror(ENOSPC)) + ")\n");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(program.EndSession());
    EXPECT_FALSE(program.EndSession());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(TuningProgramTest, ASessionThatEndsWellSaysSo) {
    TuningProgram& program = StartSimulated("1=5ch");
    program.Window().Action(command::kExit)->trigger();
    // The Exit command has already ended the window; asking for the result afterwards must still
    // report success.
    EXPECT_TRUE(program.EndSession());
    EXPECT_GT(TraceLines(), 0);
}

TEST_F(TuningProgramTest, FrequencyResponseFollowsThePanelAndClosesWithIt) {
    TuningProgram& program = StartSimulated("1=5ch,remote");
    program.Window().show();
    EXPECT_EQ(program.Response(), nullptr) << "made only when asked for";
    program.Window().Action(command::kFrequencyResponse)->trigger();
    ResponseWindow* view = program.Response();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());

    // Finds the curve by its channel number, not its place in the list, and returns a copy, so the
    // values taken before the edit stay as they were when the view changes. A channel without a
    // curve gives an empty list, which the check on CH3 below rules out.
    const auto levelOf = [view](int channel) {
        for (const ResponseCurve& curve : view->Curves()) {
            if (curve.Channel == channel) {
                return curve.MagnitudesDb;
            }
        }
        return std::vector<double>{};
    };
    const std::vector<double> ch3Before = levelOf(3);
    const std::vector<double> ch1Before = levelOf(1);
    ASSERT_FALSE(ch3Before.empty());
    // -12 typed into the CH3 gain box lowers CH3's whole curve by the step and nothing else.
    QLineEdit* box = program.EditBox(1053);
    Focus(*box);
    box->setText(QStringLiteral("-12"));
    box->setModified(true);
    QTest::keyClick(box, Qt::Key_Return);
    const std::vector<double> ch3After = levelOf(3);
    ASSERT_EQ(ch3After.size(), ch3Before.size());
    // Compares the middle point of both curves; the equal sizes checked above make it the same
    // index in each. A margin of 1 dB is enough to show a real drop without tying the test to the
    // exact step.
    EXPECT_LT(ch3After[ch3After.size() / 2], ch3Before[ch3Before.size() / 2] - 1.0);
    EXPECT_EQ(levelOf(1), ch1Before);

    // Asking again raises the same window.
    program.Window().Action(command::kFrequencyResponse)->trigger();
    EXPECT_EQ(program.Response(), view);
    // The typed -12 is not stored in the amplifier, so closing would raise the exit question.
    // Answering No lets the window close without storing.
    program.Window().SetExitQuestion([] { return Answer::No; });
    program.Window().close();
    EXPECT_FALSE(view->isVisible());
}

TEST_F(TuningProgramTest, MainWindowOnTheDemoBusScreenshot) {
    TuningProgram& program = StartSimulated("demo");
    program.Window().show();
    // Lets the window handle its pending show and paint events before the picture is taken.
    QApplication::processEvents();
    const QPixmap shot = program.Window().grab();
    EXPECT_EQ(program.Window().Surface().size(), QSize(skin::kWidth, skin::kHeight));
    // The directory is set at build time and lies apart from the test's own, so the picture is
    // still there after TearDown. The macro must be a plain string literal, as the file name is
    // joined to it by the compiler.
    QDir().mkpath(QStringLiteral(ORVAN_SCREENSHOT_DIR));
    EXPECT_TRUE(shot.save(QStringLiteral(ORVAN_SCREENSHOT_DIR "/main_window.png")));
}

}  // namespace
}  // namespace orvan
