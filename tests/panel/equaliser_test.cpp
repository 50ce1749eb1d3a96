/*
 * Drives the panel's equaliser labels with simulated clicks and checks what follows in the working
 * settings, in the panel's state and labels, and in the register writes on the simulated bus. A
 * click passes through the hit test into the panel, which edits the selected channels in the model
 * and sends their gains over the link. Model and write trace are shared by all steps of a test, so
 * the trace is cleared or taken before the step under test. Gain code 30 is flat and is shown as
 * 0.
 */
#include <gtest/gtest.h>

#include "link/register_map.h"
#include "model/device_words.h"
#include "panel/control_panel.h"
#include "tests/panel/panel_fixture.h"

namespace orvan::testing {
namespace {

using skin::PanelId;

// Builds the frame expected for one band's gain at amplifier address 1. Channel 5 takes 0x22 where
// the others take 0x12 and has its own register bases; in both cases the gain word goes to the
// band's base plus 2.
Bytes GainWrite(int channel, int band, int code) {
    return channel == 5 ? WriteFrame(0x22, 1, reg::Ch5EqBandBase(band) + 2, EqGainWord(code))
                        : WriteFrame(0x12, 1, reg::EqBandBase(channel, band) + 2, EqGainWord(code));
}

class EqualiserTest : public PanelFixture {
  protected:
    void SetUp() override { StartWith({{1, AmpKind::FiveChannel}}); }

