/*
 * Drives the panel with typed values, slider moves and mouse drags, and checks what each leaves in
 * the settings, on the boxes and sliders, and in the frames sent. A typed value goes to the
 * highlighted box and is written at once, while slider moves and drags leave a pending group in
 * the dispatcher that goes out after two ticks. The panel, model, dispatcher and view come from
 * the fixture and keep their state through a test. TakeWrites hands over the frames gathered since
 * the last call, so calling it also clears the ground for the next check.
 */
#include <gtest/gtest.h>

#include <string>

#include "link/register_map.h"
#include "model/device_words.h"
#include "panel/control_panel.h"
#include "panel/field_values.h"
#include "tests/panel/panel_fixture.h"

namespace orvan::testing {
namespace {

using skin::PanelId;

// Every test begins with one five-channel amplifier at address 1. A test that needs other
// hardware, or a fresh panel for each case, calls StartWith again.
class EditingTest : public PanelFixture {
  protected:
    void SetUp() override { StartWith({{1, AmpKind::FiveChannel}}); }
};

// A channel gain is stored as dB plus 30, and its slider counts down from the top. So -12 dB is
// stored as 18 and puts the slider at 12, and 0 dB is 30 with the slider at 0.
TEST_F(EditingTest, TypedGainIsStoredShownAndSentAtOnce) {
    ASSERT_TRUE(panel.FocusEditBox(1053));
    EXPECT_EQ(panel.EditBox(1053).Look, EditLook::Focused);
    EXPECT_EQ(panel.State().ActivePanel, PanelId::GainLevel);
    const double before = clock.Now();
    panel.ApplyTypedValue("-12");
    EXPECT_EQ(model.Working.Channel(3).Gain, 18);
    EXPECT_EQ(panel.EditBox(1053).Text, "-12");
    EXPECT_EQ(panel.Slider(1118).Position, 12);
    const auto lines = Transfers();
    // Asserted rather than expected, because the checks below index into the list. Only the first
    // of the two transfers is compared with the write frame.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].bytes, WriteFrame(0x12, 1, 216, LevelWord(18)));
    EXPECT_DOUBLE_EQ(lines[0].ms, before);  // no debounce: written on the spot
    EXPECT_EQ(dispatcher.PendingGroup, Group::None);
}

TEST_F(EditingTest, TypedTextOutsideTheFieldKeepsTheOldValueAndStillSends) {
    struct Case {
        int editId;
        const char* text;
        int expected;  // the value afterwards, read back through the box text
        const char* shown;
    };
    // Expected values are in stored units: gain is dB plus 30, bass gain dB plus 16, Q in
    // hundredths. Text that is no number or lies outside the range keeps the starting value, while
    // the limits themselves are accepted, such as 135 for a delay. Leading blanks and a trailing
    // unit are ignored, so "  -7dB" gives 30 - 7 = 23, and "0.057" becomes 5 hundredths.
    const Case cases[] = {
        {1053, "abc", 30, "0"},     {1053, "5", 30, "0"},
        {1053, "-31", 30, "0"},     {1053, "-30", 0, "-30"},
        {1053, "  -7dB", 23, "-7"}, {1058, "136", 0, "0"},
        {1058, "135", 135, "135"},  {1062, "-1", 180, "180"},
        {1064, "9", 16, "0"},       {1064, "-16", 0, "-16"},
        {1107, "2.51", 35, "0.35"}, {1107, "0.057", 5, "0.05"},
        {1091, "19", 50, "50"},     {1091, "20000", 20000, "20000"},
        {1075, "501", 20, "20"},    {1056, "20001", 100, "100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " into " + std::to_string(c.editId));
        // Starting over for each case makes a refused entry fall back to the field's starting
        // value instead of whatever the previous case typed.
        StartWith({{1, AmpKind::FiveChannel}});
        ASSERT_TRUE(panel.FocusEditBox(c.editId));
        panel.ApplyTypedValue(c.text);
        const EditField* field = FieldOfEdit(c.editId);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(ShownValue(model, *field), c.expected);
        EXPECT_EQ(panel.EditBox(c.editId).Text, c.shown);
        EXPECT_FALSE(TakeWrites().empty());  // the value shown is sent again
        EXPECT_EQ(dispatcher.PendingGroup, Group::None);
    }
}

// A value typed between two grid points plays as one of them; Enter puts it there, so the
// box, the slider and the settings say what the amplifier plays, and the frames are those
// of the grid point typed directly.
TEST_F(EditingTest, TypedValuesBetweenGridPointsTakeThePointThatPlays) {
    struct Case {
        int editId;
        const char* typed;
        const char* shown;   // also typed alone for the frames to compare with
        int sliderPosition;  // -1: the field has no slider
    };
    // The frequency sliders run from 360 at 20 Hz down to 0 at 20 kHz, with steps of 1 Hz to 100
    // Hz, 10 Hz to 1 kHz and 100 Hz above. 1500 Hz is therefore step 80 + 90 + 5 = 175. The side
    // taken between two points depends on the field: 105 becomes 100 for the low-pass but 110 for
    // the bass.
    const Case cases[] = {
        {1056, "1550", "1500", 360 - 175},  // high-pass: 100 Hz steps above 1 kHz
        {1057, "105", "100", 360 - 80},     // low-pass: 10 Hz steps above 100 Hz, downwards
        {1091, "12345", "12300", -1},       // CH1-CH4 EQ band 1 frequency
        {1075, "455", "450", -1},           // CH5 EQ band 1 frequency
        {1107, "0.57", "0.55", -1},         // Q in steps of 0.05
        {1083, "2.49", "2.45", -1},
        {1063, "105", "110", 360 - 81},     // bass: the scale point above in this gap
        {1065, "1099", "1100", 360 - 171},  // treble
        {1065, "15555", "15500", 360 - 315},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " into " + std::to_string(c.editId));
        const EditField* field = FieldOfEdit(c.editId);
        ASSERT_NE(field, nullptr);
        StartWith({{1, AmpKind::FiveChannel}});
        // Fields of channel 5 are typed with that channel selected. The same click is made in both
        // runs, so their frames are for the same selection.
        if (field->Target == FieldTarget::ChannelFive) {
            Click(LabelGroup::Channel, 5);
        }
        ASSERT_TRUE(panel.FocusEditBox(c.editId));
        // Drops the frames of starting and selecting, so that gridFrames holds nothing but what
        // the typed value sends.
        TakeWrites();
        panel.ApplyTypedValue(c.shown);
        const int onGrid = ShownValue(model, *field);
        const std::vector<Bytes> gridFrames = TakeWrites();
        // Without this check, two runs that both sent nothing would compare as equal at the end of
        // the loop.
        ASSERT_FALSE(gridFrames.empty());

        StartWith({{1, AmpKind::FiveChannel}});
        if (field->Target == FieldTarget::ChannelFive) {
            Click(LabelGroup::Channel, 5);
        }
        ASSERT_TRUE(panel.FocusEditBox(c.editId));
        TakeWrites();
        panel.ApplyTypedValue(c.typed);
        EXPECT_EQ(panel.EditBox(c.editId).Text, c.shown);
        // The stored value has to match as well as the text; otherwise the box could show the grid
        // point while the settings still held the number typed.
        EXPECT_EQ(ShownValue(model, *field), onGrid);
        if (c.sliderPosition >= 0) {
            EXPECT_EQ(panel.Slider(field->SliderId).Position, c.sliderPosition);
        }
        EXPECT_EQ(TakeWrites(), gridFrames);
    }
    // The Q word itself: 0.57 goes out as 0.55, on every selected channel.
    StartWith({{1, AmpKind::FiveChannel}});
    ASSERT_TRUE(panel.FocusEditBox(1107));
    TakeWrites();
    panel.ApplyTypedValue("0.57");
    EXPECT_EQ(model.Working.Channel(1).Band(1).EQ_Q, 55);
    // The Q word sits one register after the base of its band. With CH1 and CH2 selected at the
    // start, one typed value gives two frames, in channel order.
    EXPECT_EQ(TakeWrites(),
              (std::vector<Bytes>{WriteFrame(0x12, 1, reg::EqBandBase(1, 1) + 1, EqQWord(55)),
                                  WriteFrame(0x12, 1, reg::EqBandBase(2, 1) + 1, EqQWord(55))}));
}

TEST_F(EditingTest, TypedQAppliesToEverySelectedChannelAndDragContinuesFromIt) {
    Click(LabelGroup::Channel, 3);  // CH1..CH4
    // Channel n is bit n - 1 of the mask, so CH1 to CH4 together are 0x0F. The single click on CH3
    // brings in CH4 too.
    ASSERT_EQ(model.ChannelMask, 0x0F);
    ASSERT_TRUE(panel.FocusEditBox(1107));
    panel.ApplyTypedValue("1.75");
    for (int channel = 1; channel <= 4; ++channel) {
        EXPECT_EQ(model.Working.Channel(channel).Band(1).EQ_Q, 175) << channel;
    }
    EXPECT_EQ(panel.EditBox(1107).Text, "1.75");
    std::vector<Bytes> expected;
    for (int channel = 1; channel <= 4; ++channel) {
        expected.push_back(WriteFrame(0x12, 1, reg::EqBandBase(channel, 1) + 1, EqQWord(175)));
    }
    EXPECT_EQ(TakeWrites(), expected);

    // Pressing on bare skin leaves the Q box highlighted, so the drag acts on it. Moving up by
    // exactly the start distance makes one step of 0.05, from the typed 175 to 180, which shows
    // that a drag goes on from the typed value.
    panel.MouseDown(5, 20);                       // bare skin
    panel.MouseMove(5, 20 - kDragStartDistance);  // up
    for (int channel = 1; channel <= 4; ++channel) {
        EXPECT_EQ(model.Working.Channel(channel).Band(1).EQ_Q, 180) << channel;
    }
    EXPECT_EQ(panel.EditBox(1107).Text, "1.80");
    EXPECT_TRUE(TakeWrites().empty());  // scheduled, not yet sent
    Ticks(2);
    expected.clear();
    for (int channel = 1; channel <= 4; ++channel) {
        expected.push_back(WriteFrame(0x12, 1, reg::EqBandBase(channel, 1) + 1, EqQWord(180)));
    }
    EXPECT_EQ(TakeWrites(), expected);
}

// Typed text has no effect in two situations: when no box is highlighted, and when the highlighted
// one is the all-amplifier gain, which is only changed by its slider, a drag or a key. The stored
// level stays at 30, which is 0 dB.
TEST_F(EditingTest, EnterOnTheAllAmplifierGainOrWithoutFocusChangesNothing) {
    panel.ApplyTypedValue("-5");
    ASSERT_TRUE(panel.FocusEditBox(1002));
    panel.ApplyTypedValue("-5");
    EXPECT_EQ(model.Working.MasterLevel, 30);
    EXPECT_TRUE(TakeWrites().empty());
}

// A four-channel amplifier has no CH5 gain, so its box refuses the focus and the CH1 box keeps it.
// The value typed next must then land in CH1 as 30 - 3 = 27 and leave channel 5 alone.
TEST_F(EditingTest, UnavailableBoxDoesNotTakeTheHighlight) {
    StartWith({{1, AmpKind::FourChannel}});
    ASSERT_TRUE(panel.FocusEditBox(1051));
    EXPECT_FALSE(panel.FocusEditBox(1055));
    EXPECT_EQ(panel.State().FocusedField, 60);
    EXPECT_EQ(panel.EditBox(1055).Look, EditLook::Unavailable);
    EXPECT_EQ(panel.EditBox(1051).Look, EditLook::Focused);
    panel.ApplyTypedValue("-3");
    EXPECT_EQ(model.Working.Channel(1).Gain, 27);
    EXPECT_EQ(model.Working.Channel(5).Gain, 30);
}

TEST_F(EditingTest, SliderMovesSetTheValueTextHighlightAndPendingGroup) {
    struct Case {
        int sliderId;
        int position;
        int field;
        const char* text;
        Group group;
        GroupTarget target;
        PanelId panel;
    };
    using G = Group;
    constexpr EqPage kCh5 = EqPage::ChannelFive;
    // Positions count down from the top of each range: a delay is 135 minus the position, so 35
    // reads 100; a tone gain is 8 minus it, so 24 reads -16; an EQ gain is 6 minus it, so 36 reads
    // -30. Targets without a channel are for settings that follow the selection.
    const Case cases[] = {
        {1116, 10, 60, "-10", G::Level, {.Channel = 1}, PanelId::GainLevel},
        {1120, 30, 64, "-30", G::Level, {.Channel = 5}, PanelId::GainLevel},
        {1115, 10, 65, "-10", G::Level, {.Scope = GroupScope::EveryAmplifier}, PanelId::GainLevel},
        {1123, 35, 53, "100", G::Delay, {.Channel = 1}, PanelId::TimeDelay},
        {1126, 0, 56, "135", G::Delay, {.Channel = 4}, PanelId::TimeDelay},
        {1127, 0, 57, "180", G::Phase, {}, PanelId::TimeDelay},
        {1128, 0, 49, "20000", G::BassFrequency, {}, PanelId::Tone},
        {1129, 24, 50, "-16", G::BassGain, {}, PanelId::Tone},
        {1130, 190, 51, "1000", G::TrebleFrequency, {}, PanelId::Tone},
        {1131, 0, 52, "8", G::TrebleGain, {}, PanelId::Tone},
        {1121, 360, 58, "20", G::HighPassFrequency, {}, PanelId::Crossover},
        {1122, 0, 59, "20000", G::LowPassFrequency, {}, PanelId::Crossover},
        {1132, 36, 9, "-30", G::EqGain, {.Band = 1, .Page = kCh5}, PanelId::EqCh5},
        {1139, 0, 16, "6", G::EqGain, {.Band = 8, .Page = kCh5}, PanelId::EqCh5},
        {1141, 6, 34, "0", G::EqGain, {.Band = 2}, PanelId::EqCh1to4},
        {1147, 36, 40, "-30", G::EqGain, {.Band = 8}, PanelId::EqCh1to4},
    };
    // The cases share one panel without a restart, so the checks after the loop can read the
    // values several of them left behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sliderId);
        panel.SliderMoved(c.sliderId, SliderNotification::ThumbTrack, c.position);
        const EditField* field = FindField(c.field);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->SliderId, c.sliderId);
        EXPECT_EQ(panel.EditBox(field->EditId).Text, c.text);
        EXPECT_EQ(panel.EditBox(field->EditId).Look, EditLook::Focused);
        EXPECT_EQ(panel.Slider(c.sliderId).Position, c.position);
        EXPECT_EQ(panel.State().FocusedField, c.field);
        EXPECT_EQ(panel.State().ActivePanel, c.panel);
        EXPECT_EQ(dispatcher.PendingGroup, c.group);
        EXPECT_EQ(dispatcher.PendingTarget, c.target);
    }
    // Values that apply to the selected channels reach every one of them.
    EXPECT_EQ(model.Working.Channel(2).Band(2).EQ_Gain, 30);
    EXPECT_EQ(model.Working.Channel(2).Tone.Bass_Freq, 20000);
    EXPECT_EQ(model.Working.Channel(2).HP_Freq_B3, 20);
    EXPECT_EQ(model.Working.Channel(3).Tone.Bass_Freq, 1000);  // not selected
    EXPECT_EQ(model.Working.Channel(1).Band(8).EQ_Gain, 0);
}

