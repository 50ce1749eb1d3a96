#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "link/groups.h"
#include "panel/panel_state.h"
#include "panel/skin_layout.h"

namespace orvan {

// The 65 edit fields of the panel: every parameter the user types, drags or slides,
// each with its edit box, its slider if it has one, and the group that tells the
// amplifier. Field numbers run 1..65; 0 means "no field".
inline constexpr int kEditFieldCount = 65;
inline constexpr int kMasterLevelField = 65;
inline constexpr int kHighPassField = 58;
inline constexpr int kLowPassField = 59;

enum class FieldParam {
    EqFreq,
    EqGain,
    EqQ,
    BassFreq,
    BassGain,
    TrebleFreq,
    TrebleGain,
    Delay,
    Phase,
    HighPassFreq,  // HP_Freq_B3
    LowPassFreq,   // LP_Freq_B1
    Gain,
    MasterLevel,
};

// Which channels an edit changes. The value shown is the one of the first channel it
// changes (for the selected channels: the lowest selected one).
enum class FieldTarget {
    ChannelFive,        // channel 5 only
    SelectedOneToFour,  // the selected channels among CH1..CH4
    Selected,           // every selected channel
    OwnChannel,         // the channel the field belongs to
    AllAmplifiers,      // the all-amplifier gain
};

// How a value moves: along the frequency scale, by one code, or by five hundredths.
enum class FieldScale { Frequency, Code, Q };
// How a value is shown in its edit box.
enum class FieldFormat { Decimal, Centered, Hundredths };
// How typed text is read.
enum class FieldParser { None, Range, Centered, Hundredths };

// The availability flag that lets a field take the highlight.
enum class FieldFlag {
    None,
    Gain12,
    Gain34,
    Gain5,
    MasterLevel,
    Delay12,
    Delay34,
    Phase5,
    Tone,
    EqCh5,
    EqCh1to4,
};

struct EditField {
    int Field = 0;
    int EditId = 0;
    int SliderId = 0;  // 0: no slider
    FieldParam Param = FieldParam::Gain;
    int Index = 0;  // band 1..8 or channel 1..5 where the parameter needs one
    FieldTarget Target = FieldTarget::Selected;
    FieldScale Scale = FieldScale::Code;
    // Code fields: the largest code (their range is 0..Max). Frequency fields: the ceiling
    // in hertz. Q: the largest code.
    int Max = 0;
    // The crossover frequencies: while CH5 is selected the ceiling drops to 500 Hz and
    // the slider to the first 121 scale points.
    bool SubwooferCap = false;
    FieldFormat Format = FieldFormat::Decimal;
    int Centre = 0;  // for centred texts and parsing
    FieldParser Parser = FieldParser::None;
    int ParseMin = 0;
    int ParseMax = 0;
    // What tells the amplifier about an edit.
    orvan::Group Group = orvan::Group::None;
    GroupTarget SentTo;
    skin::PanelId Panel = skin::PanelId::GainLevel;
    FieldFlag Flag = FieldFlag::None;
    // What the field sets, without its channels: "bass gain", "delay"; for an EQ band what
    // of the band ("frequency", "gain", "Q").
    const char* Name = "";
};

// What an edit box takes from the keyboard: at most MaxLength characters, and only the
// digits 0..9 where DigitsOnly (frequencies, delay and phase are never negative nor
// fractional). Texts the panel puts into a box ("N/A" included) always fit.
struct EditInput {
    int MaxLength = 0;
    bool DigitsOnly = false;
    friend bool operator==(const EditInput&, const EditInput&) = default;
};
EditInput EditInputOf(const EditField& field);

// The field as the panel names it, without its channels: "EQ band 2 frequency",
// "bass gain", "all-amplifier gain".
std::string FieldDisplayName(const EditField& field);

// Field 1..65; nothing for any other number.
const EditField* FindField(int field);
// The field whose edit box / slider has this control id; nothing for other ids.
const EditField* FieldOfEdit(int editId);
const EditField* FieldOfSlider(int sliderId);
// All of them, field n at index n - 1.
const std::array<EditField, kEditFieldCount>& EditFields();

// Whether a flag is on; FieldFlag::None always is.
bool IsFlagOn(const PanelAvailability& available, FieldFlag flag);

}  // namespace orvan
