/*
 * Maps amplifier records to and from the AMP-n sections of a settings file. One table of keys,
 * built on first use, drives every direction: for each key, RuleFor() says how its text is judged
 * and Locate() points at the record field that holds the number. Reading goes from document text
 * through ConvertDecimal() and StoreValue() into the record, and comparing or updating runs the
 * same steps on scratch records, so they judge text just as a real read does. Saving loads the
 * existing file first, sets the keys in that document and writes it back, which keeps lines this
 * code does not know. A read depends on the amplifier kind already in the model, because the kind
 * decides which channels are taken from the file.
 */
#include "files/zov_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "model/channel_names.h"
#include "model/code_ranges.h"

namespace orvan {

namespace {

// Which record field a key holds.
enum class Field : std::uint8_t {
    kGain,
    kLpFreqB1,
    kLpFreqB2,
    kLpModeB1,
    kLpModeB2,
    kHpFreqB3,
    kHpFreqB4,
    kHpModeB3,
    kHpModeB4,
    kDelayTime,
    kBassFreq,
    kBassGain,
    kTrebleGain,
    kTrebleFreq,
    kEqGain,
    kEqFreq,
    kEqQ,
    kEqStatus,
    kPhase,
};

// One entry of the key table. The name is the complete spelling in the file, with band and channel
// suffix already joined on, so lookups use it as it stands.
struct Key {
    std::string name;
    Field field;
    int channel;   // 1..5
    int band = 0;  // 1..8 for the equaliser fields
};

// How a key's text becomes a field value. A ranged key whose number falls outside
// [min, max] gets the replacement; an unranged one (modes, band-enable words) keeps the low
// bits that fit its field.
struct Rule {
    // Used when the key is missing, whereas the replacement is for a number that is there but out
    // of range; the two often differ.
    int defaultValue;
    bool ranged;
    int min = 0;
    int max = 0;
    int replacement = 0;
};

// Indexed by band - 1, so band 1 starts at 50 Hz and band 8 at 4800 Hz.
constexpr std::array<int, kEqBandCount> kEqFreqDefaults = {50,  100,  250,  500,
                                                           800, 1200, 2400, 4800};
constexpr std::array<int, kEqBandCount> kChannelFiveEqFreqDefaults = {20,  40,  80,  120,
                                                                      160, 200, 250, 500};

Rule Ranged(int defaultValue, CodeRange range, int replacement) {
    return Rule{defaultValue, true, range.Min, range.Max, replacement};
}

Rule Unranged(int defaultValue) {
    return Rule{defaultValue, false};
}

// The default and the replacement are separate choices. For the CH1 key LP_Freq_B1, a missing key
// supplies 200, while a number outside kFreqRangeHz becomes 20000; on channel 5 both cases give
// 500. A new Field needs a case here and in Locate(), or it falls through to the return after the
// switch.
Rule RuleFor(const Key& key) {
    const bool five = IsSubChannel(key.channel);
    const CodeRange freqs = five ? kSubFreqRangeHz : kFreqRangeHz;
    switch (key.field) {
        case Field::kGain:
            return Ranged(30, kLevelCodes, 15);
        case Field::kLpFreqB1:
        case Field::kLpFreqB2:
            return five ? Ranged(500, freqs, 500) : Ranged(200, freqs, 20000);
        case Field::kHpFreqB3:
        case Field::kHpFreqB4:
            return five ? Ranged(20, freqs, 20) : Ranged(100, freqs, 20);
        case Field::kLpModeB1:
        case Field::kLpModeB2:
            return Unranged(five ? 3 : 129);
        case Field::kHpModeB3:
        case Field::kHpModeB4:
            return Unranged(five ? 7 : 133);
        case Field::kDelayTime:
            return Ranged(0, kDelayCodes, 0);
        case Field::kBassFreq:
        case Field::kTrebleFreq:
            return Ranged(1000, kFreqRangeHz, 1000);
        case Field::kBassGain:
        case Field::kTrebleGain:
            return Ranged(16, kToneGainCodes, 16);
        case Field::kEqGain:
            return Ranged(kFlatEqGainCode, kEqGainCodes, kFlatEqGainCode);
        case Field::kEqFreq: {
            const auto& defaults = five ? kChannelFiveEqFreqDefaults : kEqFreqDefaults;
            // Needs a band of 1..8, which AddEqualiser() guarantees for the equaliser keys; the
            // band 0 of other keys would index before the array.
            const int bandDefault = defaults[key.band - 1];
            return Ranged(bandDefault, freqs, bandDefault);
        }
        case Field::kEqQ:
            return Ranged(0, kEqQCodes, 0);
        case Field::kEqStatus:
            return Unranged(five ? 1023 : 255);
        case Field::kPhase:
            return Ranged(0, kPhaseCodes, 180);
    }
    return Unranged(0);
}

using FieldRef = std::variant<std::uint8_t*, std::uint16_t*>;

// Returns a pointer into the given record, as wide as the field itself, so StoreValue() knows how
// many bits to keep. The pointer is good only while that record lives, and the record must be
// modifiable even when the caller merely reads; callers holding a const record pass a copy.
FieldRef Locate(AmpRecord& record, const Key& key) {
    ChannelSettings& ch = record.Channel(key.channel);
    switch (key.field) {
        case Field::kGain:
            return &ch.Gain;
        case Field::kLpFreqB1:
            return &ch.LP_Freq_B1;
        case Field::kLpFreqB2:
            return &ch.LP_Freq_B2;
        case Field::kLpModeB1:
            return &ch.LP_Mode_B1;
        case Field::kLpModeB2:
            return &ch.LP_Mode_B2;
        case Field::kHpFreqB3:
            return &ch.HP_Freq_B3;
        case Field::kHpFreqB4:
            return &ch.HP_Freq_B4;
        case Field::kHpModeB3:
            return &ch.HP_Mode_B3;
        case Field::kHpModeB4:
            return &ch.HP_Mode_B4;
        case Field::kDelayTime:
            return &ch.Delay_Time;
        case Field::kBassFreq:
            return &ch.Tone.Bass_Freq;
        case Field::kBassGain:
            return &ch.Tone.Bass_Gain;
        case Field::kTrebleGain:
            return &ch.Tone.Treble_Gain;
        case Field::kTrebleFreq:
            return &ch.Tone.Treble_Freq;
        case Field::kEqGain:
            return &ch.Band(key.band).EQ_Gain;
        case Field::kEqFreq:
            return &ch.Band(key.band).EQ_Freq;
        case Field::kEqQ:
            return &ch.Band(key.band).EQ_Q;
        case Field::kEqStatus:
            return &ch.EQ_Status;
        case Field::kPhase:
            // Phase is taken from ChannelFive whatever channel the key names; the table lists this
            // key for channel 5 alone.
            return &record.ChannelFive.Phase;
    }
    return &ch.Gain;
}

// Collects the keys of one section in file order.
class KeyList {
  public:
    // Joins stem, band and channel suffix in that order: stem EQ_Gain with band 3 gives EQ_Gain_B3
    // followed by the suffix. The crossover keys carry B1 to B4 inside the stem and leave band at
    // 0, so no second band part is added.
    void Add(std::string_view stem, Field field, int channel, int band = 0) {
        std::string name(stem);
        if (band != 0) {
            name += "_B" + std::to_string(band);
        }
        name += ChannelName(channel, ChannelNameFormat::KeySuffix);
        keys_.push_back(Key{std::move(name), field, channel, band});
    }
    // The equaliser of one channel: all gains, then all frequencies, then all Q codes.
    void AddEqualiser(int channel) {
        for (int band = 1; band <= kEqBandCount; ++band) {
            Add("EQ_Gain", Field::kEqGain, channel, band);
        }
        for (int band = 1; band <= kEqBandCount; ++band) {
            Add("EQ_Freq", Field::kEqFreq, channel, band);
        }
        for (int band = 1; band <= kEqBandCount; ++band) {
            Add("EQ_Q", Field::kEqQ, channel, band);
        }
    }
    // One group of keys for CH1, then for CH2, CH3 and CH4.
    template <typename AddGroup>
    void ForEachOfFour(AddGroup addGroup) {
        for (int channel = 1; channel <= kFourChannelCount; ++channel) {
            addGroup(channel);
        }
    }
    // Moves the keys out and leaves the list empty, so it belongs after the last Add().
    std::vector<Key> Take() { return std::move(keys_); }

