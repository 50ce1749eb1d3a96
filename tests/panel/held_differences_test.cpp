/*
 * Checks how differences between the panel and the amplifiers are worded, and how the panel's
 * values are sent to remove them. The first test builds a finding by hand and compares the lines
 * made from it. The others change registers on the simulated bus without the panel knowing, run a
 * check to get the groups that differ, and pass its result to the panel. The check has to come
 * after the registers are changed, since its findings decide what is sent and what undo restores.
 */
#include "panel/held_differences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/amplifier_check.h"
#include "link/register_map.h"
#include "model/crossover_mode.h"
#include "model/device_words.h"
#include "panel/stored_state.h"
#include "tests/panel/panel_fixture.h"

namespace orvan::testing {
namespace {

// ---- The texts of a difference -------------------------------------------------------

TEST(HeldDifferenceTexts, EachSettingInThePanelsWordsAndUnits) {
    // Both records start from the same defaults, so each pair of assignments below is one
    // difference. The units are stored ones: a gain of 24 reads 24 - 30 = -6 dB, a tone gain of 20
    // reads 20 - 16 = 4 dB and a Q of 70 reads 0.70.
    AmpRecord shown;
    ApplyRecordDefaults(shown);
    AmpRecord held = shown;
    shown.Channel(2).Gain = 24;
    held.Channel(2).Gain = 30;
    shown.Channel(1).HP_Freq_B3 = 80;
    held.Channel(1).HP_Freq_B3 = 63;
    shown.Channel(5).HP_Freq_B3 = 25;
    held.Channel(5).HP_Freq_B3 = 20;
    shown.Channel(4).Delay_Time = 40;
    held.Channel(4).Delay_Time = 0;
    shown.ChannelFive.Phase = 90;
    held.ChannelFive.Phase = 180;
    shown.Channel(3).Tone.Bass_Gain = 20;
    held.Channel(3).Tone.Bass_Gain = 16;
    shown.Channel(3).Band(2).EQ_Gain = 27;
    held.Channel(3).Band(2).EQ_Gain = 30;
    shown.Channel(3).Band(5).EQ_Gain = 24;  // behind a switched-off band: meant to be flat
    // Bit 4 is band 5. Both records hold the same gain of 24, yet this still counts as a
    // difference: a band switched off should play flat, so the panel side reads 0 dB and the
    // amplifier side -6 dB.
    shown.Channel(3).EQ_Status &= ~(1u << 4);
    held.Channel(3).Band(5).EQ_Gain = 24;
    shown.Channel(5).Band(1).EQ_Q = 70;
    held.Channel(5).Band(1).EQ_Q = 150;
    // The last argument of MakeMode switches the filter off: the panel's low-pass passes false and
    // reads as on, while the other three modes pass true and read as off.
    shown.Channel(1).LP_Mode_B1 =
        MakeMode(CrossoverFamily::Butterworth, CrossoverSlope::Db24, false, false);
    shown.Channel(1).HP_Mode_B3 =
        MakeMode(CrossoverFamily::Butterworth, CrossoverSlope::Db24, true, true);
    held.Channel(1).LP_Mode_B1 =
        MakeMode(CrossoverFamily::LinkwitzRiley, CrossoverSlope::Db12, false, true);
    held.Channel(1).HP_Mode_B3 =
        MakeMode(CrossoverFamily::LinkwitzRiley, CrossoverSlope::Db12, true, true);

    // The groups listed here select the settings described, and the expected lines follow the same
    // order.
    const AmplifierFinding found{
        3,
        held,
        0,
        {{Group::Level, {.Channel = 2}},
         {Group::HighPassFrequency, {.Channel = 1}},
         {Group::HighPassFrequency, {.Channel = 5}},
         {Group::CrossoverOnOff, {.Channel = 1}},
         {Group::Delay, {.Channel = 4}},
         {Group::Phase, {.Channel = 5}},
         {Group::BassGain, {.Channel = 3}},
         {Group::EqGain, {.Channel = 3, .Band = 2}},
         {Group::EqGain, {.Channel = 3, .Band = 5}},
         {Group::EqQ, {.Channel = 5, .Band = 1, .Page = EqPage::ChannelFive}}}};
    const std::vector<std::string> expected = {
        "AMP-3 CH2 gain: panel -6 dB, amplifier 0 dB",
        "AMP-3 CH1 high-pass frequency: panel 80 Hz, amplifier 63 Hz",
        "AMP-3 CH5 subsonic frequency: panel 25 Hz, amplifier 20 Hz",
        "AMP-3 CH1 crossover: panel low-pass on, Butterworth 24 dB/oct; high-pass off, "
        "Butterworth 24 dB/oct, amplifier low-pass off, Linkwitz-Riley 12 dB/oct; high-pass "
        "off, Linkwitz-Riley 12 dB/oct",
        "AMP-3 CH4 delay: panel 40 cm, amplifier 0 cm",
        "AMP-3 CH5 phase: panel 90 degrees, amplifier 180 degrees",
        "AMP-3 CH3 bass gain: panel 4 dB, amplifier 0 dB",
        "AMP-3 CH3 EQ band 2 gain: panel -3 dB, amplifier 0 dB",
        "AMP-3 CH3 EQ band 5 gain: panel 0 dB (band off), amplifier -6 dB",
        "AMP-3 CH5 EQ band 1 Q: panel 0.70, amplifier 1.50",
    };
    std::vector<std::string> lines;
    for (const HeldDifference& difference : DescribeHeldDifferences(found, shown)) {
        EXPECT_EQ(difference.Address, 3);
        lines.push_back(HeldDifferenceLine(difference));
    }
    EXPECT_EQ(lines, expected);
}

// ---- Sending the panel's values where the amplifiers differ ----------------------

class HeldSendTest : public PanelFixture {
  protected:
    void SetUp() override { StartWith({{1, AmpKind::FiveChannel}, {2, AmpKind::TwoChannel}}); }

