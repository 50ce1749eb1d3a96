/*
 * Moves a field's value between the working settings and the forms the panel needs: edit box text,
 * slider position, single steps and typed input. For display, the field's target and the channel
 * selection give a channel mask, its lowest channel is chosen, and the value is read there;
 * storing writes to every channel in the same mask. Stepping, parsing and snapping only return a
 * new value, which changes nothing until it is passed to StoreFieldValue. The crossover
 * frequencies also depend on whether channel 5 is selected, so the functions that apply a limit to
 * them read the model.
 */
#include "panel/field_values.h"

#include <bit>

#include "model/scales.h"

namespace orvan {
namespace {

// The slot a parameter lives in for a channel; null for the parameters that are not
// per channel (phase, all-amplifier gain).
template <typename Settings>
auto ChannelSlot(Settings& settings, const EditField& field, int channel) {
    // Works for const and non-const settings alike: the slot types below are derived from ch, so
    // they carry its constness along.
    auto& ch = settings.Channel(channel);
    using Slot8 = decltype(&ch.Gain);
    using Slot16 = decltype(&ch.LP_Freq_B1);
    // One of the two is set for a per-channel parameter, byte for 8-bit and word for 16-bit
    // values; callers test byte to know which.
    struct Slots {
        Slot8 byte = nullptr;
        Slot16 word = nullptr;
    } slots;
    switch (field.Param) {
        case FieldParam::EqFreq:
            slots.word = &ch.Band(field.Index).EQ_Freq;
            break;
        case FieldParam::EqGain:
            slots.byte = &ch.Band(field.Index).EQ_Gain;
            break;
        case FieldParam::EqQ:
            slots.byte = &ch.Band(field.Index).EQ_Q;
            break;
        case FieldParam::BassFreq:
            slots.word = &ch.Tone.Bass_Freq;
            break;
        case FieldParam::BassGain:
            slots.byte = &ch.Tone.Bass_Gain;
            break;
        case FieldParam::TrebleFreq:
            slots.word = &ch.Tone.Treble_Freq;
            break;
        case FieldParam::TrebleGain:
            slots.byte = &ch.Tone.Treble_Gain;
            break;
        case FieldParam::Delay:
            slots.byte = &ch.Delay_Time;
            break;
        case FieldParam::HighPassFreq:
            slots.word = &ch.HP_Freq_B3;
            break;
        case FieldParam::LowPassFreq:
            slots.word = &ch.LP_Freq_B1;
            break;
        case FieldParam::Gain:
            slots.byte = &ch.Gain;
            break;
        // Both pointers stay null here, so callers must deal with these two parameters before they
        // ask for a slot and dereference it.
        case FieldParam::Phase:
        case FieldParam::MasterLevel:
            break;
    }
    return slots;
}

}  // namespace

// Counts the zero bits below the lowest set one: 0b10100 has two, which gives channel 3. An empty
// mask needs its own answer, since the count would then be the full width of the type.
int LowestChannel(std::uint8_t mask) {
    return mask == 0 ? 0 : std::countr_zero(static_cast<unsigned>(mask)) + 1;
}

bool SubwooferCapOn(const AmpModel& model) {
    return (model.ChannelMask & kChannelFiveOnly) != 0;
}

std::uint8_t FieldChannels(const AmpModel& model, const EditField& field) {
    switch (field.Target) {
        case FieldTarget::ChannelFive:
            return kChannelFiveOnly;
        case FieldTarget::SelectedOneToFour:
            return model.ChannelMask & kChannelsOneToFour;
        case FieldTarget::Selected:
            return model.ChannelMask & kAllChannels;
        case FieldTarget::OwnChannel:
            return IsChannel(field.Index) ? ChannelBit(field.Index) : 0;
        case FieldTarget::AllAmplifiers:
            break;
    }
    return 0;
}

// With no channel to change, a field still shows one: a tone field shows channel 1 when nothing is
// selected, although StoreFieldValue would then write nowhere.
int ShownChannel(const AmpModel& model, const EditField& field) {
    const int lowest = LowestChannel(FieldChannels(model, field));
    if (lowest != 0) {
        return lowest;
    }
    return field.Target == FieldTarget::ChannelFive ? 5 : 1;
}

int FieldValue(const AmpModel& model, const EditField& field, int channel) {
    if (field.Param == FieldParam::MasterLevel) {
        return model.Working.MasterLevel;
    }
    if (field.Param == FieldParam::Phase) {
        return model.Working.ChannelFive.Phase;
    }
    // Phase and the all-amplifier gain are read before this check, so they are returned whatever
    // channel is passed.
    if (!IsChannel(channel)) {
        return 0;
    }
    const auto slots = ChannelSlot(model.Working, field, channel);
    return slots.byte != nullptr ? *slots.byte : *slots.word;
}

int ShownValue(const AmpModel& model, const EditField& field) {
    return FieldValue(model, field, ShownChannel(model, field));
}

// Changes the working settings only, not the records. The value is narrowed without a range check,
// so it has to fit already: 256 would end up as 0 in a byte field.
void StoreFieldValue(AmpModel& model, const EditField& field, int value) {
    if (field.Param == FieldParam::MasterLevel) {
        model.Working.MasterLevel = static_cast<std::uint8_t>(value);
        return;
    }
    if (field.Param == FieldParam::Phase) {
        model.Working.ChannelFive.Phase = static_cast<std::uint16_t>(value);
        return;
    }
    const std::uint8_t channels = FieldChannels(model, field);
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        if ((channels & ChannelBit(channel)) == 0) {
            continue;
        }
        const auto slots = ChannelSlot(model.Working, field, channel);
        if (slots.byte != nullptr) {
            *slots.byte = static_cast<std::uint8_t>(value);
        } else {
            *slots.word = static_cast<std::uint16_t>(value);
        }
    }
}

