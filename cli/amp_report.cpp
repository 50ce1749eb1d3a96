/*
 * Renders amplifier settings already held in memory in two parallel forms, aligned plain text and
 * ordered JSON, for a bus scan, a single amplifier or a whole settings file. The text path
 * collects rows of string cells and passes them to one table formatter. The JSON path builds
 * nested objects and keeps quantities as numbers. Both draw on the same centre constants and
 * wording helpers, so a gain, slope or kind reads alike in either form. The model is only read and
 * no state is kept between calls, so a filled model is the one requirement and call order does not
 * matter.
 */
#include "cli/amp_report.h"

#include <algorithm>
#include <functional>
#include <sstream>

#include "files/profile_file.h"
#include "files/zov_file.h"
#include "model/channel_names.h"
#include "model/crossover_mode.h"
#include "model/scales.h"

namespace orvan {
namespace {

// Centres of the codes that are shown relative to a neutral point.
constexpr int kLevelCentre = 30;
// Tone gain code that reads as 0 dB: a code of 20 is reported as 4, a code of 10 as -6.
constexpr int kToneGainCentre = 16;
constexpr int kEqGainCentre = 30;
// Fills the cell of a setting the channel does not have, so that later cells stay under their own
// channel.
constexpr const char* kNotThere = "-";

using Row = std::vector<std::string>;

// Columns left-aligned, two blanks apart, no trailing blanks.
std::string FormatTable(const std::vector<Row>& rows) {
    // Widths are counted in bytes, so columns line up only while each character of a cell takes
    // one byte.
    std::vector<std::size_t> widths;
    for (const Row& row : rows) {
        // Rows may differ in length. Taking the maximum keeps a short row from dropping the widths
        // of columns found earlier.
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (std::size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], row[i].size());
        }
    }
    std::string out;
    for (const Row& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // The last cell of a row gets no padding. In a column 9 wide, an earlier cell "off" is
            // followed by 9 - 3 + 2 = 8 blanks.
            if (i + 1 < row.size()) {
                line.append(widths[i] - row[i].size() + 2, ' ');
            }
        }
        // Blanks can still trail when the last cell is empty, as for a scanned kind without
        // channels. If the whole line is blank, the search returns npos, npos + 1 wraps to 0 and
        // the line is erased entirely.
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
    }
    return out;
}

// A row with one cell per channel; `cell` gives the text of a channel.
Row ChannelRow(std::string label, const std::vector<int>& channels,
               const std::function<std::string(int)>& cell) {
    // The label takes column 0, so the cell of channels[i] lands in column i + 1. Rows of one
    // table must therefore be built from the same channel list.
    Row row{std::move(label)};
    for (int channel : channels) {
        row.push_back(cell(channel));
    }
    return row;
}

// Appends the four rows of one crossover section; highPass decides whether the B3 or the B1 fields
// are read.
void AddSectionRows(std::vector<Row>& rows, const AmpRecord& record,
                    const std::vector<int>& channels, bool highPass) {
    auto mode = [&](int c) {
        const ChannelSettings& s = record.Channel(c);
        return highPass ? s.HP_Mode_B3 : s.LP_Mode_B1;
    };
    auto freq = [&](int c) {
        const ChannelSettings& s = record.Channel(c);
        return highPass ? s.HP_Freq_B3 : s.LP_Freq_B1;
    };
    rows.push_back(ChannelRow(highPass ? "High-pass" : "Low-pass", channels,
                              [&](int c) { return ModeIsOff(mode(c)) ? "off" : "on"; }));
    // Family, slope and frequency are listed even when the section is off, so the stored values
    // stay visible.
    rows.push_back(ChannelRow("  family", channels, [&](int c) { return FamilyText(mode(c)); }));
    rows.push_back(ChannelRow("  slope (dB/oct)", channels,
                              [&](int c) { return FormatDecimal(SlopeDb(mode(c))); }));
    rows.push_back(
        ChannelRow("  frequency (Hz)", channels, [&](int c) { return FormatDecimal(freq(c)); }));
}