    std::vector<LabelView> BandLabels(LabelGroup group) {
        std::vector<LabelView> labels;
        for (const LabelView& label : panel.Labels()) {
            if (label.Id.Group == group) {
                labels.push_back(label);
            }
        }
        return labels;
    }
};

TEST_F(EqualiserTest, BandClickActsOnTheSelectedChannelsNotOnThePanelClicked) {
    Click(LabelGroup::Channel, 5);
    // Code 20 differs from the flat 30, so the writes below can tell a neutral gain from the
    // channel's own.
    model.Working.Channel(5).Band(3).EQ_Gain = 20;
    ClearTrace();
    view.Reset();

    Click(LabelGroup::BandCh1to4, 3);
    EXPECT_FALSE(panel.State().EqBandOnCh5[2]);
    EXPECT_TRUE(panel.State().EqBandOnCh1to4[2]);
    // Band n is bit n - 1 of EQ_Status: band 3 is 1 << 2 = 0x04, and it sits at index 2 of the
    // state arrays and label lists.
    EXPECT_EQ(model.Working.Channel(5).EQ_Status & 0x04, 0);
    EXPECT_EQ(model.Working.Channel(1).EQ_Status & 0x04, 0x04);
    EXPECT_EQ(panel.State().ActivePanel, PanelId::EqCh5);
    EXPECT_EQ(panel.Titles()[6].TextColour, skin::kYellow);  // "EQ - CH5" lit
    EXPECT_EQ(panel.Titles()[7].TextColour, skin::kWhite);
    EXPECT_EQ(BandLabels(LabelGroup::BandCh5)[2].Text, "OFF");
    EXPECT_EQ(TakeWrites(), std::vector<Bytes>{GainWrite(5, 3, 30)});  // neutral while off

    Click(LabelGroup::BandCh5, 3);
    EXPECT_TRUE(panel.State().EqBandOnCh5[2]);
    EXPECT_EQ(TakeWrites(), std::vector<Bytes>{GainWrite(5, 3, 20)});  // its own gain again
    EXPECT_EQ(view.redraws, 2);
}

TEST_F(EqualiserTest, BandClickOnTheFourChannelPageSwitchesEverySelectedChannel) {
    Click(LabelGroup::Channel, 3);  // CH1..CH4
    model.Working.Channel(1).Band(6).EQ_Gain = 33;
    ClearTrace();
    Click(LabelGroup::BandCh1to4, 6);
    for (int channel = 1; channel <= 4; ++channel) {
        // Band 6 is bit 5, so 0xFF without 0x20 leaves 0xDF.
        EXPECT_EQ(model.Working.Channel(channel).EQ_Status, 0xDF) << channel;
    }
    EXPECT_EQ(TakeWrites(), (std::vector<Bytes>{GainWrite(1, 6, 30), GainWrite(2, 6, 30),
                                                GainWrite(3, 6, 30), GainWrite(4, 6, 30)}));
    Click(LabelGroup::BandCh1to4, 6);
    // Switched on, each channel gets the gain the page shows (the lowest selected one's).
    EXPECT_EQ(TakeWrites(), (std::vector<Bytes>{GainWrite(1, 6, 33), GainWrite(2, 6, 33),
                                                GainWrite(3, 6, 33), GainWrite(4, 6, 33)}));
    EXPECT_EQ(panel.State().ActivePanel, PanelId::EqCh1to4);
}

TEST_F(EqualiserTest, BandClickOnADisabledPageChangesNothing) {
    StartWith({{1, AmpKind::Subwoofer}});
    panel.SwitchToAmplifier(1);
    ASSERT_FALSE(panel.State().Available.EqCh1to4Enabled);
    ASSERT_EQ(model.ChannelMask, 0x10);
    model.ChannelMask = 0x01;  // a selection the subwoofer never offers
    const PanelState before = panel.State();
    // Calls the panel directly with a mask that points at CH1, and so at the page this amplifier
    // has disabled. The click has to stop at the page's availability, before the model, the trace
    // or the active panel changes.
    panel.BandClick(2);
    EXPECT_EQ(panel.State().EqBandOnCh1to4, before.EqBandOnCh1to4);
    EXPECT_TRUE(TakeWrites().empty());
    EXPECT_EQ(panel.State().ActivePanel, before.ActivePanel);
    for (const LabelView& label : BandLabels(LabelGroup::BandCh1to4)) {
        EXPECT_EQ(label.Text, "N/A");
        EXPECT_EQ(label.TextColour, skin::kGrey);
    }
}

TEST_F(EqualiserTest, EqFlatSetsTheEditedChannelsFlatAndGoesOutWithTheNextGainEdit) {
    model.Working.Channel(1).Band(2).EQ_Gain = 12;
    model.Working.Channel(2).Band(7).EQ_Gain = 36;
    model.Working.Channel(3).Band(1).EQ_Gain = 5;  // not selected
    model.Working.Channel(2).EQ_Status = 0xFE;     // band 1 of CH2 switched off
    Click(LabelGroup::EqFlat);
    EXPECT_TRUE(panel.State().EqFlatShown);
    for (int channel : {1, 2}) {
        // The model goes flat in every band, CH2's band 1 included, although that band is off and
        // gets no write.
        for (const EqBand& band : model.Working.Channel(channel).Bands) {
            EXPECT_EQ(band.EQ_Gain, 30);
        }
    }
    EXPECT_EQ(model.Working.Channel(3).Band(1).EQ_Gain, 5);
    for (int id = 1099; id <= 1106; ++id) {
        EXPECT_EQ(panel.EditBox(id).Text, "0") << id;
        // Gain sliders run down from the +6 dB end: position is 36 minus the code, so flat is 36 -
        // 30 = 6. A slider's id is its edit box's id plus 41, 1099 giving 1140.
        EXPECT_EQ(panel.Slider(id + 41).Position, 6) << id;
    }
    std::vector<Bytes> expected;
    for (int channel : {1, 2}) {
        // CH2 starts at band 2 because its band 1 is off, which makes 8 + 7 = 15 writes, CH1's
        // before CH2's.
        for (int band = channel == 2 ? 2 : 1; band <= 8; ++band) {
            expected.push_back(GainWrite(channel, band, 30));
        }
    }
    EXPECT_EQ(TakeWrites(), expected);
    EXPECT_EQ(panel.State().ActivePanel, PanelId::Crossover);

    // A gain that is no longer flat puts the indicator out once it has been sent.
    view.Reset();
    // Slider 1142 is band 3 (1101 + 41), and position 10 gives code 36 - 10 = 26, or -4 dB. The
    // edit is only pending at this point, so the indicator stays lit until the flush on the second
    // tick.
    panel.SliderMoved(1142, SliderNotification::ThumbTrack, 10);
    EXPECT_TRUE(panel.State().EqFlatShown);
    Ticks(2);
    EXPECT_FALSE(panel.State().EqFlatShown);
    EXPECT_EQ(view.repaints, 1);

    ClearTrace();
    Click(LabelGroup::EqFlat);
    EXPECT_TRUE(panel.State().EqFlatShown);
    EXPECT_EQ(TakeWrites().size(), 15u);

    // Switching the indicator off by hand changes nothing else.
    model.Working.Channel(1).Band(1).EQ_Gain = 10;
    Click(LabelGroup::EqFlat);
    EXPECT_FALSE(panel.State().EqFlatShown);
    EXPECT_EQ(model.Working.Channel(1).Band(1).EQ_Gain, 10);
    EXPECT_TRUE(TakeWrites().empty());
}

TEST_F(EqualiserTest, EqFlatOfChannelFive) {
    Click(LabelGroup::Channel, 5);
    model.Working.Channel(5).Band(4).EQ_Gain = 0;
    model.Working.Channel(1).Band(4).EQ_Gain = 0;
    ClearTrace();
    Click(LabelGroup::EqFlat);
    EXPECT_EQ(model.Working.Channel(5).Band(4).EQ_Gain, 30);
    EXPECT_EQ(model.Working.Channel(1).Band(4).EQ_Gain, 0);
    EXPECT_EQ(panel.EditBox(1070).Text, "0");
    EXPECT_EQ(TakeWrites().size(), 8u);
}

TEST_F(EqualiserTest, EqBypassTogglesTheFirstSelectedChannelAndTheOthersFollow) {
    Click(LabelGroup::Channel, 3);  // CH1..CH4
    // CH2 starts bypassed and CH1 does not, which separates following CH1 from toggling each
    // channel: separate toggles would switch CH2's bypass off.
    model.Working.LiveEqBypass(2) = true;
    // The one gain that is not flat sits on band 5, which is off, so 25 must appear in neither
    // list of writes.
    model.Working.Channel(1).Band(5).EQ_Gain = 25;
    model.Working.Channel(1).EQ_Status = 0xEF;  // band 5 off
    for (int channel = 1; channel <= 4; ++channel) {
        model.Working.Channel(channel).EQ_Status = 0xEF;
    }
    ClearTrace();

    Click(LabelGroup::EqBypass);
    for (int channel = 1; channel <= 4; ++channel) {
        EXPECT_TRUE(model.Working.LiveEqBypass(channel)) << channel;
    }
    EXPECT_TRUE(panel.State().EqBypassShown);
    std::vector<Bytes> expected;
    for (int channel = 1; channel <= 4; ++channel) {
        for (int band = 1; band <= 8; ++band) {
            expected.push_back(GainWrite(channel, band, 30));  // neutral, switched off or not
        }
    }
    EXPECT_EQ(TakeWrites(), expected);
    for (const LabelView& label : BandLabels(LabelGroup::BandCh1to4)) {
        EXPECT_EQ(label.Text, "OFF");
    }

    Click(LabelGroup::EqBypass);
    EXPECT_FALSE(panel.State().EqBypassShown);
    expected.clear();
    for (int channel = 1; channel <= 4; ++channel) {
        // Status 0xEF has bit 4, band 5, cleared. That leaves 7 bands on 4 channels, 28 writes
        // against the 32 of the bypass.
        for (int band : {1, 2, 3, 4, 6, 7, 8}) {  // own gains, only where switched on
            expected.push_back(GainWrite(channel, band, 30));
        }
    }
    EXPECT_EQ(TakeWrites(), expected);
    EXPECT_EQ(panel.State().ActivePanel, PanelId::Crossover);
}

TEST_F(EqualiserTest, EqBypassShownFollowsTheEditedChannelWhenTheSelectionChanges) {
    Click(LabelGroup::Channel, 5);
    Click(LabelGroup::EqBypass);
    EXPECT_TRUE(model.Working.LiveEqBypass(5));
    EXPECT_TRUE(panel.State().EqBypassShown);
    Click(LabelGroup::Channel, 1);
    // The indicator shows the bypass of the channel now edited; channel 5 keeps its own, which is
    // back on show two lines down.
    EXPECT_FALSE(panel.State().EqBypassShown);
    Click(LabelGroup::Channel, 5);
    EXPECT_TRUE(panel.State().EqBypassShown);
    for (const LabelView& label : BandLabels(LabelGroup::BandCh5)) {
        // Bypass overrides the band switches on the page: the labels read OFF though no band was
        // switched off.
        EXPECT_EQ(label.Text, "OFF");
        EXPECT_EQ(label.Fill, skin::kBlack);
    }
}

}  // namespace
}  // namespace orvan::testing
