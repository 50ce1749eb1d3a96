/*
 * Compares two sets of amplifier settings and reports each value that differs. Each side, a file
 * or the amplifiers, first becomes a ComparedSettings; CompareSettings then walks the addresses
 * and PrintDifferences writes lines or JSON. File values are passed through the device words and
 * back beforehand, so rounding on the way to an amplifier does not show up as a difference. Two
 * files are each read by their own kinds, while a file set against amplifiers is read by the kinds
 * found on the link.
 */
#include "cli/diff_command.h"

#include <algorithm>

#include "cli/amp_report.h"
#include "cli/parameter_table.h"
#include "files/profile_file.h"
#include "files/zov_file.h"
#include "link/groups.h"
#include "model/channel_names.h"
#include "model/crossover.h"
#include "model/device_words.h"

namespace orvan {
namespace {

using Problem = std::optional<std::string>;

constexpr const char* kArrow = " \u2192 ";
// One bit per band from bit 0 up: a count of 3 would give binary 111. The type has room for at
// most 16 bands.
constexpr std::uint16_t kEveryBandOn = (1u << kEqBandCount) - 1;

// The mode the amplifier decodes from the four words the page sends for one section.
std::uint8_t SentMode(CrossoverPanelState& page, int channel, bool highPass) {
    using S = CoefficientSelector;
    // Going through the page's words, instead of copying the stored mode, makes whatever the page
    // cannot express come out as it would be sent.
    CrossoverSectionWords words;
    words.Stage1Type = Coefficient(page, channel, highPass ? S::HpStage1Type : S::LpStage1Type);
    words.Stage1Damping =
        Coefficient(page, channel, highPass ? S::HpStage1Damping : S::LpStage1Damping);
    words.Stage2Type = Coefficient(page, channel, highPass ? S::HpStage2Type : S::LpStage2Type);
    words.Stage2Damping =
        Coefficient(page, channel, highPass ? S::HpStage2Damping : S::LpStage2Damping);
    return DecodeMode(words, channel);
}

// Encoding and decoding again moves the value to the nearest one the word can carry, as the word
// functions round it.
std::uint16_t FrequencyAsSent(std::uint16_t hz) {
    return FrequencyFromWord(FrequencyWord(hz));
}

// Edits the record in place. Applying the word conversions here, in one place, keeps AsSent and
// AsHeld in agreement on rounding.
void ChannelAsSent(ChannelSettings& s, int channel) {
    s.Gain = static_cast<std::uint8_t>(LevelFromWord(LevelWord(s.Gain)));
    // Every channel is sent its own crossover from the page restored from its modes.
    CrossoverPanelState page;
    // Both modes must be read into the page before either is overwritten below. Only the B1 and B3
    // modes count; B2 and B4 are replaced by the results.
    RestorePanelState(page, s.LP_Mode_B1, s.HP_Mode_B3, channel);
    s.LP_Mode_B1 = s.LP_Mode_B2 = SentMode(page, channel, false);
    s.HP_Mode_B3 = s.HP_Mode_B4 = SentMode(page, channel, true);
    // Both stages of a section take the one frequency shown.
    s.LP_Freq_B1 = s.LP_Freq_B2 = FrequencyAsSent(s.LP_Freq_B1);
    s.HP_Freq_B3 = s.HP_Freq_B4 = FrequencyAsSent(s.HP_Freq_B3);
    DelayAndToneAsHeld(s, channel);
    for (EqBand& band : s.Bands) {
        band.EQ_Freq = FrequencyAsSent(band.EQ_Freq);
        band.EQ_Q = static_cast<std::uint8_t>(EqQFromWord(EqQWord(band.EQ_Q)));
        band.EQ_Gain = static_cast<std::uint8_t>(EqGainFromWord(EqGainWord(band.EQ_Gain)));
    }
}

std::string AmpName(int address) {
    return "AMP-" + std::to_string(address);
}

// The text is also what CompareSettings compares. Including the identity word makes two unknown
// amplifiers with words 7 and 9 differ, although neither has channels to compare.
std::string KindText(const std::optional<ComparedAmplifier>& amplifier) {
    if (!amplifier) {
        return "none";
    }
    if (ChannelsOf(amplifier->Kind).empty()) {
        return "unknown (Device Info " + std::to_string(amplifier->Identity) + ")";
    }
    return KindWords(amplifier->Kind);
}

// Values are compared as printed text, so a difference that show would not display is not
// reported. The JSON is built once per channel and used only to fill in the differences found.
void CompareChannel(int address, int channel, const AmpRecord& a, const AmpRecord& b,
                    std::vector<SettingDifference>& out) {
    const nlohmann::ordered_json aJson = ChannelSettingsJson(a, channel);
    const nlohmann::ordered_json bJson = ChannelSettingsJson(b, channel);
    for (const ChannelParameter& parameter : KeptParameters(channel)) {
        std::string aText = KeptValueText(a, channel, parameter);
        std::string bText = KeptValueText(b, channel, parameter);
        if (aText != bText) {
            out.push_back({address, channel, ParameterName(parameter), std::move(aText),
                           std::move(bText), KeptValueJson(aJson, parameter),
                           KeptValueJson(bJson, parameter)});
        }
    }
}

// A file as show reads it: each section for the kind its "Device Info" names.
std::optional<ComparedSettings> FileAsShown(const std::string& path, std::string& error) {
    // `error` is written only on failure, and the caller prints it.
    const LoadedSettingsFile loaded = LoadSettingsForShow(path);
    if (!loaded.view) {
        error = loaded.error;
        return std::nullopt;
    }
    const SettingsFileView& view = *loaded.view;
    ComparedSettings settings;
    for (int address : view.addresses) {
        const AmpKind kind = view.model.KindOf(address);
        // AsSent, not AsHeld: no amplifier is involved, so switched-off bands and bypass are not
        // folded into the gains.
        settings[address] = ComparedAmplifier{kind, view.model.AmpTable[address],
                                              AsSent(view.model.Record(address), kind)};
    }
    // These sections get a default record; only the kind and the identity word are taken from the
    // file.
    for (int address : view.unknown) {
        settings[address] =
            ComparedAmplifier{view.model.KindOf(address), view.model.AmpTable[address], {}};
    }
    return settings;
}

// The amplifiers found, as read back.
ComparedSettings Amplifiers(const AmpModel& amps) {
    ComparedSettings settings;
    for (int address : FoundAddresses(amps)) {
        settings[address] =
            ComparedAmplifier{amps.KindOf(address), amps.AmpTable[address], amps.Record(address)};
    }
    return settings;
}

// A file as apply reads it for the amplifiers found (each section for the kind of the
// amplifier at its address), as those amplifiers would hold it.
ComparedSettings FileAsApplied(const ProfileDocument& document, const AmpModel& amps) {
    // A scratch model, so that reading the file does not touch the values read back from the
    // amplifiers.
    AmpModel file;
    ComparedSettings settings;
    for (int address : FoundAddresses(amps)) {
        const AmpKind kind = amps.KindOf(address);
        file.ResetRecord(address);
        // The identity comes from the amplifier, not the file, and must be set before the section
        // is read, as it decides the kind. The kinds of both sides therefore agree here, and file
        // sections at addresses without an amplifier are left out.
        file.AmpTable[address] = amps.AmpTable[address];
        ReadAmpSection(file, address, document);
        settings[address] =
            ComparedAmplifier{kind, amps.AmpTable[address], AsHeld(file.Record(address), kind)};
    }
    return settings;
}

// Without differences the text form prints nothing, while the JSON form still prints a whole
// document with an empty list.
void PrintDifferences(const CliRequest& request, const std::vector<SettingDifference>& found,
                      std::ostream& out) {
    if (!request.json) {
        for (const SettingDifference& difference : found) {
            out << DifferenceLine(difference) << '\n';
        }
        return;
    }
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const SettingDifference& d : found) {
        list.push_back(
            {{"address", d.Address},
             {"channel", d.Channel == 0 ? nlohmann::ordered_json()
                                        : nlohmann::ordered_json(ChannelName(d.Channel))},
             {"parameter", d.Parameter},
             {"a", d.AJson},
             {"b", d.BJson}});
    }
    const nlohmann::ordered_json document = {{"format_version", kJsonFormatVersion},
                                             {"a", request.file},
                                             {"b", request.otherFile},
                                             {"differences", std::move(list)}};
    out << document.dump(2) << '\n';
}

bool IsAmplifiers(const std::string& side) {
    return side == kAmplifiersSide;
}

}  // namespace