  private:
    std::vector<Key> keys_;
};

// The order sets the layout of a newly created section, since each new key is placed after the
// section's last content line. Gains of the four channels come first as a run, but a channel's
// four low-pass keys stay together before the next channel's, and so do its high-pass keys.
void AddFourChannelKeys(KeyList& list) {
    list.ForEachOfFour([&](int c) { list.Add("Gain", Field::kGain, c); });
    list.ForEachOfFour([&](int c) {
        list.Add("LP_Freq_B1", Field::kLpFreqB1, c);
        list.Add("LP_Freq_B2", Field::kLpFreqB2, c);
        list.Add("LP_Mode_B1", Field::kLpModeB1, c);
        list.Add("LP_Mode_B2", Field::kLpModeB2, c);
    });
    list.ForEachOfFour([&](int c) {
        list.Add("HP_Freq_B3", Field::kHpFreqB3, c);
        list.Add("HP_Freq_B4", Field::kHpFreqB4, c);
        list.Add("HP_Mode_B3", Field::kHpModeB3, c);
        list.Add("HP_Mode_B4", Field::kHpModeB4, c);
    });
    list.ForEachOfFour([&](int c) { list.Add("Delay_Time", Field::kDelayTime, c); });
    list.ForEachOfFour([&](int c) { list.Add("Bass_Freq", Field::kBassFreq, c); });
    list.ForEachOfFour([&](int c) { list.Add("Bass_Gain", Field::kBassGain, c); });
    list.ForEachOfFour([&](int c) { list.Add("Treble_Gain", Field::kTrebleGain, c); });
    list.ForEachOfFour([&](int c) { list.Add("Treble_Freq", Field::kTrebleFreq, c); });
    list.ForEachOfFour([&](int c) { list.AddEqualiser(c); });
    list.ForEachOfFour([&](int c) { list.Add("EQ_Status", Field::kEqStatus, c); });
}

// Channel 5 has a phase key but no delay or tone keys, so those fields are never looked up for it.
void AddChannelFiveKeys(KeyList& list) {
    list.Add("Gain", Field::kGain, 5);
    list.Add("LP_Freq_B1", Field::kLpFreqB1, 5);
    list.Add("LP_Freq_B2", Field::kLpFreqB2, 5);
    list.Add("LP_Mode_B1", Field::kLpModeB1, 5);
    list.Add("LP_Mode_B2", Field::kLpModeB2, 5);
    list.Add("HP_Freq_B3", Field::kHpFreqB3, 5);
    list.Add("HP_Freq_B4", Field::kHpFreqB4, 5);
    // Channel 5 numbers its high-pass mode keys B1 and B2, unlike its frequency keys;
    // files in the field are spelled this way.
    list.Add("HP_Mode_B1", Field::kHpModeB3, 5);
    list.Add("HP_Mode_B2", Field::kHpModeB4, 5);
    list.Add("Phase", Field::kPhase, 5);
    list.AddEqualiser(5);
    list.Add("EQ_Status", Field::kEqStatus, 5);
}

// The parameter keys of one section in file order: CH1..CH4, then channel 5.
std::vector<Key> BuildKeys() {
    KeyList list;
    AddFourChannelKeys(list);
    AddChannelFiveKeys(list);
    return list.Take();
}

// The table is built once, at the first call, and the reference stays valid for the rest of the
// run. Readers and writers share it, so a key added to the builders is both saved and read.
const std::vector<Key>& ParameterKeys() {
    static const std::vector<Key> keys = BuildKeys();
    return keys;
}

// The C library's decimal conversion as Windows programs get it: leading white space, an
// optional sign, then digits up to the first non-digit; no digits give 0. A number beyond
// the int range saturates at its end rather than wrapping, so a huge value can never come
// out as a small, plausible one.
std::int32_t ConvertDecimal(std::string_view text) {
    // Examples: "  -12dB" gives -12, an empty text gives 0, and "99999999999" gives 2147483647.
    std::size_t i = 0;
    auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < text.size() && isSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // This is 2147483648, the magnitude of the lowest int32 and one more than the highest. The
    // negative branch can use it whole; the positive one has to stop one lower.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Clamping at every digit, not once at the end, keeps the 64-bit product small however
        // many digits follow.
        magnitude = std::min(magnitude * 10 + (text[i] - '0'), kLimit);
    }
    if (negative) {
        return static_cast<std::int32_t>(-magnitude);
    }
    return static_cast<std::int32_t>(std::min(magnitude, kLimit - 1));
}

// The range check comes before the narrowing, so an out-of-range number is replaced and not cut to
// bits that might look valid. Without a range, 300 stored in an 8-bit field becomes 44, and -1
// becomes 255.
void StoreValue(FieldRef field, const Rule& rule, std::int32_t number) {
    if (rule.ranged && (number < rule.min || number > rule.max)) {
        number = rule.replacement;
    }
    // Unranged values keep their low 8 or 16 bits (two's complement for negatives); ranged
    // ones always fit.
    const auto bits = static_cast<std::uint32_t>(number);
    if (auto* narrow = std::get_if<std::uint8_t*>(&field)) {
        **narrow = static_cast<std::uint8_t>(bits);
    } else {
        *std::get<std::uint16_t*>(field) = static_cast<std::uint16_t>(bits);
    }
}

unsigned FieldValue(FieldRef field) {
    return std::visit([](auto* value) { return static_cast<unsigned>(*value); }, field);
}

// Channels the amplifier kind lacks are skipped on reading, and their fields in the record keep
// what they held.
bool ReadsChannel(AmpKind kind, int channel) {
    if (IsSubChannel(channel)) {
        return HasChannelFive(kind);
    }
    return channel <= 2 ? HasChannelsOneTwo(kind) : HasChannelsThreeFour(kind);
}

// Puts every key of the file into the document; false only if the document refused one.
bool WriteSettings(AmpModel& model, ProfileDocument& document) {
    // In the lines that follow, Set() stands to the left of "&& ok", so it still runs after an
    // earlier refusal, and one refusal is enough to make the result false.
    bool ok = document.Set(kSystemSection, kAmpFoundKey, std::to_string(model.AddressMask));
    ok = document.Set(kSystemSection, kAmpSelectKey, std::to_string(model.CurrentAddress)) && ok;
    ok = document.Set(kSystemSection, kAmpTotalKey, std::to_string(model.CountFound())) && ok;
    // Every address gets a section with the keys of all five channels, whether or not an amplifier
    // was found there and whatever its kind. Reading is narrower: it goes by kind.
    for (int address = 1; address <= kAddressCount; ++address) {
        const std::string section = AmpSectionName(address);
        ok = document.Set(section, kDeviceInfoKey, std::to_string(model.AmpTable[address])) && ok;
        AmpRecord& record = model.Record(address);
        for (const Key& key : ParameterKeys()) {
            const unsigned value = FieldValue(Locate(record, key));
            ok = document.Set(section, key.name, std::to_string(value)) && ok;
        }
    }
    return ok;
}

}  // namespace

