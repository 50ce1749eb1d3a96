/*
 * Runs the commands that tune channels in a settings file without a device: fitting the EQ to a
 * measurement, importing filters, and setting delays from speaker distances. Each checks its
 * options and the output path, loads the amplifier's section, computes new values, stores them in
 * the section's record and has WriteChannels save the file. The report comes after saving, since
 * its text form says the file was written. Helpers hand problems back as text, and the commands
 * turn them into a stderr line and exit status 1.
 */
#include "cli/tuning_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/align_measured.h"
#include "cli/amp_report.h"
#include "cli/seat_positions.h"
#include "files/file_sections.h"
#include "files/filter_import.h"
#include "files/measurement_import.h"
#include "files/text_lines.h"
#include "model/channel_names.h"
#include "model/scales.h"
#include "tuning/eq_fit.h"
#include "tuning/measurement_session.h"
#include "tuning/time_alignment.h"

namespace orvan {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Problem = std::optional<std::string>;

// A target file may be a handful of points.
constexpr std::size_t kMinTargetPoints = 2;
// Used when --bass-shelf gives a level without a frequency.
constexpr double kDefaultShelfHz = 100.0;

// Returns the exit status so that a command can print its reason and leave in one statement.
int Fail(TerminalIo& io, const std::string& reason) {
    io.err << "orvan-cli: " << reason << '\n';
    return 1;
}

// The format must take exactly one double. Text beyond 47 characters is cut off by snprintf.
std::string Number(double value, const char* format = "%g") {
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Writes to problem only on failure. Infinity and NaN are refused along with text that is no
// number, so callers can calculate with the result directly.
std::optional<double> NumberOption(const std::string& text, const std::string& option,
                                   std::string& problem) {
    const std::optional<double> value = ParseDecimal(text);
    if (!value || !std::isfinite(*value)) {
        problem = option + ": expected a number, not '" + text + "'";
        return std::nullopt;
    }
    return value;
}

// False also when the two cannot be compared, as with an output file that does not exist yet; the
// error is dropped on purpose because such an output is acceptable.
bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code error;
    return fs::equivalent(a, b, error);
}

// A file the command reads, and what it is to the command.
struct ReadFile {
    std::string path;
    const char* role;
};

// OUT may be SETTINGS itself, as named; it may never be a file the command reads otherwise.
Problem OutputProblem(const TuningOptions& options, const std::vector<ReadFile>& reads) {
    // An empty path stands for an option that was not given, such as a missing --target, and is
    // skipped. The comparison is by file, not by spelling, so "./a.txt" and "a.txt" are recognised
    // as the same.
    for (const ReadFile& read : reads) {
        if (!read.path.empty() && SameFile(options.out, read.path)) {
            return "--out " + options.out + ": that is " + read.role +
                   " being read; choose another output";
        }
    }
    std::error_code error;
    if (fs::is_directory(options.out, error)) {
        return "--out " + options.out + ": is a folder";
    }
    return std::nullopt;
}

// ---- JSON and text of the channel's EQ ---------------------------------------------------

Json BandsJson(const ChannelSettings& settings) {
    // Lists every band, also those that are flat or off, so a reader can rely on the band numbers.
    // Stored codes become units here: the gain is counted from kFlatEqGainCode, and a stored Q of
    // 150 is given as 1.5.
    Json bands = Json::array();
    for (int band = 1; band <= kEqBandCount; ++band) {
        const EqBand& b = settings.Band(band);
        bands.push_back({{"band", band},
                         {"frequency_hz", b.EQ_Freq},
                         {"gain_db", b.EQ_Gain - kFlatEqGainCode},
                         {"q", b.EQ_Q / 100.0},
                         {"on", IsEqBandOn(settings.EQ_Status, band)}});
    }
    return bands;
}

// Only a positive gain needs its sign added: 3 gives "+3 dB", 0 gives "0 dB" and -3 gives "-3 dB".
std::string GainText(int db) {
    return (db > 0 ? "+" : "") + std::to_string(db) + " dB";
}

std::string BandLine(const ChannelSettings& settings, int band) {
    const EqBand& b = settings.Band(band);
    std::string line = "  band " + std::to_string(band) + ": ";
    // A flat band has no effect at its frequency, so frequency and Q are left out. The switch is
    // told separately below, which makes "flat (off)" possible.
    if (b.EQ_Gain == kFlatEqGainCode) {
        line += "flat";
    } else {
        line += std::to_string(b.EQ_Freq) + " Hz, " + GainText(b.EQ_Gain - kFlatEqGainCode) + ", " +
                FormatHundredths(b.EQ_Q) + " oct";
    }
    if (!IsEqBandOn(settings.EQ_Status, band)) {
        line += " (off)";
    }
    return line + "\n";
}

// Keeps computed figures short in the JSON: 3.14159 becomes 3.14. Halves round away from zero.
double Hundredths(double value) {
    return std::round(value * 100.0) / 100.0;
}

// Shelf gains are stored as codes with 16 for 0 dB, so 20 is written as 4 and 10 as -6. The cast
// makes the signed arithmetic explicit.
Json ShelfJson(std::uint16_t hz, std::uint8_t gain) {
    return {{"frequency_hz", hz}, {"gain_db", static_cast<int>(gain) - 16}};
}

Json FiguresJson(const FitFigures& figures) {
    return {{"max_db", Hundredths(figures.MaxDb)}, {"rms_db", Hundredths(figures.RmsDb)}};
}

// What the fit tells besides the bands: the level change, the gain and the notches left.
Json FitNotesJson(const FitResult& result) {
    Json notches = Json::array();
    for (const FitNotch& notch : result.NotchesLeft) {
        notches.push_back({{"frequency_hz", std::lround(notch.Hz)},
                           {"low_hz", std::lround(notch.LowHz)},
                           {"high_hz", std::lround(notch.HighHz)},
                           {"depth_db", Hundredths(notch.DepthDb)}});
    }
    // The object is built to be merged into the report of PrintFit, so its keys must differ from
    // the ones there. One step of the gain code counts as 1 dB.
    return {{"level_change_db", Hundredths(result.LevelChangeDb)},
            {"gain",
             {{"code_before", result.GainCodeBefore},
              {"code_after", result.GainCodeAfter},
              {"change_db", result.GainCodeAfter - result.GainCodeBefore}}},
            {"notches_left", notches}};
}

// The same as text, a line each.
std::string FitNotesText(const FitResult& result) {
    std::string text = "level change " + Number(result.LevelChangeDb, "%+.1f") + " dB";
    const int step = result.GainCodeAfter - result.GainCodeBefore;
    if (step != 0) {
        // Codes 30 and 27 would read "gain code 30 -> 27 (-3 dB)".
        text += "; gain code " + std::to_string(result.GainCodeBefore) + " -> " +
                std::to_string(result.GainCodeAfter) + " (" + Number(step, "%+g") + " dB)";
    } else if (std::fabs(result.LevelChangeDb) >= 0.5) {
        // Reached only when the gain code was left alone and the level moved by at least 0.5 dB.
        // The sign is turned round because this is the correction: a level change of -2.0 dB asks
        // for +2.0 dB of gain.
        text += " (the channel's gain would take " + Number(-result.LevelChangeDb, "%+.1f") +
                " dB to keep its level)";
    }
    text += "\n";
    for (const FitNotch& notch : result.NotchesLeft) {
        text += "notch left alone: " + Number(std::round(notch.Hz)) + " Hz (" +
                Number(std::round(notch.LowHz)) + ".." + Number(std::round(notch.HighHz)) +
                " Hz), " + Number(notch.DepthDb, "%.1f") + " dB below its surroundings\n";
    }
    return text;
}

// ---- fit-eq ----------------------------------------------------------------------------

// The range "LO:HI" in Hz.
std::optional<std::pair<double, double>> RangeOption(const std::string& text,
                                                     std::string& problem) {
    // Without a colon both halves stay empty and one message covers every malformed range. Only
    // the form is checked here, not that LO lies below HI.
    const std::size_t colon = text.find(':');
    const auto low = colon == std::string::npos
                         ? std::nullopt
                         : ParseDecimal(std::string_view(text).substr(0, colon));
    const auto high = colon == std::string::npos
                          ? std::nullopt
                          : ParseDecimal(std::string_view(text).substr(colon + 1));
    if (!low || !high || !std::isfinite(*low) || !std::isfinite(*high)) {
        problem = "--range: expected LO:HI in Hz, e.g. 20:20000, not '" + text + "'";
        return std::nullopt;
    }
    return std::pair{*low, *high};
}

// The limits of the options, and what else the fit is told; the reason when one of them is
// no good.
Problem ReadFitLimits(const TuningOptions& options, FitRequest& request) {
    std::string problem;
    // An option given sets its value; each one's own check is the fit's.
    const struct {
        const std::string& text;
        const char* name;
        // A reference into the request, so assigning through the table below changes the request
        // itself even though the table is const.
        double& value;
    } numbers[] = {
        {options.maxBoost, "--max-boost", request.Limits.MaxBoostDb},
        {options.maxCut, "--max-cut", request.Limits.MaxCutDb},
        {options.minSpacing, "--min-spacing", request.Limits.MinSpacingOctaves},
        {options.trebleAverage, "--treble-average", request.TrebleAverageHz},
    };
    for (const auto& number : numbers) {
        // An option that was not given leaves the request's default in place.
        if (number.text.empty()) {
            continue;
        }
        const auto value = NumberOption(number.text, number.name, problem);
        if (!value) {
            return problem;
        }
        number.value = *value;
    }
    // "12" and "-12" both mean cuts down to 12 dB below the mean.
    request.Limits.MaxCutDb = std::fabs(request.Limits.MaxCutDb);
    // Unlike the numbers above, these are copied unconditionally, so the values the options hold
    // when nothing was given replace the request's own.
    request.Limits.Bands = options.bands;
    request.Limits.KeepEnabledBands = options.keepBands;
    request.Limits.SetGain = options.setGain;
    request.Limits.Shelves = options.shelves;
    return std::nullopt;
}

// The target and limits of the options; the reason when one of them is no good.
Problem ReadFitOptions(const TuningOptions& options, FitRequest& request) {
    std::string problem;
    const auto range = RangeOption(options.range, problem);
    if (!range) {
        return problem;
    }
    std::tie(request.LowHz, request.HighHz) = *range;
    // "flat" is a keyword here, so a target file of that name has to be given with a path, such as
    // "./flat".
    const bool curve = !options.target.empty() && options.target != "flat";
    // Refused before the target file is opened; otherwise the steps below would turn the Curve
    // shape into Tilt and the file would be ignored.
    if (curve && (!options.tilt.empty() || !options.bassShelf.empty())) {
        return std::string("--tilt and --bass-shelf shape a flat target, not a target file");
    }
    if (curve) {
        const ImportedMeasurement target = ReadMeasurementFile(options.target, kMinTargetPoints);
        if (!target.measurement) {
            return "--target " + target.error;
        }
        request.Target.Shape = TargetShape::Curve;
        request.Target.Curve = *target.measurement;
    }
    if (!options.tilt.empty()) {
        const auto tilt = NumberOption(options.tilt, "--tilt", problem);
        if (!tilt) {
            return problem;
        }
        request.Target.Shape = TargetShape::Tilt;
        request.Target.TiltDbPerDecade = *tilt;
    }
    if (!options.bassShelf.empty()) {
        // Without "@", at is npos and the first substr takes the whole text: "6" is 6 dB at
        // kDefaultShelfHz, "6@80" is 6 dB at 80 Hz. "6@" fails, because an empty frequency is no
        // number.
        const std::size_t at = options.bassShelf.find('@');
        const auto db = NumberOption(options.bassShelf.substr(0, at), "--bass-shelf", problem);
        const auto hz = at == std::string::npos ? std::optional<double>(kDefaultShelfHz)
                                                : NumberOption(options.bassShelf.substr(at + 1),
                                                               "--bass-shelf", problem);
        // This message replaces the one NumberOption left in problem, since it shows the whole
        // form expected of the option.
        if (!db || !hz) {
            return "--bass-shelf: expected DB or DB@HZ, e.g. 6@80, not '" + options.bassShelf + "'";
        }
        // The shelf is part of the Tilt shape, so it works with or without --tilt; a slope set
        // above is kept and the two add up in one target.
        request.Target.Shape = TargetShape::Tilt;
        request.Target.BassShelfDb = *db;
        request.Target.BassShelfHz = *hz;
    }
    return ReadFitLimits(options, request);
}

std::string TargetText(const FitTarget& target) {
    // Flat leaves the switch for the last return. With no default case, a compiler can warn when a
    // new shape is not handled.
    switch (target.Shape) {
        case TargetShape::Flat:
            break;
        case TargetShape::Tilt: {
            std::string text = "tilt " + Number(target.TiltDbPerDecade) + " dB/decade";
            if (target.BassShelfDb != 0.0) {
                text += ", bass shelf " + Number(target.BassShelfDb) + " dB at " +
                        Number(target.BassShelfHz) + " Hz";
            }
            return text + " target";
        }
        case TargetShape::Curve:
            return "target curve";
    }
    return "flat target";
}

// What fit-eq prints: the bands, the figures and the notes, as text or JSON.
void PrintFit(const TuningOptions& options, const FitRequest& request, const std::string& spread,
              const FitResult& result, std::ostream& out) {
    if (options.json) {
        Json json{{"format_version", kJsonFormatVersion},
                  {"bands", BandsJson(result.Settings)},
                  {"before", FiguresJson(result.Before)},
                  {"after", FiguresJson(result.After)}};
        // Merges the notes into the top level of the object rather than nesting them under a key
        // of their own.
        json.update(FitNotesJson(result));
        // The "shelves" key exists only when shelves were fitted, so a reader of the JSON must not
        // expect it in every report.
        if (result.ShelvesFitted) {
            const ToneSettings& tone = result.Settings.Tone;
            json["shelves"] = {{"bass", ShelfJson(tone.Bass_Freq, tone.Bass_Gain)},
                               {"treble", ShelfJson(tone.Treble_Freq, tone.Treble_Gain)}};
        }
        out << json.dump(2) << '\n';
    } else {
        out << "fit-eq: AMP-" << options.address << " CH" << options.channel << ", "
            << Number(request.LowHz) << ".." << Number(request.HighHz) << " Hz, "
            << TargetText(request.Target) << '\n';
        if (!spread.empty()) {
            out << "  " << spread << '\n';
        }
        for (int band = 1; band <= kEqBandCount; ++band) {
            out << BandLine(result.Settings, band);
        }
        out << "deviation from the target (1/6-octave smoothed): before max "
            << Number(result.Before.MaxDb, "%.2f") << " dB, RMS "
            << Number(result.Before.RmsDb, "%.2f") << " dB; after max "
            << Number(result.After.MaxDb, "%.2f") << " dB, RMS "
            << Number(result.After.RmsDb, "%.2f") << " dB\n";
        if (result.ShelvesFitted) {
            const ToneSettings& tone = result.Settings.Tone;
            out << "  bass shelf: " << tone.Bass_Freq << " Hz, "
                << GainText(static_cast<int>(tone.Bass_Gain) - 16)
                << "\n  treble shelf: " << tone.Treble_Freq << " Hz, "
                << GainText(static_cast<int>(tone.Treble_Gain) - 16) << '\n';
        }
        out << FitNotesText(result);
        out << "written to " << options.out << '\n';
    }
}

}  // namespace

