// Amplifiers -> Verify amplifiers on the real window and the simulated demo bus: every
// amplifier is read back, what it holds otherwise than the window shows is listed by
// amplifier and channel, and the dialog's button sends the window's values for exactly
// those settings as one undoable step.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <string>
#include <vector>

#include "gui/main_menu.h"
#include "gui/verify_dialog.h"
#include "link/register_map.h"
#include "link/tracing_transport.h"
#include "model/device_words.h"
#include "sim/simulated_bus.h"
#include "tests/gui/demo_window_fixture.h"
#include "tests/support/bus_fixture.h"

namespace orvan {
namespace {

// The frame as the trace writes it, without the time.
std::string FrameText(const testing::Bytes& frame) {
    const std::string line = FormatTraceLine({0.0, 'W', frame, false});
    return line.substr(line.find(" W ") + 3);
}

class VerifyAmplifiersTest : public testing::DemoWindowTest {
  protected:
    SimulatedBus& Bus() { return *program_->Session().Bus(); }
    QAction* Item() const { return program_->Window().Action(command::kVerifyAmplifiers); }
    std::vector<std::string> Informs() const { return ui_.EventsStartingWith("inform:"); }
    // The frames since the last look are register reads only.
    std::size_t ReadsOnly() {
        const std::vector<std::string> frames = NewWrites();
        for (const std::string& frame : frames) {
            EXPECT_EQ(frame.substr(0, 6), "AA 03 ") << frame;
        }
        return frames.size();
    }
};

TEST_F(VerifyAmplifiersTest, AmplifiersThatHoldWhatTheWindowShowsAreSaidToInOneMessage) {
    ASSERT_NE(Item(), nullptr);
    EXPECT_TRUE(Item()->statusTip().contains(QStringLiteral("five-channel")));
    Item()->trigger();
    EXPECT_EQ(program_->VerificationDialog(), nullptr);
    EXPECT_EQ(Informs(), std::vector<std::string>{
                             "inform:Orvan:AMP-1, AMP-2, AMP-3 and AMP-4 were read back and hold "
                             "every setting the window shows."});
    // The reads discovery makes: 42 for channel 5 and 84 for each pair of CH1..CH4.
    EXPECT_EQ(ReadsOnly(), 210u + 168u + 84u + 42u);
    EXPECT_FALSE(program_->Panel().History().CanUndo());
}

TEST_F(VerifyAmplifiersTest, WhatWasChangedBehindTheWindowsBackIsListedAndTheButtonSendsJustThat) {
    const reg::Register band = reg::EqBand(3, 2, reg::EqItem::Gain);
    const reg::Register delay = reg::Delay(1);
    const reg::Register phase = reg::kPhase;
    ASSERT_TRUE(Bus().SetRegister(1, SimProcessor::Main, band.number, EqGainWord(20)));
    ASSERT_TRUE(Bus().SetRegister(2, SimProcessor::Main, delay.number, DelayByte(50)));
    ASSERT_TRUE(Bus().SetRegister(4, SimProcessor::Channel5, phase.number, PhaseWord(90)));

    Item()->trigger();
    VerifyDialog* dialog = program_->VerificationDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(Informs().empty());
    EXPECT_EQ(dialog->ReportText().toStdString(),
              "AMP-1\n"
              "    CH3 EQ band 2 gain: panel 0 dB, amplifier -10 dB\n"
              "AMP-2\n"
              "    CH1 delay: panel 0 cm, amplifier 50 cm\n"
              "AMP-4\n"
              "    CH5 phase: panel 180 degrees, amplifier 90 degrees");
    ReadsOnly();
    const WorkingSettings working = program_->Session().Model().Working;

    ASSERT_TRUE(dialog->SendButton()->isEnabled());
    dialog->SendButton()->click();
    QApplication::processEvents();
    // The other amplifiers first, then the one shown; each register twice, as always.
    const std::string eq = FrameText(testing::WriteFrame(0x12, 1, band.number, EqGainWord(30)));
    const std::string del = FrameText(testing::WriteFrame(0x12, 2, delay.number, DelayByte(0)));
    const std::string ph = FrameText(testing::WriteFrame(0x22, 4, phase.number, PhaseWord(180)));
    const std::string companion =
        FrameText(testing::WriteFrame(0x22, 4, reg::kCh5PhaseCompanion, 5));
    EXPECT_EQ(NewWrites(),
              (std::vector<std::string>{del, del, ph, ph, companion, companion, eq, eq}));
    EXPECT_EQ(program_->Session().Model().Working, working);
    EXPECT_EQ(Bus().Register(1, SimProcessor::Main, band.number), EqGainWord(30));
    EXPECT_EQ(Bus().Register(2, SimProcessor::Main, delay.number), DelayByte(0));

    // One step, which undo takes back: the amplifiers hold their own values again.
    QAction* undo = program_->Window().Action(command::kUndo);
    EXPECT_EQ(undo->text().toStdString(), std::string("&Undo ") + kVerifyStepName);
    undo->trigger();
    EXPECT_EQ(Bus().Register(1, SimProcessor::Main, band.number), EqGainWord(20));
    EXPECT_EQ(Bus().Register(4, SimProcessor::Channel5, phase.number), PhaseWord(90));
    NewWrites();
    Item()->trigger();
    EXPECT_EQ(program_->VerificationDialog(), nullptr) << "the window shows what they hold";
    EXPECT_EQ(Informs().back(),
              "inform:Orvan:AMP-1, AMP-2, AMP-3 and AMP-4 were read back and hold every setting "
              "the window shows.");
}

TEST_F(VerifyAmplifiersTest, AnAmplifierThatCannotBeReadIsNamedAndNothingIsReadOffline) {
    // AMP-4 goes silent; the others stay as they were found.
    Bus().Clear();
    ASSERT_TRUE(Bus().AddAmplifier(1, AmpKind::FiveChannel));
    ASSERT_TRUE(Bus().AddAmplifier(2, AmpKind::FourChannel));
    ASSERT_TRUE(Bus().AddAmplifier(3, AmpKind::TwoChannel));
    Item()->trigger();
    EXPECT_EQ(program_->VerificationDialog(), nullptr);
    EXPECT_EQ(Informs(),
              std::vector<std::string>{
                  "inform:Orvan:AMP-4 could not be read back whole (42 register reads failed) and "
                  "was not compared; check the cable and read again.\n"
                  "AMP-1, AMP-2 and AMP-3 were read back and hold every setting the window "
                  "shows."});
    NewWrites();

    ui_.events.clear();
    program_->Session().Link().CloseLink();
    Item()->trigger();
    EXPECT_EQ(Informs(), std::vector<std::string>{std::string("inform:Orvan:") + kVerifyOffline});
    EXPECT_TRUE(NewWrites().empty());
}

}  // namespace
}  // namespace orvan
