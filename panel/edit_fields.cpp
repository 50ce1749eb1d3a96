/*
 * Expands a compact row table into one descriptor for each edit field of the panel and answers
 * questions about them. The expansion and its check run at compile time, so a table that
 * misnumbers its fields does not build. Lookups by field number, edit box id or slider id return
 * pointers into that one constant array. The remaining functions work from a descriptor, or from
 * its flag and the current availability, to give a display name, an on/off answer or the keyboard
 * limits.
 */
#include "panel/edit_fields.h"

#include "model/code_ranges.h"

namespace orvan {
namespace {

using skin::PanelId;

// How a row's fields derive their group target from their index.
enum class TargetRule {
    Fixed,    // the row's FixedChannel
    Channel,  // the channel number
    Band,     // the band, on the CH1..CH4 page
    BandCh5,  // the band, on the channel-5 page
};

// One line of the field table: Count consecutive fields whose edit ids, slider ids and
// indexes count up together.
struct FieldRow {
    int FirstField;
    int Count;
    int FirstEditId;
    int FirstSliderId;  // 0: no sliders
    int FirstIndex;     // index of the first field (band or channel), 0 if none
    FieldParam Param;
    FieldTarget Target;
    FieldScale Scale;
    int Max;
    bool SubwooferCap;
    FieldFormat Format;
    int Centre;
    FieldParser Parser;
    CodeRange Parse;  // what typed text may give
    // The type is written with its namespace because the member hides the plain name Group inside
    // the struct.
    orvan::Group Group;
    TargetRule Rule;
    // Read only by the Fixed rule, and 0 in every row of the table below.
    int FixedChannel;
    PanelId Panel;
    FieldFlag Flag;
    const char* Name;
};

using P = FieldParam;
using T = FieldTarget;
using S = FieldScale;
using X = FieldFormat;
using R = FieldParser;
using A = TargetRule;
using G = Group;
using F = FieldFlag;

// clang-format off
constexpr std::array<FieldRow, 19> kFieldRows{{
//  fields    edit  slider idx param            target                scale         max                  cap    text           ctr parser         accepted         group                 sent to                      panel               flag            name
    {1,    8, 1075, 0,     1,  P::EqFreq,       T::ChannelFive,       S::Frequency, kSubwooferCeilingHz, false, X::Decimal,    0,  R::Range,      kSubFreqRangeHz, G::EqFrequency,       A::BandCh5, 0,               PanelId::EqCh5,     F::EqCh5,       "frequency"},
    {9,    8, 1067, 1132,  1,  P::EqGain,       T::ChannelFive,       S::Code,      kEqGainCodes.Max,    false, X::Centered,   30, R::Centered,   kEqGainCodes,    G::EqGain,            A::BandCh5, 0,               PanelId::EqCh5,     F::EqCh5,       "gain"},
    {17,   8, 1083, 0,     1,  P::EqQ,          T::ChannelFive,       S::Q,         kEqQCodes.Max,       false, X::Hundredths, 0,  R::Hundredths, kEqQCodes,       G::EqQ,               A::BandCh5, 0,               PanelId::EqCh5,     F::EqCh5,       "Q"},
    {25,   8, 1091, 0,     1,  P::EqFreq,       T::SelectedOneToFour, S::Frequency, kFreqCeilingHz,      false, X::Decimal,    0,  R::Range,      kFreqRangeHz,    G::EqFrequency,       A::Band,    0,               PanelId::EqCh1to4,  F::EqCh1to4,    "frequency"},
    {33,   8, 1099, 1140,  1,  P::EqGain,       T::SelectedOneToFour, S::Code,      kEqGainCodes.Max,    false, X::Centered,   30, R::Centered,   kEqGainCodes,    G::EqGain,            A::Band,    0,               PanelId::EqCh1to4,  F::EqCh1to4,    "gain"},
    {41,   8, 1107, 0,     1,  P::EqQ,          T::SelectedOneToFour, S::Q,         kEqQCodes.Max,       false, X::Hundredths, 0,  R::Hundredths, kEqQCodes,       G::EqQ,               A::Band,    0,               PanelId::EqCh1to4,  F::EqCh1to4,    "Q"},
    {49,   1, 1063, 1128,  0,  P::BassFreq,     T::Selected,          S::Frequency, kFreqCeilingHz,      false, X::Decimal,    0,  R::Range,      kFreqRangeHz,    G::BassFrequency,     A::Fixed,   0,               PanelId::Tone,      F::Tone,        "bass frequency"},
    {50,   1, 1064, 1129,  0,  P::BassGain,     T::Selected,          S::Code,      kToneGainCodes.Max,  false, X::Centered,   16, R::Centered,   kToneGainCodes,  G::BassGain,          A::Fixed,   0,               PanelId::Tone,      F::Tone,        "bass gain"},
    {51,   1, 1065, 1130,  0,  P::TrebleFreq,   T::Selected,          S::Frequency, kFreqCeilingHz,      false, X::Decimal,    0,  R::Range,      kFreqRangeHz,    G::TrebleFrequency,   A::Fixed,   0,               PanelId::Tone,      F::Tone,        "treble frequency"},
    {52,   1, 1066, 1131,  0,  P::TrebleGain,   T::Selected,          S::Code,      kToneGainCodes.Max,  false, X::Centered,   16, R::Centered,   kToneGainCodes,  G::TrebleGain,        A::Fixed,   0,               PanelId::Tone,      F::Tone,        "treble gain"},
    {53,   2, 1058, 1123,  1,  P::Delay,        T::OwnChannel,        S::Code,      kDelayCodes.Max,     false, X::Decimal,    0,  R::Range,      kDelayCodes,     G::Delay,             A::Channel, 0,               PanelId::TimeDelay, F::Delay12,     "delay"},
    {55,   2, 1060, 1125,  3,  P::Delay,        T::OwnChannel,        S::Code,      kDelayCodes.Max,     false, X::Decimal,    0,  R::Range,      kDelayCodes,     G::Delay,             A::Channel, 0,               PanelId::TimeDelay, F::Delay34,     "delay"},
    {57,   1, 1062, 1127,  5,  P::Phase,        T::ChannelFive,       S::Code,      kPhaseCodes.Max,     false, X::Decimal,    0,  R::Range,      kPhaseCodes,     G::Phase,             A::Fixed,   0,               PanelId::TimeDelay, F::Phase5,      "phase"},
    {58,   1, 1056, 1121,  0,  P::HighPassFreq, T::Selected,          S::Frequency, kFreqCeilingHz,      true,  X::Decimal,    0,  R::Range,      kFreqRangeHz,    G::HighPassFrequency, A::Fixed,   0,               PanelId::Crossover, F::None,        "high-pass frequency"},
    {59,   1, 1057, 1122,  0,  P::LowPassFreq,  T::Selected,          S::Frequency, kFreqCeilingHz,      true,  X::Decimal,    0,  R::Range,      kFreqRangeHz,    G::LowPassFrequency,  A::Fixed,   0,               PanelId::Crossover, F::None,        "low-pass frequency"},
    {60,   2, 1051, 1116,  1,  P::Gain,         T::OwnChannel,        S::Code,      kLevelCodes.Max,     false, X::Centered,   30, R::Centered,   kLevelCodes,     G::Level,             A::Channel, 0,               PanelId::GainLevel, F::Gain12,      "gain"},
    {62,   2, 1053, 1118,  3,  P::Gain,         T::OwnChannel,        S::Code,      kLevelCodes.Max,     false, X::Centered,   30, R::Centered,   kLevelCodes,     G::Level,             A::Channel, 0,               PanelId::GainLevel, F::Gain34,      "gain"},
    {64,   1, 1055, 1120,  5,  P::Gain,         T::OwnChannel,        S::Code,      kLevelCodes.Max,     false, X::Centered,   30, R::Centered,   kLevelCodes,     G::Level,             A::Channel, 0,               PanelId::GainLevel, F::Gain5,       "gain"},
    {65,   1, 1002, 1115,  0,  P::MasterLevel,  T::AllAmplifiers,     S::Code,      kLevelCodes.Max,     false, X::Centered,   30, R::None,       CodeRange{},     G::Level,             A::Fixed,   0,               PanelId::GainLevel, F::MasterLevel, "all-amplifier gain"},
}};
// clang-format on

constexpr GroupTarget TargetOf(const FieldRow& row, int index) {
    switch (row.Rule) {
        case TargetRule::Channel:
            return {.Channel = index};
        case TargetRule::Band:
            return {.Band = index, .Page = EqPage::OneToFour};
        case TargetRule::BandCh5:
            return {.Band = index, .Page = EqPage::ChannelFive};
        case TargetRule::Fixed:
            break;
    }
    // The all-amplifier gain is a Fixed row too, so its target has to be tested before the plain
    // channel is returned: field 65 yields the scope EveryAmplifier, field 49 the channel 0.
    if (row.Target == FieldTarget::AllAmplifiers) {
        return {.Scope = GroupScope::EveryAmplifier};
    }
    return {.Channel = row.FixedChannel};
}

// Repeats each row Count times and counts the numbers up. The row that starts at field 41 gives,
// for i = 2, field 43 with edit id 1109 and band 3, stored in slot 42.
constexpr std::array<EditField, kEditFieldCount> ExpandRows() {
    std::array<EditField, kEditFieldCount> fields{};
    for (const FieldRow& row : kFieldRows) {
        for (int i = 0; i < row.Count; ++i) {
            const int index = row.FirstIndex == 0 ? 0 : row.FirstIndex + i;
            // Field numbers start at 1 and slots at 0. Because this runs at compile time, a number
            // outside 1..65 stops the build instead of writing past the array.
            EditField& f = fields[row.FirstField + i - 1];
            f.Field = row.FirstField + i;
            f.EditId = row.FirstEditId + i;
            // Zero means "none" for sliders as for indexes and must not count up: without the test
            // the second field of an EQ frequency row would get the slider id 1.
            f.SliderId = row.FirstSliderId == 0 ? 0 : row.FirstSliderId + i;
            f.Param = row.Param;
            f.Index = index;
            f.Target = row.Target;
            f.Scale = row.Scale;
            f.Max = row.Max;
            f.SubwooferCap = row.SubwooferCap;
            f.Format = row.Format;
            f.Centre = row.Centre;
            f.Parser = row.Parser;
            f.ParseMin = row.Parse.Min;
            f.ParseMax = row.Parse.Max;
            f.Group = row.Group;
            // Takes the index worked out above, since the band or channel sent has to match the
            // one the field edits.
            f.SentTo = TargetOf(row, index);
            f.Panel = row.Panel;
            f.Flag = row.Flag;
            f.Name = row.Name;
        }
    }
    return fields;
}

// Built at compile time and never changed, so the pointers and references handed out by the
// lookups stay valid for the whole run.
constexpr std::array<EditField, kEditFieldCount> kEditFields = ExpandRows();

// Every field filled in, in number order: a row table with a gap or an overlap fails
// to build.
constexpr bool RowsCoverEveryField() {
    // A field number that no row supplies leaves its slot at the default Field 0, which fails this
    // comparison.
    for (int i = 0; i < kEditFieldCount; ++i) {
        if (kEditFields[i].Field != i + 1) {
            return false;
        }
    }
    // An overlap passes the loop above, because both rows write the right number into the shared
    // slot; the total shows it. Were the row at 60 given a Count of 3, field 62 would be written
    // twice and the sum would be 66.
    int total = 0;
    for (const FieldRow& row : kFieldRows) {
        total += row.Count;
    }
    return total == kEditFieldCount;
}
static_assert(RowsCoverEveryField());

}  // namespace

// The index goes into the name only for the EQ parameters, where it is a band. For delay and gain
// it is a channel, which is left out, so fields 53 and 54 are both called "delay". Field 19
// becomes "EQ band 3 Q".
std::string FieldDisplayName(const EditField& field) {
    const bool band = field.Param == FieldParam::EqFreq || field.Param == FieldParam::EqGain ||
                      field.Param == FieldParam::EqQ;
    return band ? "EQ band " + std::to_string(field.Index) + " " + field.Name : field.Name;
}

const std::array<EditField, kEditFieldCount>& EditFields() {
    return kEditFields;
}

const EditField* FindField(int field) {
    if (field < 1 || field > kEditFieldCount) {
        return nullptr;
    }
    // The static_assert above guarantees that field n sits in slot n - 1, so no search is needed.
    return &kEditFields[field - 1];
}

// Searches in field order and returns the first match. The build check covers field numbers only,
// so an edit id added to the table has to be kept unique by hand.
const EditField* FieldOfEdit(int editId) {
    for (const EditField& field : kEditFields) {
        if (field.EditId == editId) {
            return &field;
        }
    }
    return nullptr;
}

const EditField* FieldOfSlider(int sliderId) {
    // Zero stands for no slider in the table, so it must not be searched for: the loop would match
    // field 1, which has none.
    if (sliderId == 0) {
        return nullptr;
    }
    for (const EditField& field : kEditFields) {
        if (field.SliderId == sliderId) {
            return &field;
        }
    }
    return nullptr;
}

// Maps each flag to its member of the availability record. With no default label, a compiler that
// warns about unhandled enumerators can point out a flag added later.
bool IsFlagOn(const PanelAvailability& available, FieldFlag flag) {
    switch (flag) {
        // The crossover rows carry None, so this function never holds fields 58 and 59 back.
        case FieldFlag::None:
            return true;
        case FieldFlag::Gain12:
            return available.GainEnabled12;
        case FieldFlag::Gain34:
            return available.GainEnabled34;
        case FieldFlag::Gain5:
            return available.GainEnabled5;
        case FieldFlag::MasterLevel:
            return available.MasterLevelEnabled;
        case FieldFlag::Delay12:
            return available.DelayEnabled12;
        case FieldFlag::Delay34:
            return available.DelayEnabled34;
        case FieldFlag::Phase5:
            return available.PhaseEnabled5;
        case FieldFlag::Tone:
            return available.ToneEnabled;
        case FieldFlag::EqCh5:
            return available.EqCh5Enabled;
        case FieldFlag::EqCh1to4:
            return available.EqCh1to4Enabled;
    }
    // Reached only by a value that is none of the enumerators; it counts as off.
    return false;
}

EditInput EditInputOf(const EditField& field) {
    // The limits depend on the field alone, not on the selection: the crossover boxes accept five
    // digits even while channel 5 lowers their ceiling, and the bound is left to the parsing of
    // the text.
    switch (field.Param) {
        case FieldParam::EqFreq:
            // Channel 5's bands end at 500 Hz.
            return {field.Target == FieldTarget::ChannelFive ? 3 : 5, true};
        case FieldParam::BassFreq:
        case FieldParam::TrebleFreq:
        case FieldParam::HighPassFreq:
        case FieldParam::LowPassFreq:
            return {5, true};
        case FieldParam::Delay:
        case FieldParam::Phase:
            return {3, true};
        // A Q is typed with decimals, so characters other than digits must get through.
        case FieldParam::EqQ:
            return {4, false};
        // These are shown relative to a centre and may be negative, so a sign must be accepted.
        case FieldParam::EqGain:
        case FieldParam::BassGain:
        case FieldParam::TrebleGain:
        case FieldParam::Gain:
        case FieldParam::MasterLevel:
            return {3, false};
    }
    return {3, false};
}

}  // namespace orvan
