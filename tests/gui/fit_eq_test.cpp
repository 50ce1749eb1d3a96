// Tuning by measurement in the Frequency Response window, on the simulated demo bus: a
// measurement file written here is loaded for the lowest selected channel, the Fit EQ
// dialog fits it in timer-driven slices, and Apply sends the channel's EQ frames only, as
// one undoable step. Cancel and a bad file send nothing.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "gui/fit_eq_dialog.h"
#include "gui/main_menu.h"
#include "gui/response_window.h"
#include "link/command_frame.h"
#include "link/register_map.h"
#include "link/tracing_transport.h"
#include "model/amp_record.h"
#include "model/response.h"
#include "model/scales.h"
#include "tests/gui/demo_window_fixture.h"
#include "tuning/eq_grid.h"

namespace orvan {
namespace {

constexpr double kRoomLevelDb = 82.0;

class FitEqTest : public testing::DemoWindowTest {
  protected:
    void SetUp() override {
        DemoWindowTest::SetUp();
        program_->ShowResponse();
        ASSERT_NE(Window(), nullptr);
        QApplication::processEvents();
        NewWrites();
    }

    ResponseWindow* Window() { return program_->Response(); }
    const WorkingSettings& Working() { return program_->Session().Model().Working; }

    // What a microphone would record of CH1 as it is set now, in a room that adds two
    // resonances on the amplifier's grid: 250 Hz +5 dB 0.5 oct, 2.5 kHz +4 dB 0.3 oct.
    std::filesystem::path WriteRoomMeasurement() {
        ChannelSettings room = Working().Channel(1);
        for (EqBand& band : room.Bands) {
            band.EQ_Gain = kFlatEqGainCode;
        }
        room.Band(1) = {FreqFromIndex(NearestScaleIndex(250.0, 1)), 50, kFlatEqGainCode + 5};
        room.Band(2) = {FreqFromIndex(NearestScaleIndex(2500.0, 1)), 30, kFlatEqGainCode + 4};
        room.EQ_Status = 0b11;
        const ChannelFilters resonances(
            room, 1, false, false, {.Crossover = false, .Eq = true, .Tone = false, .Level = false});
        const ChannelFilters channel = *WorkingChannelFilters(Working(), 1);
        std::ofstream out(dir_ / "room.txt");
        out << "* Measurement data measured by a test\n* Freq(Hz) SPL(dB) Phase(degrees)\n";
        for (const double hz : LogFrequencies(15.0, 22000.0, 600)) {
            out << hz << ' ' << kRoomLevelDb + channel.MagnitudeDb(hz) + resonances.MagnitudeDb(hz)
                << " 0.0\n";
        }
        return dir_ / "room.txt";
    }

    std::filesystem::path WriteFile(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return dir_ / name;
    }

    // Runs the dialog's fit as the event loop would, counting the loop's turns.
    int RunFit(FitEqDialog& dialog) {
        int turns = 0;
        QTimer counter;
        counter.setInterval(0);
        QObject::connect(&counter, &QTimer::timeout, [&turns] { ++turns; });
        counter.start();
        dialog.StartFit();
        EXPECT_TRUE(dialog.Running()) << "the fit must not run inside the click";
        for (int i = 0; i < 100000 && dialog.Running(); ++i) {
            QApplication::processEvents();
        }
        counter.stop();
        EXPECT_FALSE(dialog.Running());
        return turns;
    }

    // The registers the new frames write, which must all be register writes.
    std::set<int> WrittenRegisters() {
        std::set<int> registers;
        for (const std::string& frame : NewWrites()) {
            const std::optional<TraceLine> line = ParseTraceLine("0.000 W " + frame);
            EXPECT_TRUE(line && line->bytes.size() == 9) << frame;
            if (!line || line->bytes.size() != 9) {
                continue;
            }
            EXPECT_EQ(line->bytes[1], static_cast<int>(Command::RegisterWrite)) << frame;
            EXPECT_EQ(line->bytes[2], subcode::kWriteMain) << frame;
            registers.insert(line->bytes[4]);
        }
        return registers;
    }