std::string FieldText(const EditField& field, int value) {
    switch (field.Format) {
        case FieldFormat::Centered:
            return FormatCentered(value, field.Centre);
        case FieldFormat::Hundredths:
            return FormatHundredths(value);
        case FieldFormat::Decimal:
            break;
    }
    return FormatDecimal(value);
}

int SliderMax(const AmpModel& model, const EditField& field) {
    if (field.SliderId == 0) {
        return 0;
    }
    // Max is in hertz for these fields, so the length of the slider comes from the frequency scale
    // instead.
    if (field.Scale == FieldScale::Frequency) {
        return FreqSliderMax(field.SubwooferCap && SubwooferCapOn(model));
    }
    return field.Max;
}

int SliderPositionOf(const AmpModel& model, const EditField& field, int value) {
    if (field.Scale == FieldScale::Frequency) {
        const bool capped = field.SubwooferCap && SubwooferCapOn(model);
        // A negative value is raised to 0 before the cast, which would turn -1 into 4294967295.
        return FreqSliderPosition(static_cast<std::uint32_t>(value < 0 ? 0 : value), capped);
    }
    return SliderPosition(value, SliderMax(model, field));
}

// Has to use the same cap as SliderPositionOf, or a position would stand for one frequency when
// shown and another when dragged.
int ValueAtSliderPosition(const AmpModel& model, const EditField& field, int position) {
    if (field.Scale == FieldScale::Frequency) {
        return FreqFromSliderPosition(position, field.SubwooferCap && SubwooferCapOn(model));
    }
    return CodeFromSliderPosition(position, SliderMax(model, field));
}

int StepFieldValue(const AmpModel& model, const EditField& field, int value, bool up) {
    const StepDirection direction = up ? StepDirection::Up : StepDirection::Down;
    switch (field.Scale) {
        case FieldScale::Frequency: {
            const bool capped = field.SubwooferCap && SubwooferCapOn(model);
            // The channel-5 EQ rows carry the lower ceiling as their own Max; the cap is for the
            // crossover fields, whose ceiling depends on the selection.
            const int ceiling = capped ? kSubwooferCeilingHz : field.Max;
            return StepFreq(direction, static_cast<std::uint16_t>(value),
                            static_cast<std::uint16_t>(ceiling));
        }
        case FieldScale::Q:
            return StepQ(direction, value);
        case FieldScale::Code:
            break;
    }
    return StepCode(direction, value, field.Max);
}

int ParseFieldText(const AmpModel& model, const EditField& field, std::string_view text,
                   int fallback) {
    switch (field.Parser) {
        case FieldParser::Range: {
            // While the cap is on, only the upper bound changes; the lower one stays the field's
            // own.
            const bool capped = field.SubwooferCap && SubwooferCapOn(model);
            return ParseRange(text, fallback, field.ParseMin,
                              capped ? kSubwooferCeilingHz : field.ParseMax);
        }
        case FieldParser::Centered:
            return ParseCentered(text, fallback, field.ParseMin, field.Centre, field.ParseMax);
        case FieldParser::Hundredths:
            return ParseHundredths(text, fallback, field.ParseMin, field.ParseMax);
        // Field 65 has no parser, so whatever text is passed in, the fallback comes back.
        case FieldParser::None:
            break;
    }
    return fallback;
}

int SnapFieldValue(const EditField& field, int value) {
    const auto hz = static_cast<std::uint32_t>(value < 0 ? 0 : value);
    switch (field.Param) {
        case FieldParam::EqFreq:
        case FieldParam::HighPassFreq:
        case FieldParam::LowPassFreq:
            return SnapFreq(hz);
        case FieldParam::BassFreq:
        case FieldParam::TrebleFreq:
            return SnapToneFreq(hz);
        case FieldParam::EqQ:
            return SnapQ(value);
        // These move by single codes, so a whole number needs no rounding and is returned
        // unchanged.
        case FieldParam::EqGain:
        case FieldParam::BassGain:
        case FieldParam::TrebleGain:
        case FieldParam::Delay:
        case FieldParam::Phase:
        case FieldParam::Gain:
        case FieldParam::MasterLevel:
            break;
    }
    return value;
}

}  // namespace orvan
