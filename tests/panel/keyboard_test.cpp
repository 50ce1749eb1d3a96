// The keyboard's way through the panel: the order Tab takes as data, what each key does to
// the focused item, and what the panel sends for it on the simulated bus, compared with
// the slider key steps and the clicks the keys stand in for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/device_words.h"
#include "panel/accessible_text.h"
#include "panel/control_panel.h"
#include "panel/field_values.h"
#include "panel/focus_order.h"
#include "panel/hit_test.h"
#include "panel/panel_keys.h"
#include "tests/panel/panel_fixture.h"

namespace orvan::testing {
namespace {

using skin::PanelId;
using Kind = KeyEffect::Kind;

// Names a stop in failure messages, as "field 62" or, for a label, as its group number and index.
std::string Describe(const FocusStop& stop) {
    if (stop.IsField()) {
        return "field " + std::to_string(stop.Field);
    }
    return "label " + std::to_string(static_cast<int>(stop.Label.Group)) + "/" +
           std::to_string(stop.Label.Index);
}

// The comparisons are strict, so rectangles that only share an edge do not overlap: one ending at
// 10 and one starting at 10 are apart.
bool Overlap(const skin::SkinRect& a, const skin::SkinRect& b) {
    return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

// Collects the labels from the hit-test data instead of a list kept here. Indexes start at 1 and
// must run without gaps, because the first one without a rectangle ends its group.
std::vector<LabelId> ClickableLabels() {
    std::vector<LabelId> labels;
    for (LabelGroup group : kClickOrder) {
        for (int index = 1; LabelRect({group, index}); ++index) {
            labels.push_back({group, index});
        }
    }
    return labels;
}

// Finding each field and label exactly once still leaves room for extra stops, so the sizes are
// compared at the end as well. A stop whose field number is 0 stands for its label.
TEST(FocusOrder, HoldsEveryFieldAndEveryClickableLabelOnce) {
    const std::vector<FocusStop>& order = FocusOrder();
    ASSERT_EQ(order.size(), static_cast<std::size_t>(kFocusStopCount));
    const auto count = [&](const FocusStop& stop) {
        return std::count(order.begin(), order.end(), stop);
    };
    for (int field = 1; field <= kEditFieldCount; ++field) {
        EXPECT_EQ(count(FieldStop(field)), 1) << field;
    }
    const std::vector<LabelId> labels = ClickableLabels();
    for (const LabelId& label : labels) {
        EXPECT_EQ(count({0, label}), 1) << Describe({0, label});
    }
    EXPECT_EQ(labels.size() + kEditFieldCount, order.size());
}

// Panel after panel in the order of their numbers (which is how they are read: the top row
// left to right, then the next rows); within a panel each stop is either right of the one
// before on the same row or on a row below it.
TEST(FocusOrder, ReadsThePanelsInTurnEachTopToBottomAndLeftToRight) {
    const std::vector<FocusStop>& order = FocusOrder();
    for (std::size_t i = 1; i < order.size(); ++i) {
        const FocusStop& before = order[i - 1];
        const FocusStop& stop = order[i];
        SCOPED_TRACE(Describe(before) + " then " + Describe(stop));
        // Asserted, since the position checks below only make sense while the panels come in
        // rising order.
        ASSERT_LE(static_cast<int>(StopPanel(before)), static_cast<int>(StopPanel(stop)));
        if (StopPanel(before) != StopPanel(stop)) {
            continue;
        }
        const skin::SkinRect a = StopRect(before);
        const skin::SkinRect b = StopRect(stop);
        // Two stops are on the same row when their vertical extents overlap at all, so a box and a
        // slightly higher label next to it still count as neighbours. The later one must then
        // start at or beyond the right edge of the earlier one.
        const bool sameRow = a.Top < b.Bottom && b.Top < a.Bottom;
        if (sameRow) {
            EXPECT_GE(b.Left, a.Right);
        } else {
            EXPECT_GE(b.Top, a.Bottom);
        }
    }
    // The spots where reading order is not the numbering.
    const auto after = [&](const FocusStop& stop) {
        // The last stop has no successor and gives an empty stop, which equals none of the
        // expected ones.
        const auto found = std::find(order.begin(), order.end(), stop);
        return found + 1 != order.end() ? *(found + 1) : FocusStop{};
    };
    EXPECT_EQ(order.front(), LabelStop(LabelGroup::Amplifier, 1));
    EXPECT_EQ(after(LabelStop(LabelGroup::Channel, 2)), LabelStop(LabelGroup::Channel, 5));
    EXPECT_EQ(after(LabelStop(LabelGroup::Channel, 4)), FieldStop(kMasterLevelField));
    EXPECT_EQ(after(LabelStop(LabelGroup::OnOff)), FieldStop(kHighPassField));
    EXPECT_EQ(after(FieldStop(kLowPassField)), LabelStop(LabelGroup::Slope, 1));
    EXPECT_EQ(order.back(), LabelStop(LabelGroup::BandCh1to4, 8));
}

TEST(FocusOrder, TheRingFramesItsStopAndCoversNothingElseDrawn) {
    // Besides the stops themselves, the panel titles and tone labels are collected, because a ring
    // must not cover those either even though they never take the focus.
    std::vector<skin::SkinRect> drawn;
    for (const FocusStop& stop : FocusOrder()) {
        drawn.push_back(StopRect(stop));
    }
    for (const skin::PanelTitle& title : skin::kPanelTitles) {
        drawn.push_back(title.Rect);
    }
    for (const skin::SkinRect& tone : skin::kToneLabels) {
        drawn.push_back(tone);
    }
    for (const FocusStop& stop : FocusOrder()) {
        SCOPED_TRACE(Describe(stop));
        const skin::SkinRect rect = StopRect(stop);
        const skin::SkinRect ring = FocusRingRect(stop);
        // The ring lies 2 pixels outside its stop on every side: a stop from 10,20 to 50,40 gets a
        // ring from 8,18 to 52,42. Anything drawn nearby must keep at least that distance.
        EXPECT_EQ(ring,
                  (skin::SkinRect{rect.Left - 2, rect.Top - 2, rect.Right + 2, rect.Bottom + 2}));
        EXPECT_GE(ring.Left, 0);
        EXPECT_GE(ring.Top, 0);
        EXPECT_LE(ring.Right, skin::kWidth);
        EXPECT_LE(ring.Bottom, skin::kHeight);
        for (const skin::SkinRect& other : drawn) {
            // Skips the stop's own rectangle, which its ring encloses by design. The comparison is
            // by coordinates, not by position in the list.
            if (other != rect) {
                EXPECT_FALSE(Overlap(ring, other))
                    << other.Left << "," << other.Top << " " << other.Right << "," << other.Bottom;
            }
        }
    }
}

// Works on EffectOfKey alone, without a panel. The outcome depends on whether the focus is on
// nothing, a field or a label, and an empty effect means the key does nothing there.
TEST(PanelKeys, WhatEachKeyDoesToTheFocusedItem) {
    const std::optional<FocusStop> nothing;
    const std::optional<FocusStop> field = FieldStop(62);
    const std::optional<FocusStop> label = LabelStop(LabelGroup::Mute, 3);
    struct Row {
        const char* what;
        std::optional<FocusStop> on;
        PanelKey key;
        KeyEffect effect;
    };
    const Row rows[] = {
        {"Tab from nothing", nothing, PanelKey::Tab, {Kind::NextStop}},
        {"Shift+Tab from nothing", nothing, PanelKey::Backtab, {Kind::PreviousStop}},
        {"Tab on a field", field, PanelKey::Tab, {Kind::NextStop}},
        {"Shift+Tab on a label", label, PanelKey::Backtab, {Kind::PreviousStop}},
        {"up on a field", field, PanelKey::Up, {Kind::Step, 1}},
        {"right on a field", field, PanelKey::Right, {Kind::Step, 1}},
        {"down on a field", field, PanelKey::Down, {Kind::Step, -1}},
        {"left on a field", field, PanelKey::Left, {Kind::Step, -1}},
        {"page up on a field", field, PanelKey::PageUp, {Kind::Step, kPageSteps}},
        {"page down on a field", field, PanelKey::PageDown, {Kind::Step, -kPageSteps}},
        {"space on a label", label, PanelKey::Space, {Kind::Press}},
        {"enter on a label", label, PanelKey::Enter, {Kind::Press}},
        // Nothing anywhere else: Enter on a field is the typed value's, not the panel's.
        {"enter on a field", field, PanelKey::Enter, {}},
        {"space on a field", field, PanelKey::Space, {}},
        {"up on a label", label, PanelKey::Up, {}},
        {"page down on a label", label, PanelKey::PageDown, {}},
        {"up on nothing", nothing, PanelKey::Up, {}},
        {"space on nothing", nothing, PanelKey::Space, {}},
        {"enter on nothing", nothing, PanelKey::Enter, {}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(EffectOfKey(row.on, row.key), row.effect) << row.what;
    }
    // Pinned because other tests spell out the results of a page key, such as 0 dB going to -10.
    EXPECT_EQ(kPageSteps, 10);
}

// Helpers that move the focus by pressing Tab, as a user would. Start may be called again within a
// test to rewind everything, which the tests comparing two ways of doing the same thing rely on.
class KeyboardTest : public PanelFixture {
  protected:
    void SetUp() override { Start(); }

    // A five-channel amplifier at 1 and a two-channel one at 2, the first one shown.
    void Start() { StartWith({{1, AmpKind::FiveChannel}, {2, AmpKind::TwoChannel}}); }

    // The helpers that assert return void, as Google Test requires. A failed assertion ends only
    // the helper, not the test calling it.
    void Tab(int times = 1) {
        for (int i = 0; i < times; ++i) {
            ASSERT_TRUE(panel.KeyPress(PanelKey::Tab));
        }
    }
    // Tab until the focus is on `stop`.
    void TabTo(const FocusStop& stop) {
        // Presses nothing if the focus is already there. The bound allows more than one full
        // round, so a stop that Tab passes by ends in the failure below and not in an endless
        // loop.
        for (int i = 0; i <= kFocusStopCount && panel.KeyFocus() != stop; ++i) {
            ASSERT_TRUE(panel.KeyPress(PanelKey::Tab));
        }
        ASSERT_EQ(panel.KeyFocus(), stop) << Describe(stop) << " is not reached";
    }
    // Every stop of one round of Tab from where the focus is.
    std::vector<FocusStop> Round() {
        std::vector<FocusStop> seen;
        for (int i = 0; i < kFocusStopCount + 1; ++i) {
            // Expected and not asserted, because a function returning a value cannot use the fatal
            // form.
            EXPECT_TRUE(panel.KeyPress(PanelKey::Tab));
            // The round is complete when its first stop comes up again. That repeat is not
            // recorded, so the size of the result is the number of stops Tab can reach; the focus
            // is left on the first of them.
            if (!seen.empty() && panel.KeyFocus() == seen.front()) {
                break;
            }
            seen.push_back(*panel.KeyFocus());
        }
        return seen;
    }
    // Both lookups take the id of an edit box, which differs from the field number: box 1053 is
    // field 62. They need an id that belongs to a field.
    int SliderOf(int editId) { return FieldOfEdit(editId)->SliderId; }
    int FieldNumber(int editId) { return FieldOfEdit(editId)->Field; }
};

TEST_F(KeyboardTest, NothingIsFocusedUntilTabAndTabSendsNothing) {
    EXPECT_EQ(panel.KeyFocus(), std::nullopt);
    for (PanelKey key : {PanelKey::Up, PanelKey::PageDown, PanelKey::Space, PanelKey::Enter}) {
        // With no focus the panel has no use for these keys and returns false, unlike a key
        // pressed at the end of a range, which is taken.
        EXPECT_FALSE(panel.KeyPress(key));
    }
    // AMP3..AMP10 are not there; the channel buttons read CH1, CH2, CH5, CH3, CH4.
    const std::vector<FocusStop> expected = {
        LabelStop(LabelGroup::Amplifier, 1),
        LabelStop(LabelGroup::Amplifier, 2),
        LabelStop(LabelGroup::Channel, 1),
        LabelStop(LabelGroup::Channel, 2),
        LabelStop(LabelGroup::Channel, 5),
        LabelStop(LabelGroup::Channel, 3),
        LabelStop(LabelGroup::Channel, 4),
        FieldStop(kMasterLevelField),
        FieldStop(60),
        FieldStop(61),
        FieldStop(62),
    };
    for (const FocusStop& stop : expected) {
        Tab();
        EXPECT_EQ(panel.KeyFocus(), stop) << Describe(stop);
    }
    // The field reached is highlighted as a click on its box highlights it.
    EXPECT_EQ(panel.State().FocusedField, 62);
    EXPECT_EQ(panel.EditBox(1053).Look, EditLook::Focused);
    EXPECT_EQ(panel.State().ActivePanel, PanelId::GainLevel);
    // More than a full round, since unavailable stops are passed by. The ten ticks after it
    // outlast the debounce, so a write scheduled by any of the stops would show up.
    Tab(kFocusStopCount);
    Ticks(10);
    EXPECT_TRUE(TakeWrites().empty());
    EXPECT_EQ(dispatcher.PendingGroup, Group::None);
    EXPECT_EQ(panel.History().UndoCount(), 0u);
}

// Labels set the active panel just as fields do, although only fields move the value highlight.
TEST_F(KeyboardTest, TheActivePanelFollowsTheFocus) {
    TabTo(LabelStop(LabelGroup::Mute, 1));
    EXPECT_EQ(panel.State().ActivePanel, PanelId::GainLevel);
    TabTo(LabelStop(LabelGroup::OnOff));
    EXPECT_EQ(panel.State().ActivePanel, PanelId::Crossover);
    TabTo(FieldStop(53));
    EXPECT_EQ(panel.State().ActivePanel, PanelId::TimeDelay);
    EXPECT_EQ(panel.State().FocusedField, 53);
}

// From no focus, Shift+Tab enters at the last stop and Tab at the first. The same two stops are
// neighbours when going round, in both directions.
TEST_F(KeyboardTest, ShiftTabGoesBackAndBothGoRoundTheEnds) {
    ASSERT_TRUE(panel.KeyPress(PanelKey::Backtab));
    EXPECT_EQ(panel.KeyFocus(), LabelStop(LabelGroup::BandCh1to4, 8));
    Tab();
    EXPECT_EQ(panel.KeyFocus(), LabelStop(LabelGroup::Amplifier, 1));
    ASSERT_TRUE(panel.KeyPress(PanelKey::Backtab));
    EXPECT_EQ(panel.KeyFocus(), LabelStop(LabelGroup::BandCh1to4, 8));
    TabTo(FieldStop(62));
    for (const FocusStop& back : {FieldStop(61), FieldStop(60), FieldStop(kMasterLevelField),
                                  LabelStop(LabelGroup::Channel, 4)}) {
        ASSERT_TRUE(panel.KeyPress(PanelKey::Backtab));
        EXPECT_EQ(panel.KeyFocus(), back) << Describe(back);
    }
    // The focus is now on the CH4 button, but the highlight stays on the last field visited, so a
    // label stop does not change which value is being edited.
    EXPECT_EQ(panel.State().FocusedField, kMasterLevelField) << "a label leaves the highlight";
}

TEST_F(KeyboardTest, TabPassesByWhatIsGreyOrNotAvailable) {
    // Five channels, CH1 and CH2 selected: the subsonic filter is CH5's, the Linkwitz-Riley
    // family has no 6 or 18 dB slope.
    std::vector<FocusStop> round = Round();
    // Captures round by reference, so after the second round is assigned further down the same
    // lambda answers for that one.
    const auto has = [&](const FocusStop& stop) {
        return std::find(round.begin(), round.end(), stop) != round.end();
    };
    // Missing are the eight amplifiers AMP3 to AMP10, the subsonic filter and the two slopes the
    // family lacks.
    EXPECT_EQ(round.size(), static_cast<std::size_t>(kFocusStopCount - 8 - 1 - 2));
    EXPECT_FALSE(has(LabelStop(LabelGroup::Amplifier, 3)));
    EXPECT_FALSE(has(LabelStop(LabelGroup::Subsonic)));
    EXPECT_FALSE(has(LabelStop(LabelGroup::Slope, 1)));
    EXPECT_TRUE(has(LabelStop(LabelGroup::Slope, 2)));
    EXPECT_TRUE(has(FieldStop(1)));  // the CH5 EQ of a five-channel amplifier

    // The two-channel amplifier: no CH3..CH5, no CH5 EQ, phase or delays of CH3 and CH4.
    panel.SelectAmplifier(2);
    // Without this, the second round would start from wherever the first one stopped; cleared, it
    // begins at the first stop again.
    panel.ClearKeyFocus();
    round = Round();
    for (const FocusStop& gone :
         {LabelStop(LabelGroup::Channel, 3), LabelStop(LabelGroup::Channel, 5),
          LabelStop(LabelGroup::Mute, 4), FieldStop(62), FieldStop(64), FieldStop(55),
          FieldStop(57), FieldStop(1), LabelStop(LabelGroup::BandCh5, 1)}) {
        EXPECT_FALSE(has(gone)) << Describe(gone);
    }
    for (const FocusStop& there : {LabelStop(LabelGroup::Channel, 2), FieldStop(61), FieldStop(54),
                                   LabelStop(LabelGroup::BandCh1to4, 1)}) {
        EXPECT_TRUE(has(there)) << Describe(there);
    }
    // Removes what selecting the amplifier may have put in the trace, since only the effect of Tab
    // is in question.
    ClearTrace();
    Ticks(10);
    EXPECT_TRUE(TakeWrites().empty());
}

// A click on a box sets the keyboard position too, so Tab from field 53 goes to 54. Going back
// twice passes 53 and crosses from the delays into the crossover panel.
TEST_F(KeyboardTest, TabGoesOnFromTheFieldTheMouseChose) {
    ASSERT_TRUE(panel.FocusEditBox(1058));  // CH1 delay, field 53
    Tab();
    EXPECT_EQ(panel.KeyFocus(), FieldStop(54));
    ASSERT_TRUE(panel.KeyPress(PanelKey::Backtab));
    ASSERT_TRUE(panel.KeyPress(PanelKey::Backtab));
    EXPECT_EQ(panel.KeyFocus(), LabelStop(LabelGroup::Family, kFamilyBessel));
    EXPECT_EQ(panel.State().ActivePanel, PanelId::Crossover);
}

// A key on a field is what the window does with a key step of the field's slider: the
// frames, the value shown and the one step of the history are the same.
TEST_F(KeyboardTest, ArrowAndPageKeysSendWhatTheSlidersKeyStepSends) {
    struct Case {
        int editId;
        PanelKey key;
        const char* shown;
    };
    const Case cases[] = {
        {1053, PanelKey::Down, "-1"},       // CH3 gain from 0 dB
        {1053, PanelKey::PageDown, "-10"},  //
        {1053, PanelKey::Left, "-1"},       //
        {1056, PanelKey::Up, "110"},        // high-pass from 100 Hz
        {1056, PanelKey::PageUp, "200"},    //
        {1058, PanelKey::Right, "1"},       // CH1 delay
        {1062, PanelKey::PageDown, "170"},  // CH5 phase from 180 degrees
        {1064, PanelKey::Down, "-1"},       // bass gain
        {1101, PanelKey::Up, "1"},          // CH1-CH4 EQ band 3 gain
        {1002, PanelKey::Down, "-1"},       // the all-amplifier gain, every amplifier
    };
    // Each case runs twice from a fresh start, once with the key and once with the slider, and
    // everything recorded in the first run is kept for comparison with the second.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.editId) + " key " + std::to_string(static_cast<int>(c.key)));
        Start();
        TabTo(FieldStop(FieldNumber(c.editId)));
        // Read before the key is pressed, as the slider run below has to start from the same
        // position.
        const int position = panel.Slider(SliderOf(c.editId)).Position;
        std::size_t steps = panel.History().UndoCount();
        ASSERT_TRUE(panel.KeyPress(c.key));
        EXPECT_EQ(panel.EditBox(c.editId).Text, c.shown);
        Ticks(5);
        const std::vector<Bytes> keyed = TakeWrites();
        // A full copy, because Start rewinds the model for the second run.
        const AmpModel afterKey = model;
        EXPECT_EQ(panel.History().UndoCount(), steps + 1);
        const std::string stepName = panel.History().UndoName();

        Start();
        TabTo(FieldStop(FieldNumber(c.editId)));
        steps = panel.History().UndoCount();
        // The number of steps does not depend on the field, so field 1 serves here; the slider
        // moved is still the case's own.
        const int moved = EffectOfKey(FieldStop(1), c.key).Steps;
        // A higher value is a lower position, hence the minus. Page up on the high-pass goes from
        // position 280 to 270, which is 100 Hz to 200 Hz. The position alone decides the
        // direction, so LineDown serves for upward keys too.
        panel.SliderMoved(SliderOf(c.editId), SliderNotification::LineDown, position - moved);
        Ticks(5);
        // Guards against a pass in which neither run sent anything.
        EXPECT_FALSE(keyed.empty());
        EXPECT_EQ(keyed, TakeWrites());
        EXPECT_EQ(afterKey.Working, model.Working);
        EXPECT_EQ(afterKey.Records, model.Records);
        EXPECT_EQ(panel.History().UndoCount(), steps + 1);
        EXPECT_EQ(panel.History().UndoName(), stepName);
    }
}

TEST_F(KeyboardTest, AKeyStepIsSentOnceTheDebounceIsOver) {
    TabTo(FieldStop(62));  // CH3 gain
    ASSERT_TRUE(panel.KeyPress(PanelKey::Down));
    EXPECT_TRUE(TakeWrites().empty());
    EXPECT_EQ(dispatcher.PendingGroup, Group::Level);
    Ticks(Dispatcher::kDebounceMs);
    // The stored gain falls by one from 30 to 29, and the page key then takes ten more, giving 19.
    EXPECT_EQ(TakeWrites(), std::vector<Bytes>{WriteFrame(0x12, 1, 216, LevelWord(29))});
    ASSERT_TRUE(panel.KeyPress(PanelKey::PageDown));
    Ticks(Dispatcher::kDebounceMs);
    EXPECT_EQ(TakeWrites(), std::vector<Bytes>{WriteFrame(0x12, 1, 216, LevelWord(19))});
}

// The EQ frequencies and Q values have no slider: a key moves them as far as as many
// mouse-drag steps would, sent the same way.
TEST_F(KeyboardTest, FieldsWithoutASliderStepAsADragDoes) {
    struct Case {
        int editId;
        PanelKey key;
    };
    const Case cases[] = {
        {1091, PanelKey::Up},     {1091, PanelKey::PageUp}, {1098, PanelKey::PageDown},
        {1107, PanelKey::Down},   {1107, PanelKey::Up},     {1083, PanelKey::PageUp},
        {1075, PanelKey::PageUp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.editId) + " key " + std::to_string(static_cast<int>(c.key)));
        Start();
        TabTo(FieldStop(FieldNumber(c.editId)));
        const std::string before = panel.EditBox(c.editId).Text;
        const std::size_t steps = panel.History().UndoCount();
        ASSERT_TRUE(panel.KeyPress(c.key));
        Ticks(5);
        const std::vector<Bytes> keyed = TakeWrites();
        const std::string shown = panel.EditBox(c.editId).Text;
        const WorkingSettings afterKey = model.Working;
        // Makes sure the case really moves its value; a key with no effect would otherwise match a
        // drag with no effect.
        EXPECT_NE(shown, before);
        EXPECT_EQ(panel.History().UndoCount(), steps + 1);

        Start();
        TabTo(FieldStop(FieldNumber(c.editId)));
        const int moved = EffectOfKey(FieldStop(1), c.key).Steps;
        panel.MouseDown(5, 5);
        // The steps are made directly instead of through mouse movement, so their number is exact:
        // one for an arrow, ten for a page, upwards when the sign is positive.
        for (int i = 0; i < std::abs(moved); ++i) {
            panel.DragStep(moved > 0);
        }
        panel.MouseUp();
        Ticks(5);
        EXPECT_FALSE(keyed.empty());
        EXPECT_EQ(keyed, TakeWrites());
        EXPECT_EQ(shown, panel.EditBox(c.editId).Text);
        EXPECT_EQ(afterKey, model.Working);
    }
}

// Waiting out the debounce between the keys gives three separate frames and three entries in the
// history. Undo takes back just the last one, from -3 to -2, and sends 28 at once without any
// ticks.
TEST_F(KeyboardTest, EachKeyIsOneStepOfTheHistory) {
    TabTo(FieldStop(62));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(panel.KeyPress(PanelKey::Down));
        Ticks(5);
    }
    EXPECT_EQ(panel.EditBox(1053).Text, "-3");
    EXPECT_EQ(panel.History().UndoCount(), 3u);
    EXPECT_EQ(panel.History().UndoName(), "CH3 gain");
    ClearTrace();
    panel.Undo();
    EXPECT_EQ(panel.EditBox(1053).Text, "-2");
    EXPECT_EQ(TakeWrites(), std::vector<Bytes>{WriteFrame(0x12, 1, 216, LevelWord(28))});
}

TEST_F(KeyboardTest, AKeyAtTheEndOfARangeDoesNothingAndAPageStopsThere) {
    TabTo(FieldStop(62));  // CH3 gain at 0 dB, the top
    for (PanelKey key : {PanelKey::Up, PanelKey::PageUp, PanelKey::Right}) {
        // The keys are taken even though the value cannot rise, so the result is true while the
        // history and the dispatcher stay empty.
        EXPECT_TRUE(panel.KeyPress(key));
    }
    EXPECT_EQ(panel.EditBox(1053).Text, "0");
    EXPECT_EQ(panel.History().UndoCount(), 0u);
    EXPECT_EQ(dispatcher.PendingGroup, Group::None);

    ASSERT_TRUE(panel.KeyPress(PanelKey::Down));
    ASSERT_TRUE(panel.KeyPress(PanelKey::Down));
    // Ten steps up from -2 dB would pass the top, so the page stops at 0 and still counts as a
    // step.
    ASSERT_TRUE(panel.KeyPress(PanelKey::PageUp));
    EXPECT_EQ(panel.EditBox(1053).Text, "0");
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(panel.KeyPress(PanelKey::PageDown));
    }
    EXPECT_EQ(panel.EditBox(1053).Text, "-30");
    // Two arrows, one page up and three pages down to -10, -20 and -30 make six. No ticks pass
    // between the keys, and each is still an entry of its own.
    EXPECT_EQ(panel.History().UndoCount(), 6u);  // the fourth page had nothing left to do
}