// Works on a copy. Channels outside `kind` keep their stored values, and a kind without channels
// gets its channel values back unchanged.
AmpRecord AsSent(const AmpRecord& record, AmpKind kind) {
    AmpRecord sent = record;
    for (int channel : ChannelsOf(kind)) {
        ChannelAsSent(sent.Channel(channel), channel);
    }
    if (HasChannelFive(kind)) {
        sent.ChannelFive.Phase =
            static_cast<std::uint16_t>(PhaseFromWord(PhaseWord(record.ChannelFive.Phase)));
    }
    return sent;
}

AmpRecord AsHeld(const AmpRecord& record, AmpKind kind) {
    AmpRecord held = record;
    for (int channel : ChannelsOf(kind)) {
        ChannelSettings& s = held.Channel(channel);
        // The gains must be settled before the switches are reset below, since HeldEqGain needs
        // the bypass as stored. A band switched off at +4 dB thus becomes a band switched on at 0
        // dB.
        for (int band = 1; band <= kEqBandCount; ++band) {
            s.Band(band).EQ_Gain = HeldEqGain(s, band, s.EqBypass);
        }
        s.EQ_Status = kEveryBandOn;
        s.EqBypass = false;
    }
    // Rounding comes last, so the replaced gains pass through their words too.
    return AsSent(held, kind);
}