std::string ChannelTable(const AmpRecord& record, const std::vector<int>& channels) {
    std::vector<Row> rows;
    rows.push_back(ChannelRow("", channels, [](int c) { return ChannelName(c); }));
    rows.push_back(ChannelRow("Gain (dB)", channels, [&](int c) {
        return FormatCentered(record.Channel(c).Gain, kLevelCentre);
    }));
    AddSectionRows(rows, record, channels, false);
    AddSectionRows(rows, record, channels, true);
    rows.push_back(ChannelRow("Delay", channels, [&](int c) {
        return IsSubChannel(c) ? kNotThere : FormatDecimal(record.Channel(c).Delay_Time);
    }));
    // The phase is a single field of the record, not of a channel, so it is read from ChannelFive
    // whichever sub channel is asked for.
    rows.push_back(ChannelRow("Phase (deg)", channels, [&](int c) {
        return IsSubChannel(c) ? FormatDecimal(record.ChannelFive.Phase) : kNotThere;
    }));
    // Guards the four tone rows in one place: a sub channel gets the dash and its Tone is never
    // formatted.
    auto tone = [&](int c, auto field) {
        return IsSubChannel(c) ? std::string(kNotThere) : field(record.Channel(c).Tone);
    };
    rows.push_back(ChannelRow("Bass (Hz)", channels, [&](int c) {
        return tone(c, [](const ToneSettings& t) { return FormatDecimal(t.Bass_Freq); });
    }));
    rows.push_back(ChannelRow("Bass (dB)", channels, [&](int c) {
        return tone(
            c, [](const ToneSettings& t) { return FormatCentered(t.Bass_Gain, kToneGainCentre); });
    }));
    rows.push_back(ChannelRow("Treble (Hz)", channels, [&](int c) {
        return tone(c, [](const ToneSettings& t) { return FormatDecimal(t.Treble_Freq); });
    }));
    rows.push_back(ChannelRow("Treble (dB)", channels, [&](int c) {
        return tone(c, [](const ToneSettings& t) {
            return FormatCentered(t.Treble_Gain, kToneGainCentre);
        });
    }));
    return FormatTable(rows);
}

bool BandOn(const ChannelSettings& channel, int band) {
    return IsEqBandOn(channel.EQ_Status, band);
}

// The table lies on its side: five fixed rows, and one column added per band. Each pass of the
// loop must append to all five rows, or the later bands shift out of line.
std::string EqTable(const ChannelSettings& channel, int number) {
    std::vector<Row> rows(5);
    rows[0] = {"EQ " + ChannelName(number)};
    rows[1] = {"  frequency (Hz)"};
    rows[2] = {"  gain (dB)"};
    rows[3] = {"  Q"};
    rows[4] = {"  band"};
    for (int band = 1; band <= kEqBandCount; ++band) {
        const EqBand& b = channel.Band(band);
        rows[0].push_back(std::to_string(band));
        rows[1].push_back(FormatDecimal(b.EQ_Freq));
        rows[2].push_back(FormatCentered(b.EQ_Gain, kEqGainCentre));
        rows[3].push_back(FormatHundredths(b.EQ_Q));
        rows[4].push_back(BandOn(channel, band) ? "on" : "off");
    }
    return FormatTable(rows);
}

// The braces become a JSON object because each inner pair starts with a string key. As in the text
// table, the stored values are given for a section that is off too.
nlohmann::ordered_json SectionJson(std::uint8_t mode, std::uint16_t frequency) {
    return {{"on", !ModeIsOff(mode)},
            {"family", FamilyText(mode)},
            {"slope_db_per_octave", SlopeDb(mode)},
            {"frequency_hz", frequency}};
}

}  // namespace

// The set of keys depends on the channel: a sub channel has phase_degrees, the others have
// delay_cm, bass and treble instead. Gains are plain differences from the centre, so a Gain code
// of 24 gives gain_db -6.
nlohmann::ordered_json ChannelSettingsJson(const AmpRecord& record, int number) {
    const ChannelSettings& c = record.Channel(number);
    nlohmann::ordered_json out = {{"channel", ChannelName(number)},
                                  {"gain_db", c.Gain - kLevelCentre},
                                  {"lp", SectionJson(c.LP_Mode_B1, c.LP_Freq_B1)},
                                  {"hp", SectionJson(c.HP_Mode_B3, c.HP_Freq_B3)}};
    if (IsSubChannel(number)) {
        out["phase_degrees"] = record.ChannelFive.Phase;
    } else {
        out["delay_cm"] = c.Delay_Time;
        out["bass"] = {{"frequency_hz", c.Tone.Bass_Freq},
                       {"gain_db", c.Tone.Bass_Gain - kToneGainCentre}};
        out["treble"] = {{"frequency_hz", c.Tone.Treble_Freq},
                         {"gain_db", c.Tone.Treble_Gain - kToneGainCentre}};
    }
    nlohmann::ordered_json bands = nlohmann::ordered_json::array();
    for (int band = 1; band <= kEqBandCount; ++band) {
        const EqBand& b = c.Band(band);
        // Q is stored in hundredths. Dividing by 100.0 rather than 100 keeps the fraction, so 141
        // becomes 1.41.
        bands.push_back({{"band", band},
                         {"frequency_hz", b.EQ_Freq},
                         {"gain_db", b.EQ_Gain - kEqGainCentre},
                         {"q", b.EQ_Q / 100.0},
                         {"on", BandOn(c, band)}});
    }
    out["eq"] = std::move(bands);
    return out;
}

