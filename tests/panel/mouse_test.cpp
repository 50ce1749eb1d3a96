#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "model/device_words.h"
#include "panel/control_panel.h"
#include "panel/hit_test.h"
#include "tests/panel/panel_fixture.h"

namespace orvan::testing {
namespace {

using skin::PanelId;

// Every clickable label, by its group's number of labels.
std::vector<LabelId> ClickableLabels() {
    std::vector<LabelId> labels;
    for (LabelGroup group : kClickOrder) {
        // Indexes start at 1 and the loop ends at the first empty optional from LabelRect, so a
        // gap in a group's numbering would hide the labels after it. The total of 50 in the next
        // test would catch that.
        for (int index = 1; LabelRect({group, index}); ++index) {
            labels.push_back({group, index});
        }
    }
    return labels;
}

TEST(HitTest, EveryLabelIsHitInsideAndMissedOnItsRightAndBottomEdge) {
    const std::vector<LabelId> labels = ClickableLabels();
    EXPECT_EQ(labels.size(), 10u + 5 + 5 + 3 + 3 + 4 + 4 + 16);
    for (const LabelId& label : labels) {
        SCOPED_TRACE(static_cast<int>(label.Group) * 100 + label.Index);
        const skin::SkinRect rect = *LabelRect(label);
        // Left and Top belong to the label, Right and Bottom do not. The checks outside ask for a
        // different result, not for no hit, because the point next door may belong to another
        // label.
        EXPECT_EQ(HitTest(rect.Left, rect.Top), label);
        EXPECT_EQ(HitTest(rect.Right - 1, rect.Bottom - 1), label);
        EXPECT_NE(HitTest(rect.Right, rect.Top), label);
        EXPECT_NE(HitTest(rect.Left, rect.Bottom), label);
        EXPECT_NE(HitTest(rect.Left - 1, rect.Top), label);
        EXPECT_NE(HitTest(rect.Left, rect.Top - 1), label);
    }
    EXPECT_EQ(HitTest(99, 170), std::nullopt);  // right edge of AMP1
    EXPECT_EQ(HitTest(98, 170), (LabelId{LabelGroup::Amplifier, 1}));
    EXPECT_EQ(HitTest(620, 335), std::nullopt);  // the tone labels are not clicked
    EXPECT_EQ(HitTest(150, 230), std::nullopt);  // nor the titles
}

class MouseTest : public PanelFixture {
  protected:
    void SetUp() override { StartWith({{1, AmpKind::FiveChannel}, {2, AmpKind::FiveChannel}}); }
};

TEST_F(MouseTest, PressOnAnEdgeClicksNothing) {
    // Starts on amplifier 2, so an edge press that counted as AMP1 would show in the current
    // address.
    panel.SelectAmplifier(2);
    panel.MouseDown(99, 170);  // AMP1's right edge
    panel.MouseUp();
    panel.MouseDown(80, 180);  // its bottom edge
    panel.MouseUp();
    EXPECT_EQ(model.CurrentAddress, 2);
    // The last pixel inside AMP1, whose right edge is 99 and bottom edge 180.
    panel.MouseDown(98, 179);
    panel.MouseUp();
    EXPECT_EQ(model.CurrentAddress, 1);
}

TEST_F(MouseTest, ReleaseRedrawsOnceAfterAClickThatChangedLabels) {
    panel.MouseDown(5, 5);
    panel.MouseUp();
    EXPECT_EQ(view.redraws, 0);

    Click(LabelGroup::Channel, 3);
    EXPECT_EQ(view.redraws, 1);
    EXPECT_EQ(panel.State().Dirty, PanelDirtyFlags{});

    // Amplifier, channel and gain marks are cleared by the next press; the crossover and
    // equaliser marks wait for a release.
    const auto centre = [](LabelGroup group, int index) {
        const skin::SkinRect r = *LabelRect({group, index});
        return std::pair{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
    };
    struct Case {
        LabelGroup group;
        int index;
        int redraws;
    };
    const Case cases[] = {{LabelGroup::Amplifier, 2, 0},
                          {LabelGroup::Channel, 1, 0},
                          {LabelGroup::Mute, 1, 0},
                          {LabelGroup::Slope, 2, 1},
                          {LabelGroup::BandCh1to4, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.group));
        view.Reset();
        const auto [x, y] = centre(c.group, c.index);
        panel.MouseDown(x, y);  // no release: the button came up over an edit box
        panel.MouseDown(5, 5);
        // The first release since the label was pressed: one redraw means its mark outlived the
        // second press, none means that press dropped it.
        panel.MouseUp();
        EXPECT_EQ(view.redraws, c.redraws);
    }
}

// Once the drag has started, every move is a step, the smallest ones included.
TEST_F(MouseTest, DragMovesTheFocusedValueOneStepPerMoveByDirection) {
    struct Case {
        int dx, dy;
        int delta;
    };
    const Case cases[] = {
        {5, 5, +1},    // right and down
        {-5, -5, +1},  // left and up
        {-5, 5, -1},   // left and down
        {5, -5, +1},  {200, 0, +1}, {-1, 0, -1}, {0, -1, +1}, {0, 3, -1}, {0, 0, 0},
    };
    panel.FocusEditBox(1058);  // CH1 delay
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
        panel.MouseMove(300, 300);
        panel.MouseDown(300, 300);
        const int startY = 300 - kDragStartDistance;
        panel.MouseMove(300, startY);  // the drag starts with a step up
        ASSERT_TRUE(panel.State().Dragging);
        model.Working.Channel(1).Delay_Time = 50;
        panel.MouseMove(300 + c.dx, startY + c.dy);
        EXPECT_EQ(model.Working.Channel(1).Delay_Time, 50 + c.delta);
        EXPECT_EQ(panel.EditBox(1058).Text, std::to_string(50 + c.delta));
        panel.MouseUp();
        EXPECT_FALSE(panel.State().DragActive);
        EXPECT_FALSE(panel.State().Dragging);
    }
}

// A click wobbles: nothing moves until the pointer has gone the drag distance (|dx| + |dy|)
// from the press; the move that gets there is the first step.
TEST_F(MouseTest, TheDragStartsOnlyOnceThePointerHasGoneTheDragDistance) {
    struct Case {
        std::vector<std::pair<int, int>> path;  // offsets from the press
        int delta;
    };
    const Case cases[] = {
        {{{1, 0}, {2, 1}, {3, -1}, {2, 2}}, 0},  // a normal hand's click
        {{{9, 0}}, 0},
        {{{0, -9}}, 0},
        {{{-4, 5}, {5, -4}, {-5, -4}}, 0},
        {{{10, 0}}, +1},
        {{{0, 10}}, -1},
        {{{-6, -4}}, +1},  // left and up: up raises
        {{{3, 3}, {12, 0}}, +1},
        {{{3, 3}, {12, 0}, {13, 0}, {12, 0}}, +1},  // right, right, left after the start
        {{{-3, 0}, {-10, 0}, {-11, 1}, {-12, 1}}, -3},
    };
    panel.FocusEditBox(1058);  // CH1 delay
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.path));
        model.Working.Channel(1).Delay_Time = 50;
        panel.MouseMove(300, 300);
        panel.MouseDown(300, 300);
        for (const auto& [dx, dy] : c.path) {
            panel.MouseMove(300 + dx, 300 + dy);
        }
        EXPECT_EQ(model.Working.Channel(1).Delay_Time, 50 + c.delta);
        EXPECT_EQ(dispatcher.PendingGroup, c.delta == 0 ? Group::None : Group::Delay);
        panel.MouseUp();
        Ticks(Dispatcher::kDebounceMs);
        TakeWrites();
    }
    // The window hands in the desktop's distance.
    panel.SetDragStartDistance(4);
    model.Working.Channel(1).Delay_Time = 50;
    panel.MouseDown(300, 300);
    panel.MouseMove(302, 301);
    EXPECT_EQ(model.Working.Channel(1).Delay_Time, 50);
    panel.MouseMove(303, 301);
    EXPECT_EQ(model.Working.Channel(1).Delay_Time, 51);
    panel.MouseUp();
}

