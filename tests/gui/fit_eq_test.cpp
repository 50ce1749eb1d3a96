// Tuning by measurement in the Frequency Response window, on the simulated demo bus: a
// measurement file written here is loaded for the lowest selected channel, the Fit EQ
// dialog fits it in timer-driven slices, and Apply sends the channel's EQ frames only, as
// one undoable step. Cancel and a bad file send nothing.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFontMetricsF>
#include <QPointer>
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
#include "gui/message_boxes.h"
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

// A measurement program's export ends between whole hertz (here at 19896.97 Hz, which the
// dialog's box shows as 19897 Hz): the range the dialog offers for it is fitted as it
// stands, without a message.
TEST_F(FitEqTest, TheDefaultRangeOfAnExportEndingBetweenWholeHertzIsFitted) {
    const ChannelFilters channel = *WorkingChannelFilters(Working(), 1);
    std::string text = "* Measurement data measured by a test\n* Freq(Hz) SPL(dB) Phase(degrees)\n";
    for (const double hz : LogFrequencies(20.0004, 19896.97, 480)) {
        char line[64];
        std::snprintf(line, sizeof line, "%.4f %.4f 0.0\n", hz,
                      kRoomLevelDb + channel.MagnitudeDb(hz) + 3.0 * std::sin(std::log2(hz)));
        text += line;
    }
    ASSERT_TRUE(Window()->LoadMeasurement(WriteFile("rew.txt", text)));
    FitEqDialog* dialog = Window()->OpenFitDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->LowHzBox()->value(), 20.0);
    EXPECT_EQ(dialog->HighHzBox()->value(), 19897.0);
    ui_.events.clear();
    RunFit(*dialog);
    EXPECT_TRUE(Informs().empty()) << Informs().front();
    ASSERT_TRUE(dialog->Result().has_value());
    EXPECT_EQ(dialog->Result()->Hz.back(), 19897.0);
    EXPECT_TRUE(dialog->ApplyButton()->isEnabled());
}

// A range the measurement does not cover is told over the dialog, in words that say what
// to change; the numbers told, typed into the boxes, are fitted.
TEST_F(FitEqTest, AnUncoveredRangeIsToldOverTheDialogWithWhatToChange) {
    std::string text;
    for (const double hz : LogFrequencies(31.7, 15012.4, 300)) {
        text += std::to_string(hz) + " 80.0\n";
    }
    ASSERT_TRUE(Window()->LoadMeasurement(WriteFile("short.txt", text)));
    FitEqDialog* dialog = Window()->OpenFitDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->show();
    QWidget* owner = nullptr;
    ui_.onInform = [&owner] { owner = MessageOwner::Current(); };
    ui_.events.clear();
    dialog->LowHzBox()->setValue(20.0);
    dialog->HighHzBox()->setValue(20000.0);
    RunFit(*dialog);
    EXPECT_FALSE(dialog->Result().has_value());
    EXPECT_EQ(Informs(), std::vector<std::string>{
                             "inform:Frequency Response:The EQ was not fitted: the measurement "
                             "covers 32..15012 Hz, not the whole range 20..20000 Hz: set the "
                             "lower end to 32 Hz or more and the upper end to 15012 Hz or less"});
    EXPECT_EQ(owner, dialog) << "the message must open over the dialog";
    ui_.onInform = nullptr;
    EXPECT_EQ(MessageOwner::Current(), nullptr) << "and only while it is told";

    ui_.events.clear();
    dialog->LowHzBox()->setValue(32.0);
    dialog->HighHzBox()->setValue(15012.0);
    RunFit(*dialog);
    EXPECT_TRUE(Informs().empty());
    EXPECT_TRUE(dialog->Result().has_value());
}

// What the dialog showed when it closed, by Cancel or by Apply, is what the next one
// shows; a measurement that covers less narrows the kept range to what it covers.
TEST_F(FitEqTest, TheNextDialogShowsTheRangeAndOptionsLeftInTheLastOne) {
    ASSERT_TRUE(Window()->LoadMeasurement(WriteRoomMeasurement()));
    const auto curve = WriteFile("house.txt", "20 6\n200 3\n2000 0\n20000 -3\n");
    FitEqDialog* first = Window()->OpenFitDialog();
    ASSERT_NE(first, nullptr);
    first->LowHzBox()->setValue(60.0);
    first->HighHzBox()->setValue(9000.0);
    ASSERT_TRUE(first->LoadTargetFile(QString::fromStdString(curve.string())));
    first->MaxBoostBox()->setValue(2.0);
    first->MaxCutBox()->setValue(9.0);
    first->BandsBox()->setValue(5);
    first->KeepBox()->setChecked(true);
    first->TiltBox()->setValue(-2.5);
    first->ShelfDbBox()->setValue(4.0);
    first->ShelfHzBox()->setValue(80.0);
    const FitRequest before = first->Request();
    const QPointer<FitEqDialog> closed(first);
    first->reject();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(closed.isNull()) << "the next dialog must be a new one";

    FitEqDialog* second = Window()->OpenFitDialog();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->LowHzBox()->value(), 60.0);
    EXPECT_EQ(second->HighHzBox()->value(), 9000.0);
    EXPECT_EQ(second->TargetBox()->currentIndex(), 2);
    EXPECT_EQ(second->TargetFileName(), QStringLiteral("house.txt"));
    EXPECT_EQ(second->TiltBox()->value(), -2.5);
    EXPECT_EQ(second->ShelfDbBox()->value(), 4.0);
    EXPECT_EQ(second->ShelfHzBox()->value(), 80.0);
    EXPECT_EQ(second->MaxBoostBox()->value(), 2.0);
    EXPECT_EQ(second->MaxCutBox()->value(), 9.0);
    EXPECT_EQ(second->BandsBox()->value(), 5);
    EXPECT_TRUE(second->KeepBox()->isChecked());
    const FitRequest again = second->Request();
    EXPECT_EQ(again.Target.Curve.Hz, before.Target.Curve.Hz);
    EXPECT_EQ(again.Limits.KeepEnabledBands, before.Limits.KeepEnabledBands);

    // Kept through Apply too, and narrowed to a shorter measurement of the next channel.
    second->TargetBox()->setCurrentIndex(0);
    second->KeepBox()->setChecked(false);
    RunFit(*second);
    ASSERT_TRUE(second->Result().has_value());
    second->ApplyButton()->click();
    QApplication::processEvents();
    std::string text;
    for (const double hz : LogFrequencies(100.0, 5000.0, 200)) {
        text += std::to_string(hz) + " 80.0\n";
    }
    ASSERT_TRUE(Window()->LoadMeasurement(WriteFile("narrow.txt", text)));
    FitEqDialog* third = Window()->OpenFitDialog();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->LowHzBox()->value(), 100.0);
    EXPECT_EQ(third->HighHzBox()->value(), 5000.0);
    EXPECT_EQ(third->TargetBox()->currentIndex(), 0);
    EXPECT_FALSE(third->KeepBox()->isChecked());
    EXPECT_EQ(third->BandsBox()->value(), 5);
}