TEST_F(EditingTest, PageStepsAndEndOfScrollAreNotEdits) {
    for (SliderNotification code : {SliderNotification::PageUp, SliderNotification::PageDown,
                                    SliderNotification::EndScroll}) {
        // Position 0 is 0 dB, the gain CH1 already has. The empty pending group and the missing
        // highlight are therefore what tell an ignored notification from a handled one.
        panel.SliderMoved(1116, code, 0);
    }
    EXPECT_EQ(model.Working.Channel(1).Gain, 30);
    EXPECT_EQ(dispatcher.PendingGroup, Group::None);
    EXPECT_EQ(panel.State().FocusedField, 0);
}

// The second move restarts the wait: one tick after it nothing has gone out, and after two the
// value 30 - 12 = 18 is sent. The first value, 20, is never written, and further ticks send
// nothing more.
TEST_F(EditingTest, OnlyTheLastSliderValueIsSentTwoTicksAfterTheLastMove) {
    panel.SliderMoved(1116, SliderNotification::ThumbTrack, 10);
    Ticks(1);
    panel.SliderMoved(1116, SliderNotification::ThumbTrack, 12);
    Ticks(1);
    EXPECT_TRUE(TakeWrites().empty());
    Ticks(1);
    EXPECT_EQ(TakeWrites(), std::vector<Bytes>{WriteFrame(0x12, 1, 209, LevelWord(18))});
    Ticks(5);
    EXPECT_TRUE(TakeWrites().empty());
}