// Any family other than the two named cases, including an unexpected value, comes out as
// LINKWITZ-RILEY.
std::string FamilyText(std::uint8_t mode) {
    switch (ModeFamily(mode)) {
        case CrossoverFamily::Butterworth:
            return "BUTTERWORTH";
        case CrossoverFamily::Bessel:
            return "BESSEL";
        default:
            return "LINKWITZ-RILEY";
    }
}

// The slope value counts steps of 6 dB per octave from zero: 0 gives 6, 3 gives 24.
int SlopeDb(std::uint8_t mode) {
    return 6 * (static_cast<int>(ModeSlope(mode)) + 1);
}

// These words also go into the JSON as "kind", so rewording them changes what programs reading
// that output see.
std::string KindWords(AmpKind kind) {
    switch (kind) {
        case AmpKind::FiveChannel:
            return "five-channel";
        case AmpKind::FourChannel:
            return "four-channel";
        case AmpKind::TwoChannel:
            return "two-channel";
        case AmpKind::Subwoofer:
            return "subwoofer";
        default:
            return "unknown";
    }
}

// Names only the first and last channel, which describes the amplifier correctly as long as
// ChannelsOf lists a run without gaps. A kind without channels gives an empty string.
std::string ChannelRange(AmpKind kind) {
    const std::vector<int> channels = ChannelsOf(kind);
    if (channels.empty()) {
        return {};
    }
    if (channels.size() == 1) {
        return ChannelName(channels.front());
    }
    return ChannelName(channels.front()) + "-" + ChannelName(channels.back());
}

std::string AmpList(const std::vector<int>& addresses) {
    std::string text;
    for (int address : addresses) {
        // The text is empty only before the first address, so {1, 3} gives "AMP-1, AMP-3" with no
        // stray comma.
        text += (text.empty() ? "AMP-" : ", AMP-") + std::to_string(address);
    }
    return text;
}

// Yields addresses in ascending order; ScanText and ScanJson both rely on it, so they list the
// same amplifiers. A zero AddressMask means nothing was found, whatever AmpTable holds.
std::vector<int> FoundAddresses(const AmpModel& model) {
    std::vector<int> found;
    if (model.AddressMask == 0) {
        return found;
    }
    for (int address = 1; address <= kAddressCount; ++address) {
        // Only the low byte decides: 0x10 and above counts as an amplifier, so 0x0110 is listed
        // and 0x1205 is not. The table is indexed by the address itself, starting at 1.
        if ((model.AmpTable[address] & 0xFF) >= 0x10) {
            found.push_back(address);
        }
    }
    return found;
}

std::string ScanText(const AmpModel& model, bool remotePresent) {
    std::vector<Row> rows;
    for (int address : FoundAddresses(model)) {
        const AmpKind kind = model.KindOf(address);
        std::string kindText = KindWords(kind);
        // A kind that is not a recognised amplifier also shows its raw identity. std::hex stays
        // set on a stream, hence one local to this branch.
        if (!IsAmplifierKind(kind)) {
            std::ostringstream hex;
            hex << " (identity 0x" << std::hex << std::uppercase << model.AmpTable[address] << ")";
            kindText += hex.str();
        }
        rows.push_back({"AMP-" + std::to_string(address), kindText, ChannelRange(kind)});
    }
    return FormatTable(rows) + "remote controller: " + (remotePresent ? "answered" : "not found") +
           "\n";
}

