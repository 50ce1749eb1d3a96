// Tools -> Time alignment and File -> Import filters on the real window and the simulated
// demo bus: the dialogs show what will be set before anything is sent, Apply sends only
// the registers of what changed as one undoable step, and Cancel sends nothing.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "gui/main_menu.h"
#include "gui/tuning_dialogs.h"
#include "link/command_frame.h"
#include "link/register_map.h"
#include "link/tracing_transport.h"
#include "model/amp_record.h"
#include "model/scales.h"
#include "tests/gui/demo_window_fixture.h"
#include "tuning/eq_grid.h"

namespace orvan {
namespace {

// Each test runs on a demo window of its own. The helpers read the live settings, look up menu
// actions and turn the frames sent since the last look into register numbers.
class TuningToolsTest : public testing::DemoWindowTest {
  protected:
    // A reference to the live settings, which change with Apply and undo. Tests that need the
    // earlier state copy it into a value first.
    const WorkingSettings& Working() { return program_->Session().Model().Working; }
    QAction* Item(int command) const { return program_->Window().Action(command); }

    // The main-processor registers the new frames write; anything else fails the test.
    std::set<int> WrittenRegisters() {
        // Reading the frames through NewWrites uses them up, so a second call sees only what was
        // sent in between. Callers that check the result more than once keep it in a variable. The
        // set folds repeated frames for one register into one entry.
        std::set<int> registers;
        for (const std::string& frame : NewWrites()) {
            // The parser wants a whole trace line, so a made-up time and the write mark go in
            // front of the bare frame.
            const std::optional<TraceLine> line = ParseTraceLine("0.000 W " + frame);
            // EXPECT records the failure but does not stop, so the length is tested again below
            // before the bytes are indexed.
            EXPECT_TRUE(line && line->bytes.size() == 9) << frame;
            if (!line || line->bytes.size() != 9) {
                continue;
            }
            // Byte 1 has to be the write command and byte 2 the main-processor subcode; byte 4 is
            // the register number that is collected.
            EXPECT_EQ(line->bytes[1], static_cast<int>(Command::RegisterWrite)) << frame;
            EXPECT_EQ(line->bytes[2], subcode::kWriteMain) << frame;
            registers.insert(line->bytes[4]);
        }
        return registers;
    }

