#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/amp_kind.h"
#include "model/amp_record.h"
#include "model/crossover_mode.h"
#include "panel/edit_fields.h"

// The parameters of one channel as orvan-cli names them: "gain", "lp.frequency",
// "eq.3.q". set takes them with a value, get prints them, diff names what differs by them.
// Number values are read by the panel's own parsers for the edit field they belong to, so
// that the command line accepts exactly what the window's edit boxes take; what the
// amplifier keeps is shown in the units and texts of show.
namespace orvan {

enum class ParamId {
    Gain,
    Mute,
    LowPassOn,
    LowPassFrequency,
    LowPassFamily,
    LowPassSlope,
    HighPassOn,
    HighPassFrequency,
    HighPassFamily,
    HighPassSlope,
    Subsonic,
    Delay,
    Phase,
    BassFrequency,
    BassGain,
    TrebleFrequency,
    TrebleGain,
    EqFrequency,
    EqGain,
    EqQ,
    EqBand,  // the band switched on or off
    EqBypass,
    EqFlat,
};

// How a value is written.
enum class ValueKind {
    Number,  // read by the edit field's parser
    OnOff,   // on, off
    Family,  // butterworth, linkwitz-riley, bessel
    Slope,   // 6, 12, 18, 24 (dB per octave)
    On,      // on only: an action without an undo of its own
};

struct ChannelParameter {
    ParamId Id = ParamId::Gain;
    int Band = 0;  // 1..8 for the eq.N parameters, 0 for the others
    friend bool operator==(const ChannelParameter&, const ChannelParameter&) = default;
};

// "gain", "lp.frequency", "eq.3.q", ...
std::string ParameterName(const ChannelParameter& parameter);
// The parameter a name stands for; names are lower case, "eq.N" with N 1..8.
std::optional<ChannelParameter> FindParameter(std::string_view name);
// Every name set takes, eq.1 … eq.8 spelt out, in the order of set --help.
std::vector<std::string> ParameterNames();
ValueKind ValueKindOf(const ChannelParameter& parameter);

// Nothing when `channel` (1..5) has the parameter; else why not, as one line
// ("delay: CH5 has none (CH1-CH4 have it)").
std::optional<std::string> ChannelRefusal(const ChannelParameter& parameter, int channel);

// The edit field that takes a Number parameter's value for `channel`; null for the others.
const EditField* FieldFor(const ChannelParameter& parameter, int channel);

// What a parameter takes on `channel`: "-30 to 0 dB", "20 to 500 Hz", "on or off",
// "butterworth, linkwitz-riley or bessel", "6, 12, 18 or 24 dB/oct".
std::string AllowedValues(const ChannelParameter& parameter, int channel);

// A value for set, checked and read.
struct SetValue {
    int Code = 0;  // Number: the code the field's parser gives
    bool On = false;
    CrossoverFamily Family = CrossoverFamily::LinkwitzRiley;
    CrossoverSlope Slope = CrossoverSlope::Db12;
    std::string Text;  // as given
};
struct ParsedSetValue {
    std::optional<SetValue> value;
    std::string error;  // one line naming what the parameter takes
};

// Reads `text` as a value of the parameter on `channel`. Numbers must be whole plain
// numbers (with a decimal point only for Q, a sign only for gains), no longer than an edit
// box reads, and inside what the field's parser accepts; the panel's parser would read
// "12dB" as 12 and put the old value back for anything out of range, which a script must
// hear about instead. Families are read without regard to case, as get prints them in
// capitals. The channel must have the parameter (see ChannelRefusal).
ParsedSetValue ParseSetValue(const ChannelParameter& parameter, int channel, std::string_view text);

// The slopes a family has: Linkwitz-Riley lacks 6 and 18 dB/oct.
bool FamilyHasSlope(CrossoverFamily family, CrossoverSlope slope);

// set --help's list of the parameters and what each takes.
std::string SetParametersHelp();

// ---- What an amplifier keeps ----------------------------------------------------------

// Whether an amplifier keeps the parameter, so that get and diff can show it: a mute, the
// EQ bypass and EQ FLAT are things the panel does, not values the amplifier holds.
bool IsKept(const ChannelParameter& parameter);
// The kept parameters of a channel in the order show lists them: gain, low-pass, high-pass
// (subsonic on CH5), delay or phase, bass and treble (not on CH5), then band by band the
// frequency, gain, Q and switch.
std::vector<ChannelParameter> KeptParameters(int channel);
// The text show prints for a kept parameter of a channel: "80", "-6", "LINKWITZ-RILEY",
// "on", "1.50".
std::string KeptValueText(const SettingsBlocks& settings, int channel,
                          const ChannelParameter& parameter);
// The value of a kept parameter in a channel's show --json object (ChannelSettingsJson);
// null when the object lacks it.
nlohmann::ordered_json KeptValueJson(const nlohmann::ordered_json& channel,
                                     const ChannelParameter& parameter);
// That channel object cut down to its "channel" and the parameter, keeping the nesting:
// {"channel": "CH3", "lp": {"frequency_hz": 80}}; an EQ parameter keeps its band
// number: {"channel": "CH3", "eq": [{"band": 2, "q": 1.5}]}.
nlohmann::ordered_json PickParameterJson(const nlohmann::ordered_json& channel,
                                         const ChannelParameter& parameter);

}  // namespace orvan