// Space and Enter on every label that Tab reaches do what a click on it does: the same
// frames, settings, indicators, redraws and history. Once with CH1 and CH2 selected, once
// with CH5, which makes other labels available.
TEST_F(KeyboardTest, SpaceAndEnterPressALabelExactlyAsAClick) {
    // The second selection is needed for the subsonic filter, which is available with CH5 but not
    // with CH1 and CH2.
    const std::vector<std::pair<const char*, std::function<void()>>> setups = {
        {"CH1,CH2", [] {}},
        {"CH5", [this] { panel.ChannelClick(5); }},
    };
    // Holds each label once, even if it was pressed under both selections, so its size can be
    // compared with the number of clickable labels.
    std::set<std::pair<int, int>> pressed;
    int sending = 0;
    for (const auto& [selection, setup] : setups) {
        for (const LabelId& label : ClickableLabels()) {
            SCOPED_TRACE(std::string(selection) + " " + Describe({0, label}));
            Start();
            setup();
            // Tab passes these labels by, so TabTo could not reach them. The count after the loops
            // makes sure that not too many are skipped.
            if (!StopAvailable(model, panel.State(), {0, label})) {
                continue;
            }
            // The click run goes to the label by Tab as well. Both runs then have the same focus,
            // highlight and active panel, and the states can be compared as a whole.
            TabTo({0, label});
            ClearTrace();
            view.Reset();
            // Counted only now, after the setup, so that the difference covers the press alone and
            // not the selection of CH5.
            std::size_t before = panel.History().UndoCount();
            Click(label.Group, label.Index);
            Ticks(5);
            const std::vector<Bytes> clicked = TakeWrites();
            const AmpModel afterClick = model;
            const PanelState stateAfterClick = panel.State();
            const int redraws = view.redraws;
            const std::size_t clickSteps = panel.History().UndoCount() - before;

            Start();
            setup();
            TabTo({0, label});
            ClearTrace();
            view.Reset();
            before = panel.History().UndoCount();
            // Alternates with the number of different labels pressed so far, so both keys are
            // exercised without running every label twice.
            const PanelKey key = pressed.size() % 2 == 0 ? PanelKey::Space : PanelKey::Enter;
            ASSERT_TRUE(panel.KeyPress(key));
            Ticks(5);
            EXPECT_EQ(TakeWrites(), clicked);
            EXPECT_EQ(model.Working, afterClick.Working);
            EXPECT_EQ(model.CurrentAddress, afterClick.CurrentAddress);
            EXPECT_EQ(model.ChannelMask, afterClick.ChannelMask);
            PanelState state = panel.State();
            // The click's press and release leave the pointer and drag marks behind.
            state.DragActive = stateAfterClick.DragActive;
            state.PointerX = stateAfterClick.PointerX;
            state.PointerY = stateAfterClick.PointerY;
            state.Dragging = stateAfterClick.Dragging;
            state.PressX = stateAfterClick.PressX;
            state.PressY = stateAfterClick.PressY;
            EXPECT_EQ(state, stateAfterClick);
            EXPECT_EQ(view.redraws, redraws);
            // Compares how many entries were added, so a label that adds none when clicked must
            // add none by key either.
            EXPECT_EQ(panel.History().UndoCount() - before, clickSteps);
            pressed.insert({static_cast<int>(label.Group), label.Index});
            sending += clicked.empty() ? 0 : 1;
        }
    }
    // Every clickable label was pressed in one of the two selections but the slopes that
    // Linkwitz-Riley lacks, AMP3..AMP10 and CH5's subsonic filter while CH1 is selected
    // (pressed with CH5).
    EXPECT_EQ(pressed.size(), ClickableLabels().size() - 2 - 8);
    // Many labels send nothing, and for those the frames match trivially. This makes sure that
    // enough of the comparisons are about real frames.
    EXPECT_GT(sending, 20);
}