int FitEqCommand(const CliRequest& cli, TerminalIo& io, std::ostream& out) {
    const TuningOptions& options = cli.tuning;
    FitRequest choices;
    // The options come first because the frequency range is needed later for the spread of the
    // positions, and because a mistyped option should fail before the settings are loaded.
    if (auto problem = ReadFitOptions(options, choices)) {
        return Fail(io, *problem);
    }
    std::vector<ReadFile> reads;
    // The input may name one file per microphone position, and the output must be none of them.
    // The list is split at commas just as ReadSeatPositions does it; the two must stay alike or a
    // position would escape the check.
    for (const std::string_view file : SplitFields(options.input, ",")) {
        reads.push_back({std::string(file), "the measurement"});
    }
    reads.push_back({options.target, "the target curve"});
    if (auto problem = OutputProblem(options, reads)) {
        return Fail(io, *problem);
    }
    LoadedAmpSection loaded = LoadAmpSection(options.settings, options.address);
    if (!loaded.Section) {
        return Fail(io, loaded.Error);
    }
    AmpSection& section = *loaded.Section;
    if (auto problem = ChannelProblem(section, options.settings, options.channel)) {
        return Fail(io, *problem);
    }
    // The range goes along only for the spread figures; the average that comes back is handed on
    // whole to the fit.
    const SeatPositions measured = ReadSeatPositions(options.input, choices.LowHz, choices.HighHz);
    if (!measured.Average) {
        return Fail(io, measured.Error);
    }
    // The measurement was taken with the channel as the file holds it.
    const FitRequest request =
        RecordFitRequest(section.Model.Record(section.Address), section.Address, options.channel,
                         *measured.Average, choices);
    const FitOutcome fitted = orvan::FitEq(request);
    if (!fitted.Result) {
        return Fail(io, fitted.Error);
    }
    const FitResult& result = *fitted.Result;
    // WriteChannels copies from the section's record, so the fitted settings must be stored there
    // first. This replaces the whole channel, which is why the fit returns complete settings and
    // not just bands.
    section.Channel(options.channel) = result.Settings;
    if (auto problem = WriteChannels(section, {options.channel}, options.out)) {
        return Fail(io, *problem);
    }
    PrintFit(options, request, measured.Spread, result, out);
    return 0;
}