// The identity is written as a JSON number, so it appears in decimal where ScanText shows
// hexadecimal. Starting from array() makes an empty scan print [] rather than null.
nlohmann::ordered_json ScanJson(const AmpModel& model, bool remotePresent) {
    nlohmann::ordered_json amplifiers = nlohmann::ordered_json::array();
    for (int address : FoundAddresses(model)) {
        const AmpKind kind = model.KindOf(address);
        nlohmann::ordered_json channels = nlohmann::ordered_json::array();
        for (int channel : ChannelsOf(kind)) {
            channels.push_back(ChannelName(channel));
        }
        amplifiers.push_back({{"address", address},
                              {"kind", KindWords(kind)},
                              {"identity", model.AmpTable[address]},
                              {"channels", std::move(channels)}});
    }
    return {{"format_version", kJsonFormatVersion},
            {"amplifiers", std::move(amplifiers)},
            {"remote_controller", remotePresent}};
}

std::string SettingsText(const AmpModel& model, int address) {
    return SettingsText(model, address, ChannelsOf(model.KindOf(address)));
}

// Columns and EQ blocks follow the order of the given channels. The heading still names the full
// range of the amplifier, even when only some channels are shown.
std::string SettingsText(const AmpModel& model, int address, const std::vector<int>& channels) {
    const AmpKind kind = model.KindOf(address);
    const AmpRecord& record = model.Record(address);
    std::string out = "AMP-" + std::to_string(address) + "  " + KindWords(kind) + "  " +
                      ChannelRange(kind) + "\n\n";
    out += ChannelTable(record, channels);
    for (int channel : channels) {
        out += "\n" + EqTable(record.Channel(channel), channel);
    }
    return out;
}

nlohmann::ordered_json SettingsJson(const AmpModel& model, int address) {
    return SettingsJson(model, address, ChannelsOf(model.KindOf(address)));
}

// Carries no format_version, since SettingsFileJson nests these objects and states the version
// once at the top. The channels are not checked against the kind here.
nlohmann::ordered_json SettingsJson(const AmpModel& model, int address,
                                    const std::vector<int>& only) {
    const AmpKind kind = model.KindOf(address);
    nlohmann::ordered_json channels = nlohmann::ordered_json::array();
    for (int channel : only) {
        channels.push_back(ChannelSettingsJson(model.Record(address), channel));
    }
    return {{"address", address}, {"kind", KindWords(kind)}, {"channels", std::move(channels)}};
}

// An empty result means the channel is there; otherwise the text is a message for the user.
// Presence is judged by the section's own channel list, and the kind only supplies the wording.
std::optional<std::string> ChannelProblem(const AmpSection& section,
                                          const std::filesystem::path& path, int channel) {
    if (std::ranges::find(section.Channels, channel) != section.Channels.end()) {
        return std::nullopt;
    }
    const AmpKind kind = section.Kind();
    const std::string words = section.KnownKind ? KindWords(kind) + " amplifier" : "amplifier";
    return AmpSectionName(section.Address) + " in " + path.string() + " is a " + words +
           " without " + ChannelName(channel) + " (it has " + ChannelRange(kind) + ")";
}

// Walks the addresses upwards, so known and unknown amplifiers are interleaved by number
// regardless of their order in the view. An address in both lists is shown as known.
std::string SettingsFileText(const SettingsFileView& view) {
    std::string out;
    for (int address = 1; address <= kAddressCount; ++address) {
        const bool known = std::ranges::find(view.addresses, address) != view.addresses.end();
        const bool unknown = std::ranges::find(view.unknown, address) != view.unknown.end();
        // Checked before the block is added, so the blank line falls between blocks and never at
        // the start or end.
        if (!out.empty() && (known || unknown)) {
            out += "\n";
        }
        if (known) {
            out += SettingsText(view.model, address);
        } else if (unknown) {
            std::ostringstream line;
            line << "AMP-" << address << "  unknown kind (Device Info "
                 << view.model.AmpTable[address] << "): no settings read\n";
            out += line.str();
        }
    }
    return out;
}

// Unlike the text form, this keeps the order of the view's lists and puts unknown amplifiers in an
// array of their own, with just address and identity. Both arrays are present even when empty.
nlohmann::ordered_json SettingsFileJson(const SettingsFileView& view) {
    nlohmann::ordered_json amplifiers = nlohmann::ordered_json::array();
    for (int address : view.addresses) {
        amplifiers.push_back(SettingsJson(view.model, address));
    }
    nlohmann::ordered_json unknown = nlohmann::ordered_json::array();
    for (int address : view.unknown) {
        unknown.push_back({{"address", address}, {"identity", view.model.AmpTable[address]}});
    }
    return {{"format_version", kJsonFormatVersion},
            {"amplifiers", std::move(amplifiers)},
            {"unknown", std::move(unknown)}};
}

}  // namespace orvan