// The view repaints only when the side flips between high-pass and low-pass. Focusing the side
// already shown, or a gain box, leaves the count as it was.
TEST_F(EditingTest, CrossoverFieldsChooseTheSideShownAndRepaintWhenItChanges) {
    ASSERT_TRUE(model.Working.LastPassHp);
    panel.FocusEditBox(1056);
    EXPECT_EQ(view.repaints, 0);
    panel.FocusEditBox(1057);
    EXPECT_FALSE(model.Working.LastPassHp);
    EXPECT_EQ(view.repaints, 1);
    panel.FocusEditBox(1057);
    panel.FocusEditBox(1051);
    EXPECT_EQ(view.repaints, 1);
    panel.FocusEditBox(1056);
    EXPECT_TRUE(model.Working.LastPassHp);
    EXPECT_EQ(view.repaints, 2);
}

class MasterLevelTest : public PanelFixture {
  protected:
    void SetUp() override {
        StartWith({{1, AmpKind::FiveChannel}, {2, AmpKind::TwoChannel}});
        for (int address : {1, 2}) {
            for (int channel = 1; channel <= 5; ++channel) {
                // Channels 3 to 5 are set on the two-channel amplifier as well, although it lacks
                // them, so a level applied too widely would show up there.
                model.Record(address).Channel(channel).Gain = 25;
            }
        }
    }
};