std::string AmpSectionName(int address) {
    return "AMP-" + std::to_string(address);
}

bool SaveSettingsFile(AmpModel& model, const std::filesystem::path& path, std::error_code* error) {
    // The file is written from a copy that has the working settings stored, and the model
    // takes them only once the file is on disk: a save that fails changes nothing at all.
    AmpModel saved = model;
    saved.StoreWorking();
    // Starting from the file on disk keeps its comments, foreign keys and line order. A missing
    // file gives an empty document, which Save() then creates; a file that could not be read whole
    // makes Save() refuse, so it is not overwritten with a part of itself.
    ProfileDocument document = ProfileDocument::Load(path);
    if (!WriteSettings(saved, document)) {
        if (error != nullptr) {
            *error = std::make_error_code(std::errc::invalid_argument);
        }
        return false;
    }
    if (!document.Save(path, error)) {
        return false;
    }
    // Repeats on the model what was done to the copy, so that memory now matches the file.
    model.StoreWorking();
    return true;
}

// Every key of a channel the kind has is assigned, even if the document lacks the whole section:
// the record then ends up with defaults, not its earlier values. Callers that must not load
// defaults check with HoldsAmpSettings() or CheckSettingsFile() first. The device-info key is not
// read back, so the kind stays as the model has it.
void ReadAmpSection(AmpModel& model, int address, const ProfileDocument& document) {
    if (!AmpModel::IsAddress(address)) {
        return;
    }
    const AmpKind kind = model.KindOf(address);
    const std::string section = AmpSectionName(address);
    AmpRecord& record = model.Record(address);
    for (const Key& key : ParameterKeys()) {
        if (!ReadsChannel(kind, key.channel)) {
            continue;
        }
        const Rule rule = RuleFor(key);
        // The default goes in as text and passes the same conversion and range check as a value
        // from the file. A key that is present but has no digits reads as 0, not as the default.
        const std::string text = document.Get(section, key.name, std::to_string(rule.defaultValue));
        StoreValue(Locate(record, key), rule, ConvertDecimal(text));
    }
}

