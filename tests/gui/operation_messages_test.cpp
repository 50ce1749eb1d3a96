// What the window tells when the link goes in the middle of one of its operations: one
// message, naming the operation, how far it got of all it had to send and the devices it
// left incomplete; and what start-up could not read back, which Save as asks about before
// it writes the panel's values for it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files/apply_settings.h"
#include "files/zov_file.h"
#include "gui/main_menu.h"
#include "gui/main_window.h"
#include "gui/panel_surface.h"
#include "gui/tuning_dialogs.h"
#include "gui/tuning_program.h"
#include "link/bulk_operations.h"
#include "panel/skin_layout.h"
#include "sim/faulty_bus.h"
#include "tests/support/recording_ui.h"

namespace orvan {
namespace {

namespace fs = std::filesystem;

const int kChannelOneGain = skin::kGainEdits[1].Id;

class OperationMessagesTest : public ::testing::Test {
  public:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("orvan-messages-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        startDir_ = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(dir_.string()));
    }
    void TearDown() override {
        Stop();
        QDir::setCurrent(startDir_);
        fs::remove_all(dir_);
    }

    // The demo devices behind `faults`, started, the window running its first events.
    TuningProgram& Start(const std::string& faults) {
        Stop();
        LinkOptions options;
        options.Simulate = "demo";
        options.VirtualTime = true;
        options.SimFaults = faults;
        TuningProgram::Created created = TuningProgram::Create(options, ui_);
        EXPECT_TRUE(created.program) << created.error;
        program_ = std::move(created.program);
        program_->StartUp();
        program_->Window().StopLiveTimer();  // the test runs the ticks
        program_->SetFileChooser([this](bool) { return std::optional(dir_ / "mine.zov"); });
        QApplication::processEvents();
        return *program_;
    }
    void Stop() {
        if (program_) {
            program_->Window().SetExitQuestion([] { return Answer::No; });
            program_.reset();
        }
    }

    std::size_t Frames() const { return program_->Session().Faults()->Counts().framesWritten; }
    std::vector<std::string> Informs() const { return ui_.EventsStartingWith("inform:"); }
    void Trigger(int command) { program_->Window().Action(command)->trigger(); }
    QString Caption() const { return program_->Window().windowTitle(); }
    // The Amplifiers menu's line while it shows, empty while it is hidden.
    std::string NotStoredLine() const {
        QAction* item = program_->Window().NotStoredItem();
        return item->isVisible() ? item->text().toStdString() : std::string();
    }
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