    // Looking for the prefix with rfind at position 0 matches only at the start of the event, not
    // somewhere inside its text.
    std::vector<std::string> Informs() const {
        std::vector<std::string> found;
        for (const std::string& event : ui_.events) {
            if (event.rfind("inform:", 0) == 0) {
                found.push_back(event);
            }
        }
        return found;
    }
};

TEST_F(TuningToolsTest, TimeAlignmentSetsDelaysFromDistancesAsOneStep) {
    struct Case {
        int Unit;  // 0 cm, 1 inches
        std::array<double, 3> Distances;
        std::array<int, 3> Delays;
        bool Warned;
    };
    // The farthest speaker gets no delay and each nearer one the difference in cm: 200 - 100 = 100
    // and 200 - 150 = 50. In inches, 50 x 2.54 = 127. In the last case the differences are 190 and
    // 140, and both are held at 135.
    const std::vector<Case> cases = {
        {0, {100.0, 150.0, 200.0}, {100, 50, 0}, false},
        {1, {100.0, 150.0, 150.0}, {127, 0, 0}, false},
        // 190 cm apart: more than the delay reaches.
        {0, {10.0, 200.0, 60.0}, {135, 0, 135}, true},
    };
    // The cases share one window, so each one ends by undoing its step and dropping the frames of
    // that undo; otherwise the next case would start from other delays and count old writes.
    for (const Case& c : cases) {
        Item(command::kTimeAlignment)->trigger();
        TimeAlignmentDialog* dialog = program_->AlignmentDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_FALSE(dialog->ApplyButton()->isEnabled()) << "no distances yet";
        // The unit comes before the distances, because switching it converts what is already
        // entered: 100 typed as cm would turn into about 39.4 in.
        dialog->UnitBox()->setCurrentIndex(c.Unit);
        const WorkingSettings before = Working();
        for (int channel = 1; channel <= 3; ++channel) {
            dialog->DistanceBox(channel)->setValue(c.Distances[channel - 1]);
        }
        for (int channel = 1; channel <= 3; ++channel) {
            EXPECT_TRUE(dialog->DelayText(channel).startsWith(
                QStringLiteral("%1 cm").arg(c.Delays[channel - 1])))
                << dialog->DelayText(channel).toStdString();
        }
        // Checked both ways: the limit is named in the notes when a delay was held at it and is
        // absent when none was.
        EXPECT_EQ(dialog->NotesText().contains(QStringLiteral("135")), c.Warned)
            << dialog->NotesText().toStdString();
        ASSERT_TRUE(dialog->ApplyButton()->isEnabled());
        // A tick before the look gives a write that is waiting its chance to go out, so an empty
        // list says more.
        program_->Tick();
        EXPECT_TRUE(NewWrites().empty()) << "nothing goes before Apply";

        dialog->ApplyButton()->click();
        program_->Tick();
        QApplication::processEvents();
        // The registers that may be written. CH4 is among them although no distance is entered for
        // it; that its settings stay the same is checked on the model further down.
        std::set<int> delays;
        for (int channel = 1; channel <= 4; ++channel) {
            delays.insert(reg::Delay(channel).number);
        }
        const std::set<int> sent = WrittenRegisters();
        for (const int registerNumber : sent) {
            EXPECT_TRUE(delays.contains(registerNumber)) << "register " << registerNumber;
        }
        for (int channel = 1; channel <= 3; ++channel) {
            EXPECT_EQ(Working().Channel(channel).Delay_Time, c.Delays[channel - 1])
                << "CH" << channel;
            // Holds in both directions: a channel that already had its delay must not be sent, and
            // one whose delay changed must be.
            EXPECT_EQ(sent.contains(reg::Delay(channel).number),
                      before.Channel(channel).Delay_Time != c.Delays[channel - 1])
                << "CH" << channel << ": sent exactly when it changed";
        }
        EXPECT_EQ(Working().Channel(4), before.Channel(4));
        // The ampersand is Qt's mark for the menu's shortcut letter and is part of the action's
        // text.
        EXPECT_EQ(Item(command::kUndo)->text().toStdString(), "&Undo time alignment");
        Item(command::kUndo)->trigger();
        program_->Tick();
        EXPECT_EQ(Working(), before);
        NewWrites();
    }
}

// The unit box says in which unit the distances are shown: switching it converts them, so
// the speakers stay where they are and so do the delays; back again, the distances are the
// ones entered, exactly. Entered in inches they are taken as inches.
TEST_F(TuningToolsTest, TimeAlignmentUnitSwitchConvertsTheDistances) {
    Item(command::kTimeAlignment)->trigger();
    TimeAlignmentDialog* dialog = program_->AlignmentDialog();
    ASSERT_NE(dialog, nullptr);
    const std::array<double, 3> cm = {100.0, 150.0, 200.0};
    for (int channel = 1; channel <= 3; ++channel) {
        dialog->DistanceBox(channel)->setValue(cm[channel - 1]);
    }
    // Reads the texts afresh on each call, so the same lambda gives the delays before and after a
    // unit switch.
    const auto delays = [dialog] {
        QStringList texts;
        for (int channel = 1; channel <= 3; ++channel) {
            texts.append(dialog->DelayText(channel));
        }
        return texts;
    };
    const QStringList inCm = delays();
    // Pins the starting point, since the comparisons below only show that the texts did not
    // change, not that they were right.
    ASSERT_TRUE(inCm[0].startsWith(QStringLiteral("100 cm"))) << inCm[0].toStdString();

    dialog->UnitBox()->setCurrentIndex(1);
    for (int channel = 1; channel <= 3; ++channel) {
        QDoubleSpinBox* box = dialog->DistanceBox(channel);
        // The tolerance leaves room for rounding in the box: 100 / 2.54 is 39.37, which shown to a
        // tenth is 39.4.
        EXPECT_NEAR(box->value(), cm[channel - 1] / 2.54, 0.05) << "CH" << channel;
        EXPECT_EQ(box->suffix(), QStringLiteral(" in"));
    }
    EXPECT_EQ(delays(), inCm) << "the same speakers, the same delays";

    dialog->UnitBox()->setCurrentIndex(0);
    for (int channel = 1; channel <= 3; ++channel) {
        // Compared exactly on purpose: a distance converted back from a rounded 39.4 in would be
        // 100.08 cm, and such drift has to fail here.
        EXPECT_EQ(dialog->DistanceBox(channel)->value(), cm[channel - 1]) << "CH" << channel;
        EXPECT_EQ(dialog->DistanceBox(channel)->suffix(), QStringLiteral(" cm"));
    }
    EXPECT_EQ(delays(), inCm);

    // 50 inches nearer than the others: 127 cm of delay, and Apply sends that.
    dialog->UnitBox()->setCurrentIndex(1);
    dialog->DistanceBox(1)->setValue(100.0);
    dialog->DistanceBox(2)->setValue(150.0);
    dialog->DistanceBox(3)->setValue(150.0);
    EXPECT_TRUE(dialog->DelayText(1).startsWith(QStringLiteral("127 cm")))
        << dialog->DelayText(1).toStdString();
    dialog->ApplyButton()->click();
    program_->Tick();
    EXPECT_EQ(Working().Channel(1).Delay_Time, 127);
    // CH2 and CH3 are farthest and keep a delay of 0, so only CH1 is sent. The frames were not
    // read earlier in this test, so a write to another register during the unit switches would
    // show up here too.
    EXPECT_EQ(WrittenRegisters(), (std::set<int>{reg::Delay(1).number}));
}

TEST_F(TuningToolsTest, TimeAlignmentCancelSendsNothing) {
    const WorkingSettings before = Working();
    Item(command::kTimeAlignment)->trigger();
    TimeAlignmentDialog* dialog = program_->AlignmentDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->DistanceBox(1)->setValue(100.0);
    dialog->DistanceBox(2)->setValue(180.0);
    // The same slot that a dialog's Cancel runs, here with two distances already entered.
    dialog->reject();
    program_->Tick();
    EXPECT_TRUE(NewWrites().empty());
    EXPECT_EQ(Working(), before);
    // Cancelling must not leave an empty step behind, which would enable Undo with nothing to take
    // back.
    EXPECT_FALSE(Item(command::kUndo)->isEnabled());
}

TEST_F(TuningToolsTest, ImportFiltersShowsTheReportThenSetsTheBandsAsOneStep) {
    const std::filesystem::path file = dir_ / "filters.txt";
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // on disk before the import reads it. The third gain, 10 dB, is there to go past the largest
    // boost.
    std::ofstream(file) << "Filter Settings file\n\nNotes:\n\nEqualiser: Generic\n"
                           "Filter  1: ON  PK       Fc   100.0 Hz  Gain  -5.0 dB  Q  2.00\n"
                           "Filter  2: ON  PK       Fc  1000 Hz  Gain  -3.0 dB  Q  1.41\n"
                           "Filter  3: ON  PK       Fc  4000 Hz  Gain  10.0 dB  Q  3.00\n";
    // Stands in for the file picker. The path is captured by value, so the chooser does not depend
    // on the local variable.
    program_->SetFilterFileChooser([file] { return file; });
    const WorkingSettings before = Working();
    Item(command::kImportFilters)->trigger();
    FilterImportDialog* dialog = program_->ImportDialog();
    ASSERT_NE(dialog, nullptr);
    const QStringList report = dialog->ReportText().split(QLatin1Char('\n'));
    // One line for each of the three filters; the header, notes and equaliser lines add none.
    ASSERT_EQ(report.size(), 3) << dialog->ReportText().toStdString();
    for (const QString& line : report) {
        EXPECT_TRUE(line.startsWith(QStringLiteral("line "))) << line.toStdString();
    }
    program_->Tick();
    EXPECT_TRUE(NewWrites().empty()) << "nothing goes before Apply";

    dialog->ApplyButton()->click();
    program_->Tick();
    QApplication::processEvents();
    const ChannelSettings& ch1 = Working().Channel(1);
    // Frequencies are held as steps of a scale, so the expected value is the step nearest to 100
    // Hz and not 100 itself.
    EXPECT_EQ(ch1.Band(1).EQ_Freq, FreqFromIndex(NearestScaleIndex(100.0, 1)));
    EXPECT_EQ(EqGainDb(ch1.Band(1).EQ_Gain), -5);
    EXPECT_EQ(EqGainDb(ch1.Band(2).EQ_Gain), -3);
    EXPECT_EQ(EqGainDb(ch1.Band(3).EQ_Gain), kEqMaxGainDb) << "held at the largest boost";
    // Only the three low bits are checked, one for each imported band; the other bits may have
    // either value.
    EXPECT_EQ(ch1.EQ_Status & 0b111, 0b111);
    // Frequency, Q and gain of every CH1 band are allowed; a write to anything else, such as a
    // delay or another channel, fails.
    std::set<int> eq;
    for (int band = 1; band <= kEqBandCount; ++band) {
        for (const auto item : {reg::EqItem::Frequency, reg::EqItem::Q, reg::EqItem::Gain}) {
            eq.insert(reg::EqBand(1, band, item).number);
        }
    }
    const std::set<int> sent = WrittenRegisters();
    // Without this the loop below would pass when nothing was sent at all.
    EXPECT_FALSE(sent.empty());
    for (const int registerNumber : sent) {
        EXPECT_TRUE(eq.contains(registerNumber)) << "register " << registerNumber;
    }
    for (int channel = 2; channel <= kChannelCount; ++channel) {
        EXPECT_EQ(Working().Channel(channel), before.Channel(channel)) << "CH" << channel;
    }
    EXPECT_EQ(Item(command::kUndo)->text().toStdString(), "&Undo import filters CH1");
    Item(command::kUndo)->trigger();
    program_->Tick();
    EXPECT_EQ(Working(), before);
}

// A second file with bands only: its report says that the shelves the first one set stay,
// and Apply indeed leaves them and sends the bands alone.
TEST_F(TuningToolsTest, ASecondImportWithoutShelvesTellsThatTheEarlierShelvesStay) {
    // Goes the whole way from writing the file to the opened dialog, and returns null if none
    // opened. The chooser keeps its own copy of the path, since the local one is gone once this
    // returns.
    const auto import = [this](const std::string& name, const std::string& text) {
        const std::filesystem::path file = dir_ / name;
        std::ofstream(file) << text;
        program_->SetFilterFileChooser([file] { return file; });
        Item(command::kImportFilters)->trigger();
        return program_->ImportDialog();
    };
    FilterImportDialog* first =
        import("shelves.txt",
               "Filter  1: ON  LS       Fc    80.0 Hz  Gain   4.0 dB\n"
               "Filter  2: ON  HS       Fc  8000 Hz  Gain  -3.0 dB\n"
               "Filter  3: ON  PK       Fc   100.0 Hz  Gain  -5.0 dB  Q  2.00\n");
    ASSERT_NE(first, nullptr);
    // The first import has to be applied, because the second report describes the shelves from the
    // settings in force.
    first->ApplyButton()->click();
    program_->Tick();
    QApplication::processEvents();
    // A copy, so that it still holds the first import's shelves when compared after the second
    // Apply.
    const ToneSettings shelves = Working().Channel(1).Tone;
    ASSERT_EQ(shelves.Bass_Freq, 80);
    // Drops the first import's frames, shelf writes included, so that the check at the end sees
    // only the second one's.
    NewWrites();

    FilterImportDialog* second =
        import("bands.txt", "Filter  1: ON  PK       Fc  1000 Hz  Gain  -3.0 dB  Q  1.41\n");
    ASSERT_NE(second, nullptr);
    const QStringList report = second->ReportText().split(QLatin1Char('\n'));
    // One line for the single band, then one for each shelf the file lacks, the low one before the
    // high one.
    ASSERT_EQ(report.size(), 3) << second->ReportText().toStdString();
    EXPECT_TRUE(report[1].startsWith(
        QStringLiteral("no low shelf in the file: the bass shelf (80 Hz, +4 dB, first order) "
                       "stays as it is")))
        << report[1].toStdString();
    EXPECT_TRUE(report[2].startsWith(
        QStringLiteral("no high shelf in the file: the treble shelf (8000 Hz, -3 dB, first "
                       "order) stays as it is")))
        << report[2].toStdString();
    second->ApplyButton()->click();
    program_->Tick();
    QApplication::processEvents();
    EXPECT_EQ(Working().Channel(1).Tone, shelves);
    // The shelf registers are left out of this set, so sending the shelves again fails even if
    // their values are unchanged.
    std::set<int> eq;
    for (int band = 1; band <= kEqBandCount; ++band) {
        for (const auto item : {reg::EqItem::Frequency, reg::EqItem::Q, reg::EqItem::Gain}) {
            eq.insert(reg::EqBand(1, band, item).number);
        }
    }
    const std::set<int> sent = WrittenRegisters();
    EXPECT_FALSE(sent.empty());
    for (const int registerNumber : sent) {
        EXPECT_TRUE(eq.contains(registerNumber)) << "register " << registerNumber;
    }
}

// A report of long lines, more of them than the old box showed: each line is there whole
// and in view, without scrolling either way, and the dialog is on the screen.
TEST_F(TuningToolsTest, TheImportReportShowsEveryLineWhole) {
    std::string text = "Filter Settings file\n\nNotes:\n";
    for (int filter = 1; filter <= 11; ++filter) {
        // Each filter gets its own numbers: the first is 110.7 Hz, -1.3 dB, Q 2.37 and the
        // eleventh 1080.7 Hz, -11.3 dB, Q 3.37.
        text += "Filter " + std::to_string(filter) + ": ON  PK  Fc " +
                std::to_string(97 * filter + 13) + ".7 Hz  Gain " + std::to_string(-filter) +
                ".3 dB  Q " + std::to_string(1 + filter % 3) + ".37\n";
    }
    text += "Filter 12: ON  HP  Fc 40 Hz\nPreamp: -6.5 dB\n";
    const std::filesystem::path file = dir_ / "long.txt";
    std::ofstream(file) << text;
    program_->SetFilterFileChooser([file] { return file; });
    Item(command::kImportFilters)->trigger();
    FilterImportDialog* dialog = program_->ImportDialog();
    ASSERT_NE(dialog, nullptr);
    // The scroll ranges depend on the size the dialog really gets, so it must be on screen and
    // laid out before they are read.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QApplication::processEvents();
    auto* report = dialog->findChild<QPlainTextEdit*>();
    ASSERT_NE(report, nullptr);
    // Eleven peaks, the high-pass and the preamp make 13. A block is a line of the text, so one
    // that wraps still counts once.
    EXPECT_EQ(report->document()->blockCount(), 13) << dialog->ReportText().toStdString();
    // A scroll bar whose maximum is 0 has nowhere to go, which means that the content fits in that
    // direction.
    EXPECT_EQ(report->horizontalScrollBar()->maximum(), 0) << "a line runs past the edge";
    EXPECT_EQ(report->verticalScrollBar()->maximum(), 0) << "some lines are out of view";
    // The available area leaves out space the desktop keeps for itself, such as a task bar, and
    // the frame geometry takes in the title bar and borders.
    const QRect screen = dialog->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(dialog->frameGeometry()));
    const QString shot = QStringLiteral(ORVAN_SCREENSHOT_DIR "/import_report.png");
    // Saving an image does not create folders, so the directory has to exist first.
    QDir().mkpath(QStringLiteral(ORVAN_SCREENSHOT_DIR));
    EXPECT_TRUE(dialog->grab().save(shot));
    dialog->reject();
}

TEST_F(TuningToolsTest, AFileWithoutFiltersIsToldOnceAndSendsNothing) {
    const std::filesystem::path file = dir_ / "notes.txt";
    std::ofstream(file) << "just some notes\nno filters here\n";
    program_->SetFilterFileChooser([file] { return file; });
    const WorkingSettings before = Working();
    Item(command::kImportFilters)->trigger();
    EXPECT_EQ(program_->ImportDialog(), nullptr);
    // Stops the test unless there is exactly one message, which also makes the index below valid.
    ASSERT_EQ(Informs().size(), 1u);
    EXPECT_NE(Informs()[0].find("no filters in it"), std::string::npos) << Informs()[0];
    program_->Tick();
    EXPECT_TRUE(NewWrites().empty());
    EXPECT_EQ(Working(), before);
}

}  // namespace
}  // namespace orvan