// A dry run of ReadAmpSection() on copies. Values counts the keys such a read would assign,
// present in the file or not; Changed counts those whose stored result differs. The comparison is
// made after the rule is applied, so an out-of-range text whose replacement equals the current
// value is no change.
ReadingChanges ValuesReadingChanges(const AmpModel& model, int address,
                                    const ProfileDocument& document) {
    ReadingChanges changes;
    if (!AmpModel::IsAddress(address)) {
        return changes;
    }
    const AmpKind kind = model.KindOf(address);
    const std::string section = AmpSectionName(address);
    // Locate() wants records it may point into; the model's is only read.
    AmpRecord now = model.Record(address);
    AmpRecord read = now;
    for (const Key& key : ParameterKeys()) {
        if (!ReadsChannel(kind, key.channel)) {
            continue;
        }
        ++changes.Values;
        const Rule rule = RuleFor(key);
        const FieldRef value = Locate(read, key);
        StoreValue(
            value, rule,
            ConvertDecimal(document.Get(section, key.name, std::to_string(rule.defaultValue))));
        if (FieldValue(value) != FieldValue(Locate(now, key))) {
            ++changes.Changed;
        }
    }
    return changes;
}

void ReadAmpSection(AmpModel& model, int address, const std::filesystem::path& path) {
    // Checked before loading, so a bad address costs no file access.
    if (!AmpModel::IsAddress(address)) {
        return;
    }
    ReadAmpSection(model, address, ProfileDocument::Load(path));
}

