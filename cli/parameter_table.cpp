/*
 * Turns a parameter name, a channel and a typed value into a checked set value, and turns stored
 * settings back into text or JSON under the same names. One constant table, kRows, drives it all:
 * each lookup finds a row by id, and the row tells the kind of value, the channels, the edit field
 * and the JSON place. A name goes through FindParameter first, and the id and band it gives are
 * what the other functions take. ParseSetValue then checks the channel before the value and lets
 * the panel's own field parser decide on numbers. Nothing here keeps state or talks to an
 * amplifier.
 */
#include "cli/parameter_table.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>

#include "cli/amp_report.h"
#include "model/amp_model.h"
#include "model/channel_names.h"
#include "model/scales.h"
#include "panel/field_values.h"

namespace orvan {
namespace {

// An edit box reads this many characters; a longer value would be cut, not refused.
constexpr std::size_t kTypedTextLimit = 19;
// What a field's parser gives back for text it does not take: no code is this low.
constexpr int kRejected = INT_MIN;

// Masks with one bit per channel, as ChannelBit builds them; HasChannel tests them.
constexpr std::uint8_t kAll = kAllChannels;
constexpr std::uint8_t kOneToFour = kChannelsOneToFour;
constexpr std::uint8_t kFive = kChannelFiveOnly;

// One parameter: its name ("N" stands for the band), how its value is written, the
// channels that have it, the edit field that reads a number, and where show --json puts
// what the amplifier keeps of it.
struct ParameterRow {
    // RowOf searches by this, so an id belongs to one row; with two, the later would not be found.
    ParamId Id;
    const char* Name;
    // Chooses the branch in AllowedValues and ParseSetValue, and whether Field and Unit mean
    // anything.
    ValueKind Kind;
    std::uint8_t Channels;
    // Rows of another kind carry F::Gain here as a filler, so Kind has to be tested before this is
    // used, as FieldFor does.
    FieldParam Field;  // Number only
    const char* Unit;  // Number only; "" for none
    const char* Note;  // set --help
    // False for mute, eq.bypass and eq.flat, the rows that also have an empty JsonKey.
    bool Kept;
    // "eq" is read as an array with one element per band; the other sections are read as objects.
    const char* JsonSection;  // "" for a value at the channel's top level
    // Subsonic and hp share the key "on" in section "hp": no channel has both, so the two never
    // meet in one channel's JSON.
    const char* JsonKey;
};

using P = ParamId;
using V = ValueKind;
using F = FieldParam;

// clang-format off
constexpr std::array<ParameterRow, 23> kRows{{
    {P::Gain,              "gain",             V::Number, kAll,      F::Gain,         "dB",      "",                                                          true,  "",          "gain_db"},
    {P::Mute,              "mute",             V::OnOff,  kAll,      F::Gain,         "",        "level 0 while on, as the window's mute",                    false, "",          ""},
    {P::LowPassFrequency,  "lp.frequency",     V::Number, kAll,      F::LowPassFreq,  "Hz",      "",                                                          true,  "lp",        "frequency_hz"},
    {P::LowPassFamily,     "lp.family",        V::Family, kAll,      F::Gain,         "",        "one family for both sections",                             true,  "lp",        "family"},
    {P::LowPassSlope,      "lp.slope",         V::Slope,  kAll,      F::Gain,         "",        "one slope for both sections",                              true,  "lp",        "slope_db_per_octave"},
    {P::LowPassOn,         "lp",               V::OnOff,  kAll,      F::Gain,         "",        "always on for CH5",                                        true,  "lp",        "on"},
    {P::HighPassFrequency, "hp.frequency",     V::Number, kAll,      F::HighPassFreq, "Hz",      "CH5: the subsonic filter's",                               true,  "hp",        "frequency_hz"},
    {P::HighPassFamily,    "hp.family",        V::Family, kAll,      F::Gain,         "",        "the same setting as lp.family",                             true,  "hp",        "family"},
    {P::HighPassSlope,     "hp.slope",         V::Slope,  kAll,      F::Gain,         "",        "the same setting as lp.slope",                              true,  "hp",        "slope_db_per_octave"},
    {P::HighPassOn,        "hp",               V::OnOff,  kOneToFour, F::Gain,        "",        "",                                                          true,  "hp",        "on"},
    {P::Subsonic,          "subsonic",         V::OnOff,  kFive,     F::Gain,         "",        "its high-pass",                                            true,  "hp",        "on"},
    {P::Delay,             "delay",            V::Number, kOneToFour, F::Delay,       "cm",      "",                                                          true,  "",          "delay_cm"},
    {P::Phase,             "phase",            V::Number, kFive,     F::Phase,        "degrees", "",                                                          true,  "",          "phase_degrees"},
    {P::BassFrequency,     "bass.frequency",   V::Number, kOneToFour, F::BassFreq,    "Hz",      "",                                                          true,  "bass",      "frequency_hz"},
    {P::BassGain,          "bass.gain",        V::Number, kOneToFour, F::BassGain,    "dB",      "",                                                          true,  "bass",      "gain_db"},
    {P::TrebleFrequency,   "treble.frequency", V::Number, kOneToFour, F::TrebleFreq,  "Hz",      "",                                                          true,  "treble",    "frequency_hz"},
    {P::TrebleGain,        "treble.gain",      V::Number, kOneToFour, F::TrebleGain,  "dB",      "",                                                          true,  "treble",    "gain_db"},
    {P::EqFrequency,       "eq.N.frequency",   V::Number, kAll,      F::EqFreq,       "Hz",      "band N, 1..8",                                              true,  "eq",        "frequency_hz"},
    {P::EqGain,            "eq.N.gain",        V::Number, kAll,      F::EqGain,       "dB",      "",                                                          true,  "eq",        "gain_db"},
    {P::EqQ,               "eq.N.q",           V::Number, kAll,      F::EqQ,          "",        "kept in steps of 0.05",                                    true,  "eq",        "q"},
    {P::EqBand,            "eq.N",             V::OnOff,  kAll,      F::Gain,         "",        "band N switched",                                          true,  "eq",        "on"},
    {P::EqBypass,          "eq.bypass",        V::OnOff,  kAll,      F::Gain,         "",        "the channel's EQ bypassed",                                false, "",          ""},
    {P::EqFlat,            "eq.flat",          V::On,     kAll,      F::Gain,         "",        "every band gain of the channel to 0 dB",                   false, "",          ""},
}};
// clang-format on

constexpr const char* kFamilyNames[3] = {"butterworth", "linkwitz-riley", "bessel"};
// Runs parallel to kFamilyNames: ParseSetValue finds a name at index i and takes the family at the
// same index, so both lists must keep one order.
constexpr CrossoverFamily kFamilies[3] = {CrossoverFamily::Butterworth,
                                          CrossoverFamily::LinkwitzRiley, CrossoverFamily::Bessel};
// The slopes a typed number is compared with; SlopeIndex gives each its dB figure there.
constexpr CrossoverSlope kSlopes[4] = {CrossoverSlope::Db6, CrossoverSlope::Db12,
                                       CrossoverSlope::Db18, CrossoverSlope::Db24};

// The reference points into the constant table and stays valid. An id without a row would get the
// first row, gain, so a new ParamId needs its row in kRows.
const ParameterRow& RowOf(ParamId id) {
    for (const ParameterRow& row : kRows) {
        if (row.Id == id) {
            return row;
        }
    }
    return kRows.front();
}

bool IsEqParameter(ParamId id) {
    return id == P::EqFrequency || id == P::EqGain || id == P::EqQ || id == P::EqBand;
}

// The range is tested first, so ChannelBit is asked only about channels from 1 to kChannelCount;
// any other number simply has no parameter.
bool HasChannel(std::uint8_t channels, int channel) {
    return channel >= 1 && channel <= kChannelCount && (channels & ChannelBit(channel)) != 0;
}

// "CH1-CH4", "CH5", or "every channel".
std::string ChannelsText(std::uint8_t channels) {
    // Has to come before the scan, which would word the full mask as a range from the first
    // channel to the last.
    if (channels == kAll) {
        return "every channel";
    }
    // 0 means no channel seen yet. Only the two ends are written, so a mask must be one unbroken
    // run: channels 1 and 3 alone would read as "CH1-CH3".
    int first = 0;
    int last = 0;
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        if (HasChannel(channels, channel)) {
            first = first == 0 ? channel : first;
            last = channel;
        }
    }
    return first == last ? ChannelName(first) : ChannelName(first) + "-" + ChannelName(last);
}

std::string Lower(std::string_view text) {
    std::string out(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 may be.
    std::ranges::transform(out, out.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Empty text is not a number, which is what makes PlainNumber refuse a lone "+" or "-" once the
// sign is taken off.
bool AllDigits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// Whether `text` is written as the field's numbers are: digits, a sign for the values
// shown relative to a centre, a decimal point for Q.
bool PlainNumber(const EditField& field, std::string_view text) {
    // The limit counts the whole text, sign and decimal point included.
    if (text.empty() || text.size() > kTypedTextLimit) {
        return false;
    }
    switch (field.Parser) {
        // One sign at most is taken off: "-6" leaves "6" and passes, "+-6" leaves "-6" and is
        // refused.
        case FieldParser::Centered:
            if (text.front() == '-' || text.front() == '+') {
                text.remove_prefix(1);
            }
            return AllDigits(text);
        // Either side of the point may be empty, but not both: "1." and ".5" pass, "." does not. A
        // second point stays in the fraction, so "1.2.3" fails on "2.3".
        case FieldParser::Hundredths: {
            const std::size_t point = text.find('.');
            if (point == std::string_view::npos) {
                return AllDigits(text);
            }
            const std::string_view whole = text.substr(0, point);
            const std::string_view fraction = text.substr(point + 1);
            return (whole.empty() || AllDigits(whole)) &&
                   (fraction.empty() || AllDigits(fraction)) &&
                   !(whole.empty() && fraction.empty());
        }
        // No sign and no point for these: the text must be digits throughout.
        case FieldParser::Range:
        case FieldParser::None:
            break;
    }
    return AllDigits(text);
}

// Words the limits in the form the user types them, not as codes. It only tells the range;
// ParseFieldText decides in ParseSetValue, so the two must agree on the limits, the lower ceiling
// for CH5 included.
std::string NumberRange(const EditField& field, int channel) {
    switch (field.Parser) {
        case FieldParser::Centered:
            return FormatCentered(field.ParseMin, field.Centre) + " to " +
                   FormatCentered(field.ParseMax, field.Centre);
        case FieldParser::Hundredths:
            return FormatHundredths(field.ParseMin) + " to " + FormatHundredths(field.ParseMax);
        case FieldParser::Range:
        case FieldParser::None:
            break;
    }
    // While CH5 is selected the crossover frequencies end at 500 Hz.
    const int top =
        field.SubwooferCap && IsSubChannel(channel) ? kSubwooferCeilingHz : field.ParseMax;
    return FormatDecimal(field.ParseMin) + " to " + FormatDecimal(top);
}

// An empty unit adds no trailing blank, as for eq.N.q.
std::string WithUnit(std::string text, const char* unit) {
    return *unit == '\0' ? text : text + " " + unit;
}

// The enumerators must count up from 0 in steps of 6 dB: ParseSetValue computes the dB figure from
// this index and FamilyHasSlope uses it as a bit position.
int SlopeIndex(CrossoverSlope slope) {
    return static_cast<int>(slope);
}

bool BandOn(const ChannelSettings& settings, int band) {
    return IsEqBandOn(settings.EQ_Status, band);
}

std::string OnOffText(bool on) {
    return on ? "on" : "off";
}

// The code a Number parameter holds on a channel.
int NumberCode(const SettingsBlocks& settings, int channel, const ChannelParameter& parameter) {
    const ChannelSettings& s = settings.Channel(channel);
    // Covers the Number rows only. KeptValueText answers the switches, families and slopes before
    // it comes here, and uses the code only when the parameter has a field.
    switch (parameter.Id) {
        case P::Gain:
            return s.Gain;
        case P::LowPassFrequency:
            return s.LP_Freq_B1;
        case P::HighPassFrequency:
            return s.HP_Freq_B3;
        case P::Delay:
            return s.Delay_Time;
        case P::Phase:
            // Phase lies in the block of channel 5, not in the channel's own settings, so
            // `channel` plays no part here.
            return settings.ChannelFive.Phase;
        case P::BassFrequency:
            return s.Tone.Bass_Freq;
        case P::BassGain:
            return s.Tone.Bass_Gain;
        case P::TrebleFrequency:
            return s.Tone.Treble_Freq;
        case P::TrebleGain:
            return s.Tone.Treble_Gain;
        case P::EqFrequency:
            return s.Band(parameter.Band).EQ_Freq;
        case P::EqGain:
            return s.Band(parameter.Band).EQ_Gain;
        case P::EqQ:
            return s.Band(parameter.Band).EQ_Q;
        default:
            break;
    }
    return 0;
}

}  // namespace

std::string ParameterName(const ChannelParameter& parameter) {
    std::string name = RowOf(parameter.Id).Name;
    if (IsEqParameter(parameter.Id)) {
        // Only rows with an "N" may get here: without one, find gives npos and replace throws.
        // Band 3 makes "eq.N.gain" into "eq.3.gain".
        name.replace(name.find('N'), 1, std::to_string(parameter.Band));
    }
    return name;
}

// Names match exactly and in lower case. The band is 0 for a parameter without bands, and nullopt
// means no such name.
std::optional<ChannelParameter> FindParameter(std::string_view name) {
    int band = 0;
    std::string pattern(name);
    // "eq.3.gain" is row "eq.N.gain" with band 3.
    if (name.starts_with("eq.") && name.size() > 3 && name[3] >= '1' && name[3] <= '8' &&
        (name.size() == 4 || name[4] == '.')) {
        // Only one digit is replaced. "eq.12.gain" has no point after the first digit, so it stays
        // as it is and matches no row; "eq.bypass" also passes through unchanged and finds its own
        // row.
        band = name[3] - '0';
        pattern[3] = 'N';
    }
    for (const ParameterRow& row : kRows) {
        // A band is a digit: "eq.N.gain" itself names nothing.
        if (pattern == row.Name && (band != 0) == IsEqParameter(row.Id)) {
            return ChannelParameter{row.Id, band};
        }
    }
    return std::nullopt;
}

// In table order, with each per-band row spelled out for its bands: with 8 bands the 23 rows give
// 19 + 4 * 8 = 51 names.
std::vector<std::string> ParameterNames() {
    std::vector<std::string> names;
    for (const ParameterRow& row : kRows) {
        if (!IsEqParameter(row.Id)) {
            names.push_back(row.Name);
            continue;
        }
        for (int band = 1; band <= kEqBandCount; ++band) {
            names.push_back(ParameterName({row.Id, band}));
        }
    }
    return names;
}

ValueKind ValueKindOf(const ChannelParameter& parameter) {
    return RowOf(parameter.Id).Kind;
}

// nullopt means the channel has the parameter. Otherwise the text names the channels that do, as
// in "delay: CH5 has none (CH1-CH4 have it)".
std::optional<std::string> ChannelRefusal(const ChannelParameter& parameter, int channel) {
    const ParameterRow& row = RowOf(parameter.Id);
    if (HasChannel(row.Channels, channel)) {
        return std::nullopt;
    }
    const std::string name = ParameterName(parameter);
    // CH5 does have a high-pass, under another name, so the general "has none" would mislead here.
    if (parameter.Id == P::HighPassOn && IsSubChannel(channel)) {
        return name + ": CH5's high-pass is its subsonic filter: use subsonic on or off";
    }
    // Only the CH5 mask names a single channel, so it alone takes the singular verb.
    const bool one = row.Channels == kFive;
    return name + ": " + ChannelName(channel) + " has none (" + ChannelsText(row.Channels) +
           (one ? " has it)" : " have it)");
}

// nullptr when the parameter is not a number, the channel lacks it, or no field fits. The pointer
// goes into the list EditFields() gives and is not the caller's to free.
const EditField* FieldFor(const ChannelParameter& parameter, int channel) {
    const ParameterRow& row = RowOf(parameter.Id);
    if (row.Kind != ValueKind::Number || !HasChannel(row.Channels, channel)) {
        return nullptr;
    }
    const bool eq = IsEqParameter(parameter.Id);
    for (const EditField& field : EditFields()) {
        if (field.Param != row.Field) {
            continue;
        }
        // EQ fields are numbered by band, on the CH5 page or the CH1..CH4 page; gains and
        // delays by channel; the others are one field for the selected channels.
        if (eq) {
            // Bands carry the same numbers on both pages, so the index alone would find the wrong
            // page's field: for band 3 of CH5 both the index and the page must match.
            const bool fivePage = field.Target == FieldTarget::ChannelFive;
            if (field.Index == parameter.Band && fivePage == IsSubChannel(channel)) {
                return &field;
            }
        } else if (field.Index == 0 || field.Index == channel) {
            return &field;
        }
    }
    return nullptr;
}

std::string AllowedValues(const ChannelParameter& parameter, int channel) {
    const ParameterRow& row = RowOf(parameter.Id);
    switch (row.Kind) {
        case ValueKind::Number: {
            const EditField* field = FieldFor(parameter, channel);
            // Without a field the answer is empty, not an error; ParseSetValue refuses the channel
            // before it asks.
            return field != nullptr ? WithUnit(NumberRange(*field, channel), row.Unit) : "";
        }
        case ValueKind::OnOff:
            // Must match the refusal of "off" in ParseSetValue, so that the message does not offer
            // a value that is then turned down.
            return parameter.Id == P::LowPassOn && IsSubChannel(channel) ? "on" : "on or off";
        case ValueKind::Family:
            return "butterworth, linkwitz-riley or bessel";
        case ValueKind::Slope:
            return "6, 12, 18 or 24 dB/oct";
        case ValueKind::On:
            break;
    }
    return "on";
}

// Gives either a value or the reason it was refused. Only the member of SetValue that belongs to
// the parameter's kind is filled in, besides Text, which keeps what was typed.
ParsedSetValue ParseSetValue(const ChannelParameter& parameter, int channel,
                             std::string_view text) {
    // Comes first because the refusal below lists the values allowed on this channel, and a
    // channel without the parameter has none to list.
    if (auto refusal = ChannelRefusal(parameter, channel)) {
        return {std::nullopt, *refusal};
    }
    const std::string name = ParameterName(parameter);
    // Made once for the branches below, for example "lp.slope 9: CH1 takes 6, 12, 18 or 24
    // dB/oct".
    const std::string refused = name + " " + std::string(text) + ": " + ChannelName(channel) +
                                " takes " + AllowedValues(parameter, channel);
    SetValue value;
    value.Text = std::string(text);
    // Makes on, off and the family names independent of case. Numbers and slopes are compared as
    // typed.
    const std::string word = Lower(text);
    switch (ValueKindOf(parameter)) {
        case ValueKind::Number: {
            const EditField* field = FieldFor(parameter, channel);
            // The form is checked before the field's parser sees the text, so that a value too
            // long for the edit box is refused instead of cut.
            if (field == nullptr || !PlainNumber(*field, text)) {
                return {std::nullopt, refused};
            }
            // The field's own parser, with the channel selected as set selects it.
            AmpModel selection;
            // A scratch model with just this channel selected: the parser's limits can depend on
            // the selection, and the caller's own model is left alone.
            selection.ChannelMask = ChannelBit(channel);
            // kRejected goes in as the fallback, so a refused text can be told from every real
            // code, 0 and negative ones included.
            value.Code = ParseFieldText(selection, *field, text, kRejected);
            if (value.Code == kRejected) {
                return {std::nullopt, refused};
            }
            return {value, {}};
        }
        case ValueKind::OnOff:
            // The sub channel's low-pass cannot be switched off.
            if ((word != "on" && word != "off") ||
                (parameter.Id == P::LowPassOn && IsSubChannel(channel) && word == "off")) {
                return {std::nullopt, refused};
            }
            value.On = word == "on";
            return {value, {}};
        case ValueKind::Family:
            for (int i = 0; i < 3; ++i) {
                if (word == kFamilyNames[i]) {
                    value.Family = kFamilies[i];
                    return {value, {}};
                }
            }
            return {std::nullopt, refused};
        case ValueKind::Slope:
            for (CrossoverSlope slope : kSlopes) {
                // Compared as text: index 1 gives 6 * (1 + 1) = 12, so "12" is taken while "012"
                // and "12dB" are not.
                if (text == std::to_string(6 * (SlopeIndex(slope) + 1))) {
                    value.Slope = slope;
                    return {value, {}};
                }
            }
            return {std::nullopt, refused};
        // An action, not a state, so there is no "off". The refusal adds the row's note to say
        // what "on" would do.
        case ValueKind::On:
            if (word != "on") {
                return {std::nullopt, refused + " (" + RowOf(parameter.Id).Note + ")"};
            }
            value.On = true;
            return {value, {}};
    }
    // The cases above all return; this answers for a kind that is none of them.
    return {std::nullopt, refused};
}

// AllowedSlopesFor gives a mask whose bit n stands for slope index n; the shift binds tighter than
// the &. With a mask of binary 1010, index 1 (12 dB) is allowed and index 2 (18 dB) is not.
// ParseSetValue takes a family or a slope alone, so the pair has to be checked with this.
bool FamilyHasSlope(CrossoverFamily family, CrossoverSlope slope) {
    return (AllowedSlopesFor(family) >> SlopeIndex(slope) & 1u) != 0;
}

// Works in two passes, since the column widths are known only after every row's texts have been
// made.
std::string SetParametersHelp() {
    std::vector<std::array<std::string, 3>> lines;
    std::size_t nameWidth = 0;
    std::size_t valueWidth = 0;
    for (const ParameterRow& row : kRows) {
        // Band 1 stands for all bands, as FieldFor finds no EQ field for band 0. The line itself
        // still shows the row's name with "N".
        const ChannelParameter parameter{row.Id, IsEqParameter(row.Id) ? 1 : 0};
        // The values as the first channel that has the parameter takes them, and CH5's
        // where they differ (its frequencies end at 500 Hz).
        const int first = LowestChannel(row.Channels);
        std::string values = AllowedValues(parameter, first);
        // A row that only CH5 has already shows CH5's values, so the addition is left out there.
        if (!IsSubChannel(first) && HasChannel(row.Channels, kSubChannel) &&
            AllowedValues(parameter, kSubChannel) != values) {
            values += " (CH5: " + AllowedValues(parameter, 5) + ")";
        }
        // A parameter that not every channel has starts its note with the channels, as in "CH5:
        // its high-pass".
        std::string note = row.Channels == kAll ? "" : ChannelsText(row.Channels);
        if (*row.Note != '\0') {
            note += (note.empty() ? "" : ": ") + std::string(row.Note);
        }
        lines.push_back({row.Name, values, note});
        nameWidth = std::max(nameWidth, lines.back()[0].size());
        valueWidth = std::max(valueWidth, lines.back()[1].size());
    }
    std::string out;
    for (const auto& [name, values, note] : lines) {
        // Pads each name to the longest plus two blanks: with "treble.frequency" (16 characters)
        // as the longest, "gain" gets 16 - 4 + 2 = 14. A line without a note ends at its values,
        // with no trailing blanks.
        std::string line = "  " + name + std::string(nameWidth - name.size() + 2, ' ') + values;
        if (!note.empty()) {
            line += std::string(valueWidth - values.size() + 2, ' ') + note;
        }
        out += line + "\n";
    }
    return out;
}

bool IsKept(const ChannelParameter& parameter) {
    return RowOf(parameter.Id).Kept;
}

// The list fits the channel: CH5 gets subsonic and phase where the others get hp and delay, and it
// has no bass or treble. With 8 bands that makes 10 + 32 = 42 entries for CH5 and 14 + 32 = 46 for
// another channel.
std::vector<ChannelParameter> KeptParameters(int channel) {
    const bool five = IsSubChannel(channel);
    std::vector<ChannelParameter> list = {
        {P::Gain},
        {P::LowPassOn},
        {P::LowPassFamily},
        {P::LowPassSlope},
        {P::LowPassFrequency},
        {five ? P::Subsonic : P::HighPassOn},
        {P::HighPassFamily},
        {P::HighPassSlope},
        {P::HighPassFrequency},
        {five ? P::Phase : P::Delay},
    };
    if (!five) {
        for (ParamId id : {P::BassFrequency, P::BassGain, P::TrebleFrequency, P::TrebleGain}) {
            list.push_back({id});
        }
    }
    for (int band = 1; band <= kEqBandCount; ++band) {
        for (ParamId id : {P::EqFrequency, P::EqGain, P::EqQ, P::EqBand}) {
            list.push_back({id, band});
        }
    }
    return list;
}

// Switches, families and slopes are read out of the crossover mode codes or the band status; the
// rest goes through the edit field, so that numbers look as they do in the window.
std::string KeptValueText(const SettingsBlocks& settings, int channel,
                          const ChannelParameter& parameter) {
    const ChannelSettings& s = settings.Channel(channel);
    switch (parameter.Id) {
        case P::LowPassOn:
            return OnOffText(!ModeIsOff(s.LP_Mode_B1));
        case P::HighPassOn:
        // Two names for one stored mode: which of them applies depends on the channel, not on the
        // data.
        case P::Subsonic:
            return OnOffText(!ModeIsOff(s.HP_Mode_B3));
        case P::LowPassFamily:
            return FamilyText(s.LP_Mode_B1);
        case P::HighPassFamily:
            return FamilyText(s.HP_Mode_B3);
        case P::LowPassSlope:
            return FormatDecimal(SlopeDb(s.LP_Mode_B1));
        case P::HighPassSlope:
            return FormatDecimal(SlopeDb(s.HP_Mode_B3));
        case P::EqBand:
            return OnOffText(BandOn(s, parameter.Band));
        default:
            break;
    }
    const EditField* field = FieldFor(parameter, channel);
    // Empty for a parameter without a field on this channel, such as delay on CH5 or the mute
    // switch.
    return field != nullptr ? FieldText(*field, NumberCode(settings, channel, parameter)) : "";
}

// Follows the row's section and key down one channel's JSON. A missing step gives JSON null
// instead of throwing, so the caller can treat an absent value like any other.
nlohmann::ordered_json KeptValueJson(const nlohmann::ordered_json& channel,
                                     const ChannelParameter& parameter) {
    const ParameterRow& row = RowOf(parameter.Id);
    const nlohmann::ordered_json* at = &channel;
    if (*row.JsonSection != '\0') {
        if (!at->contains(row.JsonSection)) {
            return nullptr;
        }
        at = &(*at)[row.JsonSection];
        if (IsEqParameter(parameter.Id)) {
            // Band 3 is element 2. Band 0 would wrap round to a huge index, which the size test
            // below turns into null.
            const auto index = static_cast<std::size_t>(parameter.Band - 1);
            if (!at->is_array() || index >= at->size()) {
                return nullptr;
            }
            at = &(*at)[index];
        }
    }
    // The default-made value is JSON null, the same answer as the early returns.
    return at->contains(row.JsonKey) ? (*at)[row.JsonKey] : nlohmann::ordered_json();
}

// Cuts one channel's JSON down to a single parameter but keeps its nesting, so a reader finds the
// value under the same section and key. It suits kept parameters: the others have an empty key.
nlohmann::ordered_json PickParameterJson(const nlohmann::ordered_json& channel,
                                         const ChannelParameter& parameter) {
    const ParameterRow& row = RowOf(parameter.Id);
    // `channel` must be a JSON object, as value() throws on anything else; an object without the
    // name gives an empty string.
    nlohmann::ordered_json out = {{"channel", channel.value("channel", "")}};
    nlohmann::ordered_json value = {{row.JsonKey, KeptValueJson(channel, parameter)}};
    if (IsEqParameter(parameter.Id)) {
        nlohmann::ordered_json band = {{"band", parameter.Band}};
        band.update(value);
        // The array holds just the one band, so its position no longer tells which: eq.3.gain
        // gives one element with "band" 3 and "gain_db".
        out["eq"] = nlohmann::ordered_json::array({band});
    } else if (*row.JsonSection != '\0') {
        out[row.JsonSection] = value;
    } else {
        // A value without a section is merged in beside "channel", as gain_db is.
        out.update(value);
    }
    return out;
}

}  // namespace orvan
