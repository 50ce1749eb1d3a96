/*
 * Checks what the panel shows once its pages are built or refreshed, for the different amplifier
 * kinds and for no device at all. The tests start the fixture with a list of addresses and kinds,
 * then click and drag on the panel or write straight into the model, and read the edit box,
 * slider, label and title views back. Controls are addressed by numeric ids, and the EditFields()
 * table links an edit box to its slider. The last test checks that table itself without starting a
 * panel.
 */
#include <gtest/gtest.h>

#include <set>

#include "panel/control_panel.h"
#include "tests/panel/panel_fixture.h"

namespace orvan::testing {
namespace {

using skin::PanelId;

// Both ends are included, so Range(1067, 1090) holds 24 ids. A first greater than last gives an
// empty set.
std::set<int> Range(int first, int last) {
    std::set<int> ids;
    for (int id = first; id <= last; ++id) {
        ids.insert(id);
    }
    return ids;
}

std::set<int> Union(std::initializer_list<std::set<int>> sets) {
    std::set<int> all;
    for (const auto& s : sets) {
        all.insert(s.begin(), s.end());
    }
    return all;
}

class RefreshTest : public PanelFixture {
  protected:
    // Walks the field table and returns a whole set for comparison, so a box wrongly marked
    // unavailable fails a test just as a missing one does.
    std::set<int> UnavailableEdits() const {
        std::set<int> ids;
        for (const EditField& field : EditFields()) {
            const EditBoxView view = panel.EditBox(field.EditId);
            if (view.Look == EditLook::Unavailable) {
                ids.insert(field.EditId);
            }
        }
        return ids;
    }
};

TEST_F(RefreshTest, EachKindShowsOnlyTheControlsItHas) {
    const std::set<int> eqCh5 = Range(1067, 1090);
    const std::set<int> eqCh1to4 = Range(1091, 1114);
    struct Case {
        AmpKind kind;
        std::set<int> unavailable;
    };
    // Of the level boxes 1051 to 1055 the last belongs to CH5, and 1058 to 1062 run the same way.
    // A four-channel amplifier thus loses 2 + 24 = 26 boxes, a two-channel one 6 + 24 = 30, and a
    // subwoofer, which has CH5 alone, 12 + 24 = 36.
    const Case cases[] = {
        {AmpKind::FiveChannel, {}},
        {AmpKind::FourChannel, Union({{1055, 1062}, eqCh5})},
        {AmpKind::TwoChannel, Union({{1053, 1054, 1055, 1060, 1061, 1062}, eqCh5})},
        // CH5 is the selected channel, so the tone controls go too.
        {AmpKind::Subwoofer,
         Union({Range(1051, 1054), Range(1058, 1061), Range(1063, 1066), eqCh1to4})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        // As built at start-up, and as refreshed when the amplifier is chosen.
        StartWith({{2, c.kind}});
        EXPECT_EQ(UnavailableEdits(), c.unavailable);
        StartWith({{1, AmpKind::FiveChannel}, {2, c.kind}});
        panel.SelectAmplifier(2);
        EXPECT_EQ(UnavailableEdits(), c.unavailable);
        for (int id : c.unavailable) {
            const EditBoxView view = panel.EditBox(id);
            EXPECT_EQ(view.Text, "N/A");
            EXPECT_TRUE(view.ReadOnly);
            EXPECT_EQ(view.TextColour, skin::kGrey);
            const EditField* field = FieldOfEdit(id);
            if (field->SliderId != 0) {
                const SliderView slider = panel.Slider(field->SliderId);
                EXPECT_FALSE(slider.Enabled) << id;
                // Slider positions count from the top, so Max is the bottom end, where an
                // unavailable slider is parked.
                EXPECT_EQ(slider.Position, slider.Max) << id;
            }
        }
    }
}

TEST_F(RefreshTest, WithoutADeviceEverythingIsAvailable) {
    StartOffline();
    // Bit n-1 stands for channel n, so 0x03 selects CH1 and CH2.
    model.ChannelMask = 0x03;
    panel.BuildPages();
    EXPECT_EQ(UnavailableEdits(), std::set<int>{});
    EXPECT_EQ(panel.State().Available, PanelAvailability{});

    // Field 60 is the level of CH1; one drag step with false leaves it at 29. The edit stays in
    // the working settings, with no group left pending and no transfer made.
    panel.SelectField(60);
    panel.DragStep(false);
    EXPECT_EQ(model.Working.Channel(1).Gain, 29);
    Ticks(2);
    EXPECT_TRUE(Transfers().empty());
    EXPECT_EQ(dispatcher.PendingGroup, Group::None);
    Click(LabelGroup::EqFlat);  // the model changes, nothing is sent
    EXPECT_EQ(model.Working.Channel(2).Band(1).EQ_Gain, 30);
    Click(LabelGroup::Mute, 4);
    EXPECT_TRUE(model.Working.IsMuted(4));
    EXPECT_TRUE(Transfers().empty());
}

// Once the link is lost the amplifiers found stay what they are: a two-channel amplifier
// or a subwoofer must not suddenly offer five channels, nor keep the panel's values of
// channels it does not have in its record (they would reach a saved file).
TEST_F(RefreshTest, AfterALinkLossEachAmplifierKeepsItsKind) {
    struct Case {
        AmpKind kind;
        std::set<int> unavailableGains;
    };
    const Case cases[] = {
        {AmpKind::TwoChannel, {1053, 1054, 1055}},
        {AmpKind::FourChannel, {1055}},
        {AmpKind::Subwoofer, {1051, 1052, 1053, 1054}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        StartWith({{1, AmpKind::FiveChannel}, {3, c.kind}});
        panel.SelectAmplifier(3);
        const AmpRecord before = model.Record(3);
        link.CloseLink();  // what a lost link leaves behind
        ASSERT_FALSE(model.DeviceOpen);

        // Going away and back makes the panel work out the available channels again, now with the
        // device closed.
        panel.SelectAmplifier(1);
        panel.SelectAmplifier(3);
        std::set<int> unavailable;
        for (int id = 1051; id <= 1055; ++id) {
            if (panel.EditBox(id).Look == EditLook::Unavailable) {
                unavailable.insert(id);
            }
        }
        EXPECT_EQ(unavailable, c.unavailableGains);

        // The panel's values of the missing channels never reach the record.
        for (int channel = 1; channel <= 5; ++channel) {
            // Marker values go into all five channels, also those the amplifier lacks, so that a
            // value copied too far shows up in the record.
            model.Working.Channel(channel).Gain = 7;
            model.Working.Channel(channel).Delay_Time = 99;
        }
        model.StoreWorking();
        const AmpRecord& after = model.Record(3);
        // Among these cases the subwoofer is the one with CH5 and lacks CH1 to CH4, which is why
        // hasFive is also used in reverse for CH1. For the two-channel amplifier CH1 becomes 7
        // while CH3 and CH5 keep their earlier gain.
        const bool hasFive = c.kind == AmpKind::Subwoofer;
        const bool hasThreeFour = c.kind == AmpKind::FourChannel;
        EXPECT_EQ(after.Channel(5).Gain, hasFive ? 7 : before.Channel(5).Gain);
        EXPECT_EQ(after.Channel(3).Gain, hasThreeFour ? 7 : before.Channel(3).Gain);
        EXPECT_EQ(after.Channel(4).Delay_Time, hasThreeFour ? 99 : before.Channel(4).Delay_Time);
        EXPECT_EQ(after.Channel(1).Gain, hasFive ? before.Channel(1).Gain : 7);
    }
}

TEST_F(RefreshTest, ShownValuesFollowTheLowestSelectedChannel) {
    StartWith({{1, AmpKind::FiveChannel}});
    // CH3 and CH4 get different bass gains so that the shown one can be told apart: 20 on a slider
    // of 24 steps gives position 24 - 20 = 4.
    model.Working.Channel(3).Tone.Bass_Gain = 20;
    model.Working.Channel(4).Tone.Bass_Gain = 2;
    model.Working.Channel(3).HP_Freq_B3 = 1000;
    model.Working.Channel(3).Band(8).EQ_Q = 150;
    // From the starting mask 0x03 the clicks give 0x0F (CH4 comes along with CH3), then 0x0E, then
    // 0x0C.
    Click(LabelGroup::Channel, 3);
    Click(LabelGroup::Channel, 1);
    Click(LabelGroup::Channel, 2);  // CH3+CH4
    ASSERT_EQ(model.ChannelMask, 0x0C);
    EXPECT_EQ(panel.EditBox(1064).Text, "4");
    EXPECT_EQ(panel.Slider(1129).Position, 4);
    EXPECT_EQ(panel.EditBox(1056).Text, "1000");
    EXPECT_EQ(panel.Slider(1121), (SliderView{1121, 360, 190, true}));
    // EQ_Q is kept in hundredths: 150 is shown as 1.50.
    EXPECT_EQ(panel.EditBox(1114).Text, "1.50");
    for (const LabelView& label : panel.Labels()) {
        if (label.Id.Group == LabelGroup::Tone) {
            EXPECT_EQ(label.Text, "CH3");
        }
    }
    Click(LabelGroup::Channel, 5);
    for (const LabelView& label : panel.Labels()) {
        if (label.Id.Group == LabelGroup::Tone) {
            EXPECT_EQ(label.Text, "");
        }
    }
    EXPECT_EQ(panel.Slider(1128), (SliderView{1128, 360, 360, false}));
    EXPECT_EQ(panel.Slider(1129), (SliderView{1129, 24, 24, false}));
}

TEST_F(RefreshTest, MasterLevelAndItsAvailability) {
    StartWith({{1, AmpKind::FiveChannel}});
    model.Working.MasterLevel = 15;
    // The shown level is the stored one minus 30, 15 - 30 = -15, and the slider stands at 30 - 15
    // = 15. The views follow the model here without a refresh in between.
    EXPECT_EQ(panel.EditBox(1002).Text, "-15");
    EXPECT_EQ(panel.Slider(1115).Position, 15);

    model.Working.MasterLevelPresent = false;
    panel.RefreshGainPage();
    EXPECT_EQ(panel.EditBox(1002).Text, "N/A");
    EXPECT_FALSE(panel.FocusEditBox(1002));
    EXPECT_EQ(panel.Slider(1115), (SliderView{1115, 30, 30, false}));
}

TEST_F(RefreshTest, ShowingAWholeAmplifierRefreshesEveryPage) {
    StartWith({{1, AmpKind::FiveChannel}});
    // The record is changed directly, so ShowAmplifier has to bring the values in. Bit n-1 of
    // EQ_Status switches band n: 0x0F lights bands 1 to 4 and 0x01 band 1. Level 4 is shown as 4 -
    // 30 = -26.
    model.Record(1).Channel(1).EQ_Status = 0x0F;
    model.Record(1).Channel(5).EQ_Status = 0x01;
    model.Record(1).Channel(1).Gain = 4;
    panel.ShowAmplifier(1, true);
    EXPECT_EQ(panel.EditBox(1051).Text, "-26");
    EXPECT_EQ(panel.State().EqBandOnCh1to4,
              (std::array<bool, 8>{true, true, true, true, false, false, false, false}));
    EXPECT_EQ(panel.State().EqBandOnCh5,
              (std::array<bool, 8>{true, false, false, false, false, false, false, false}));
    int lit = 0;
    for (const LabelView& label : panel.Labels()) {
        if (label.Id.Group == LabelGroup::BandCh1to4 && label.Fill == skin::kYellow) {
            ++lit;
            EXPECT_EQ(label.Text, "ON");
        }
    }
    EXPECT_EQ(lit, 4);

    // Without `full` only the working settings change; the band switches stay.
    model.Record(1).Channel(1).EQ_Status = 0xFF;
    panel.ShowAmplifier(1, false);
    // Band 8 is on in the record now (0xFF) but was off at the full show, and the switch still
    // tells the earlier state.
    EXPECT_FALSE(panel.State().EqBandOnCh1to4[7]);
}

TEST_F(RefreshTest, SelectionLabelsShowWhatIsFoundAvailableAndSelected) {
    StartWith({{2, AmpKind::FourChannel}, {5, AmpKind::Subwoofer}});
    for (const LabelView& label : panel.Labels()) {
        const int i = label.Id.Index;
        switch (label.Id.Group) {
            case LabelGroup::Amplifier:
                EXPECT_EQ(label.TextColour, i == 2   ? skin::kBlack
                                            : i == 5 ? skin::kWhite
                                                     : skin::kGrey)
                    << i;
                EXPECT_EQ(label.Text, "AMP" + std::to_string(i));
                EXPECT_EQ(label.Weight, skin::kThinWeight);
                break;
            case LabelGroup::Channel:
                EXPECT_EQ(label.Fill, i <= 2 ? skin::kYellow : skin::kBlack) << i;
                EXPECT_EQ(label.TextColour, i == 5   ? skin::kGrey
                                            : i <= 2 ? skin::kBlack
                                                     : skin::kWhite)
                    << i;
                EXPECT_EQ(label.Weight, skin::kBoldWeight);
                break;
            case LabelGroup::BandCh5:
                EXPECT_EQ(label.Text, "N/A");
                EXPECT_EQ(label.TextColour, skin::kGrey);
                break;
            default:
                break;
        }
    }
    // The title of the active panel is the yellow one; a mute click moves it to the level panel.
    EXPECT_EQ(panel.Titles()[0].TextColour, skin::kYellow);
    Click(LabelGroup::Mute, 2);
    EXPECT_EQ(panel.Titles()[0].TextColour, skin::kWhite);
    EXPECT_EQ(panel.Titles()[2].TextColour, skin::kYellow);
}

TEST(EditFieldTable, EveryControlBelongsToExactlyOneField) {
    std::set<int> edits;
    std::set<int> sliders;
    for (const EditField& field : EditFields()) {
        // Comparing addresses proves that the lookup returns this very row, so two rows with the
        // same number would fail.
        EXPECT_EQ(FindField(field.Field), &field);
        EXPECT_TRUE(edits.insert(field.EditId).second) << field.EditId;
        EXPECT_EQ(FieldOfEdit(field.EditId), &field);
        if (field.SliderId != 0) {
            EXPECT_TRUE(sliders.insert(field.SliderId).second) << field.SliderId;
            EXPECT_EQ(FieldOfSlider(field.SliderId), &field);
        }
    }
    std::set<int> expectedEdits = Range(1051, 1114);
    expectedEdits.insert(1002);
    EXPECT_EQ(edits, expectedEdits);
    EXPECT_EQ(sliders, Range(1115, 1147));
    for (int bad : {0, 66, -1}) {
        EXPECT_EQ(FindField(bad), nullptr);
    }
    for (int bad : {0, 1001, 1115, 1050}) {
        EXPECT_EQ(FieldOfEdit(bad), nullptr);
    }
    // Of the 65 fields 32 have no slider and hold SliderId 0, so the lookup has to refuse 0
    // instead of returning the first of them.
    for (int bad : {0, 1114, 1148}) {
        EXPECT_EQ(FieldOfSlider(bad), nullptr);
    }
}

}  // namespace
}  // namespace orvan::testing