TEST_F(KeyboardTest, AGreyLabelTakesTheKeyAndDoesNothing) {
    panel.ChannelClick(5);
    // Reached while CH5 is selected, because Tab would not stop on it otherwise. The selection
    // then changes under the focus, which stays on the label although it has become unavailable.
    TabTo(LabelStop(LabelGroup::Subsonic));
    panel.ChannelClick(1);  // the subsonic filter is CH5's alone
    ASSERT_FALSE(StopAvailable(model, panel.State(), LabelStop(LabelGroup::Subsonic)));
    const WorkingSettings before = model.Working;
    const std::size_t steps = panel.History().UndoCount();
    ClearTrace();
    // The key counts as taken although nothing happens, as at the end of a field's range.
    EXPECT_TRUE(panel.KeyPress(PanelKey::Space));
    Ticks(5);
    EXPECT_TRUE(TakeWrites().empty());
    EXPECT_EQ(model.Working, before);
    EXPECT_EQ(panel.History().UndoCount(), steps);
    // Tab goes on from it all the same.
    Tab();
    EXPECT_EQ(panel.KeyFocus(), LabelStop(LabelGroup::OnOff));
}

// What a screen reader reads: the names and values as the panel shows them.
TEST_F(KeyboardTest, FieldsAreReadWithTheirNameAndValueInItsUnit) {
    struct Case {
        int editId;
        const char* typed;
        const char* name;
        const char* value;
    };
    // The names contain an en dash in UTF-8, and the literal is split right after it because the C
    // of CH4 is a hex digit and would be read as part of the escape. The all-amplifier gain has no
    // typed text, since Enter does not act on it, and is read at its starting value.
    const Case cases[] = {
        {1053, "-6", "CH3 gain", "-6 dB"},
        {1056, "80", "Selected channels' high-pass frequency", "80 Hz"},
        {1058, "24", "CH1 delay", "24 cm"},
        {1062, "90", "CH5 phase", "90 degrees"},
        {1107, "1.5",
         "CH1\xE2\x80\x93"
         "CH4 EQ band 1 Q of the selected channels",
         "1.50"},
        {1002, nullptr, "All-amplifier gain", "0 dB"},
    };
    // The cases run on one panel without a restart, which works because each of them types into a
    // different field.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.editId);
        const EditField& field = *FieldOfEdit(c.editId);
        if (c.typed != nullptr) {
            ASSERT_TRUE(panel.FocusEditBox(c.editId));
            panel.ApplyTypedValue(c.typed);
        }
        const AccessibleItem item = FieldAccessibleItem(model, panel.State(), field);
        EXPECT_EQ(item.Name, c.name);
        // The value follows the panel's own formatting and not the text typed, so "1.5" is read
        // with two decimals.
        EXPECT_EQ(item.Value, c.value);
        EXPECT_EQ(item.Role, AccessibleRole::Field);
        EXPECT_TRUE(item.Available);
    }
    panel.SelectAmplifier(2);  // two channels: no CH3 gain
    // The name is left unchecked here: an unavailable field is told by its value text and its
    // flag.
    const AccessibleItem gone = FieldAccessibleItem(model, panel.State(), *FieldOfEdit(1053));
    EXPECT_EQ(gone.Value, "not available");
    EXPECT_FALSE(gone.Available);
}