// A press on a clickable label is a click and one on a box or a slider is that control's
// (a greyed slider passes its press on): however far the pointer then goes, the highlighted
// value stays.
TEST_F(MouseTest, APressOnALabelABoxOrASliderNeverDrags) {
    std::vector<skin::SkinRect> places;
    for (const LabelId& label : ClickableLabels()) {
        places.push_back(*LabelRect(label));
    }
    for (const skin::ControlSlot& slot :
         {skin::kHighPassEdit, skin::kHighPassSlider, skin::kLowPassEdit, skin::kGainEdits[0],
          skin::kGainSliders[3], skin::kDelaySliders[4], skin::kToneEdits[1],
          skin::kEqCh5Columns[0].QEdit, skin::kEqCh1to4Columns[7].Slider}) {
        places.push_back(slot.Rect);
    }
    // A press there and a release, after the pointer went `far` pixels up and right: the
    // settings it leaves and the frames it sends.
    const auto press = [this](int x, int y, int far) {
        StartWith({{1, AmpKind::FiveChannel}, {2, AmpKind::FiveChannel}});
        EXPECT_TRUE(panel.FocusEditBox(1058));  // CH1 delay
        TakeWrites();
        panel.MouseMove(x, y);
        panel.MouseDown(x, y);
        for (int step = 1; step <= far; ++step) {
            panel.MouseMove(x + step, y - step);
            EXPECT_FALSE(panel.State().Dragging);
        }
        panel.MouseUp();
        Ticks(Dispatcher::kDebounceMs);
        return std::pair{model.Working, TakeWrites()};
    };
    for (const skin::SkinRect& place : places) {
        SCOPED_TRACE(::testing::PrintToString(std::vector{place.Left, place.Top}));
        const int x = (place.Left + place.Right) / 2;
        const int y = (place.Top + place.Bottom) / 2;
        const auto [clicked, clickFrames] = press(x, y, 0);
        const auto [dragged, dragFrames] = press(x, y, 30);
        EXPECT_EQ(dragged, clicked);
        EXPECT_EQ(dragFrames, clickFrames);
    }
}

