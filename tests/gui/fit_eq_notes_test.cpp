// What the Fit EQ dialog tells besides the bands, on the simulated demo bus: the level change
// the new EQ makes and the notches it left alone; with the gain option, Apply sets the gain
// that takes the level change up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <cmath>
#include <fstream>
#include <string>

#include "gui/fit_eq_dialog.h"
#include "gui/response_window.h"
#include "model/response.h"
#include "tests/gui/demo_window_fixture.h"

namespace orvan {
namespace {

// Each test writes a synthetic measurement of channel 1, loads it in the response window, opens
// the fit dialog and, save for the test of kept options, runs the fit and presses Apply. The
// expected values come mostly from the dialog's own result, so the tests check that the figures,
// the result and the working settings agree with each other. The order matters: the gain is set
// before the room is written, because the file contains the channel's own response at that moment.
class FitEqNotesTest : public testing::DemoWindowTest {
  protected:
    void SetUp() override {
        DemoWindowTest::SetUp();
        program_->ShowResponse();
        // A fatal failure in SetUp makes googletest skip the test body, so the tests can use
        // Window() unchecked.
        ASSERT_NE(Window(), nullptr);
        QApplication::processEvents();
    }

    ResponseWindow* Window() { return program_->Response(); }
    ChannelSettings& Channel1() { return program_->Session().Model().Working.Channel(1); }

    // CH1 as set now, in a room 8 dB loud over the low mids and with a cancellation 18 dB
    // deep at 2 kHz.
    std::filesystem::path WriteRoom() {
        // Taken from the working settings at the time of the call; a gain changed later would no
        // longer match the level in the file.
        const ChannelFilters channel =
            *WorkingChannelFilters(program_->Session().Model().Working, 1);
        std::ofstream out(dir_ / "room.txt");
        for (const double hz : LogFrequencies(15.0, 22000.0, 1200)) {
            // Octaves away from 300 Hz: at 600 Hz the hump is 8 * exp(-1), about 2.9 dB.
            const double hump = std::log2(hz / 300.0);
            // The factor 12 makes the dip narrow: a twelfth of an octave off 2 kHz, near 2119 Hz,
            // only 18 * exp(-1), about 6.6 dB, is left of it.
            const double notch = std::log2(hz / 2000.0) * 12.0;
            out << hz << ' '
                << 80.0 + channel.MagnitudeDb(hz) + 8.0 * std::exp(-hump * hump) -
                       18.0 * std::exp(-notch * notch)
                << '\n';
        }
        // The stream is closed as it goes out of scope here, so the file is complete before the
        // caller loads it.
        return dir_ / "room.txt";
    }

    static void RunFit(FitEqDialog& dialog) {
        dialog.StartFit();
        // The fit moves on only while events are processed. The bound turns a fit that never ends
        // into a failure instead of a hang.
        for (int i = 0; i < 100000 && dialog.Running(); ++i) {
            QApplication::processEvents();
        }
        // A fatal assertion leaves only this helper, not the test, so callers still check that
        // there is a result.
        ASSERT_FALSE(dialog.Running());
    }

    // The dialog for CH1 in that room, gain code 20, over 60 Hz..8 kHz.
    FitEqDialog* OpenOverTheRoom() {
        Channel1().Gain = 20;
        EXPECT_TRUE(Window()->LoadMeasurement(WriteRoom()));
        FitEqDialog* dialog = Window()->OpenFitDialog();
        // A missing dialog is passed on as null, for the test to assert on.
        if (dialog != nullptr) {
            dialog->LowHzBox()->setValue(60.0);
            dialog->HighHzBox()->setValue(8000.0);
        }
        return dialog;
    }