TEST_F(KeyboardTest, LabelsAreReadWithWhatTheyShow) {
    // Builds the list anew on each call, so it reflects the settings at that moment. It also
    // compares the label's rectangle with the one used for clicks.
    const auto item = [this](LabelGroup group, int index = 1) {
        for (const AccessibleLabel& label : AccessibleLabels(model, panel.State())) {
            if (label.Id == LabelId{group, index}) {
                EXPECT_EQ(label.Rect, *LabelRect(label.Id));
                return label.Item;
            }
        }
        // A non-fatal failure, since the lambda has to return something. The empty item returned
        // then fails the caller's comparison too.
        ADD_FAILURE() << "no label " << static_cast<int>(group) << "/" << index;
        return AccessibleItem{};
    };
    // One entry for each clickable label, available or not, so the lookups below can also find the
    // ones that are grey.
    EXPECT_EQ(AccessibleLabels(model, panel.State()).size(), ClickableLabels().size());
    struct Row {
        LabelGroup group;
        int index;
        AccessibleItem expected;
    };
    const auto check = [&](const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            EXPECT_EQ(item(row.group, row.index), row.expected)
                << static_cast<int>(row.group) << "/" << row.index;
        }
    };
    using R = AccessibleRole;
    // The last two values of an item say whether it is on or chosen, and whether it can be used. A
    // family or slope is a choice among several, while a mute, band or filter is a toggle.
    check({
        {LabelGroup::Amplifier, 1, {"AMP1", "selected", R::Choice, true, true}},
        {LabelGroup::Amplifier, 2, {"AMP2", "not selected", R::Choice, false, true}},
        {LabelGroup::Amplifier, 3, {"AMP3", "not connected", R::Choice, false, false}},
        {LabelGroup::Channel, 1, {"CH1 select", "selected", R::Toggle, true, true}},
        {LabelGroup::Channel, 3, {"CH3 select", "not selected", R::Toggle, false, true}},
        {LabelGroup::Mute, 3, {"CH3 mute", "playing", R::Toggle, false, true}},
        {LabelGroup::Subsonic, 1, {"Subsonic", "not available", R::Toggle, false, false}},
        {LabelGroup::Family,
         kFamilyLinkwitzRiley,
         {"Linkwitz-Riley", "selected", R::Choice, true, true}},
        {LabelGroup::Slope, 4, {"24 dB/oct slope", "not selected", R::Choice, false, true}},
        {LabelGroup::Slope, 3, {"18 dB/oct slope", "not available", R::Choice, false, false}},
        {LabelGroup::BandCh1to4,
         2,
         {"CH1\xE2\x80\x93"
          "CH4 EQ band 2",
          "on", R::Toggle, true, true}},
    });
    // The flag follows the label's own meaning: muting CH3 turns its toggle on, while switching
    // band 2 off turns that one off.
    panel.MuteClick(3);
    panel.BandClick(2);
    check({
        {LabelGroup::Mute, 3, {"CH3 mute", "muted", R::Toggle, true, true}},
        {LabelGroup::BandCh1to4,
         2,
         {"CH1\xE2\x80\x93"
          "CH4 EQ band 2",
          "off", R::Toggle, false, true}},
    });
    // The crossover off with the high-pass still chosen (as a settings file can leave it):
    // the HP label shows olive.
    CrossoverPanelState& page = model.Working.Crossover;
    // The page is a reference into the working settings, so these assignments reach the next
    // reading directly. With HpActive still set, the high-pass reads as chosen but without effect,
    // while the low-pass, not chosen, is simply off.
    page.CrossoverOn = false;
    page.HpActive = true;
    page.LpActive = false;
    page.BpActive = false;
    check({
        {LabelGroup::OnOff, 1, {"Crossover", "off", R::Toggle, false, true}},
        {LabelGroup::HighPass, 1, {"High-pass", "on, crossover off", R::Toggle, true, true}},
        {LabelGroup::LowPass, 1, {"Low-pass", "off", R::Toggle, false, true}},
    });
}

}  // namespace
}  // namespace orvan::testing