std::vector<SettingDifference> CompareSettings(const ComparedSettings& a,
                                               const ComparedSettings& b) {
    std::vector<SettingDifference> found;
    for (int address = 1; address <= kAddressCount; ++address) {
        const auto& x = a[address];
        const auto& y = b[address];
        if (!x && !y) {
            continue;
        }
        const std::string xKind = KindText(x);
        const std::string yKind = KindText(y);
        if (xKind != yKind) {
            found.push_back({address, 0, "kind", xKind, yKind, xKind, yKind});
        }
        // With an amplifier on one side only, the "kind" entry is the whole report; there are no
        // values to set against each other.
        if (!x || !y) {
            continue;
        }
        const std::vector<int> yChannels = ChannelsOf(y->Kind);
        // Only shared channels are compared: between CH1-CH4 and CH1-CH2 that is CH1 and CH2,
        // after the entry for the kind.
        for (int channel : ChannelsOf(x->Kind)) {
            if (std::ranges::find(yChannels, channel) != yChannels.end()) {
                CompareChannel(address, channel, x->Record, y->Record, found);
            }
        }
    }
    return found;
}

std::string DifferenceLine(const SettingDifference& d) {
    std::string where = AmpName(d.Address);
    if (d.Channel != 0) {
        where += " " + ChannelName(d.Channel);
    }
    return where + " " + d.Parameter + ": " + d.A + kArrow + d.B;
}

bool DiffReadsAmplifiers(const CliRequest& request) {
    return IsAmplifiers(request.file) || IsAmplifiers(request.otherFile);
}

// Sides are checked in the order given and the first problem is returned. The "amps" side is
// skipped, as it names no file.
std::optional<std::string> DiffFileProblem(const CliRequest& request) {
    for (const std::string& side : {request.file, request.otherFile}) {
        if (!IsAmplifiers(side)) {
            if (auto problem = SettingsFileProblem(side)) {
                return problem;
            }
        }
    }
    return std::nullopt;
}

int DiffFiles(const CliRequest& request, TerminalIo& io, std::ostream& out, bool& differ) {
    std::string error;
    const auto a = FileAsShown(request.file, error);
    // The second file is read only if the first was, so `error` still holds the reason of the one
    // that failed.
    const auto b = a ? FileAsShown(request.otherFile, error) : std::nullopt;
    if (!a || !b) {
        io.err << "orvan-cli: " << error << '\n';
        return 1;
    }
    const std::vector<SettingDifference> found = CompareSettings(*a, *b);
    PrintDifferences(request, found, out);
    // Buffered output can fail as late as the flush, so the stream is tested after it. `differ` is
    // set only once the result has been written.
    out.flush();
    if (!out) {
        io.err << "orvan-cli: cannot write the output\n";
        return 1;
    }
    differ = !found.empty();
    return 0;
}

// `amps` must already be filled by discovery, because both sides depend on it: one as the values,
// the other for the kinds by which the file is read.
std::optional<std::string> DiffWithAmplifiers(const CliRequest& request, const AmpModel& amps,
                                              std::ostream& out, bool& differ) {
    auto side = [&](const std::string& name) -> std::optional<ComparedSettings> {
        if (IsAmplifiers(name)) {
            return Amplifiers(amps);
        }
        const ProfileDocument document = ProfileDocument::Load(name);
        // Only whether there is a problem matters here; the wording is fetched again below through
        // DiffFileProblem.
        if (SettingsReadProblem(name, document.Source())) {
            return std::nullopt;
        }
        return FileAsApplied(document, amps);
    };
    const auto a = side(request.file);
    const auto b = side(request.otherFile);
    if (!a || !b) {
        // Checked before the link was opened; only a file changed meanwhile gets here.
        return DiffFileProblem(request).value_or("a settings file could not be read");
    }
    const std::vector<SettingDifference> found = CompareSettings(*a, *b);
    PrintDifferences(request, found, out);
    differ = !found.empty();
    return std::nullopt;
}

// A failed command has status 1, which in diff means "differ". It is turned into 2 here, and
// whatever `differ` says is then ignored.
int DiffExitStatus(int commandStatus, bool differ) {
    if (commandStatus != 0) {
        return kDiffTrouble;
    }
    return differ ? kDiffDiffer : kDiffSame;
}

}  // namespace orvan
