/*
 * Checks how clicks on channel, mute and amplifier labels change the model, the panel state and
 * the frames sent. Channel and amplifier clicks send nothing, while mute clicks and typed
 * crossover values write to the device. Leaving an amplifier by a click stores its working
 * settings in its record and loads the other's; SwitchToAmplifier loads a record without storing
 * first. The tests depend on the order of edits, clicks and calls to ClearTrace or TakeWrites,
 * which drop the frames gathered so far.
 */
#include <gtest/gtest.h>

#include "model/device_words.h"
#include "model/scales.h"
#include "panel/control_panel.h"
#include "tests/panel/panel_fixture.h"

namespace orvan::testing {
namespace {

using skin::PanelId;

class SelectionTest : public PanelFixture {};

TEST_F(SelectionTest, ChannelClicksFollowThePairingRules) {
    StartWith({{1, AmpKind::FiveChannel}});
    struct Step {
        int channel;
        std::uint8_t mask;
    };
    // The steps form one chain: each mask is the start of the next, beginning at 0x03. Bit n-1 is
    // channel n, so 0x0C is CH3 and CH4. The last step takes away the remaining CH3, and the empty
    // selection becomes CH1 and CH2 again.
    const Step steps[] = {
        {1, 0x02},             // deselecting CH1 leaves CH2 alone
        {2, 0x03},             // an empty selection turns back into CH1+CH2
        {3, 0x0F},             // selecting CH3 takes CH4 along
        {1, 0x0E},             // deselecting CH1 leaves CH2
        {2, 0x0C}, {1, 0x0F},  // selecting CH1 takes CH2 along
        {5, 0x10},             // CH5 is edited alone
        {3, 0x0C},             // and any of CH1..CH4 clears it
        {4, 0x04},             // deselecting CH4 leaves CH3
        {3, 0x03},
    };
    for (const Step& step : steps) {
        // Gives a field the focus before the click, so that FocusedField 0 afterwards is the work
        // of the click.
        panel.SelectField(50);
        Click(LabelGroup::Channel, step.channel);
        EXPECT_EQ(model.ChannelMask, step.mask) << "CH" << step.channel;
        const bool subAlone = step.mask == 0x10;
        EXPECT_EQ(model.Working.Crossover.HpAvailable, !subAlone);
        EXPECT_EQ(model.Working.Crossover.BpAvailable, !subAlone);
        EXPECT_EQ(panel.State().Available.ToneEnabled, !subAlone);
        EXPECT_EQ(panel.State().FocusedField, 0);
        EXPECT_EQ(panel.State().ActivePanel, PanelId::ChannelSelect);
    }
    EXPECT_TRUE(TakeWrites().empty());
}

TEST_F(SelectionTest, PartnersAndChannelsAmplifierLacksAreNotSelected) {
    StartWith({{1, AmpKind::TwoChannel}});
    // Neither CH3 nor CH5 exists here, so both clicks leave 0x03. The two clicks on CH1 then go
    // through 0x02 and back to 0x03.
    Click(LabelGroup::Channel, 3);
    Click(LabelGroup::Channel, 5);
    EXPECT_EQ(model.ChannelMask, 0x03);
    Click(LabelGroup::Channel, 1);
    Click(LabelGroup::Channel, 1);
    EXPECT_EQ(model.ChannelMask, 0x03);
    EXPECT_EQ(panel.State().ActivePanel, PanelId::ChannelSelect);
}

TEST_F(SelectionTest, ChannelFiveAloneCapsCrossoverAndKeepsTypedValuesInItsRange) {
    StartWith({{1, AmpKind::FiveChannel}});
    auto label = [&](LabelGroup group) {
        for (const LabelView& view : panel.Labels()) {
            if (view.Id == LabelId{group, 1}) {
                return view;
            }
        }
        return LabelView{};
    };
    EXPECT_EQ(label(LabelGroup::Subsonic).TextColour, skin::kGrey);

    Click(LabelGroup::Channel, 5);
    EXPECT_EQ(label(LabelGroup::HighPass).TextColour, skin::kGrey);
    EXPECT_EQ(label(LabelGroup::BandPass).TextColour, skin::kGrey);
    EXPECT_EQ(label(LabelGroup::Subsonic).Fill, skin::kYellow);  // factory: subsonic on
    // Slider 1121 has 360 positions when CH3 and CH4 are selected; CH5 alone goes no higher than
    // 500 Hz, which leaves 120.
    for (int id : {1121, 1122}) {
        EXPECT_EQ(panel.Slider(id).Max, 120) << id;
    }
    EXPECT_EQ(panel.Slider(1121).Position, 120);  // 20 Hz at the bottom
    EXPECT_EQ(panel.Slider(1122).Position, 0);    // 500 Hz at the top
    for (int id = 1063; id <= 1066; ++id) {
        EXPECT_EQ(panel.EditBox(id).Text, "N/A") << id;
    }

    panel.SliderMoved(1121, SliderNotification::ThumbTrack, 0);
    EXPECT_EQ(model.Working.Channel(5).HP_Freq_B3, 500);
    panel.SliderMoved(1121, SliderNotification::ThumbTrack, 120);
    EXPECT_EQ(model.Working.Channel(5).HP_Freq_B3, 20);

    ClearTrace();
    // ApplyTypedValue takes no id and works on the focused box, so the test stops here if the
    // focus is refused.
    ASSERT_TRUE(panel.FocusEditBox(1057));
    panel.ApplyTypedValue("800");
    // 800 lies above the CH5 limit and is cut to 500, which is then both shown and sent. The one
    // frequency goes out twice, to registers 27 and 30.
    EXPECT_EQ(model.Working.Channel(5).LP_Freq_B1, 500);
    EXPECT_EQ(panel.EditBox(1057).Text, "500");
    const std::vector<Bytes> expected = {WriteFrame(0x22, 1, 27, FrequencyWord(500)),
                                         WriteFrame(0x22, 1, 30, FrequencyWord(500))};
    EXPECT_EQ(TakeWrites(), expected);

    panel.ApplyTypedValue("120");
    EXPECT_EQ(model.Working.Channel(5).LP_Freq_B1, 120);
}

TEST_F(SelectionTest, MuteClickTogglesAndSendsTheLevelAtOnce) {
    StartWith({{1, AmpKind::TwoChannel}});
    model.Working.Channel(2).Gain = 24;
    Click(LabelGroup::Mute, 2);
    EXPECT_TRUE(model.Working.IsMuted(2));
    // Muting sends level 0 to register 210, the level of CH2, while the 24 is kept for the unmute
    // below.
    EXPECT_EQ(TakeWrites(), std::vector<Bytes>{WriteFrame(0x12, 1, 210, LevelWord(0))});
    EXPECT_EQ(panel.State().ActivePanel, PanelId::GainLevel);
    EXPECT_EQ(view.redraws, 1);

    Click(LabelGroup::Mute, 2);
    EXPECT_FALSE(model.Working.IsMuted(2));
    EXPECT_EQ(TakeWrites(), std::vector<Bytes>{WriteFrame(0x12, 1, 210, LevelWord(24))});

    // The two-channel amplifier has no CH3: nothing changes, nothing is sent, but the
    // click still acts on the panel.
    panel.SetActivePanel(PanelId::Tone);
    // The tone panel was made active first to show that even this click without effect activates
    // the level panel.
    Click(LabelGroup::Mute, 3);
    EXPECT_FALSE(model.Working.IsMuted(3));
    EXPECT_TRUE(TakeWrites().empty());
    EXPECT_EQ(panel.State().ActivePanel, PanelId::GainLevel);
}

TEST_F(SelectionTest, SwitchingAmplifiersStoresTheOldOneAndShowsTheNewOneUnmuted) {
    StartWith({{1, AmpKind::FiveChannel}, {3, AmpKind::TwoChannel}});
    model.Working.Channel(4).Gain = 11;
    // CH5 does not exist on the amplifier selected next, so its mute flag must be cleared too, not
    // just those of shared channels.
    for (int channel : {1, 5}) {
        Click(LabelGroup::Mute, channel);
    }
    panel.SelectField(60);
    ClearTrace();

    Click(LabelGroup::Amplifier, 3);
    EXPECT_EQ(model.CurrentAddress, 3);
    EXPECT_EQ(model.Record(1).Channel(4).Gain, 11);
    EXPECT_EQ(model.Record(1).Channel(1).Gain, 0);  // it was muted: the amplifier has 0
    EXPECT_EQ(model.Working.Muted, (std::array<bool, 5>{}));
    EXPECT_EQ(model.AvailableChannels, 0x03);
    EXPECT_EQ(model.ChannelMask, 0x03);
    EXPECT_EQ(panel.State().FocusedField, 0);
    EXPECT_EQ(panel.State().ActivePanel, PanelId::AmplifierAddress);
    for (const LabelView& label : panel.Labels()) {
        if (label.Id.Group == LabelGroup::Mute && label.Id.Index <= 2) {
            EXPECT_EQ(label.Fill, skin::kYellow) << label.Id.Index;
        }
    }
    EXPECT_EQ(panel.EditBox(1053).Text, "N/A");
    EXPECT_TRUE(TakeWrites().empty());
}

// The record keeps level 0 for a muted channel (what the amplifier was sent), but the
// installer's level is not lost: back at the amplifier the channel is still muted, and
// unmuting sends the level it had.
TEST_F(SelectionTest, AMutedChannelKeepsItsLevelWhileAnotherAmplifierIsShown) {
    StartWith({{1, AmpKind::FiveChannel}, {3, AmpKind::TwoChannel}});
    model.Working.Channel(1).Gain = 24;
    model.Working.Channel(5).Gain = 20;
    Click(LabelGroup::Mute, 1);
    Click(LabelGroup::Mute, 5);
    Click(LabelGroup::Mute, 5);  // unmuted again: nothing to remember
    ClearTrace();

    Click(LabelGroup::Amplifier, 3);
    EXPECT_EQ(model.Working.Muted, (std::array<bool, 5>{}));
    Click(LabelGroup::Amplifier, 1);
    EXPECT_TRUE(TakeWrites().empty()) << "switching sends nothing";
    EXPECT_EQ(model.Working.Muted, (std::array<bool, 5>{true, false, false, false, false}));
    // The record says 0, so this 24 has to come from what was remembered when the amplifier was
    // left.
    EXPECT_EQ(model.Working.Channel(1).Gain, 24);
    EXPECT_EQ(model.Working.Channel(5).Gain, 20);
    EXPECT_EQ(model.Record(1).Channel(1).Gain, 0) << "stored as the amplifier holds it";
    EXPECT_EQ(panel.EditBox(1051).Text, "-6");

    Click(LabelGroup::Mute, 1);
    EXPECT_EQ(TakeWrites(), std::vector<Bytes>{WriteFrame(0x12, 1, 209, LevelWord(24))});
    EXPECT_FALSE(model.Working.IsMuted(1));
}

TEST_F(SelectionTest, ARememberedMuteEndsWhenTheLevelWasChangedMeanwhile) {
    StartWith({{1, AmpKind::FiveChannel}, {3, AmpKind::TwoChannel}});
    model.Working.Channel(1).Gain = 24;
    model.Working.Channel(2).Gain = 22;
    Click(LabelGroup::Mute, 1);
    Click(LabelGroup::Mute, 2);
    Click(LabelGroup::Amplifier, 3);
    // A remembered mute holds as long as the record still has the 0 stored for it. CH1 now has 12
    // and comes back unmuted with 12, while CH2 still has 0 and comes back muted.
    model.Record(1).Channel(1).Gain = 12;  // the all-amplifier gain, say
    Click(LabelGroup::Amplifier, 1);
    EXPECT_FALSE(model.Working.IsMuted(1));
    EXPECT_EQ(model.Working.Channel(1).Gain, 12);
    EXPECT_TRUE(model.Working.IsMuted(2));

    // A settings file replaces the records: nothing of the mutes before it comes back.
    Click(LabelGroup::Amplifier, 3);
    // Reloading through SwitchToAmplifier, even for the current address, drops the mutes
    // remembered for other amplifiers. CH2 then shows the plain 0 of its record and its level 22
    // is gone.
    panel.SwitchToAmplifier(3);
    Click(LabelGroup::Amplifier, 1);
    EXPECT_EQ(model.Working.Muted, (std::array<bool, 5>{}));
    EXPECT_EQ(model.Working.Channel(2).Gain, 0);
}

TEST_F(SelectionTest, AmplifiersNotFoundOrAlreadyCurrentAreIgnored) {
    StartWith({{1, AmpKind::FiveChannel}, {2, AmpKind::Subwoofer}});
    model.Working.Channel(1).Gain = 7;  // would reach the record if it were stored
    Click(LabelGroup::Mute, 1);
    // Address 1 is the current one, and nothing was found at 4 and 10. A click that went through
    // would store the working settings or drop the mute.
    for (int address : {1, 4, 10}) {
        Click(LabelGroup::Amplifier, address);
        EXPECT_EQ(model.CurrentAddress, 1) << address;
    }
    EXPECT_EQ(model.Record(1).Channel(1).Gain, 30);
    EXPECT_TRUE(model.Working.IsMuted(1));
}

TEST_F(SelectionTest, SubwooferShowsOnlyWhatItHas) {
    StartWith({{1, AmpKind::FiveChannel}, {2, AmpKind::Subwoofer}});
    Click(LabelGroup::Amplifier, 2);
    EXPECT_EQ(model.ChannelMask, 0x10);
    EXPECT_EQ(model.AvailableChannels, 0x10);
    for (int id : {1051, 1054, 1058, 1061, 1063, 1066, 1091, 1114}) {
        EXPECT_EQ(panel.EditBox(id).Look, EditLook::Unavailable) << id;
    }
    for (int id : {1055, 1062, 1067, 1090, 1002}) {
        EXPECT_EQ(panel.EditBox(id).Look, EditLook::Normal) << id;
    }
    // The subwoofer has CH5 alone, so the crossover slider is capped at 120 positions as after a
    // CH5 click.
    EXPECT_EQ(panel.Slider(1121).Max, 120);
    EXPECT_EQ(panel.Slider(1116), (SliderView{1116, 30, 30, false}));
}

TEST_F(SelectionTest, SwitchToAmplifierReloadsWithoutStoringAndKeepsMutes) {
    StartWith({{1, AmpKind::FiveChannel}, {2, AmpKind::FourChannel}});
    // This edit is in the working settings alone and is lost by the reload, as the 30 below shows.
    model.Working.Channel(1).Gain = 5;
    model.Working.IsMuted(2) = true;
    // Bits 4 to 7 switch on bands 5 to 8.
    model.Record(1).Channel(1).EQ_Status = 0x00F0;  // as a settings file may leave it
    panel.SwitchToAmplifier(1);
    EXPECT_EQ(model.Working.Channel(1).Gain, 30);
    EXPECT_EQ(model.Record(1).Channel(1).Gain, 30);
    EXPECT_TRUE(model.Working.IsMuted(2));
    EXPECT_EQ(panel.State().EqBandOnCh1to4,
              (std::array<bool, 8>{false, false, false, false, true, true, true, true}));

    panel.SwitchToAmplifier(2);
    EXPECT_EQ(model.CurrentAddress, 2);
    EXPECT_FALSE(panel.State().Available.EqCh5Enabled);
    panel.SwitchToAmplifier(5);  // nothing there
    EXPECT_EQ(model.CurrentAddress, 2);
}

}  // namespace
}  // namespace orvan::testing
