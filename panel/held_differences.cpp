/*
 * Puts into words what an amplifier check found: each differing group is described twice by the
 * same code, once from the record the panel wants held and once from the record of what the
 * amplifier holds, and the two values are set side by side. Numbers take their text from the edit
 * field that shows the setting, so they read as in the panel's boxes. The crossover is spelt out
 * section by section from its mode words instead.
 */
#include "panel/held_differences.h"

#include "model/channel_names.h"
#include "model/crossover_mode.h"
#include "model/scales.h"
#include "panel/edit_fields.h"
#include "panel/field_values.h"

namespace orvan {
namespace {

// The edit field that shows `param` for `channel` (an EQ parameter: on that channel's EQ
// page, for the band), whose text the panel would put in its box.
const EditField* FieldShowing(FieldParam param, int channel, int band) {
    const bool eq =
        param == FieldParam::EqGain || param == FieldParam::EqFreq || param == FieldParam::EqQ;
    for (const EditField& field : EditFields()) {
        if (field.Param != param) {
            continue;
        }
        // An EQ field's Index is its band, and its target tells the two pages apart: band 3 of CH2
        // needs the field with Index 3 whose target is not ChannelFive.
        if (eq) {
            const bool fivePage = field.Target == FieldTarget::ChannelFive;
            if (field.Index == band && fivePage == IsSubChannel(channel)) {
                return &field;
            }
        } else if (field.Index == 0 || field.Index == channel) {
            // A field with Index 0 matches whichever channel is asked for, otherwise Index has to
            // be the channel; the first match in table order wins.
            return &field;
        }
    }
    return nullptr;
}

// Falls back to the plain decimal when no field shows the setting. An empty unit, as for Q, adds
// no trailing space.
std::string Text(FieldParam param, int channel, int band, int value, const char* unit) {
    const EditField* field = FieldShowing(param, channel, band);
    const std::string text = field != nullptr ? FieldText(*field, value) : FormatDecimal(value);
    return *unit == '\0' ? text : text + " " + unit;
}

const char* FamilyName(std::uint8_t mode) {
    switch (ModeFamily(mode)) {
        case CrossoverFamily::Butterworth:
            return "Butterworth";
        case CrossoverFamily::Bessel:
            return "Bessel";
        case CrossoverFamily::LinkwitzRiley:
            break;
    }
    return "Linkwitz-Riley";
}

// Relies on the slopes counting up from 0: 0 gives 6 dB, 1 gives 12, 3 gives 24.
int SlopeDb(std::uint8_t mode) {
    return 6 * (static_cast<int>(ModeSlope(mode)) + 1);
}

// An off section still gives its family and slope, so a difference in those alone stays visible:
// "high-pass off, Bessel 18 dB/oct".
std::string SectionText(const char* side, std::uint8_t mode) {
    return std::string(side) + (ModeIsOff(mode) ? " off, " : " on, ") + FamilyName(mode) + " " +
           std::to_string(SlopeDb(mode)) + " dB/oct";
}

std::string CrossoverText(const ChannelSettings& s, int channel) {
    return SectionText("low-pass", s.LP_Mode_B1) + "; " +
           SectionText(IsSubChannel(channel) ? "subsonic" : "high-pass", s.HP_Mode_B3);
}

// What the setting of `change` is called and its value on one side. `bypassed`: that
// side's equaliser of the channel is bypassed.
struct Described {
    std::string Setting;
    std::string Value;
};

// The setting's name depends on `change` alone, so both sides get the same one. `notes` adds the
// reason behind a band gain and is set for the panel's side only.
Described Describe(const GroupChange& change, const AmpRecord& record, bool notes) {
    const int channel = change.Target.Channel;
    const int band = change.Target.Band;
    const ChannelSettings& s = record.Channel(channel);
    const std::string bandName = "EQ band " + std::to_string(band);
    using F = FieldParam;
    switch (change.Group) {
        case Group::Level:
            return {"gain", Text(F::Gain, channel, 0, s.Gain, "dB")};
        case Group::HighPassFrequency:
            return {IsSubChannel(channel) ? "subsonic frequency" : "high-pass frequency",
                    Text(F::HighPassFreq, channel, 0, s.HP_Freq_B3, "Hz")};
        case Group::LowPassFrequency:
            return {"low-pass frequency", Text(F::LowPassFreq, channel, 0, s.LP_Freq_B1, "Hz")};
        case Group::Delay:
            return {"delay", Text(F::Delay, channel, 0, s.Delay_Time, "cm")};
        case Group::Phase:
            return {"phase", Text(F::Phase, 5, 0, record.ChannelFive.Phase, "degrees")};
        case Group::BassFrequency:
            return {"bass frequency", Text(F::BassFreq, channel, 0, s.Tone.Bass_Freq, "Hz")};
        case Group::BassGain:
            return {"bass gain", Text(F::BassGain, channel, 0, s.Tone.Bass_Gain, "dB")};
        case Group::TrebleFrequency:
            return {"treble frequency", Text(F::TrebleFreq, channel, 0, s.Tone.Treble_Freq, "Hz")};
        case Group::TrebleGain:
            return {"treble gain", Text(F::TrebleGain, channel, 0, s.Tone.Treble_Gain, "dB")};
        case Group::EqGain: {
            // This is the gain meant to be held, not the one stored: -3 dB kept behind a
            // switched-off band reads "0 dB".
            std::string value =
                Text(F::EqGain, channel, band, HeldEqGain(s, band, s.EqBypass), "dB");
            // Bypass is tested first: with the band off as well, only the bypass is named.
            if (notes && s.EqBypass) {
                value += " (equaliser bypassed)";
            } else if (notes && !IsEqBandOn(s.EQ_Status, band)) {
                value += " (band off)";
            }
            return {bandName + " gain", value};
        }
        case Group::EqFrequency:
            return {bandName + " frequency",
                    Text(F::EqFreq, channel, band, s.Band(band).EQ_Freq, "Hz")};
        case Group::EqQ:
            return {bandName + " Q", Text(F::EqQ, channel, band, s.Band(band).EQ_Q, "")};
        // A new group needs its own case above, or it is described as the crossover.
        default:
            // Every crossover button, family and slope sends the words of both sections.
            return {"crossover", CrossoverText(s, channel)};
    }
}

}  // namespace

std::vector<HeldDifference> DescribeHeldDifferences(const AmplifierFinding& found,
                                                    const AmpRecord& shown) {
    std::vector<HeldDifference> out;
    // One entry per change, in the order of Differ, kept even when both texts come out the same.
    for (const GroupChange& change : found.Differ) {
        const Described panel = Describe(change, shown, true);
        const Described amplifier = Describe(change, found.Held, false);
        out.push_back({found.Address, change,
                       ChannelName(change.Target.Channel) + " " + panel.Setting, panel.Value,
                       amplifier.Value});
    }
    return out;
}

std::string HeldDifferenceLine(const HeldDifference& difference) {
    return "AMP-" + std::to_string(difference.Address) + " " + difference.Setting + ": panel " +
           difference.Shown + ", amplifier " + difference.Held;
}

}  // namespace orvan