    static QCheckBox* GainOption(FitEqDialog& dialog) {
        // Found by its label, in lower case as written; the first match wins, and null means that
        // no box has the word.
        for (QCheckBox* box : dialog.findChildren<QCheckBox*>()) {
            if (box->text().contains(QStringLiteral("gain"))) {
                return box;
            }
        }
        return nullptr;
    }
};

TEST_F(FitEqNotesTest, TheLevelChangeAndTheNotchesAreShownAndTheGainTakesItUpOnApply) {
    FitEqDialog* dialog = OpenOverTheRoom();
    ASSERT_NE(dialog, nullptr);
    QCheckBox* gain = GainOption(*dialog);
    ASSERT_NE(gain, nullptr);
    EXPECT_FALSE(gain->isChecked());
    EXPECT_FALSE(dialog->Request().Limits.SetGain);
    gain->setChecked(true);
    const FitRequest request = dialog->Request();
    EXPECT_TRUE(request.Limits.SetGain);
    // The tolerance admits a sixth of an octave rounded to two decimals: 0.17 is 0.0033 off.
    EXPECT_NEAR(request.Limits.MinSpacingOctaves, 1.0 / 6.0, 0.005);
    EXPECT_EQ(request.TrebleAverageHz, 10000.0);

    RunFit(*dialog);
    ASSERT_TRUE(dialog->Result().has_value());
    // A copy, so the checks after Apply don't depend on the dialog keeping its result.
    const FitResult result = *dialog->Result();
    // The fit cuts the 8 dB hump, so the channel gets quieter and the change is negative.
    EXPECT_LT(result.LevelChangeDb, -1.0);
    EXPECT_EQ(result.GainCodeBefore, 20);
    // One gain code counts as 1 dB: a change of -3.4 dB rounds to 3 and gives code 23.
    EXPECT_EQ(result.GainCodeAfter, 20 + static_cast<int>(std::lround(-result.LevelChangeDb)));
    // Fatal, as the next check reads the first element.
    ASSERT_EQ(result.NotchesLeft.size(), 1u);
    EXPECT_NEAR(result.NotchesLeft[0].Hz, 2000.0, 100.0);
    const QString figures = dialog->FiguresText();
    EXPECT_TRUE(
        figures.contains(QStringLiteral("Level change: %1 dB, taken up by the gain (+%2 dB)")
                             .arg(result.LevelChangeDb, 0, 'f', 1)
                             .arg(result.GainCodeAfter - 20)))
        << figures.toStdString();
    EXPECT_TRUE(figures.contains(QStringLiteral("Notch left alone: "))) << figures.toStdString();

    dialog->ApplyButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(Channel1().Gain, result.GainCodeAfter);
    EXPECT_EQ(Channel1().Bands, result.Settings.Bands);
}

TEST_F(FitEqNotesTest, TheShelvesAreFittedWhenAskedAndAppliedWithTheBands) {
    FitEqDialog* dialog = OpenOverTheRoom();
    ASSERT_NE(dialog, nullptr);
    QCheckBox* shelves = nullptr;
    for (QCheckBox* box : dialog->findChildren<QCheckBox*>()) {
        if (box->text().contains(QStringLiteral("shelves"))) {
            shelves = box;
        }
    }
    ASSERT_NE(shelves, nullptr);
    ASSERT_TRUE(shelves->isEnabled());
    shelves->setChecked(true);
    EXPECT_TRUE(dialog->Request().Limits.Shelves);
    RunFit(*dialog);
    ASSERT_TRUE(dialog->Result().has_value());
    const FitResult result = *dialog->Result();
    ASSERT_TRUE(result.ShelvesFitted);
    EXPECT_TRUE(dialog->FiguresText().contains(QStringLiteral("Shelves: bass ")))
        << dialog->FiguresText().toStdString();
    dialog->ApplyButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(Channel1().Tone, result.Settings.Tone);
    EXPECT_EQ(Channel1().Bands, result.Settings.Bands);
}

TEST_F(FitEqNotesTest, TheNextDialogKeepsTheNewOptions) {
    FitEqDialog* first = OpenOverTheRoom();
    ASSERT_NE(first, nullptr);
    FitEqDialog::Choices choices = first->CurrentChoices();
    EXPECT_FALSE(choices.SetGain);
    EXPECT_FALSE(choices.Shelves);
    // Both options start unchecked, so finding them set in the second dialog shows that they were
    // carried over.
    for (QCheckBox* box : first->findChildren<QCheckBox*>()) {
        if (box->text().contains(QStringLiteral("gain")) ||
            box->text().contains(QStringLiteral("shelves"))) {
            box->setChecked(true);
        }
    }
    for (QDoubleSpinBox* box : first->findChildren<QDoubleSpinBox*>()) {
        // The spacing box is known by its unit; 0.5 is exact in binary, so the checks can compare
        // for equality.
        if (box->suffix() == QStringLiteral(" oct")) {
            box->setValue(0.5);
        }
    }
    const FitRequest before = first->Request();
    EXPECT_EQ(before.Limits.MinSpacingOctaves, 0.5);
    first->reject();
    // Carries out a pending deleteLater() before the next dialog opens; from here on only the copy
    // in before is used, not first.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    FitEqDialog* second = Window()->OpenFitDialog();
    ASSERT_NE(second, nullptr);
    const FitRequest again = second->Request();
    EXPECT_TRUE(again.Limits.SetGain);
    EXPECT_TRUE(again.Limits.Shelves);
    EXPECT_EQ(again.Limits.MinSpacingOctaves, 0.5);
    EXPECT_EQ(again.TrebleAverageHz, before.TrebleAverageHz);
}

TEST_F(FitEqNotesTest, WithoutTheGainOptionTheGainStaysAndTheChangeNeededIsTold) {
    FitEqDialog* dialog = OpenOverTheRoom();
    ASSERT_NE(dialog, nullptr);
    RunFit(*dialog);
    ASSERT_TRUE(dialog->Result().has_value());
    const FitResult result = *dialog->Result();
    EXPECT_EQ(result.GainCodeAfter, 20);
    // The hint gives the change with its sign turned and one decimal, not rounded to a whole code:
    // -3.4 dB reads as +3.4 dB.
    EXPECT_TRUE(dialog->FiguresText().contains(
        QStringLiteral("(the channel's gain would take +%1 dB to keep its level)")
            .arg(-result.LevelChangeDb, 0, 'f', 1)))
        << dialog->FiguresText().toStdString();
    dialog->ApplyButton()->click();
    QApplication::processEvents();
    // Still the code set before the room was written, although Apply was pressed.
    EXPECT_EQ(Channel1().Gain, 20);
}

}  // namespace
}  // namespace orvan