// "Keep the bands that are on" keeps every band whose switch is on, at 0 dB or not: the fit
// goes into the bands that are off, and Apply sends theirs alone.
TEST_F(FitEqTest, KeepingTheBandsThatAreOnFitsOnlyTheBandsThatAreOff) {
    program_->Panel().ApplyEdit("bands 6..8 off", [](WorkingSettings& working) {
        working.Channel(1).EQ_Status &= 0x1F;
        for (int band = 1; band <= kEqBandCount; ++band) {
            working.Channel(1).Band(band).EQ_Gain = kFlatEqGainCode;
        }
    });
    program_->Tick();
    ASSERT_TRUE(Window()->LoadMeasurement(WriteRoomMeasurement()));
    NewWrites();
    const ChannelSettings before = Working().Channel(1);
    FitEqDialog* dialog = Window()->OpenFitDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->KeepBox()->setChecked(true);
    EXPECT_EQ(dialog->KeepBox()->text(), QStringLiteral("Keep the bands that are on"));
    RunFit(*dialog);
    ASSERT_TRUE(dialog->Result().has_value());
    const FitResult result = *dialog->Result();
    int fitted = 0;
    for (int band = 1; band <= kEqBandCount; ++band) {
        const bool on = (before.EQ_Status >> (band - 1) & 1) != 0;
        const bool set = result.Fitted[static_cast<std::size_t>(band - 1)];
        fitted += set ? 1 : 0;
        EXPECT_FALSE(on && set) << "band " << band << " is on and must be kept";
        if (on) {
            EXPECT_EQ(result.Settings.Band(band), before.Band(band)) << "band " << band;
            EXPECT_EQ(dialog->BandTable()->item(band - 1, 3)->text(), QStringLiteral("kept"))
                << "band " << band << ": kept, at 0 dB";
        }
    }
    EXPECT_GT(fitted, 0);
    dialog->ApplyButton()->click();
    program_->Tick();
    std::set<int> offBands;
    for (const int band : {6, 7, 8}) {
        for (const auto item : {reg::EqItem::Frequency, reg::EqItem::Q, reg::EqItem::Gain}) {
            offBands.insert(reg::EqBand(1, band, item).number);
        }
    }
    const std::set<int> sent = WrittenRegisters();
    EXPECT_FALSE(sent.empty());
    for (const int registerNumber : sent) {
        EXPECT_TRUE(offBands.contains(registerNumber)) << "register " << registerNumber;
    }
}

// With a measurement and a fit's preview the legend names eight curves, "CH1 predicted" the
// longest: every name fits its place whole, inside the chart, on screen and in the export.
TEST_F(FitEqTest, TheLegendNamesEveryCurveWhole) {
    ASSERT_TRUE(Window()->LoadMeasurement(WriteRoomMeasurement()));
    FitEqDialog* dialog = Window()->OpenFitDialog();
    ASSERT_NE(dialog, nullptr);
    RunFit(*dialog);
    ASSERT_TRUE(dialog->Result().has_value());
    Window()->show();
    QApplication::processEvents();
    const ResponsePlot& plot = Window()->Plot();
    const std::vector<PlotCurve>& curves = plot.Curves();
    ASSERT_EQ(curves.size(), 8u);
    for (const QSize size : {plot.size(), ResponsePlot::kDefaultSize}) {
        for (std::size_t i = 0; i < curves.size(); ++i) {
            const QString name = QString::fromStdString(curves[i].Curve.Name);
            const QRectF place = plot.LegendTextRect(i, size);
            const double needed =
                QFontMetricsF(ResponsePlot::LegendFont(curves[i].Bold)).horizontalAdvance(name);
            EXPECT_GE(place.width(), needed) << name.toStdString();
            EXPECT_LE(place.right(), size.width()) << name.toStdString();
            EXPECT_GT(place.left(), plot.Frame().Right()) << name.toStdString();
        }
    }
    QDir().mkpath(QStringLiteral(ORVAN_SCREENSHOT_DIR));
    EXPECT_TRUE(Window()->grab().save(QStringLiteral(ORVAN_SCREENSHOT_DIR "/response_fit.png")));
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
