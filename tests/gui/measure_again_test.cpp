// The Frequency Response window's Measure again on the real window, the simulated demo bus and
// the simulated car, on virtual time: a channel measured, its EQ fitted and applied, and the
// channel measured once more against what the fit predicted.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gui/fit_eq_dialog.h"
#include "gui/main_menu.h"
#include "gui/measure_channels.h"
#include "gui/measure_dialog.h"
#include "gui/response_window.h"
#include "tests/gui/demo_window_fixture.h"

namespace orvan {
namespace {

class MeasureAgainTest : public testing::DemoWindowTest {
  protected:
    std::vector<std::string> Informs() const { return ui_.EventsStartingWith("inform:"); }

    // The dB figure before `unit` in the read-out.
    static double Figure(const QString& text, const QString& unit) {
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("([0-9.]+) dB ") + unit).match(text);
        EXPECT_TRUE(match.hasMatch()) << text.toStdString();
        return match.captured(1).toDouble();
    }
};

TEST_F(MeasureAgainTest, AfterAFitTheNewMeasurementIsWhereThePredictionSaid) {
    // Before anything was measured it has nothing to repeat.
    program_->MeasureTool().MeasureAgain();
    ASSERT_EQ(Informs().size(), 1u);
    EXPECT_TRUE(Informs()[0].ends_with("nothing was sent.")) << Informs()[0];
    ui_.events.clear();

    program_->Window().Action(command::kMeasureChannels)->trigger();
    MeasureDialog* measure = program_->MeasureTool().Dialog();
    ASSERT_NE(measure, nullptr);
    measure->Check({{1, 1}});
    measure->MeasureButton()->click();
    ASSERT_TRUE(testing::WaitForMeasurement(program_->MeasureTool()));
    ResponseWindow* response = program_->Response();
    ASSERT_NE(response, nullptr);
    ASSERT_EQ(response->MeasuredChannel(), 1);
    EXPECT_TRUE(response->MeasureAgainButton()->isEnabled());
    EXPECT_TRUE(response->MeasuredAgainText().isEmpty());

    FitEqDialog* fit = response->OpenFitDialog();
    ASSERT_NE(fit, nullptr);
    fit->LowHzBox()->setValue(3000.0);
    fit->HighHzBox()->setValue(16000.0);
    fit->StartFit();
    for (int i = 0; i < 100000 && fit->Running(); ++i) {
        QApplication::processEvents();
    }
    ASSERT_TRUE(fit->Result().has_value());
    // The fit moves the curve by more than a dB somewhere: a new measurement that ignored
    // it would be far from the prediction.
    double moved = 0.0;
    for (std::size_t i = 0; i < fit->Result()->Hz.size(); ++i) {
        moved =
            std::max(moved, std::abs(fit->Result()->PredictedDb[i] - fit->Result()->MeasuredDb[i]));
    }
    ASSERT_GT(moved, 1.0);
    const WorkingSettings before = program_->Session().Model().Working;
    fit->ApplyButton()->click();
    QApplication::processEvents();
    ASSERT_NE(program_->Session().Model().Working.Channel(1).Bands, before.Channel(1).Bands);
    NewWrites();

    response->MeasureAgainButton()->click();
    ASSERT_TRUE(testing::WaitForMeasurement(program_->MeasureTool()));
    EXPECT_EQ(Informs(), std::vector<std::string>{});
    EXPECT_FALSE(NewWrites().empty()) << "it measured";
    const QString told = response->MeasuredAgainText();
    EXPECT_TRUE(told.startsWith(QStringLiteral("CH1 measured again: "))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("(the fitted range)"))) << told.toStdString();
    EXPECT_EQ(response->ReadoutText(), told);
    const double rms = Figure(told, QStringLiteral("RMS"));
    EXPECT_LE(rms, 0.5);
    EXPECT_GE(Figure(told, QStringLiteral("at most")), rms);
}

}  // namespace
}  // namespace orvan