TEST_F(MouseTest, NoStepWithoutAPressOrWithoutAFocusedField) {
    model.Working.Channel(1).Delay_Time = 50;
    panel.MouseMove(10, 10);  // not pressed
    panel.MouseDown(5, 5);
    panel.MouseMove(20, 10);  // pressed, but nothing focused
    // Focus arrives only after the pressed move, and the next move comes after the release, so
    // press and focus never coincide with a move in this half of the test.
    panel.FocusEditBox(1058);
    panel.MouseUp();
    panel.MouseMove(30, 10);  // released
    EXPECT_EQ(model.Working.Channel(1).Delay_Time, 50);
    EXPECT_EQ(dispatcher.PendingGroup, Group::None);
    // After a click on a label, a press on bare panel drags.
    Click(LabelGroup::Mute, 1);
    panel.MouseDown(5, 5);
    // The pointer was last remembered at 30, 10, so this is one pixel to the right: 50 becomes 51.
    panel.MouseMove(31, 10);
    EXPECT_EQ(model.Working.Channel(1).Delay_Time, 51);
}

TEST_F(MouseTest, DragIsSentTwoTicksAfterTheLastStep) {
    panel.FocusEditBox(1051);  // CH1 gain, 0 dB
    panel.MouseMove(40, 5);    // the press itself does not move the remembered pointer
    panel.MouseDown(40, 5);
    for (int x = 40 - kDragStartDistance; x >= 40 - kDragStartDistance - 3; --x) {
        panel.MouseMove(x, 5);
        Ticks(1);
    }
    EXPECT_EQ(model.Working.Channel(1).Gain, 26);
    EXPECT_TRUE(TakeWrites().empty());
    Ticks(1);
    EXPECT_EQ(TakeWrites(), std::vector<Bytes>{WriteFrame(0x12, 1, 209, LevelWord(26))});
}

TEST_F(MouseTest, DragClampsAtTheEndsAndFollowsTheSubwooferCeiling) {
    struct Case {
        int editId;
        bool channelFive;
        const char* start;
        bool up;
        const char* expected;
    };
    // Limits and steps depend on the field, and for 1057 on the selection too: 500 rises to 510
    // for CH1-2 but stays at 500 with channel 5 selected. Steps grow with the frequency: 1091
    // rises from 500 by 10, yet falls from 1100 by 100.
    const Case cases[] = {
        {1051, false, "0", true, "0"},         {1051, false, "-30", false, "-30"},
        {1058, false, "135", true, "135"},     {1062, false, "180", true, "180"},
        {1064, false, "8", true, "8"},         {1107, false, "2.5", true, "2.50"},
        {1107, false, "0.03", false, "0.00"},  {1057, false, "500", true, "510"},
        {1057, true, "500", true, "500"},      {1057, true, "20", false, "20"},
        {1075, false, "500", true, "500"},     {1091, false, "500", true, "510"},
        {1063, false, "20000", true, "20000"}, {1091, false, "1100", false, "1000"},
        {1099, false, "6", true, "6"},         {1066, false, "-16", false, "-16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.editId);
        // A fresh start for each case, so neither a selected channel 5 nor a typed value carries
        // over into the next.
        StartWith({{1, AmpKind::FiveChannel}});
        if (c.channelFive) {
            Click(LabelGroup::Channel, 5);
        }
        ASSERT_TRUE(panel.FocusEditBox(c.editId));
        panel.ApplyTypedValue(c.start);
        // Compares three characters only, because the box may write a value with more digits than
        // were typed, such as 2.50 for 2.5.
        ASSERT_EQ(panel.EditBox(c.editId).Text.substr(0, 3), std::string(c.start).substr(0, 3));
        panel.DragStep(c.up);
        EXPECT_EQ(panel.EditBox(c.editId).Text, c.expected);
    }
}

}  // namespace
}  // namespace orvan::testing
