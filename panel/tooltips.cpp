#include "panel/tooltips.h"

#include "model/channel_names.h"
#include "model/scales.h"
#include "panel/edit_fields.h"
#include "panel/field_values.h"

namespace orvan {
namespace {

// UTF-8 spelled out so the texts do not depend on the source file's encoding.
constexpr const char* kDash = "\xE2\x80\x93";  // en dash, between the ends of a range
constexpr const char* kDegree = "\xC2\xB0";

constexpr const char* kEditAction =
    "Click to type a value and press Enter; drag up or right to raise, down or left to lower.";
// The amplifier plays frequencies and Q only on their steps, and Enter puts a typed value on
// one, so the box never shows a value that is not played.
constexpr const char* kSteppedEditAction =
    "Click to type a value and press Enter, which takes the step it plays as; drag up or right "
    "to raise, down or left to lower.";
// The all-amplifier gain has no parser: Enter leaves it alone.
constexpr const char* kUntypedEditAction =
    "It cannot be typed: click it, then drag up or right to raise, down or left to lower.";
constexpr const char* kSliderAction = "Slide up to raise, down to lower.";

// One end of a range as the edit box shows it, with the plus sign the box leaves out so a
// range such as -30..+6 reads unambiguously.
std::string RangeEnd(const EditField& field, int code) {
    const std::string text = FieldText(field, code);
    // The test compares codes, not displayed values: a code above Centre gets the plus, while
    // Centre itself and the codes below it keep the text as FieldText gives it.
    if (field.Format == FieldFormat::Centered && code > field.Centre) {
        return "+" + text;
    }
    return text;
}

// Both ends are field codes, not display values; each is formatted on its own by RangeEnd, so the
// caller adds the unit once, after the high end.
std::string Range(const EditField& field, int low, int high) {
    return RangeEnd(field, low) + kDash + RangeEnd(field, high);
}

// The value range with its unit, read from the field's own limits.
std::string RangeText(const EditField& field) {
    switch (field.Param) {
        case FieldParam::EqFreq:
        case FieldParam::BassFreq:
        case FieldParam::TrebleFreq:
        case FieldParam::HighPassFreq:
        case FieldParam::LowPassFreq: {
            std::string text = Range(field, field.ParseMin, field.Max) + " Hz";
            if (field.SubwooferCap) {
                text += " (" + Range(field, field.ParseMin, kSubwooferCeilingHz) + " Hz with CH5)";
            }
            // Kept short: the tooltip is one line and must fit a small laptop screen.
            return text + " in steps of 1 Hz, of 10 Hz from 100 Hz" +
                   (field.Max > 1000 ? ", of 100 Hz from 1 kHz" : "");
        }
        case FieldParam::EqGain:
        case FieldParam::BassGain:
        case FieldParam::TrebleGain:
        case FieldParam::Gain:
        case FieldParam::MasterLevel:
            return Range(field, 0, field.Max) + " dB";
        case FieldParam::Delay:
            return Range(field, 0, field.Max) + " cm";
        case FieldParam::Phase:
            return Range(field, 0, field.Max) + kDegree;
        case FieldParam::EqQ:
            return Range(field, 0, field.Max) + " in steps of 0.05";
    }
    return {};
}

bool OnSteps(FieldParam param) {
    return param == FieldParam::EqFreq || param == FieldParam::EqQ ||
           param == FieldParam::BassFreq || param == FieldParam::TrebleFreq ||
           param == FieldParam::HighPassFreq || param == FieldParam::LowPassFreq;
}

// What the field is, with the channels it changes: "CH3 gain", "CH5 EQ band 2 frequency",
// "CH1–CH4 EQ band 4 Q of the selected channels", "Selected channels' bass gain".
std::string Subject(const EditField& field) {
    const std::string quantity = FieldDisplayName(field);
    switch (field.Target) {
        case FieldTarget::ChannelFive:
            return ChannelName(kSubChannel) + " " + quantity;
        case FieldTarget::OwnChannel:
            return ChannelName(field.Index) + " " + quantity;
        case FieldTarget::SelectedOneToFour:
            return ChannelName(1) + kDash + ChannelName(4) + " " + quantity +
                   " of the selected channels";
        case FieldTarget::Selected:
            return "Selected channels' " + quantity;
        case FieldTarget::AllAmplifiers:
            return "All-amplifier gain";
    }
    return quantity;
}

// Subject, range and what the value means, without the click or drag.
std::string Description(const EditField& field) {
    std::string text = Subject(field) + ", " + RangeText(field);
    switch (field.Param) {
        case FieldParam::EqQ:
            // The amplifier takes the band's width, not a classic Q: a larger value widens
            // the band, which surprises anyone used to Q narrowing it.
            return text +
                   ": the band's width in octaves (larger is wider), the value the amplifier "
                   "receives.";
        case FieldParam::MasterLevel:
            // It ends every mute: a muted channel plays again, at that level.
            return text +
                   ": sets the gain of every channel of every amplifier and unmutes the muted "
                   "ones.";
        default:
            return text + ".";
    }
}

}  // namespace

std::string FieldSubject(const EditField& field) {
    return Subject(field);
}

std::string EditToolTip(int editId) {
    const EditField* field = FieldOfEdit(editId);
    if (field == nullptr) {
        return {};
    }
    const char* action = field->Parser == FieldParser::None ? kUntypedEditAction
                         : OnSteps(field->Param)            ? kSteppedEditAction
                                                            : kEditAction;
    return Description(*field) + " " + action;
}

// Needs no parser check, since its action sentence never mentions typing.
std::string SliderToolTip(int sliderId) {
    const EditField* field = FieldOfSlider(sliderId);
    if (field == nullptr) {
        return {};
    }
    return Description(*field) + " " + kSliderAction;
}

namespace {

std::string AmplifierToolTip(int index, bool offline) {
    if (offline) {
        return "AMP" + std::to_string(index) +
               ": offline \u2014 no amplifier is connected, so nothing is sent; the "
               "settings can still be edited and saved to a file";
    }
    return "Show and tune the amplifier at address " + std::to_string(index);
}

std::string ChannelToolTip(int index) {
    if (IsSubChannel(index)) {
        return "Select CH5 alone for the crossover and EQ settings";
    }
    std::string text =
        "Select or deselect " + ChannelName(index) + " for the crossover, tone and EQ settings";
    // Selecting the first channel of a pair brings its partner along.
    if (index == 1 || index == 3) {
        text += "; selecting " + ChannelName(index) + " also selects " + ChannelName(index + 1);
    }
    return text + "; deselects CH5";
}

std::string FamilyToolTip(int index) {
    switch (index) {
        case kFamilyButterworth:
            return "Butterworth crossover filters for the selected channels (slopes 6, 12, "
                   "18 and 24 dB per octave)";
        case kFamilyLinkwitzRiley:
            return "Linkwitz-Riley crossover filters for the selected channels (slopes 12 "
                   "and 24 dB per octave only; 6 or 18 becomes 12)";
        case kFamilyBessel:
            return "Bessel crossover filters for the selected channels (slopes 6, 12, 18 "
                   "and 24 dB per octave)";
        default:
            return {};
    }
}

std::string SlopeToolTip(int index) {
    std::string text = "Crossover slope of " + std::string(skin::kSlopeTexts[index - 1]) +
                       " dB per octave for the selected channels";
    // Odd orders have no Linkwitz-Riley alignment.
    if (index % 2 == 1) {
        text += " (not with Linkwitz-Riley)";
    }
    return text;
}

}  // namespace

std::string LabelToolTip(LabelId label, bool offline) {
    if (!LabelRect(label).has_value()) {
        return {};
    }
    const int index = label.Index;
    switch (label.Group) {
        case LabelGroup::Amplifier:
            return AmplifierToolTip(index, offline);
        case LabelGroup::Channel:
            return ChannelToolTip(index);
        case LabelGroup::Mute:
            return ChannelName(index) + " gain: click to mute or unmute " + ChannelName(index);
        case LabelGroup::Subsonic:
            return "Switch the CH5 subsonic filter on or off (CH5 only: select CH5 first)";
        case LabelGroup::EqFlat:
            return "Set all eight EQ band gains of the selected channels to 0 dB; click again to "
                   "clear the mark (the gains stay)";
        case LabelGroup::EqBypass:
            return "Bypass the equaliser of the selected channels, or bring it back (the band "
                   "settings are kept; bands edited while bypassed are sent when it is brought "
                   "back)";
        case LabelGroup::Family:
            return FamilyToolTip(index);
        case LabelGroup::Slope:
            return SlopeToolTip(index);
        case LabelGroup::OnOff:
            return "Switch the crossover of the selected channels on or off";
        case LabelGroup::HighPass:
            return "Switch the high-pass filter of the selected channels on or off (not with CH5 "
                   "alone)";
        case LabelGroup::LowPass:
            return "Switch the low-pass filter of the selected channels on or off (always on with "
                   "CH5 alone)";
        case LabelGroup::BandPass:
            return "Band-pass: switch the high-pass and low-pass filters of the selected channels "
                   "on together, or back to their own settings (not with CH5 alone)";
        case LabelGroup::BandCh5:
        case LabelGroup::BandCh1to4:
            // Either panel's switch acts on the selected channels, whichever panel it is in.
            return "Switch EQ band " + std::to_string(index) +
                   " on or off for the selected channels";
        case LabelGroup::Tone:
            return {};
    }
    return {};
}

}  // namespace orvan
