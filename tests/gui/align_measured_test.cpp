// Tools -> Align from measurements… on the real window, the simulated demo bus and the
// simulated car, on virtual time: the delays the measured arrivals call for, sent as one
// step, and the car measured again with them.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gui/align_measured_dialog.h"
#include "gui/main_menu.h"
#include "gui/measure_channels.h"
#include "gui/measure_dialog.h"
#include "link/register_map.h"
#include "model/device_words.h"
#include "sim/car_model.h"
#include "tests/gui/demo_window_fixture.h"
#include "tests/support/sim_car.h"

namespace orvan {
namespace {

// AMP-1, channels 1 to 4. The order counts: the first test takes entry 1 of the arrivals to be
// CH2.
const std::vector<AmpChannel> kFront{{1, 1}, {1, 2}, {1, 3}, {1, 4}};

// Each measurement goes through the real menu action and dialog, and its results stay in the
// program's one measuring tool. The alignment then starts from what that tool holds, so a test has
// to call Measure before it triggers Item, unless it wants the refusal.
class AlignMeasuredTest : public testing::DemoWindowTest {
  protected:
    SimulatedBus& Bus() { return *program_->Session().Bus(); }
    QAction* Item() const { return program_->Window().Action(command::kAlignFromMeasurements); }
    std::vector<std::string> Informs() const { return ui_.EventsStartingWith("inform:"); }
    const MeasureChannelsTool& Tool() { return program_->MeasureTool(); }

    // A failed ASSERT here leaves only this helper, not the test that called it, so a caller that
    // depends on the arrivals checks them itself.
    void Measure(const std::vector<AmpChannel>& channels) {
        program_->Window().Action(command::kMeasureChannels)->trigger();
        MeasureDialog* dialog = program_->MeasureTool().Dialog();
        ASSERT_NE(dialog, nullptr);
        dialog->Check(channels);
        dialog->SetPosition(1);
        dialog->MeasureButton()->click();
        // The click only starts the run; the event loop has to turn until the tool stops, or the
        // arrivals would be read too early.
        ASSERT_TRUE(testing::WaitForMeasurement(program_->MeasureTool()));
        ASSERT_EQ(program_->MeasureTool().Problems(), std::vector<std::string>{});
    }
    // The delay registers of AMP-1's front channels, as codes.
    std::vector<std::uint32_t> DelayWords() {
        // Read from the simulated bus and not from the model, so a comparison shows what reached
        // the amplifier.
        std::vector<std::uint32_t> words;
        for (const AmpChannel& c : kFront) {
            words.push_back(testing::RegisterOf(Bus(), c.Address, reg::Delay(c.Channel)));
        }
        return words;
    }
    double ArrivalOf(const AmpChannel& c) {
        for (const MeasuredArrival& a : Tool().Arrivals()) {
            if (a.Address == c.Address && a.Channel == c.Channel) {
                return a.ArrivalMs;
            }
        }
        // ASSERT cannot be used in a function that returns a value; this marks the test failed and
        // lets it go on with 0.
        ADD_FAILURE() << "no arrival for CH" << c.Channel;
        return 0.0;
    }
};

TEST_F(AlignMeasuredTest, TheMeasuredDelaysAreTheCarsDistancesAndOneStep) {
    ASSERT_NE(Item(), nullptr);
    EXPECT_EQ(Item()->text(), QStringLiteral("&Align from measurements..."));
    // A delay already on CH2 before measuring: the alignment counts it out.
    program_->Panel().ApplyEdit(
        "CH2 delay", [](WorkingSettings& working) { working.Channel(2).Delay_Time = 10; });
    // Taken after the CH2 edit, so the undo at the end must bring back that delay of 10 and not
    // zero.
    const std::vector<std::uint32_t> before = DelayWords();
    Measure(kFront);
    ASSERT_EQ(Tool().Arrivals().size(), kFront.size());
    EXPECT_EQ(Tool().Arrivals()[1].DelayCm, 10.0);

    Item()->trigger();
    AlignMeasuredDialog* dialog = program_->AlignMeasuredWindow();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->ReportText().startsWith(QStringLiteral("AMP-1 CH1: arrives at ")))
        << dialog->ReportText().toStdString();
    const std::size_t steps = program_->Panel().History().UndoCount();
    dialog->OkButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(program_->Panel().History().UndoCount(), steps + 1);
    EXPECT_EQ(program_->Panel().History().UndoName(), "align from measurements");

    // Each speaker waits for the farthest one: the car's distances at the driver's seat.
    const CarModel& car = program_->Session().Car();
    double farthest = 0.0;
    for (const AmpChannel& c : kFront) {
        farthest = std::max(farthest, FindSpeaker(car, c.Address, c.Channel)->DistancesCm[0]);
    }
    for (const AmpChannel& c : kFront) {
        // With speakers at 120 and 90 cm, the nearer one is expected to wait 30 and the farthest
        // 0.
        const double expected = farthest - FindSpeaker(car, c.Address, c.Channel)->DistancesCm[0];
        const int code = program_->Session().Model().Working.Channel(c.Channel).Delay_Time;
        // The code is a whole number, hence the tolerance of 1. If CH2's earlier delay of 10 were
        // still counted in, CH2 would miss by far more.
        EXPECT_NEAR(code, expected, 1.0) << "CH" << c.Channel;
        EXPECT_EQ(testing::RegisterOf(Bus(), 1, reg::Delay(c.Channel)), DelayByte(code))
            << "CH" << c.Channel;
    }

    // Measured again, they arrive together.
    Measure(kFront);
    std::vector<double> arrivals;
    for (const AmpChannel& c : kFront) {
        arrivals.push_back(ArrivalOf(c));
    }
    const auto [low, high] = std::minmax_element(arrivals.begin(), arrivals.end());
    // Sound travels about 1.7 cm in 0.05 ms, which leaves room for the rounding to whole delay
    // codes.
    EXPECT_LE(*high - *low, 0.05) << *low << " .. " << *high;

    // One undo takes every delay back.
    program_->Window().Action(command::kUndo)->trigger();
    EXPECT_EQ(DelayWords(), before);
}

TEST_F(AlignMeasuredTest, WithoutTwoChannelsMeasuredItIsToldAndNothingIsSent) {
    NewWrites();
    Item()->trigger();
    EXPECT_EQ(program_->AlignMeasuredWindow(), nullptr);
    EXPECT_EQ(Informs(),
              std::vector<std::string>{std::string("inform:") + AlignMeasuredDialog::kTitle + ":" +
                                       kAlignNeedsTwo});
    Measure({{1, 3}});
    // Forgets the first refusal, so that the count of one below belongs to the second try.
    ui_.events.clear();
    // Moves the mark past the frames written up to here, the measurement's included; the last
    // check then covers the menu item alone.
    NewWrites();
    Item()->trigger();
    EXPECT_EQ(program_->AlignMeasuredWindow(), nullptr);
    EXPECT_EQ(Informs().size(), 1u);
    EXPECT_EQ(NewWrites(), std::vector<std::string>{});
}

}  // namespace
}  // namespace orvan