namespace {

// ---- import-filters --------------------------------------------------------------------

const char* OutcomeWord(FilterOutcome outcome) {
    // Dropped leaves the switch for the return at the end. These words are written to the JSON
    // report, so changing one changes what scripts read.
    switch (outcome) {
        case FilterOutcome::Taken:
            return "taken";
        case FilterOutcome::Snapped:
            return "snapped";
        case FilterOutcome::Clamped:
            return "clamped";
        case FilterOutcome::Kept:
            return "kept";
        case FilterOutcome::Dropped:
            break;
    }
    return "dropped";
}

}  // namespace

int ImportFiltersCommand(const CliRequest& cli, TerminalIo& io, std::ostream& out) {
    const TuningOptions& options = cli.tuning;
    if (auto problem = OutputProblem(options, {{options.input, "the filter file"}})) {
        return Fail(io, *problem);
    }
    LoadedAmpSection loaded = LoadAmpSection(options.settings, options.address);
    if (!loaded.Section) {
        return Fail(io, loaded.Error);
    }
    AmpSection& section = *loaded.Section;
    if (auto problem = ChannelProblem(section, options.settings, options.channel)) {
        return Fail(io, *problem);
    }
    // The reader is given the channel's present settings along with the file, and its result
    // replaces the whole channel below.
    const ImportedFilters imported =
        ReadFilterFile(options.input, section.Channel(options.channel), options.channel);
    if (!imported.Settings) {
        return Fail(io, imported.Error);
    }
    // Filters reported as Kept or Dropped do not count as a change. If the report holds nothing
    // else, no file is written, even when --out names a different file from the settings.
    const bool anyTaken = std::ranges::any_of(imported.Report, [](const FilterReport& r) {
        return r.Outcome != FilterOutcome::Dropped && r.Outcome != FilterOutcome::Kept;
    });
    if (anyTaken) {
        section.Channel(options.channel) = *imported.Settings;
        if (auto problem = WriteChannels(section, {options.channel}, options.out)) {
            return Fail(io, *problem);
        }
    }
    // The report is given even when nothing was taken, so that the user sees what became of each
    // filter; the failure status follows at the end.
    if (options.json) {
        Json report = Json::array();
        for (const FilterReport& r : imported.Report) {
            report.push_back(
                {{"line", r.Line}, {"outcome", OutcomeWord(r.Outcome)}, {"text", r.Text}});
        }
        Json json{{"format_version", kJsonFormatVersion},
                  {"report", report},
                  {"bands", BandsJson(*imported.Settings)}};
        // The sub channel gets no "bass" and "treble" keys, so their absence is normal there.
        if (!IsSubChannel(options.channel)) {
            const ToneSettings& tone = imported.Settings->Tone;
            json["bass"] = ShelfJson(tone.Bass_Freq, tone.Bass_Gain);
            json["treble"] = ShelfJson(tone.Treble_Freq, tone.Treble_Gain);
        }
        out << json.dump(2) << '\n';
    } else {
        out << "import-filters: " << options.input << " into AMP-" << options.address << " CH"
            << options.channel << '\n';
        for (const FilterReport& r : imported.Report) {
            out << "  " << r.Text << '\n';
        }
        // The bands and the closing line are left out when nothing was saved, so the text never
        // claims a file that was not written.
        if (anyTaken) {
            for (int band = 1; band <= kEqBandCount; ++band) {
                out << BandLine(*imported.Settings, band);
            }
            out << "written to " << options.out << '\n';
        }
    }
    // Flushed before the failure goes to stderr, so that on a terminal the report appears ahead of
    // the reason.
    out.flush();
    if (!anyTaken) {
        return Fail(io, "no filter of " + options.input + " could be taken; nothing was written");
    }
    return 0;
}

