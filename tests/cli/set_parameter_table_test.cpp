/*
 * Tests the parameter table in both directions. Typed text goes through FindParameter,
 * ChannelRefusal and ParseSetValue, driven by lists of values that must be taken or refused. A
 * stored AmpRecord goes out as text through KeptValueText and as JSON through ChannelSettingsJson,
 * KeptValueJson and PickParameterJson, and the two forms have to agree. A parameter id added to
 * the table needs a row in both the taken and the refused list, and the reading tests take their
 * input from DistinctRecord.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/amp_report.h"
#include "cli/parameter_table.h"
#include "model/amp_record.h"
#include "model/scales.h"

namespace orvan {
namespace {

// What a value that is taken must read as.
struct Reads {
    // An empty optional is not compared, so a case names just the one field its kind of parameter
    // fills.
    std::optional<int> code;  // Number
    std::optional<bool> on;   // OnOff, On
    std::optional<CrossoverFamily> family;
    std::optional<CrossoverSlope> slope;
};

// The channel is part of a case because the range can depend on it: lp.frequency goes up to 20000
// on CH4 and ends at 500 on CH5.
struct TakenCase {
    const char* name;
    int channel;
    const char* text;
    Reads reads;
};

constexpr auto BW = CrossoverFamily::Butterworth;
constexpr auto LR = CrossoverFamily::LinkwitzRiley;
constexpr auto BE = CrossoverFamily::Bessel;

// These four builders fill Reads by position, so they have to follow the order of its fields. The
// code is the stored number, not the typed one: a gain is counted from -30 dB, so -6 is 24 and 0
// is 30; bass and treble gains from -16 dB, so -4 is 12; Q is in hundredths, so 1.5 is 150.
// Frequencies, delay and phase are stored as typed.
Reads Code(int code) {
    return {code, {}, {}, {}};
}
Reads On(bool on) {
    return {{}, on, {}, {}};
}
Reads Family(CrossoverFamily family) {
    return {{}, {}, family, {}};
}
Reads Slope(CrossoverSlope slope) {
    return {{}, {}, {}, slope};
}

// Per parameter a value in the middle and the values at both ends of its range, as the
// window's edit boxes take them (the codes are those the panel stores).
const std::vector<TakenCase> kTaken = {
    {"gain", 3, "-6", Code(24)},
    {"gain", 3, "-30", Code(0)},
    {"gain", 5, "0", Code(30)},
    {"gain", 1, "+0", Code(30)},
    {"mute", 2, "on", On(true)},
    {"mute", 5, "off", On(false)},
    {"lp.frequency", 3, "80", Code(80)},
    {"lp.frequency", 1, "20", Code(20)},
    {"lp.frequency", 4, "20000", Code(20000)},
    {"lp.frequency", 5, "500", Code(500)},
    {"lp.family", 1, "bessel", Family(BE)},
    {"lp.family", 5, "Butterworth", Family(BW)},
    {"lp.family", 2, "LINKWITZ-RILEY", Family(LR)},
    {"lp.slope", 1, "6", Slope(CrossoverSlope::Db6)},
    {"lp.slope", 5, "24", Slope(CrossoverSlope::Db24)},
    {"lp", 3, "on", On(true)},
    {"lp", 3, "OFF", On(false)},
    {"lp", 5, "on", On(true)},
    {"hp.frequency", 2, "20", Code(20)},
    {"hp.frequency", 2, "20000", Code(20000)},
    {"hp.frequency", 5, "25", Code(25)},
    {"hp.frequency", 5, "500", Code(500)},
    {"hp.family", 4, "bessel", Family(BE)},
    {"hp.slope", 2, "18", Slope(CrossoverSlope::Db18)},
    {"hp.slope", 2, "12", Slope(CrossoverSlope::Db12)},
    {"hp", 1, "on", On(true)},
    {"hp", 4, "off", On(false)},
    {"subsonic", 5, "on", On(true)},
    {"subsonic", 5, "off", On(false)},
    {"delay", 1, "35", Code(35)},
    {"delay", 2, "0", Code(0)},
    {"delay", 4, "135", Code(135)},
    {"phase", 5, "0", Code(0)},
    {"phase", 5, "180", Code(180)},
    {"bass.frequency", 1, "20", Code(20)},
    {"bass.frequency", 4, "20000", Code(20000)},
    {"bass.gain", 1, "-16", Code(0)},
    {"bass.gain", 2, "8", Code(24)},
    {"bass.gain", 3, "-4", Code(12)},
    {"treble.frequency", 3, "12000", Code(12000)},
    {"treble.frequency", 3, "20", Code(20)},
    {"treble.gain", 4, "-16", Code(0)},
    {"treble.gain", 4, "8", Code(24)},
    {"eq.1.frequency", 1, "20", Code(20)},
    {"eq.8.frequency", 4, "20000", Code(20000)},
    {"eq.4.frequency", 5, "500", Code(500)},
    {"eq.1.gain", 2, "-30", Code(0)},
    {"eq.8.gain", 5, "6", Code(36)},
    {"eq.5.gain", 3, "-4", Code(26)},
    {"eq.1.q", 1, "0", Code(0)},
    {"eq.2.q", 3, "2.50", Code(250)},
    {"eq.3.q", 5, "1.5", Code(150)},
    {"eq.7.q", 4, ".5", Code(50)},
    {"eq.8.q", 4, "0.057", Code(5)},  // the parser truncates to hundredths
    {"eq.1", 1, "off", On(false)},
    {"eq.8", 5, "on", On(true)},
    {"eq.bypass", 2, "on", On(true)},
    {"eq.bypass", 5, "off", On(false)},
    {"eq.flat", 3, "on", On(true)},
};

TEST(SetParameterTable, TakesEveryParameterFromEndToEndOfItsRange) {
    // Ids are collected, not names: eq.1.gain and eq.8.gain share one id, so a case for one band
    // covers the others.
    std::set<ParamId> covered;
    for (const TakenCase& c : kTaken) {
        SCOPED_TRACE(std::string(c.name) + " " + c.text + " on CH" + std::to_string(c.channel));
        const auto parameter = FindParameter(c.name);
        ASSERT_TRUE(parameter.has_value());
        covered.insert(parameter->Id);
        const ParsedSetValue parsed = ParseSetValue(*parameter, c.channel, c.text);
        ASSERT_TRUE(parsed.value.has_value()) << parsed.error;
        // The text is kept as typed: "+0" stays "+0" beside code 30, and "LINKWITZ-RILEY" keeps
        // its capitals.
        EXPECT_EQ(parsed.value->Text, c.text);
        if (c.reads.code) {
            EXPECT_EQ(parsed.value->Code, *c.reads.code);
        }
        if (c.reads.on) {
            EXPECT_EQ(parsed.value->On, *c.reads.on);
        }
        if (c.reads.family) {
            EXPECT_EQ(parsed.value->Family, *c.reads.family);
        }
        if (c.reads.slope) {
            EXPECT_EQ(parsed.value->Slope, *c.reads.slope);
        }
    }
    // A parameter added to the table without cases here fails.
    for (const std::string& name : ParameterNames()) {
        EXPECT_TRUE(covered.contains(FindParameter(name)->Id)) << name << " has no case";
    }
}

// The text has to fail for its form or its range and not for the channel, so a case pairs a
// parameter with a channel that has it.
struct RefusedCase {
    const char* name;
    int channel;
    const char* text;
    const char* says;  // part of the one line
};

// Values outside the range, words the parameter does not take, and numbers the edit box
// would only half read.
const std::vector<RefusedCase> kRefused = {
    {"gain", 3, "1", "CH3 takes -30 to 0 dB"},
    {"gain", 3, "-31", "CH3 takes -30 to 0 dB"},
    {"gain", 1, "6dB", "-30 to 0 dB"},
    {"gain", 1, "-6.5", "-30 to 0 dB"},
    {"gain", 1, "", "-30 to 0 dB"},
    {"gain", 1, " -6", "-30 to 0 dB"},
    {"mute", 1, "true", "on or off"},
    {"lp.frequency", 3, "19", "20 to 20000 Hz"},
    {"lp.frequency", 3, "20001", "20 to 20000 Hz"},
    {"lp.frequency", 5, "501", "CH5 takes 20 to 500 Hz"},
    {"lp.frequency", 1, "+80", "20 to 20000 Hz"},
    {"lp.frequency", 1, "0x50", "20 to 20000 Hz"},
    {"lp.frequency", 1, "000000000000000000080", "20 to 20000 Hz"},
    {"lp.family", 1, "chebyshev", "butterworth, linkwitz-riley or bessel"},
    {"lp.slope", 1, "36", "6, 12, 18 or 24 dB/oct"},
    {"lp.slope", 1, "12.0", "6, 12, 18 or 24 dB/oct"},
    {"lp", 5, "off", "CH5 takes on"},
    {"lp", 2, "yes", "on or off"},
    {"hp.frequency", 5, "501", "20 to 500 Hz"},
    {"hp.family", 2, "elliptic", "butterworth, linkwitz-riley or bessel"},
    {"hp.slope", 2, "30", "6, 12, 18 or 24 dB/oct"},
    {"hp", 1, "1", "on or off"},
    {"subsonic", 5, "onn", "on or off"},
    {"delay", 1, "136", "0 to 135 cm"},
    {"delay", 1, "-1", "0 to 135 cm"},
    {"phase", 5, "181", "0 to 180 degrees"},
    {"bass.frequency", 1, "19", "20 to 20000 Hz"},
    {"bass.gain", 1, "9", "-16 to 8 dB"},
    {"treble.frequency", 2, "20001", "20 to 20000 Hz"},
    {"treble.gain", 2, "-17", "-16 to 8 dB"},
    {"eq.1.frequency", 5, "501", "CH5 takes 20 to 500 Hz"},
    {"eq.1.frequency", 1, "20001", "20 to 20000 Hz"},
    {"eq.1.gain", 1, "7", "-30 to 6 dB"},
    {"eq.2.q", 1, "2.51", "0.00 to 2.50"},
    {"eq.2.q", 1, "-1", "0.00 to 2.50"},
    {"eq.2.q", 1, "1e2", "0.00 to 2.50"},
    {"eq.2.q", 1, "1.5.0", "0.00 to 2.50"},
    {"eq.2.q", 1, ".", "0.00 to 2.50"},
    {"eq.3", 3, "of", "on or off"},
    {"eq.bypass", 3, "1", "on or off"},
    {"eq.flat", 3, "off", "takes on"},
};

TEST(SetParameterTable, RefusesWhatTheParameterDoesNotTakeWithTheAllowedValues) {
    std::set<ParamId> covered;
    for (const RefusedCase& c : kRefused) {
        SCOPED_TRACE(std::string(c.name) + " '" + c.text + "' on CH" + std::to_string(c.channel));
        const auto parameter = FindParameter(c.name);
        ASSERT_TRUE(parameter.has_value());
        covered.insert(parameter->Id);
        const ParsedSetValue parsed = ParseSetValue(*parameter, c.channel, c.text);
        EXPECT_FALSE(parsed.value.has_value());
        EXPECT_NE(parsed.error.find(c.says), std::string::npos) << parsed.error;
        // rfind from position 0 can match at the start alone, so this tests that the message opens
        // with the name and a blank; the refusals of ChannelRefusal have a colon after the name
        // instead.
        EXPECT_EQ(parsed.error.rfind(std::string(c.name) + " ", 0), 0u) << parsed.error;
        EXPECT_EQ(parsed.error.find('\n'), std::string::npos);
    }
    for (const std::string& name : ParameterNames()) {
        EXPECT_TRUE(covered.contains(FindParameter(name)->Id)) << name << " has no refused case";
    }
}

struct ChannelCase {
    const char* name;
    int channel;
    const char* says;  // nullptr: the channel has it
};

TEST(SetParameterTable, ParametersOnlySomeChannelsHaveAreRefusedOnTheOthers) {
    // hp is the special case: on CH5 the high-pass is switched by subsonic, so hp is refused there
    // with a hint, while hp.frequency is taken because it sets that same filter.
    const ChannelCase cases[] = {
        {"delay", 5, "delay: CH5 has none (CH1-CH4 have it)"},
        {"delay", 4, nullptr},
        {"phase", 1, "phase: CH1 has none (CH5 has it)"},
        {"phase", 5, nullptr},
        {"subsonic", 2, "subsonic: CH2 has none (CH5 has it)"},
        {"hp", 5, "hp: CH5's high-pass is its subsonic filter: use subsonic on or off"},
        {"hp", 3, nullptr},
        {"hp.frequency", 5, nullptr},  // the subsonic filter's frequency
        {"bass.gain", 5, "bass.gain: CH5 has none (CH1-CH4 have it)"},
        {"treble.frequency", 5, "treble.frequency: CH5 has none (CH1-CH4 have it)"},
        {"eq.8.q", 5, nullptr},
        {"mute", 5, nullptr},
    };
    for (const ChannelCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " on CH" + std::to_string(c.channel));
        const auto refusal = ChannelRefusal(*FindParameter(c.name), c.channel);
        if (c.says == nullptr) {
            EXPECT_FALSE(refusal.has_value()) << *refusal;
        } else {
            // "on" is a word hp and subsonic take on the channels that have them, so for those two
            // the empty value below has to come from the channel.
            ASSERT_TRUE(refusal.has_value());
            EXPECT_EQ(*refusal, c.says);
            // A value is never read for a channel that lacks the parameter.
            EXPECT_FALSE(ParseSetValue(*FindParameter(c.name), c.channel, "on").value);
        }
    }
}

TEST(SetParameterTable, NamesAreReadExactly) {
    const std::vector<std::string> names = ParameterNames();
    for (const std::string& name : names) {
        const auto parameter = FindParameter(name);
        ASSERT_TRUE(parameter.has_value()) << name;
        EXPECT_EQ(ParameterName(*parameter), name);
    }
    // A set drops duplicates, so equal sizes mean that no name occurs twice.
    EXPECT_EQ(names.size(), std::set<std::string>(names.begin(), names.end()).size());
    // Names, unlike the family words, are case-sensitive. Bands run from 1 to 8, so eq.0 and eq.9
    // are unknown, and a beginning such as "lp." or "eq" is not taken for a longer name.
    for (const char* bad : {"Gain", "lp.", "lp.freq", "eq.0.gain", "eq.9", "eq.10.gain", "eq.1.",
                            "eq.N.gain", "eq..gain", "eq.1gain", " gain", "eq", ""}) {
        EXPECT_FALSE(FindParameter(bad).has_value()) << "'" << bad << "'";
    }
    // A ChannelParameter is an id and a band: eq.7.gain is the gain of band 7, while eq.3 without
    // a field is the switch of band 3.
    EXPECT_EQ(*FindParameter("eq.7.gain"), (ChannelParameter{ParamId::EqGain, 7}));
    EXPECT_EQ(*FindParameter("eq.3"), (ChannelParameter{ParamId::EqBand, 3}));
}

TEST(SetParameterTable, TheFamiliesHaveTheirSlopes) {
    for (CrossoverFamily family : {BW, BE}) {
        for (CrossoverSlope slope : {CrossoverSlope::Db6, CrossoverSlope::Db12,
                                     CrossoverSlope::Db18, CrossoverSlope::Db24}) {
            EXPECT_TRUE(FamilyHasSlope(family, slope));
        }
    }
    // A Linkwitz-Riley filter is two equal Butterworth filters in a row, so its slope comes in
    // steps of 12 dB/oct: 12 and 24 exist, 6 and 18 do not.
    EXPECT_FALSE(FamilyHasSlope(LR, CrossoverSlope::Db6));
    EXPECT_TRUE(FamilyHasSlope(LR, CrossoverSlope::Db12));
    EXPECT_FALSE(FamilyHasSlope(LR, CrossoverSlope::Db18));
    EXPECT_TRUE(FamilyHasSlope(LR, CrossoverSlope::Db24));
}

// A record whose values differ from channel to channel and band to band, so that a value
// read from the wrong slot shows.
AmpRecord DistinctRecord() {
    AmpRecord record;
    ApplyRecordDefaults(record);
    for (int c = 1; c <= kChannelCount; ++c) {
        ChannelSettings& s = record.Channel(c);
        // Gain codes run from 21 to 25; CH3 gets 23, which reads as 23 - 30 = -7 dB.
        s.Gain = static_cast<std::uint8_t>(20 + c);
        s.LP_Mode_B1 = c % 2 == 0 ? 0x13 : 0x81;  // Butterworth 24 on, Linkwitz-Riley 12 off
        // The switch in CH5's high-pass mode is what subsonic reads: 5 is odd, so 0x24 makes it
        // on.
        s.HP_Mode_B3 = c % 2 == 0 ? 0xA6 : 0x24;  // Bessel 18 off, Bessel 6 on
        s.LP_Freq_B1 = static_cast<std::uint16_t>(100 * c);
        s.HP_Freq_B3 = static_cast<std::uint16_t>(30 + c);
        s.Delay_Time = static_cast<std::uint8_t>(10 + c);
        // Bass frequency and gain, then treble frequency and gain. On CH1 the bass code 11 reads
        // as 11 - 16 = -5 dB, on CH2 the treble code 20 as 4 dB.
        s.Tone = {static_cast<std::uint16_t>(60 + c), static_cast<std::uint8_t>(10 + c),
                  static_cast<std::uint16_t>(9000 + c), static_cast<std::uint8_t>(18 + c)};
        for (int band = 1; band <= kEqBandCount; ++band) {
            // Frequency, Q and gain, in that order. For band 3 of CH2 they are 3002 Hz, 5 * 3 + 2
            // = 17 or Q 0.17, and code 3 or -27 dB. With channels 1 to 5 the Q codes do not
            // repeat: band 1 ends at 10 and band 2 starts at 11.
            s.Band(band) = {static_cast<std::uint16_t>(1000 * band + c),
                            static_cast<std::uint8_t>(5 * band + c),
                            static_cast<std::uint8_t>(band)};
        }
        // Bit 0 is band 1. Even channels get 0x55, bands 1, 3, 5 and 7 on; odd ones get 0xAA,
        // bands 2, 4, 6 and 8, so neighbouring channels differ in each band.
        s.EQ_Status = static_cast<std::uint16_t>(0x55 << (c % 2));
    }
    record.ChannelFive.Phase = 135;
    return record;
}

// A value of show --json written as show's tables write it.
std::string AsTableText(const nlohmann::ordered_json& value) {
    if (value.is_boolean()) {
        return value.get<bool>() ? "on" : "off";
    }
    // Strings need their own branch, since dump() would put quotes around them.
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_number_float()) {
        // Rounding matters: 0.29 * 100 is slightly below 29 in floating point, and a plain cast
        // would make it 28. That Q occurs in DistinctRecord, on band 5 of CH4.
        return FormatHundredths(static_cast<int>(std::lround(value.get<double>() * 100)));
    }
    return value.dump();
}

// get prints a parameter's text, get --json and diff --json its value in show --json: for
// every parameter an amplifier keeps, on every channel, both say the same.
TEST(GetParameterTexts, TextAndJsonOfEveryKeptParameterAgree) {
    const AmpRecord record = DistinctRecord();
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        const nlohmann::ordered_json json = ChannelSettingsJson(record, channel);
        for (const ChannelParameter& parameter : KeptParameters(channel)) {
            SCOPED_TRACE(ParameterName(parameter) + " on CH" + std::to_string(channel));
            EXPECT_TRUE(IsKept(parameter));
            EXPECT_FALSE(ChannelRefusal(parameter, channel).has_value());
            const nlohmann::ordered_json value = KeptValueJson(json, parameter);
            ASSERT_FALSE(value.is_null());
            EXPECT_EQ(AsTableText(value), KeptValueText(record, channel, parameter));
        }
    }
}

TEST(GetParameterTexts, TextsAreThoseOfShow) {
    const AmpRecord record = DistinctRecord();
    // The expected texts follow from DistinctRecord's formulas: lp.frequency on CH4 is 100 * 4,
    // hp.frequency on CH5 is 30 + 5, delay on CH2 is 10 + 2. Family names come out in capitals,
    // though set takes them in small letters too.
    const struct {
        const char* name;
        int channel;
        const char* text;
    } cases[] = {
        {"gain", 3, "-7"},
        {"lp", 2, "on"},
        {"lp", 3, "off"},
        {"lp.family", 2, "BUTTERWORTH"},
        {"lp.family", 1, "LINKWITZ-RILEY"},
        {"lp.slope", 2, "24"},
        {"hp.family", 4, "BESSEL"},
        {"hp.slope", 4, "18"},
        {"hp", 4, "off"},
        {"subsonic", 5, "on"},
        {"lp.frequency", 4, "400"},
        {"hp.frequency", 5, "35"},
        {"delay", 2, "12"},
        {"phase", 5, "135"},
        {"bass.frequency", 1, "61"},
        {"bass.gain", 1, "-5"},
        {"treble.gain", 2, "4"},
        {"eq.3.frequency", 2, "3002"},
        {"eq.3.gain", 2, "-27"},
        {"eq.3.q", 2, "0.17"},
        {"eq.1", 1, "off"},  // 0x55 << 1: bands 2, 4, 6, 8 on
        {"eq.2", 1, "on"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " on CH" + std::to_string(c.channel));
        EXPECT_EQ(KeptValueText(record, c.channel, *FindParameter(c.name)), c.text);
    }
    // set takes these three, but they do not count as kept, so they have no place among the texts
    // above.
    for (const char* notKept : {"mute", "eq.bypass", "eq.flat"}) {
        EXPECT_FALSE(IsKept(*FindParameter(notKept))) << notKept;
    }
}

TEST(GetParameterTexts, APickedParameterKeepsItsPlaceInShowsJson) {
    const nlohmann::ordered_json channel = ChannelSettingsJson(DistinctRecord(), 3);
    // ordered_json compares members in order, so channel has to come first. What was not picked is
    // gone, and lp.frequency stays nested inside "lp".
    EXPECT_EQ(PickParameterJson(channel, *FindParameter("gain")),
              (nlohmann::ordered_json{{"channel", "CH3"}, {"gain_db", -7}}));
    EXPECT_EQ(PickParameterJson(channel, *FindParameter("lp.frequency")),
              (nlohmann::ordered_json{{"channel", "CH3"}, {"lp", {{"frequency_hz", 300}}}}));
    // The band number comes along with the picked value, since the place in the shortened array no
    // longer tells it: band 2 is now the first element. Its gain code 2 reads as 2 - 30 = -28 dB.
    EXPECT_EQ(PickParameterJson(channel, *FindParameter("eq.2.gain")),
              nlohmann::ordered_json::parse(
                  R"({"channel": "CH3", "eq": [{"band": 2, "gain_db": -28}]})"));
}

}  // namespace
}  // namespace orvan
