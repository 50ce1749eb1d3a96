// Tools -> Measure channels… on the real window, the simulated demo bus and the simulated car,
// on virtual time: the dialog's run, its curves in the Frequency Response window, and the
// edit history it leaves as it was.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <map>
#include <string>
#include <vector>

#include "gui/main_menu.h"
#include "gui/measure_channels.h"
#include "gui/measure_dialog.h"
#include "gui/response_window.h"
#include "sim/sim_amplifier.h"
#include "sim/simulated_bus.h"
#include "tests/gui/demo_window_fixture.h"

namespace orvan {
namespace {

class MeasureChannelsTest : public testing::DemoWindowTest {
  protected:
    SimulatedBus& Bus() { return *program_->Session().Bus(); }
    QAction* Item() const { return program_->Window().Action(command::kMeasureChannels); }
    std::vector<std::string> Informs() const { return ui_.EventsStartingWith("inform:"); }

    // Every register of every simulated amplifier.
    std::map<int, RegisterFiles> Registers() {
        std::map<int, RegisterFiles> registers;
        for (const int address : Bus().AmplifierAddresses()) {
            registers[address] = Bus().AmplifierAt(address)->Registers();
        }
        return registers;
    }

    // The dialog's Measure button with `channels` ticked, and the run waited for.
    void MeasureWithDialog(const std::vector<AmpChannel>& channels) {
        Item()->trigger();
        MeasureDialog* dialog = program_->MeasureTool().Dialog();
        ASSERT_NE(dialog, nullptr);
        dialog->Check(channels);
        dialog->MeasureButton()->click();
        ASSERT_TRUE(testing::WaitForMeasurement(program_->MeasureTool()));
    }
};

TEST_F(MeasureChannelsTest, EachChannelMeasuredIsItsCurveAndTheRunLeavesNoStep) {
    ASSERT_NE(Item(), nullptr);
    EXPECT_EQ(Item()->text(), QStringLiteral("&Measure channels..."));
    // An edit before the run, for the undo after it.
    const auto untouched = Registers();
    program_->Panel().ApplyEdit(
        "CH2 delay", [](WorkingSettings& working) { working.Channel(2).Delay_Time = 40; });
    const auto edited = Registers();
    ASSERT_NE(edited, untouched);
    ASSERT_EQ(program_->Panel().History().UndoName(), "CH2 delay");
    const std::size_t steps = program_->Panel().History().UndoCount();
    NewWrites();

    MeasureWithDialog({{1, 1}, {1, 2}});
    EXPECT_EQ(Informs(), std::vector<std::string>{});
    EXPECT_EQ(program_->MeasureTool().Problems(), std::vector<std::string>{});
    // The mutes went out and came back: every register as it was, and no step of its own.
    EXPECT_FALSE(NewWrites().empty());
    EXPECT_EQ(Registers(), edited);
    EXPECT_EQ(program_->Panel().History().UndoCount(), steps);
    EXPECT_EQ(program_->Panel().History().UndoName(), "CH2 delay");
    EXPECT_EQ(program_->MeasureTool().Dialog(), nullptr) << "a run that measured all closes";

    // The lowest selected channel's measurement is drawn; selecting CH2 draws CH2's.
    ResponseWindow* response = program_->Response();
    ASSERT_NE(response, nullptr);
    EXPECT_TRUE(response->isVisible());
    EXPECT_EQ(response->MeasuredChannel(), 1);
    ASSERT_FALSE(response->MeasurementCurves().empty());
    EXPECT_EQ(response->MeasurementCurves().front().Curve.Name, "CH1 measured");
    program_->Session().Model().ChannelMask = ChannelBit(2);
    response->Refresh();
    EXPECT_EQ(response->MeasuredChannel(), 2);
    EXPECT_TRUE(response->FitButton()->isEnabled());

    // Undo takes back the edit before the run, to what the amplifiers held before it; redo
    // puts it on again. The run itself is nothing to undo.
    program_->Window().Action(command::kUndo)->trigger();
    EXPECT_EQ(Registers(), untouched);
    program_->Window().Action(command::kRedo)->trigger();
    EXPECT_EQ(Registers(), edited);
    EXPECT_EQ(Informs(), std::vector<std::string>{});
}

TEST_F(MeasureChannelsTest, CancelPutsBackWhatTheRunMutedAndMeasuresNoMore) {
    const auto before = Registers();
    Item()->trigger();
    MeasureDialog* dialog = program_->MeasureTool().Dialog();
    ASSERT_NE(dialog, nullptr);
    dialog->Check({{1, 1}, {1, 2}});
    dialog->MeasureButton()->click();
    // Cancel while AMP-1 CH1's run mutes the other channels.
    for (int turn = 0; turn < 1000 && !dialog->ProgressText().contains(QStringLiteral("muting"));
         ++turn) {
        QApplication::processEvents();
    }
    ASSERT_TRUE(dialog->ProgressText().startsWith(
        QStringLiteral("AMP-1 CH1 (1 of 2): muting the other channels")))
        << dialog->ProgressText().toStdString();
    EXPECT_FALSE(dialog->MeasureButton()->isEnabled());
    dialog->CancelButton()->click();
    ASSERT_TRUE(testing::WaitForMeasurement(program_->MeasureTool()));

    EXPECT_EQ(program_->MeasureTool().Problems(),
              std::vector<std::string>{
                  "AMP-1 CH1 not measured: the measurement was cancelled; nothing was measured"});
    EXPECT_EQ(Informs(), std::vector<std::string>{
                             "inform:Measure channels:AMP-1 CH1 not measured: the measurement was "
                             "cancelled; nothing was measured\n\nNo channel was measured."});
    // It had muted some channels, and put every one back.
    EXPECT_FALSE(NewWrites().empty());
    EXPECT_EQ(Registers(), before);
    EXPECT_TRUE(program_->Response() == nullptr || program_->Response()->MeasuredChannel() == 0);
    // The dialog stays, ready for another run.
    ASSERT_EQ(program_->MeasureTool().Dialog(), dialog);
    EXPECT_TRUE(dialog->MeasureButton()->isEnabled());
    EXPECT_EQ(program_->Panel().History().UndoCount(), 0u);
}

TEST_F(MeasureChannelsTest, WhatCannotBeMeasuredIsToldAndNothingIsSent) {
    // A channel at level 0 plays nothing: it is named, the others are measured.
    program_->Panel().ApplyEdit("CH3 gain",
                                [](WorkingSettings& working) { working.Channel(3).Gain = 0; });
    const auto before = Registers();
    NewWrites();
    MeasureWithDialog({{1, 3}, {1, 4}});
    ASSERT_EQ(program_->MeasureTool().Problems().size(), 1u);
    EXPECT_EQ(program_->MeasureTool().Problems()[0],
              "AMP-1 CH3 not measured: AMP-1 CH3 is at level 0 (muted): it would play nothing; "
              "give it a level first");
    ASSERT_EQ(Informs().size(), 1u);
    EXPECT_TRUE(Informs()[0].ends_with("\n\n1 channel was measured.")) << Informs()[0];
    EXPECT_EQ(Registers(), before);
    program_->MeasureTool().Dialog()->reject();
    QApplication::processEvents();

    // A calibration file that is not there: told, and not a frame sent.
    ui_.events.clear();
    NewWrites();
    Item()->trigger();
    MeasureDialog* dialog = program_->MeasureTool().Dialog();
    ASSERT_NE(dialog, nullptr);
    dialog->SetCalibration(QString::fromStdString((dir_ / "no-such.cal").string()));
    dialog->MeasureButton()->click();
    ASSERT_EQ(Informs().size(), 1u);
    EXPECT_TRUE(
        Informs()[0].starts_with("inform:Measure channels:The calibration file was not "
                                 "taken: "))
        << Informs()[0];
    EXPECT_TRUE(Informs()[0].ends_with("; nothing was sent.")) << Informs()[0];
    EXPECT_EQ(NewWrites(), std::vector<std::string>{});
    dialog->reject();
    QApplication::processEvents();

    // Without amplifiers: one message, no dialog, nothing sent.
    ui_.events.clear();
    program_->Session().Link().CloseLink();
    Item()->trigger();
    EXPECT_EQ(program_->MeasureTool().Dialog(), nullptr);
    EXPECT_EQ(Informs(),
              std::vector<std::string>{std::string("inform:Measure channels:") + kMeasureOffline});
    EXPECT_EQ(NewWrites(), std::vector<std::string>{});
}

}  // namespace
}  // namespace orvan