namespace {

// ---- align -----------------------------------------------------------------------------

// "CH1=95,2=130": the channel (with or without "CH") and the distance of each item.
std::optional<std::vector<SpeakerDistance>> DistancesOption(const std::string& text,
                                                            std::string& problem) {
    std::vector<SpeakerDistance> speakers;
    for (const std::string_view item : SplitFields(text, ",")) {
        // Without "=", equals is npos and name becomes the whole item; the missing distance then
        // causes the refusal below.
        const std::size_t equals = item.find('=');
        std::string_view name = item.substr(0, equals);
        // Only a prefix with something behind it is removed: "CH1" and "ch1" become "1", while a
        // bare "CH" stays and fails as a number.
        if (name.size() > 2 && (name[0] == 'C' || name[0] == 'c') &&
            (name[1] == 'H' || name[1] == 'h')) {
            name.remove_prefix(2);
        }
        const auto channel = ParseDecimal(name);
        const auto distance =
            equals == std::string_view::npos ? std::nullopt : ParseDecimal(item.substr(equals + 1));
        // The comparison with floor refuses fractions such as 1.5, and NaN too, which equals
        // nothing.
        if (!channel || *channel != std::floor(*channel) || !distance) {
            problem = "--distances: expected CHANNEL=DISTANCE items such as CH1=95, not '" +
                      std::string(item) + "'";
            return std::nullopt;
        }
        // Clamping comes before the cast because converting a double outside the range of int is
        // undefined. Nonsense stays nonsense: 1e12 becomes 99 and -7 becomes -1, neither of which
        // is a channel, while real channel numbers pass unchanged.
        speakers.push_back({static_cast<int>(std::clamp(*channel, -1.0, 99.0)), *distance});
    }
    if (speakers.empty()) {
        problem = "--distances: expected CHANNEL=DISTANCE items such as CH1=95,CH2=130";
        return std::nullopt;
    }
    return speakers;
}

// What align did, on `out`: the delays set and the notes, as text or JSON.
void AlignReport(const TuningOptions& options, const Alignment& result, std::ostream& out) {
    if (options.json) {
        Json delays = Json::array();
        for (const ChannelDelay& d : result.Delays) {
            // Distances are rounded to one decimal in the JSON, 95.26 to 95.3, whereas the text
            // form below shows whole centimetres.
            Json item{{"channel", ChannelName(d.Channel)},
                      {"distance_cm", std::round(d.DistanceCm * 10.0) / 10.0}};
            // A channel without a delay code still gets the key, with null as its value, so each
            // item has the same keys.
            item["delay_cm"] = d.DelayCode ? Json(*d.DelayCode) : Json(nullptr);
            item["clamped"] = d.Clamped;
            delays.push_back(item);
        }
        out << Json{{"format_version", kJsonFormatVersion},
                    {"delays", delays},
                    {"notes", result.Notes}}
                   .dump(2)
            << '\n';
    } else {
        out << "align: AMP-" << options.address << '\n';
        for (const ChannelDelay& d : result.Delays) {
            out << "  CH" << d.Channel << ": " << Number(d.DistanceCm, "%.0f") << " cm, ";
            if (d.DelayCode) {
                out << "delay " << *d.DelayCode << " cm"
                    << (d.Clamped ? " (the most there is)" : "");
            } else {
                out << "no delay (phase)";
            }
            out << '\n';
        }
        for (const std::string& note : result.Notes) {
            out << "note: " << note << '\n';
        }
        out << "written to " << options.out << '\n';
    }
}

// Distances or measurements, and what each needs.
Problem AlignModeProblem(const TuningOptions& options) {
    // The order of the tests decides which message is shown: --crossover given alone is told that
    // it belongs to --from-measurements, not that a mode is missing.
    const bool measured = !options.fromMeasurements.empty();
    if (measured && !options.distances.empty()) {
        return std::string("--distances and --from-measurements: give one of them");
    }
    if (!measured && (!options.crossover.empty() || !options.sum.empty())) {
        return std::string("--crossover and --sum work on --from-measurements");
    }
    if (!measured && options.distances.empty()) {
        return std::string("--distances or --from-measurements is required");
    }
    // Address 0 stands for an option that was not given.
    if (!measured && options.address == 0) {
        return std::string("--address is required with --distances");
    }
    // Only the measured mode checks the output here; the distance mode does so in AlignCommand,
    // after the distances have been worked out.
    return measured ? OutputProblem(options, {}) : std::nullopt;
}

}  // namespace