    // Compares the amplifiers with what the panel's settings call for. The trace is cleared
    // afterwards, so a following TakeWrites does not include the check's own traffic.
    AmplifierCheck Check() {
        SilentStatusWindow silent;
        const AmplifierCheck check = CheckAmplifiers(link, model, silent, HeldSettings(model));
        ClearTrace();
        return check;
    }
    const RegisterFiles& Registers(int address) const {
        return bus.AmplifierAt(address)->Registers();
    }
};

TEST_F(HeldSendTest, ThePanelsValuesGoOutForExactlyTheGroupsThatDifferAsOneUndoableStep) {
    const reg::Register band = reg::EqBand(3, 2, reg::EqItem::Gain);
    const reg::Register delay = reg::Delay(2);
    // These are copies on purpose. Registers returns a reference, which would follow the later
    // writes and make the comparisons below meaningless.
    const RegisterFiles panelOne = Registers(1);
    const RegisterFiles panelTwo = Registers(2);
    const WorkingSettings working = model.Working;
    // Written straight into the simulated amplifiers, so the panel's settings stay as they were
    // and the two sides disagree by one group each.
    bus.SetRegister(1, SimProcessor::Main, band.number, EqGainWord(20));
    bus.SetRegister(2, SimProcessor::Main, delay.number, DelayByte(50));
    const RegisterFiles heldOne = Registers(1);
    const RegisterFiles heldTwo = Registers(2);

    const AmplifierCheck check = Check();
    ASSERT_EQ(check.Amplifiers.size(), 2u);
    ASSERT_EQ(check.Amplifiers[0].Differ.size(), 1u);
    ASSERT_EQ(check.Amplifiers[1].Differ.size(), 1u);

    panel.SendWhereAmplifiersDiffer("send the panel's values", check.Amplifiers);
    // Amplifier 1 is the one shown, so its value comes from the working settings, while amplifier
    // 2's comes from its record. The frame for amplifier 2 goes out first, although the check
    // lists amplifier 1 first.
    const std::uint32_t panelGain = EqGainWord(model.Working.Channel(3).Band(2).EQ_Gain);
    const std::uint32_t panelDelay = DelayByte(model.Record(2).Channel(2).Delay_Time);
    EXPECT_EQ(TakeWrites(), (std::vector<Bytes>{WriteFrame(0x12, 2, delay.number, panelDelay),
                                                WriteFrame(0x12, 1, band.number, panelGain)}));
    EXPECT_EQ(Registers(1), panelOne);
    EXPECT_EQ(Registers(2), panelTwo);
    EXPECT_EQ(model.Working, working);
    EXPECT_EQ(panel.History().UndoName(), "send the panel's values");
    EXPECT_EQ(panel.History().UndoCount(), 1u);

    // Undo puts back what the amplifiers held, on them and on the panel; redo sends again.
    panel.Undo();
    EXPECT_EQ(Registers(1), heldOne);
    EXPECT_EQ(Registers(2), heldTwo);
    // The expected gain makes the trip through the register word and back, just as a value read
    // from an amplifier does.
    EXPECT_EQ(model.Working.Channel(3).Band(2).EQ_Gain, EqGainFromWord(EqGainWord(20)));
    EXPECT_EQ(model.Record(2).Channel(2).Delay_Time, DelayFromByte(DelayByte(50)));
    // Undo also moved the panel to the held values, so the two sides agree again, this time on the
    // amplifier's setting.
    EXPECT_TRUE(Check().Amplifiers[0].Differ.empty());
    panel.Redo();
    EXPECT_EQ(Registers(1), panelOne);
    EXPECT_EQ(Registers(2), panelTwo);
    EXPECT_EQ(model.Working, working);
}

TEST_F(HeldSendTest, AMutedChannelWhoseAmplifierPlaysIsMutedAgainAndBandsBehindABypassStayFlat) {
    panel.MuteClick(1);
    // CH2's equaliser bypassed on the panel, while the amplifier holds a gain in band 4.
    model.Working.LiveEqBypass(2) = true;
    const reg::Register band = reg::EqBand(2, 4, reg::EqItem::Gain);
    bus.SetRegister(1, SimProcessor::Main, band.number, EqGainWord(12));
    // Overwrites the silence the mute had sent, so the amplifier plays CH1 while the panel still
    // shows it muted.
    bus.SetRegister(1, SimProcessor::Main, reg::Level(1).number, LevelWord(28));
    ClearTrace();

    const AmplifierCheck check = Check();
    const std::vector<GroupChange> expected = {
        {Group::Level, {.Channel = 1}},
        {Group::EqGain, {.Channel = 2, .Band = 4, .Page = EqPage::OneToFour}}};
    EXPECT_EQ(check.Amplifiers[0].Differ, expected);

    panel.SendWhereAmplifiersDiffer("send", check.Amplifiers);
    // What goes out is what should be heard, not the stored gains: level 0 for the muted channel
    // and the flat code for the band behind the bypass. The mute and the bypass themselves stay
    // set.
    EXPECT_EQ(TakeWrites(),
              (std::vector<Bytes>{WriteFrame(0x12, 1, reg::Level(1).number, LevelWord(0)),
                                  WriteFrame(0x12, 1, band.number, EqGainWord(kFlatEqGainCode))}));
    EXPECT_TRUE(model.Working.IsMuted(1));
    EXPECT_TRUE(model.Working.LiveEqBypass(2));
    EXPECT_TRUE(Check().Amplifiers[0].Differ.empty());
}

}  // namespace
}  // namespace orvan::testing