void ReadSettingsFile(AmpModel& model, const std::filesystem::path& path) {
    // Loads once for all addresses, so every section comes from the same state of the file.
    ReadSettingsFile(model, ProfileDocument::Load(path));
}

void ReadSettingsFile(AmpModel& model, const ProfileDocument& document) {
    for (int address = 1; address <= kAddressCount; ++address) {
        ReadAmpSection(model, address, document);
    }
}

// Writes a key only if reading the document would not already give the record's value. With the
// CH1 frequency key LP_Freq_B1 missing, a record value of 200 adds nothing because the default
// supplies it, while 300 adds the key. Only the document in memory changes, and after a refusal
// the keys set before it stay set.
bool UpdateChannelKeys(ProfileDocument& document, int address, int channel,
                       const AmpRecord& record) {
    if (!AmpModel::IsAddress(address) || channel < 1 || channel > kChannelCount) {
        return false;
    }
    const std::string section = AmpSectionName(address);
    // Locate() wants a record it may point into; the values are only read.
    AmpRecord values = record;
    // Scratch space for what the document would read as; each field is stored before it is
    // compared, so its initial contents do not matter.
    AmpRecord held;
    for (const Key& key : ParameterKeys()) {
        if (key.channel != channel) {
            continue;
        }
        const Rule rule = RuleFor(key);
        const FieldRef now = Locate(held, key);
        StoreValue(
            now, rule,
            ConvertDecimal(document.Get(section, key.name, std::to_string(rule.defaultValue))));
        const unsigned value = FieldValue(Locate(values, key));
        if (FieldValue(now) != value && !document.Set(section, key.name, std::to_string(value))) {
            return false;
        }
    }
    return true;
}