// The level replaces each gain instead of shifting it: 25 becomes 20 on all channels of amplifier
// 1, both in its record and in the working settings, and on CH1 and CH2 of amplifier 2.
TEST_F(MasterLevelTest, ReachesTheChannelsEachAmplifierHas) {
    panel.ApplyMasterLevel(20);
    for (int channel = 1; channel <= 5; ++channel) {
        EXPECT_EQ(model.Record(1).Channel(channel).Gain, 20) << channel;
        EXPECT_EQ(model.Working.Channel(channel).Gain, 20) << channel;
    }
    EXPECT_EQ(model.Record(2).Channel(1).Gain, 20);
    EXPECT_EQ(model.Record(2).Channel(2).Gain, 20);
    EXPECT_EQ(model.Record(2).Channel(3).Gain, 25);
    EXPECT_EQ(model.Record(2).Channel(4).Gain, 25);
    EXPECT_EQ(model.Record(2).Channel(5).Gain, 25);
    EXPECT_EQ(panel.EditBox(1055).Text, "-10");
    EXPECT_EQ(panel.Slider(1120).Position, 10);
    EXPECT_TRUE(TakeWrites().empty());  // the caller schedules the transmission
}

TEST_F(MasterLevelTest, SliderSendsEveryAmplifiersLevelsAfterTheDebounce) {
    panel.SliderMoved(1115, SliderNotification::ThumbTrack, 10);
    EXPECT_EQ(model.Working.MasterLevel, 20);
    EXPECT_EQ(model.Record(2).Channel(2).Gain, 20);
    Ticks(2);
    const std::uint32_t level = LevelWord(20);
    // Amplifiers go out in address order. Within the first one the channel 5 level and its two
    // companion words come before CH1 to CH4; the second gets just the two channels it has.
    const std::vector<Bytes> expected = {WriteFrame(0x22, 1, 123, level),
                                         WriteFrame(0x22, 1, 124, kChannel5LevelCompanion),
                                         WriteFrame(0x22, 1, 125, kChannel5LevelCompanion),
                                         WriteFrame(0x32, 1, 209, level),
                                         WriteFrame(0x32, 1, 210, level),
                                         WriteFrame(0x32, 1, 216, level),
                                         WriteFrame(0x32, 1, 217, level),
                                         WriteFrame(0x12, 2, 209, level),
                                         WriteFrame(0x12, 2, 210, level)};
    EXPECT_EQ(TakeWrites(), expected);
}

TEST_F(MasterLevelTest, DragOnTheAllAmplifierGainAppliesItToo) {
    ASSERT_TRUE(panel.FocusEditBox(1002));
    panel.MouseDown(5, 5);
    // The step starts from the all-amplifier level of 30, not from the channels' 25, so every
    // channel reached ends at 29.
    panel.MouseMove(0, 10);  // left and down: one step lower
    EXPECT_EQ(model.Working.MasterLevel, 29);
    EXPECT_EQ(model.Record(2).Channel(1).Gain, 29);
    EXPECT_EQ(dispatcher.PendingGroup, Group::Level);
    EXPECT_EQ(dispatcher.PendingTarget, GroupTarget{.Scope = GroupScope::EveryAmplifier});
}

}  // namespace
}  // namespace orvan::testing