    static std::set<int> Ch1EqRegisters() {
        std::set<int> registers;
        for (int band = 1; band <= kEqBandCount; ++band) {
            for (const auto item : {reg::EqItem::Frequency, reg::EqItem::Q, reg::EqItem::Gain}) {
                registers.insert(reg::EqBand(1, band, item).number);
            }
        }
        return registers;
    }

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

// The measured curve stays as it was recorded; the predicted one moves with every edit of
// the channel by exactly what the edit changes in the channel's response.
TEST_F(FitEqTest, PredictedCurveFollowsLaterEdits) {
    ASSERT_TRUE(Window()->LoadMeasurement(WriteRoomMeasurement()));
    EXPECT_EQ(Window()->MeasuredChannel(), 1);
    EXPECT_TRUE(Window()->FitButton()->isEnabled());
    const std::vector<double> frequencies = Window()->Frequencies();
    const std::vector<PlotCurve> loaded = Window()->MeasurementCurves();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].Style, CurveStyle::Measured);
    EXPECT_EQ(loaded[0].Curve.Name, "CH1 measured");
    EXPECT_EQ(loaded[1].Style, CurveStyle::Predicted);
    EXPECT_NEAR(Window()->MeasurementLevelDb(), kRoomLevelDb, 12.0);
    const ChannelFilters then = *WorkingChannelFilters(Working(), 1);