// One known key is enough, whatever its value. A section with a header alone, or with only unknown
// keys, does not count, since reading it would yield nothing but defaults.
bool HoldsAmpSettings(const ProfileDocument& document, int address) {
    const std::string section = AmpSectionName(address);
    if (!document.HasSection(section)) {
        return false;
    }
    return document.Contains(section, kDeviceInfoKey) ||
           std::ranges::any_of(ParameterKeys(), [&](const Key& key) {
               return document.Contains(section, key.name);
           });
}

// A single address with settings makes the file acceptable, so empty sections are named only when
// no address holds any. With bare AMP-1 and AMP-3 the text is "sections AMP-1, AMP-3 hold no
// setting key"; with AMP-3 alone it is "section AMP-3 holds no setting key".
std::optional<std::string> MissingAmpSettings(const ProfileDocument& document) {
    std::vector<std::string> bare;
    for (int address = 1; address <= kAddressCount; ++address) {
        if (HoldsAmpSettings(document, address)) {
            return std::nullopt;
        }
        if (document.HasSection(AmpSectionName(address))) {
            bare.push_back(AmpSectionName(address));
        }
    }
    if (bare.empty()) {
        return "no AMP-1 to AMP-10 section";
    }
    std::string list;
    for (const std::string& name : bare) {
        list += (list.empty() ? "" : ", ") + name;
    }
    return (bare.size() == 1 ? "section " + list + " holds" : "sections " + list + " hold") +
           " no setting key";
}

std::optional<std::string> SettingsReadProblem(const std::filesystem::path& path,
                                               FileReadStatus status) {
    return FileReadProblem(path, status, "too large for a settings file");
}

std::optional<std::string> SettingsFileProblem(const std::filesystem::path& path) {
    return CheckSettingsFile(path).Problem;
}

// Returns either the loaded document or the problem, never both. A caller can apply the returned
// document directly, and so uses the very text that was checked without opening the file again.
CheckedSettingsFile CheckSettingsFile(const std::filesystem::path& path) {
    ProfileDocument document = ProfileDocument::Load(path);
    // The read status is asked first because an unreadable file yields an empty document, which
    // the next check would report as having no sections.
    if (auto problem = SettingsReadProblem(path, document.Source())) {
        return {std::nullopt, problem};
    }
    if (auto missing = MissingAmpSettings(document)) {
        return {std::nullopt, path.string() + ": no amplifier settings in it (" + *missing + ")"};
    }
    return {std::move(document), std::nullopt};
}

}  // namespace orvan