    testing::RecordingUi ui_;
    fs::path dir_;
    QString startDir_;
    std::unique_ptr<TuningProgram> program_;
};

std::string LostIn(const std::string& what) {
    return "inform:Orvan:" + what + "\n\n" + kLinkLostAdvice;
}

// Each operation is run twice: on a healthy link, to count what it sends (and to see that
// it then tells nothing), and with the plug pulled `delivered` frames into it.
TEST_F(OperationMessagesTest, ALossInAnyOperationIsToldOnceWithItsNameAndWhomItLeftIncomplete) {
    using Act = std::function<void(OperationMessagesTest&)>;
    struct Operation {
        const char* name;
        Act setUp;  // before the operation, on a healthy link in both runs
        Act run;
        std::size_t delivered;
        const char* incomplete;
        // The not-stored line afterwards: the amplifier cut short, although the panel's
        // values may be just what its memory holds.
        const char* notStored;
        // Whether what it had still to do after the loss counts in full. Reading a slot
        // skips the controller reads it had not begun, which then do not count.
        bool countsAll = true;
    };
    const auto none = [](OperationMessagesTest&) {};
    const auto trigger = [](int command) {
        return [command](OperationMessagesTest& t) { t.Trigger(command); };
    };
    const auto editLevel = [](OperationMessagesTest& t) { t.Type(kChannelOneGain, "-6"); };
    const Operation operations[] = {
        {"Factory Default Setting", none, trigger(command::kFactoryDefault), 1, "AMP-1",
         "Not stored in the amplifiers: AMP-1"},
        {"Link All Channel(s)", [](OperationMessagesTest& t) { t.ClickAmplifier(2); },
         trigger(command::kLinkChannels), 7, "AMP-2", "Not stored in the amplifiers: AMP-2"},
        // Undoing the edit puts the panel back to what the memory holds; the amplifier did
        // not get it all.
        {"Undo CH1 gain", editLevel, trigger(command::kUndo), 1, "AMP-1",
         "Not stored in the amplifiers: AMP-1"},
        {"Redo CH1 gain",
         [editLevel](OperationMessagesTest& t) {
             editLevel(t);
             t.Trigger(command::kUndo);
         },
         trigger(command::kRedo), 1, "AMP-1", "Not stored in the amplifiers: AMP-1"},
        {"Switch A/B",
         [editLevel](OperationMessagesTest& t) {
             t.Trigger(command::kStoreA);
             editLevel(t);
             t.Trigger(command::kStoreB);
         },
         trigger(command::kSwitchAb), 1, "AMP-1", "Not stored in the amplifiers: AMP-1"},
        {"Paste Channel",
         [editLevel](OperationMessagesTest& t) {
             editLevel(t);
             t.Trigger(command::kCopyChannel);
         },
         trigger(command::kPasteChannel), 1, "AMP-1", "Not stored in the amplifiers: AMP-1"},
        // The store reached none of them: the memories hold what they held, which is what
        // the panel shows but for the edit.
        {"Save Settings to AMP(s)", editLevel, trigger(command::kSaveToAmplifiers), 0,
         "AMP-1, AMP-2, AMP-3, AMP-4", "Not stored in the amplifiers: AMP-1"},
        // An edit made in a dialog is named by its step.
        {"Time alignment", none,
         [](OperationMessagesTest& t) {
             t.Trigger(command::kTimeAlignment);
             TimeAlignmentDialog* dialog = t.program_->AlignmentDialog();
             ASSERT_NE(dialog, nullptr);
             dialog->DistanceBox(1)->setValue(100.0);
             dialog->DistanceBox(2)->setValue(150.0);
             dialog->ApplyButton()->click();
         },
         1, "AMP-1", "Not stored in the amplifiers: AMP-1"},
        {"Save Config 1", none, trigger(command::kConfig1Save), 5, "the remote controller", "",
         false},
        {"Read Config 1", trigger(command::kConfig1Save), trigger(command::kConfig1Read), 10,
         "AMP-1, AMP-2, AMP-3, AMP-4 and the remote controller",
         "Not stored in the amplifiers: AMP-1, AMP-2, AMP-3, AMP-4", false},
    };
    for (const Operation& op : operations) {
        SCOPED_TRACE(op.name);
        Start("none");
        op.setUp(*this);
        const std::size_t before = Frames();
        ui_.events.clear();
        op.run(*this);
        const std::size_t whole = Frames() - before;
        ASSERT_GT(whole, op.delivered);
        EXPECT_TRUE(Informs().empty()) << "done: nothing to tell";

        Start("unplug=" + std::to_string(before + op.delivered));
        op.setUp(*this);
        ASSERT_EQ(Frames(), before);
        ui_.events.clear();
        op.run(*this);
        const std::vector<std::string> told = Informs();
        ASSERT_EQ(told.size(), 1u);
        const std::string head =
            std::string(op.name) + ": the link was lost after " + std::to_string(op.delivered);
        const std::string tail = " frames (" + std::string(op.incomplete) + " incomplete).";
        // A slot's frames depend on what the controller gives back: their total is not told.
        EXPECT_EQ(told.front(),
                  LostIn(head + (op.countsAll ? " of " + std::to_string(whole) : "") + tail));
        EXPECT_EQ(NotStoredLine(), op.notStored);
        // Nothing more afterwards, whatever comes.
        for (int tick = 0; tick < 5; ++tick) {
            program_->Tick();
        }
        QApplication::processEvents();
        EXPECT_EQ(Informs().size(), 1u);
    }
}

// The file's values went to AMP-1 in part only, and AMP-2 got nothing: both are out of step
// with the panel although the file holds just what their memories hold.
TEST_F(OperationMessagesTest, AnApplyCutShortMarksTheAmplifiersItLeftIncomplete) {
    AmpModel factory;
    for (int address = 1; address <= kAddressCount; ++address) {
        factory.ResetRecord(address);
    }
    const fs::path file = dir_ / "factory.zov";
    ASSERT_TRUE(SaveSettingsFile(factory, file));

    Start("none");
    const std::size_t before = Frames();
    program_->OpenFileAt(file);
    const std::size_t whole = Frames() - before;
    EXPECT_TRUE(NotStoredLine().empty()) << "the file holds what the memories hold";
    EXPECT_EQ(Caption().toStdString(), std::string(MainWindow::kCaption) + " \u2014 factory.zov");

    // AMP-1, a five-channel amplifier, takes the first 498 frames of the four amplifiers'.
    Start("unplug=" + std::to_string(before + 600));
    ui_.events.clear();
    program_->OpenFileAt(file);
    ASSERT_EQ(ui_.events.size(), 2u);
    EXPECT_EQ(ui_.events[0].rfind(std::string("ask:Orvan:") + kApplyQuestion, 0), 0u)
        << ui_.events[0];
    EXPECT_EQ(ui_.events[1],
              LostIn("Apply settings file: the link was lost after 600 of " +
                     std::to_string(whole) + " frames (AMP-2, AMP-3, AMP-4 incomplete)."));
    EXPECT_EQ(NotStoredLine(), "Not stored in the amplifiers: AMP-2, AMP-3, AMP-4");
    EXPECT_EQ(Caption().toStdString(),
              std::string(MainWindow::kCaption) + " \u2014 factory.zov \u2014 offline*");
}

// A reply that came late at start-up leaves one value of AMP-2 unread: the message names it,
// the not-stored line shows it, and a file written from the panel would hold a value that
// was never read.
TEST_F(OperationMessagesTest, WhatStartUpCouldNotReadIsNamedAndAskedAboutBeforeSaving) {
    const std::string told =
        "inform:Orvan:1 register read failed; the values read may be wrong\nAMP-2 was not read "
        "back whole; the panel may show values it does not hold.";
    const std::string question =
        "ask:Orvan:The values of AMP-2 were not read back from the amplifier; the file would "
        "hold the panel's values for it. Save anyway?";
    ui_.events.clear();
    Start("late=0.003,seed=13");
    EXPECT_EQ(Informs(), std::vector<std::string>{told});
    EXPECT_EQ(NotStoredLine(), "Not stored in the amplifiers: AMP-2");
    EXPECT_EQ(Caption().toStdString(), std::string(MainWindow::kCaption) + "*");

    const fs::path file = dir_ / "mine.zov";
    const std::size_t frames = Frames();
    struct Case {
        Answer answer;
        bool written;
    };
    for (const Case c : {Case{Answer::No, false}, Case{Answer::Yes, true}}) {
        SCOPED_TRACE(c.written ? "yes" : "no");
        ui_.events.clear();
        ui_.answers = {c.answer};
        Trigger(command::kSaveAs);
        EXPECT_EQ(ui_.events, std::vector<std::string>{question});
        EXPECT_EQ(fs::exists(file), c.written);
    }
    EXPECT_EQ(Frames(), frames) << "saving a file sends nothing";
    EXPECT_EQ(Caption().toStdString(), std::string(MainWindow::kCaption) + " \u2014 mine.zov*");

    // The slot file and the controller would hold them too: No there sends and writes
    // nothing.
    ui_.events.clear();
    ui_.answers = {Answer::No};
    Trigger(command::kConfig1Save);
    EXPECT_EQ(ui_.events, std::vector<std::string>{
                              "ask:ZOV:The values of AMP-2 were not read back from the "
                              "amplifier; Config_1.zov and the remote controller would hold the "
                              "panel's values for it. Save anyway?"});
    EXPECT_FALSE(fs::exists(dir_ / "Config_1.zov"));
    EXPECT_EQ(Frames(), frames);

    // The file sent whole puts AMP-2 in step and the panel's values are the file's: no
    // more question. Its memory is known again once it is stored.
    ui_.answers = {Answer::Yes};
    program_->OpenFileAt(file);
    EXPECT_EQ(NotStoredLine(), "Not stored in the amplifiers: AMP-2");
    ui_.events.clear();
    Trigger(command::kSaveAs);
    EXPECT_TRUE(ui_.events.empty());
    ui_.answers = {Answer::Yes};
    Trigger(command::kSaveToAmplifiers);
    EXPECT_EQ(NotStoredLine(), "");
    EXPECT_EQ(Caption().toStdString(), std::string(MainWindow::kCaption) + " \u2014 mine.zov");
}

// Yes to the closing question stores first; a store the link did not finish is told and
// the window stays, so that the settings can still go to a file.
TEST_F(OperationMessagesTest, AStoreOnExitThatDidNotArriveKeepsTheWindow) {
    Start("none");
    Type(kChannelOneGain, "-6");
    const std::size_t before = Frames();
    Trigger(command::kSaveToAmplifiers);
    const std::size_t store = Frames() - before;
    Start("unplug=" + std::to_string(before + 1));
    Type(kChannelOneGain, "-6");
    ASSERT_EQ(Frames(), before);
    program_->Window().show();
    ui_.events.clear();
    ui_.answers = {Answer::Yes};
    program_->Window().close();
    EXPECT_EQ(ui_.events,
              (std::vector<std::string>{std::string("ask:Orvan:") + kExitQuestion,
                                        LostIn("Save Settings to AMP(s): the link was lost after "
                                               "1 of " +
                                               std::to_string(store) +
                                               " frames (AMP-1, AMP-2, AMP-3, AMP-4 "
                                               "incomplete).")}));
    EXPECT_FALSE(program_->Window().Ending());
    EXPECT_EQ(NotStoredLine(), "Not stored in the amplifiers: AMP-1");
}

}  // namespace
}  // namespace orvan