    const std::uint8_t gain = Working().Channel(1).Gain;
    program_->Panel().ApplyEdit("CH1 gain", [gain](WorkingSettings& working) {
        working.Channel(1).Gain = static_cast<std::uint8_t>(gain > 10 ? gain - 6 : gain + 6);
    });
    program_->Tick();
    const ChannelFilters now = *WorkingChannelFilters(Working(), 1);
    const double change = now.MagnitudeDb(1000.0) - then.MagnitudeDb(1000.0);
    ASSERT_GT(std::abs(change), 1.0);
    const std::vector<PlotCurve> edited = Window()->MeasurementCurves();
    ASSERT_EQ(edited.size(), 2u);
    int compared = 0;
    for (std::size_t i = 0; i < frequencies.size(); ++i) {
        if (frequencies[i] < 100.0 || frequencies[i] > 10000.0) {
            continue;
        }
        EXPECT_DOUBLE_EQ(edited[0].Curve.MagnitudesDb[i], loaded[0].Curve.MagnitudesDb[i]);
        EXPECT_NEAR(edited[1].Curve.MagnitudesDb[i] - loaded[1].Curve.MagnitudesDb[i], change, 0.05)
            << frequencies[i] << " Hz";
        ++compared;
    }
    EXPECT_GT(compared, 100);
}

// The fit runs in slices of the event loop, shows the bands and the figures and draws the
// target before anything is sent; Apply sends CH1's EQ frames alone, as one step.
TEST_F(FitEqTest, FitInStepsThenApplySendsOnlyTheChannelsEqAndUndoes) {
    ASSERT_TRUE(Window()->LoadMeasurement(WriteRoomMeasurement()));
    const WorkingSettings before = Working();
    FitEqDialog* dialog = Window()->OpenFitDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->LowHzBox()->setValue(100.0);
    dialog->HighHzBox()->setValue(8000.0);

    RunFit(*dialog);
    EXPECT_LT(dialog->LongestSliceMs(), 50);
    EXPECT_EQ(dialog->Progress()->value(), dialog->Progress()->maximum());

    ASSERT_TRUE(dialog->Result().has_value());
    const FitResult result = *dialog->Result();
    EXPECT_LT(result.After.MaxDb, result.Before.MaxDb / 2.0);
    EXPECT_LT(result.After.RmsDb, result.Before.RmsDb / 3.0);
    EXPECT_TRUE(dialog->FiguresText().contains(QStringLiteral("Before")));
    EXPECT_TRUE(dialog->ApplyButton()->isEnabled());
    for (int band = 1; band <= kEqBandCount; ++band) {
        if (result.Fitted[static_cast<std::size_t>(band - 1)]) {
            const EqBand& fitted = result.Settings.Band(band);
            EXPECT_EQ(dialog->BandTable()->item(band - 1, 0)->text().toInt(), fitted.EQ_Freq);
            EXPECT_EQ(dialog->BandTable()->item(band - 1, 1)->text().toInt(),
                      EqGainDb(fitted.EQ_Gain));
            EXPECT_EQ(dialog->BandTable()->item(band - 1, 3)->text(), QStringLiteral("fitted"));
        } else {
            EXPECT_EQ(result.Settings.Band(band).EQ_Gain, kFlatEqGainCode) << "band " << band;
            EXPECT_EQ(dialog->BandTable()->item(band - 1, 3)->text(), QStringLiteral("flat"));
        }
    }
    // The preview: the prediction of the fitted bands and the target, nothing sent.
    const std::vector<PlotCurve> preview = Window()->MeasurementCurves();
    ASSERT_EQ(preview.size(), 3u);
    EXPECT_EQ(preview[2].Style, CurveStyle::Target);
    program_->Tick();
    EXPECT_TRUE(NewWrites().empty());
    EXPECT_EQ(Working(), before);

    dialog->ApplyButton()->click();
    program_->Tick();
    const std::set<int> sent = WrittenRegisters();
    ASSERT_FALSE(sent.empty());
    const std::set<int> eq = Ch1EqRegisters();
    for (const int registerNumber : sent) {
        EXPECT_TRUE(eq.contains(registerNumber)) << "register " << registerNumber;
    }
    EXPECT_EQ(Working().Channel(1).Bands, result.Settings.Bands);
    EXPECT_EQ(Working().Channel(1).EQ_Status, result.Settings.EQ_Status);
    for (int channel = 2; channel <= kChannelCount; ++channel) {
        EXPECT_EQ(Working().Channel(channel), before.Channel(channel)) << "CH" << channel;
    }
    QAction* undo = program_->Window().Action(command::kUndo);
    EXPECT_EQ(undo->text().toStdString(), "&Undo fit EQ CH1");
    ASSERT_EQ(Window()->MeasurementCurves().size(), 2u) << "the preview ends with the dialog";

    undo->trigger();
    program_->Tick();
    EXPECT_EQ(Working().Channel(1), before.Channel(1));
    for (const int registerNumber : WrittenRegisters()) {
        EXPECT_TRUE(eq.contains(registerNumber)) << "register " << registerNumber;
    }
}

// The dialog's new options reach the fit; the level change and the notches left alone are
// shown; Apply sets the fitted shelves as well.
TEST_F(FitEqTest, TheOptionsReachTheFitAndTheNotchesAndLevelAreShown) {
    // The room of WriteRoomMeasurement() with a deep, narrow cancellation at 700 Hz.
    const std::filesystem::path room = WriteRoomMeasurement();
    std::ifstream in(room);
    std::string text;
    std::string line;
    const AnalogFilter notch{FilterKind::Peaking, 700.0, 12.0, std::pow(10.0, -20.0 / 20.0)};
    while (std::getline(in, line)) {
        double hz = 0.0;
        double db = 0.0;
        if (line.starts_with('*') || std::sscanf(line.c_str(), "%lf %lf", &hz, &db) != 2) {
            text += line + "\n";
            continue;
        }
        text += std::to_string(hz) + ' ' +
                std::to_string(db + MagnitudeDb(FilterResponse(notch, hz))) + " 0.0\n";
    }
    ASSERT_TRUE(Window()->LoadMeasurement(WriteFile("notched.txt", text)));
    const WorkingSettings before = Working();
    FitEqDialog* dialog = Window()->OpenFitDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->LowHzBox()->setValue(100.0);
    dialog->HighHzBox()->setValue(8000.0);
    dialog->SpacingBox()->setValue(0.25);
    dialog->TrebleBox()->setValue(6000.0);
    dialog->ShelvesBox()->setChecked(true);
    dialog->SetGainBox()->setChecked(true);
    const FitRequest request = dialog->Request();
    EXPECT_EQ(request.Limits.MinSpacingOctaves, 0.25);
    EXPECT_EQ(request.TrebleAverageHz, 6000.0);
    EXPECT_TRUE(request.Limits.Shelves);
    EXPECT_TRUE(request.Limits.SetGain);

    RunFit(*dialog);
    ASSERT_TRUE(dialog->Result().has_value());
    const FitResult result = *dialog->Result();
    EXPECT_TRUE(result.ShelvesFitted);
    ASSERT_EQ(result.NotchesLeft.size(), 1u);
    EXPECT_NEAR(result.NotchesLeft[0].Hz, 700.0, 20.0);
    const QString figures = dialog->FiguresText();
    EXPECT_TRUE(figures.contains(
        QStringLiteral("Level change: %1 dB").arg(result.LevelChangeDb, 0, 'f', 1)))
        << figures.toStdString();
    EXPECT_TRUE(figures.contains(
        QStringLiteral("Notches left alone: %1 Hz").arg(result.NotchesLeft[0].Hz, 0, 'f', 0)))
        << figures.toStdString();

    dialog->ApplyButton()->click();
    program_->Tick();
    EXPECT_EQ(Working().Channel(1).Bands, result.Settings.Bands);
    EXPECT_EQ(Working().Channel(1).Tone, result.Settings.Tone);
    EXPECT_EQ(Working().Channel(1).Gain, result.Settings.Gain);
    EXPECT_EQ(result.Settings.Gain, before.Channel(1).Gain + result.GainChangeDb);
    for (int channel = 2; channel <= kChannelCount; ++channel) {
        EXPECT_EQ(Working().Channel(channel), before.Channel(channel)) << "CH" << channel;
    }
}

// Slices of one step each: the timer drives every step, the event loop turns between
// them, and the stepped fit gives the very bands of the fit done at once.
TEST_F(FitEqTest, TheFitRunsInTimerStepsWithTheLoopTurningBetween) {
    ASSERT_TRUE(Window()->LoadMeasurement(WriteRoomMeasurement()));
    FitEqDialog* dialog = Window()->OpenFitDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->SetSliceBudgetMs(0);
    const int turns = RunFit(*dialog);
    EXPECT_GT(dialog->Slices(), 3) << "the fit ran in too few slices";
    EXPECT_GE(turns, dialog->Slices() - 1) << "the event loop turns between slices";
    EXPECT_EQ(dialog->Progress()->value(), dialog->Progress()->maximum());
    ASSERT_TRUE(dialog->Result().has_value());
    const FitOutcome whole = FitEq(dialog->Request());
    ASSERT_TRUE(whole.Result.has_value()) << whole.Error;
    EXPECT_EQ(dialog->Result()->Settings, whole.Result->Settings);
}

TEST_F(FitEqTest, CancelSendsNothing) {
    ASSERT_TRUE(Window()->LoadMeasurement(WriteRoomMeasurement()));
    const WorkingSettings before = Working();
    FitEqDialog* dialog = Window()->OpenFitDialog();
    ASSERT_NE(dialog, nullptr);
    RunFit(*dialog);
    ASSERT_TRUE(dialog->Result().has_value());
    dialog->reject();
    program_->Tick();
    QApplication::processEvents();
    EXPECT_TRUE(NewWrites().empty());
    EXPECT_EQ(Working(), before);
    EXPECT_FALSE(program_->Window().Action(command::kUndo)->isEnabled());
    EXPECT_EQ(Window()->MeasurementCurves().size(), 2u);
}

// A request the fit cannot take is told once, and nothing is offered to apply.
TEST_F(FitEqTest, AnUnusableRangeIsToldOnce) {
    ASSERT_TRUE(Window()->LoadMeasurement(WriteRoomMeasurement()));
    FitEqDialog* dialog = Window()->OpenFitDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->LowHzBox()->setValue(1000.0);
    dialog->HighHzBox()->setValue(1200.0);
    RunFit(*dialog);
    EXPECT_FALSE(dialog->Result().has_value());
    EXPECT_FALSE(dialog->ApplyButton()->isEnabled());
    EXPECT_EQ(Informs().size(), 1u);
    program_->Tick();
    EXPECT_TRUE(NewWrites().empty());
}

// Each bad file gives one message naming what is wrong; the measurement loaded before
// stays, and nothing is sent.
TEST_F(FitEqTest, ABadMeasurementFileIsToldOnceAndChangesNothing) {
    struct Case {
        const char* Name;
        std::string Text;
        const char* Told;
    };
    const std::vector<Case> cases = {
        {"letters.txt", "20 80\n30 81\n40 abc\n", "line 3"},
        {"falling.txt", "100 80\n90 81\n80 82\n70 80\n60 80\n50 80\n40 80\n30 80\n20 80\n10 80\n",
         "line 2"},
        {"binary.frd", std::string("\x00\x01\x02\xff\xfe", 5), "binary"},
        {"short.txt", "20 80\n40 80\n80 80\n", "at least 10"},
    };
    const WorkingSettings before = Working();
    for (const Case& c : cases) {
        ui_.events.clear();
        EXPECT_FALSE(Window()->LoadMeasurement(WriteFile(c.Name, c.Text))) << c.Name;
        const std::vector<std::string> told = Informs();
        ASSERT_EQ(told.size(), 1u) << c.Name;
        EXPECT_NE(told[0].find(c.Told), std::string::npos) << told[0];
        EXPECT_EQ(Window()->MeasuredChannel(), 0) << c.Name;
        EXPECT_TRUE(Window()->MeasurementCurves().empty()) << c.Name;
        EXPECT_FALSE(Window()->FitButton()->isEnabled()) << c.Name;
    }
    ASSERT_TRUE(Window()->LoadMeasurement(WriteRoomMeasurement()));
    ui_.events.clear();
    EXPECT_FALSE(Window()->LoadMeasurement(dir_ / "missing.txt"));
    EXPECT_EQ(Informs().size(), 1u);
    EXPECT_EQ(Window()->MeasuredChannel(), 1) << "the good measurement stays";
    EXPECT_EQ(Window()->MeasurementCurves().size(), 2u);
    program_->Tick();
    EXPECT_TRUE(NewWrites().empty());
    EXPECT_EQ(Working(), before);
}

// A target curve from a file: its shape is what the fit aims at, through the chooser of the
// dialog; a file that is no curve is told once and leaves the target as it was.
TEST_F(FitEqTest, ATargetCurveFromAFileIsWhatTheFitAimsAt) {
    ASSERT_TRUE(Window()->LoadMeasurement(WriteRoomMeasurement()));
    FitEqDialog* dialog = Window()->OpenFitDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->TargetFileButton()->isEnabled()) << "only for a curve target";
    // Falling 3 dB per decade, a house curve drawn with a few points.
    const auto curve = WriteFile("house.txt", "# target\n20 6\n200 3\n2000 0\n20000 -3\n");
    dialog->SetTargetChooser([&curve] { return std::optional(QString::fromStdString(curve)); });
    dialog->TargetBox()->setCurrentIndex(2);
    ASSERT_TRUE(dialog->TargetFileButton()->isEnabled());
    dialog->TargetFileButton()->click();
    EXPECT_EQ(dialog->TargetFileName(), QStringLiteral("house.txt"));
    const FitRequest request = dialog->Request();
    EXPECT_EQ(request.Target.Shape, TargetShape::Curve);
    ASSERT_EQ(request.Target.Curve.Hz.size(), 4u);

    RunFit(*dialog);
    ASSERT_TRUE(dialog->Result().has_value());
    const FitResult& result = *dialog->Result();
    // Over the fit's range the target falls as the file does.
    const double decades = std::log10(result.Hz.back() / result.Hz.front());
    EXPECT_NEAR(result.TargetDb.front() - result.TargetDb.back(), 3.0 * decades, 0.3);
    EXPECT_LT(result.After.RmsDb, result.Before.RmsDb);

    ui_.events.clear();
    const auto bad = WriteFile("words.txt", "a house curve\n20 six\n");
    dialog->SetTargetChooser([&bad] { return std::optional(QString::fromStdString(bad)); });
    dialog->TargetFileButton()->click();
    EXPECT_EQ(Informs().size(), 1u);
    EXPECT_EQ(dialog->TargetFileName(), QStringLiteral("house.txt"));
    EXPECT_EQ(dialog->Request().Target.Curve.Hz.size(), 4u);
}

}  // namespace
}  // namespace orvan