int AlignCommand(const CliRequest& cli, TerminalIo& io, std::ostream& out) {
    const TuningOptions& options = cli.tuning;
    if (auto problem = AlignModeProblem(options)) {
        return Fail(io, *problem);
    }
    // From here on the two modes share nothing: AlignFromMeasurements loads, writes and reports by
    // itself.
    if (!options.fromMeasurements.empty()) {
        return AlignFromMeasurements(cli, io, out);
    }
    std::string problem;
    const auto speakers = DistancesOption(options.distances, problem);
    if (!speakers) {
        return Fail(io, problem);
    }
    const DistanceUnit unit =
        options.unit == "in" ? DistanceUnit::Inches : DistanceUnit::Centimetres;
    // Worked out from the option alone, so bad distances are reported before any file is opened.
    const AlignmentOutcome aligned = AlignByDistance(*speakers, unit);
    if (!aligned.Result) {
        return Fail(io, "--distances: " + aligned.Error);
    }
    // The list is empty because this mode reads no file but the settings, which --out may name.
    // What remains is the test for a folder.
    if (auto outputProblem = OutputProblem(options, {})) {
        return Fail(io, *outputProblem);
    }
    LoadedAmpSection loaded = LoadAmpSection(options.settings, options.address);
    if (!loaded.Section) {
        return Fail(io, loaded.Error);
    }
    AmpSection& section = *loaded.Section;
    std::vector<int> written;
    for (const ChannelDelay& delay : aligned.Result->Delays) {
        // Every channel given a distance must exist in the section, also one that gets no delay.
        // The file is saved only after the loop, so a refusal halfway leaves it unchanged.
        if (auto channelProblem = ChannelProblem(section, options.settings, delay.Channel)) {
            return Fail(io, *channelProblem);
        }
        if (delay.DelayCode) {
            // The cast relies on the delay code fitting in 0..255; a larger one would wrap to a
            // wrong delay.
            section.Channel(delay.Channel).Delay_Time = static_cast<std::uint8_t>(*delay.DelayCode);
            // Only channels that received a delay are written back. The keys of the others, phase
            // included, stay as the file had them, and the report tells the user they have no
            // delay.
            written.push_back(delay.Channel);
        }
    }
    if (auto writeProblem = WriteChannels(section, written, options.out)) {
        return Fail(io, *writeProblem);
    }
    AlignReport(options, *aligned.Result, out);
    return 0;
}

}  // namespace orvan
