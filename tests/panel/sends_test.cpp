/*
 * Checks what the panel changes in its own state when it sends a group of values: mute flags,
 * crossover modes and the EQ FLAT indicator. The tests put values straight into the working
 * settings, send through Send, ScheduleSend or MuteClick, and compare the frames and the state
 * left behind. Several expectations are literal words rather than results of the conversion
 * functions, so a change in the conversion shows up as well.
 */
#include <gtest/gtest.h>

#include "model/crossover.h"
#include "model/device_words.h"
#include "tests/panel/panel_fixture.h"

namespace orvan::testing {
namespace {

// What the panel keeps of what it sends, on the five-channel amplifier at address 1.
class SendsTest : public PanelFixture {
  protected:
    void SetUp() override { StartWith({{1, AmpKind::FiveChannel}}); }

    // EqFlatClick toggles, so it is called just when the state differs. ClearTrace then drops the
    // frames the click may have sent.
    void SetFlatShown(bool lit) {
        if (panel.State().EqFlatShown != lit) {
            panel.EqFlatClick();
        }
        ClearTrace();
    }
};

TEST_F(SendsTest, LevelOfMutedChannelEndsMuteOnlyWhenLevelChanged) {
    struct Case {
        int gain;
        bool stillMuted;
    };
    // The level before muting is 20. Sending 25 means it was changed and ends the mute; sending
    // the same 20 leaves the channel muted.
    for (const Case c : {Case{25, false}, Case{20, true}}) {
        model.Working.IsMuted(2) = true;
        model.Working.PreMute(2) = 20;
        model.Working.Channel(2).Gain = static_cast<std::uint8_t>(c.gain);
        ClearTrace();
        panel.Send(Group::Level, {.Channel = 2});
        ASSERT_EQ(RegisterWrites().size(), 1u);
        EXPECT_EQ(RegisterWrites()[0], WriteFrame(0x12, 1, 210, LevelWord(c.gain)));
        EXPECT_EQ(model.Working.IsMuted(2), c.stillMuted) << c.gain;
    }
    // Pins the word itself, because the check in the loop uses LevelWord on its expected side.
    EXPECT_EQ(LevelWord(25), 0xF6F055u);
}

// A level scheduled by a slider keeps the mute until it has gone out; on a closed link it
// never goes out, and the channel stays muted.
TEST_F(SendsTest, ScheduledLevelEndsTheMuteOnlyOnceItWentOut) {
    model.Working.IsMuted(2) = true;
    model.Working.PreMute(2) = 20;
    model.Working.Channel(2).Gain = 25;
    panel.ScheduleSend(Group::Level, {.Channel = 2});
    EXPECT_TRUE(model.Working.IsMuted(2));
    Ticks(Dispatcher::kDebounceMs);
    EXPECT_EQ(TakeWrites(), (std::vector<Bytes>{WriteFrame(0x12, 1, 210, LevelWord(25))}));
    EXPECT_FALSE(model.Working.IsMuted(2));

    link.CloseLink();
    // The gain 25 still differs from PreMute 20, so the mute would end if the level went out; the
    // closed link is what keeps it.
    model.Working.IsMuted(2) = true;
    panel.ScheduleSend(Group::Level, {.Channel = 2});
    Ticks(Dispatcher::kDebounceMs);
    EXPECT_TRUE(model.Working.IsMuted(2));
    EXPECT_TRUE(Transfers().empty());
}

TEST_F(SendsTest, MuteOfChannelFiveSendsLevelZeroAndCompanions) {
    model.Working.Channel(5).Gain = 22;
    panel.MuteClick(5);
    // Register 123 takes the level, as the unmute below shows, and 124 and 125 are written along
    // with it.
    const std::vector<Bytes> expected = {WriteFrame(0x22, 1, 123, 0xFFFF2E),
                                         WriteFrame(0x22, 1, 124, 0xDFFF52),
                                         WriteFrame(0x22, 1, 125, 0xDFFF52)};
    EXPECT_EQ(RegisterWrites(), expected);
    EXPECT_EQ(model.Working.PreMute(5), 22);
    EXPECT_EQ(*bus.Register(1, SimProcessor::Channel5, 123), 0xFFFF2Eu);

    ClearTrace();
    panel.MuteClick(5);
    EXPECT_EQ(RegisterWrites()[0], WriteFrame(0x22, 1, 123, LevelWord(22)));
}

TEST_F(SendsTest, ClosedLinkSendsNothingButKeepsTheMute) {
    link.CloseLink();
    model.Working.Channel(3).Gain = 17;
    panel.MuteClick(3);
    EXPECT_TRUE(model.Working.IsMuted(3));
    EXPECT_EQ(model.Working.PreMute(3), 17);
    EXPECT_TRUE(Transfers().empty());
    // No simulated time has passed, so the click did not wait for a device.
    EXPECT_DOUBLE_EQ(clock.Now(), 0.0);
}

TEST_F(SendsTest, CrossoverSentFromThePageKeepsTheModesItsWordsStandFor) {
    model.ChannelMask = 0x01;
    auto& xo = model.Working.Crossover;
    // The families and slopes are separate flags, so they are cleared before one of each is set.
    for (auto& copy : xo.Copies) {
        copy.ClearFamilies();
        copy.ClearSlopes();
        copy.FamilyButterworth = true;
        copy.Slope24 = true;
        copy.AllowedSlopes = 15;
    }
    xo.CrossoverOn = xo.LpActive = true;
    xo.HpActive = false;
    xo.BesselSelected = false;
    panel.Send(Group::CrossoverOnOff, {});
    const std::vector<Bytes> expected = {
        WriteFrame(0x12, 1, 34, 0x000000), WriteFrame(0x12, 1, 36, 0x7641AF),
        WriteFrame(0x12, 1, 37, 0x000000), WriteFrame(0x12, 1, 39, 0x30FBC5),
        WriteFrame(0x12, 1, 40, 0x800002), WriteFrame(0x12, 1, 42, 0x7641AF),
        WriteFrame(0x12, 1, 43, 0x800002), WriteFrame(0x12, 1, 45, 0x30FBC5)};
    EXPECT_EQ(RegisterWrites(), expected);
    // Send is expected to leave the modes of the sent words in the channel; with Bessel selected,
    // as in the next test, the mode stays as it was.
    EXPECT_EQ(model.Working.Channel(1).LP_Mode_B1, 0x13);
    EXPECT_EQ(model.Working.Channel(1).LP_Mode_B2, 0x13);
    EXPECT_EQ(model.Working.Channel(1).HP_Mode_B3, 0x97);
    EXPECT_EQ(model.Working.Channel(1).HP_Mode_B4, 0x97);
}

TEST_F(SendsTest, BesselKeepsWorkingModes) {
    auto& xo = model.Working.Crossover;
    for (auto& copy : xo.Copies) {
        copy.ClearFamilies();
        copy.ClearSlopes();
        copy.FamilyBessel = true;
        copy.Slope6 = true;
    }
    xo.BesselSelected = true;
    model.Working.Channel(5).HP_Mode_B3 = 0x24;
    panel.Send(Group::Subsonic, {});
    EXPECT_EQ(RegisterWrites().size(), 8u);
    EXPECT_EQ(model.Working.Channel(5).HP_Mode_B3, 0x24);
}

// ---- EQ FLAT indicator --------------------------------------------------------------

struct FlatCase {
    const char* name;
    bool lit;
    std::uint8_t mask;
    GroupTarget target;
    int channel;  // whose band gain is changed
    int band;
    int gain;
    std::uint16_t status;  // EQ_Status of that channel
    bool cleared;
};

TEST_F(SendsTest, EqGainSwitchesOffTheFlatIndicatorOnceABandOfTheLowestChannelIsNotFlat) {
    constexpr GroupTarget kBand3 = {.Band = 3};
    // The indicator follows the lowest selected channel, whichever of its bands changed: the last
    // case sends band 1 and finds band 6 at 10. Status 0xFB has bit 2 clear, which switches band 3
    // off, yet its gain of 33 still counts.
    const FlatCase cases[] = {
        {"changed band", true, 0x03, kBand3, 1, 3, 33, 0xFF, true},
        {"all flat", true, 0x03, kBand3, 1, 3, 30, 0xFF, false},
        {"only a higher channel", true, 0x03, kBand3, 2, 3, 33, 0xFF, false},
        {"band switched off", true, 0x03, kBand3, 1, 3, 33, 0xFB, true},
        {"indicator dark", false, 0x03, kBand3, 1, 3, 33, 0xFF, false},
        {"channel 5 alone",
         true,
         0x10,
         {.Band = 1, .Page = EqPage::ChannelFive},
         5,
         6,
         10,
         0xFF,
         true},
    };
    for (const FlatCase& c : cases) {
        // Reloading from the record removes the gains and status the previous case left.
        model.LoadWorking(1, true);
        model.ChannelMask = c.mask;
        SetFlatShown(c.lit);  // the indicator lit makes the selected bands flat
        // Has to come after SetFlatShown, whose click would flatten the changed gain again.
        model.Working.Channel(c.channel).Band(c.band).EQ_Gain = static_cast<std::uint8_t>(c.gain);
        model.Working.Channel(c.channel).EQ_Status = c.status;
        // Counting restarts here, so a repaint can come from Send alone.
        view.Reset();
        panel.Send(Group::EqGain, c.target);
        EXPECT_EQ(panel.State().EqFlatShown, c.lit && !c.cleared) << c.name;
        EXPECT_EQ(view.repaints, c.cleared ? 1 : 0) << c.name;
    }
}

}  // namespace
}  // namespace orvan::testing
