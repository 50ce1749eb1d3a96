/*
 * These tests pin down the tooltip texts by looking each one up by control id or label and
 * comparing it with what the field table and label layout say about that control. Some walk the
 * table from EditFields() or the labels of a group, so a new entry is checked without touching the
 * test; others hold literal texts for chosen ids. Lookups return text for known ids and an empty
 * string for unknown ones, and both sides are tested. The tests share no state beyond the constant
 * list of label groups.
 */
#include "panel/tooltips.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "panel/edit_fields.h"
#include "panel/label_ids.h"

namespace orvan {
namespace {

// Tone is left out because its labels must have no tooltip, which is checked on its own.
constexpr LabelGroup kClickableGroups[] = {
    LabelGroup::Amplifier, LabelGroup::Channel,    LabelGroup::Mute,    LabelGroup::Subsonic,
    LabelGroup::EqFlat,    LabelGroup::EqBypass,   LabelGroup::Family,  LabelGroup::Slope,
    LabelGroup::OnOff,     LabelGroup::HighPass,   LabelGroup::LowPass, LabelGroup::BandPass,
    LabelGroup::BandCh5,   LabelGroup::BandCh1to4,
};

// Every label of a group, by walking its indexes until the layout has no rectangle.
std::vector<LabelId> LabelsOf(LabelGroup group) {
    std::vector<LabelId> labels;
    // Indexes start at 1 and are taken to be consecutive: the first one without a rectangle ends
    // the walk, so labels after a gap would go unseen.
    for (int index = 1; LabelRect({group, index}).has_value(); ++index) {
        labels.push_back({group, index});
    }
    return labels;
}

TEST(ToolTips, EveryEditBoxAndSliderHasOne) {
    for (const EditField& field : EditFields()) {
        SCOPED_TRACE("field " + std::to_string(field.Field));
        EXPECT_FALSE(EditToolTip(field.EditId).empty());
        // A SliderId of 0 marks a field with a box but no slider.
        if (field.SliderId != 0) {
            EXPECT_FALSE(SliderToolTip(field.SliderId).empty());
        }
    }
    // Ids that are no control of an edit field, including a slider id given as an edit id.
    for (int id : {0, 1001, 1003, 1115, 1148, -1}) {
        // 1115 is the all-amplifier slider, so it must find nothing among the edit boxes.
        EXPECT_EQ(EditToolTip(id), "") << id;
    }
    // The reverse mix-up is covered by 1002, which is the all-amplifier edit box and no slider.
    for (int id : {0, 1002, 1114, 1148}) {
        EXPECT_EQ(SliderToolTip(id), "") << id;
    }
}

TEST(ToolTips, EveryClickableLabelHasOneAndTheToneLabelsNone) {
    // Maps each text to the first label that used it, across all groups, so that a repeat can be
    // traced to its owner.
    std::map<std::string, LabelId> seen;
    for (LabelGroup group : kClickableGroups) {
        const std::vector<LabelId> labels = LabelsOf(group);
        // An empty group would let the loop below pass without checking anything, so the test
        // stops here instead.
        ASSERT_FALSE(labels.empty());
        for (const LabelId& label : labels) {
            const std::string text = LabelToolTip(label);
            SCOPED_TRACE(text);
            EXPECT_FALSE(text.empty());
            // The two panels' band switches do the same thing, so they may share a text;
            // any other pair of labels must tell the user apart what they do.
            const LabelId key{group == LabelGroup::BandCh1to4 ? LabelGroup::BandCh5 : group,
                              label.Index};
            // emplace leaves an existing entry alone, so on a repeated text `it` points at the
            // earlier label. Band 5 of BandCh1to4 has the key {BandCh5, 5} and may repeat that
            // label's text, but the same text on band 4 gives a different key and fails.
            const auto [it, inserted] = seen.emplace(text, key);
            EXPECT_TRUE(inserted || it->second == key);
        }
        // This is the index at which LabelsOf stopped, so the tooltips must end exactly where the
        // layout does; index 0 below checks the lower end.
        EXPECT_EQ(LabelToolTip({group, static_cast<int>(labels.size()) + 1}), "");
        EXPECT_EQ(LabelToolTip({group, 0}), "");
    }
    for (const LabelId& label : LabelsOf(LabelGroup::Tone)) {
        EXPECT_EQ(LabelToolTip(label), "");
    }
}

TEST(ToolTips, NoTwoFieldsShareAText) {
    // Keyed by text with the field number as value, so a field's box and slider may agree with
    // each other while two different fields may not.
    std::map<std::string, int> fieldOfText;
    for (const EditField& field : EditFields()) {
        std::vector<std::string> texts{EditToolTip(field.EditId)};
        if (field.SliderId != 0) {
            texts.push_back(SliderToolTip(field.SliderId));
        }
        for (const std::string& text : texts) {
            const auto [it, inserted] = fieldOfText.emplace(text, field.Field);
            EXPECT_TRUE(inserted || it->second == field.Field)
                << "fields " << it->second << " and " << field.Field << ": " << text;
        }
    }
}

// Says which lookup a case goes through, EditToolTip or SliderToolTip.
enum class Control { Edit, Slider };

TEST(ToolTips, RepresentativeTexts) {
    struct Case {
        Control control;
        int id;
        const char* text;
        // Defaults to false, so rows without a trailing flag expect the plain typing hint.
        bool stepped = false;  // a frequency or Q box, whose typed value goes to a step
    };
    // Lets a row end in the word `stepped` rather than a bare `true`.
    constexpr bool stepped = true;
    // The three endings start with a space because they are appended straight after the full stop
    // of a row's text. They are std::string so that adding one to the const char* in a row joins
    // text instead of doing pointer arithmetic.
    const std::string typed =
        " Click to type a value and press Enter; drag up or right to raise, down or left to "
        "lower.";
    const std::string typedOnSteps =
        " Click to type a value and press Enter, which takes the step it plays as; drag up or "
        "right to raise, down or left to lower.";
    const std::string slid = " Slide up to raise, down to lower.";
    // Each row holds just the part of the text that describes the setting; the loop adds how to
    // operate the control. The flag matters for edit boxes alone, so the frequency sliders 1122
    // and 1130 go without it.
    const Case cases[] = {
        {Control::Edit, 1053, "CH3 gain, -30–0 dB."},
        {Control::Slider, 1120, "CH5 gain, -30–0 dB."},
        {Control::Edit, 1056,
         "Selected channels' high-pass frequency, 20–20000 Hz (20–500 Hz with CH5) in steps of 1 "
         "Hz, of 10 Hz from 100 Hz, of 100 Hz from 1 kHz.",
         stepped},
        {Control::Slider, 1122,
         "Selected channels' low-pass frequency, 20–20000 Hz (20–500 Hz with CH5) in steps of 1 "
         "Hz, of 10 Hz from 100 Hz, of 100 Hz from 1 kHz."},
        {Control::Edit, 1060, "CH3 delay, 0–135 cm."},
        {Control::Edit, 1062, "CH5 phase, 0–180°."},
        {Control::Edit, 1076,
         "CH5 EQ band 2 frequency, 20–500 Hz in steps of 1 Hz, of 10 Hz from 100 Hz.", stepped},
        {Control::Edit, 1094,
         "CH1–CH4 EQ band 4 frequency of the selected channels, 20–20000 Hz in steps of 1 Hz, of "
         "10 Hz from 100 Hz, of 100 Hz from 1 kHz.",
         stepped},
        {Control::Slider, 1140, "CH1–CH4 EQ band 1 gain of the selected channels, -30–+6 dB."},
        {Control::Edit, 1064, "Selected channels' bass gain, -16–+8 dB."},
        {Control::Slider, 1130,
         "Selected channels' treble frequency, 20–20000 Hz in steps of 1 Hz, of 10 Hz from 100 "
         "Hz, of 100 Hz from 1 kHz."},
        {Control::Edit, 1084,
         "CH5 EQ band 2 Q, 0.00–2.50 in steps of 0.05: the band's width in octaves (larger is "
         "wider), the value the amplifier receives.",
         stepped},
        {Control::Edit, 1110,
         "CH1–CH4 EQ band 4 Q of the selected channels, 0.00–2.50 in steps of 0.05: the band's "
         "width in octaves (larger is wider), the value the amplifier receives.",
         stepped},
        {Control::Slider, 1115,
         "All-amplifier gain, -30–0 dB: sets the gain of every channel of every amplifier and "
         "unmutes the muted ones."},
    };
    for (const Case& c : cases) {
        if (c.control == Control::Edit) {
            // For example, 1053 expects "CH3 gain, -30–0 dB." followed by the plain typing hint,
            // while 1056 gets the hint about steps.
            EXPECT_EQ(EditToolTip(c.id), c.text + (c.stepped ? typedOnSteps : typed)) << c.id;
        } else {
            EXPECT_EQ(SliderToolTip(c.id), c.text + slid) << c.id;
        }
    }
    // Enter does nothing on the all-amplifier gain, so its box must not invite typing.
    EXPECT_EQ(EditToolTip(1002),
              "All-amplifier gain, -30–0 dB: sets the gain of every channel of every amplifier "
              "and unmutes the muted ones. It cannot be typed: click it, then drag up or right to "
              "raise, down or left to "
              "lower.");
}

TEST(ToolTips, EveryFieldNamesItsChannelsAndHowToEnterIt) {
    // Counted so that the Q checks in the loop cannot pass by never running; the total is compared
    // at the end.
    int qBoxes = 0;
    for (const EditField& field : EditFields()) {
        const std::string text = EditToolTip(field.EditId);
        SCOPED_TRACE(text);
        if (field.Param == FieldParam::EqQ) {
            ++qBoxes;
            EXPECT_NE(text.find("width in octaves"), std::string::npos);
            EXPECT_NE(text.find("wider"), std::string::npos);
        }
        const bool selected =
            field.Target == FieldTarget::Selected || field.Target == FieldTarget::SelectedOneToFour;
        // The first letter is missing on purpose, so the search matches both "Selected channels'
        // bass gain" and "of the selected channels". Comparing two booleans also fails a text that
        // mentions the selection when the field has another target.
        EXPECT_EQ(text.find("elected channels") != std::string::npos, selected);
        // A field without a parser cannot be typed into, so its text must not mention Enter.
        EXPECT_EQ(text.find("press Enter") != std::string::npos, field.Parser != FieldParser::None);
        // Frequencies and Q play only on their steps, and a typed value is put on one.
        const bool onSteps = field.Scale == FieldScale::Frequency || field.Scale == FieldScale::Q;
        EXPECT_EQ(text.find("in steps of") != std::string::npos, onSteps);
        EXPECT_EQ(text.find("takes the step it plays as") != std::string::npos, onSteps);
        // Index 0 carries no band number to look for.
        if (field.Index != 0 &&
            (field.Param == FieldParam::EqFreq || field.Param == FieldParam::EqGain ||
             field.Param == FieldParam::EqQ)) {
            // The space after the number keeps "EQ band 1 " from matching a longer number such as
            // 10.
            EXPECT_NE(text.find("EQ band " + std::to_string(field.Index) + " "), std::string::npos);
        }
    }
    EXPECT_EQ(qBoxes, 16);
}

TEST(ToolTips, LabelTexts) {
    // The index is the number shown to the user for amplifiers, channels and bands. For slopes it
    // counts steps of 6 dB per octave: 3 gives 18 and 4 gives 24. The two rows for band 5 show the
    // text that both band groups share.
    const std::pair<LabelId, const char*> cases[] = {
        {{LabelGroup::Mute, 2}, "CH2 gain: click to mute or unmute CH2"},
        {{LabelGroup::Amplifier, 3}, "Show and tune the amplifier at address 3"},
        {{LabelGroup::Amplifier, 10}, "Show and tune the amplifier at address 10"},
        {{LabelGroup::BandCh5, 5}, "Switch EQ band 5 on or off for the selected channels"},
        {{LabelGroup::BandCh1to4, 5}, "Switch EQ band 5 on or off for the selected channels"},
        {{LabelGroup::Channel, 3},
         "Select or deselect CH3 for the crossover, tone and EQ settings; selecting CH3 also "
         "selects CH4; deselects CH5"},
        {{LabelGroup::Channel, 4},
         "Select or deselect CH4 for the crossover, tone and EQ settings; deselects CH5"},
        {{LabelGroup::Channel, 5}, "Select CH5 alone for the crossover and EQ settings"},
        {{LabelGroup::Family, kFamilyLinkwitzRiley},
         "Linkwitz-Riley crossover filters for the selected channels (slopes 12 and 24 dB per "
         "octave only; 6 or 18 becomes 12)"},
        {{LabelGroup::Slope, 3},
         "Crossover slope of 18 dB per octave for the selected channels (not with "
         "Linkwitz-Riley)"},
        {{LabelGroup::Slope, 4}, "Crossover slope of 24 dB per octave for the selected channels"},
    };
    for (const auto& [label, text] : cases) {
        EXPECT_EQ(LabelToolTip(label), text);
    }
}

}  // namespace
}  // namespace orvan
