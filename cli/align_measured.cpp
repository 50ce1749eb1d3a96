/*
 * Turns the figures and curves that measure --json left for several channels into new delays, a
 * phase for CH5 and advice on polarity. Control runs one way: read every measurement, refuse sets
 * that cannot be compared, align either one crossover pair or all arrivals, save the settings,
 * write the sum curves if asked, and report last. Both alignments end in the same kind of plan, so
 * the later steps need not know which one ran. Problems travel back as text and end as one error
 * line and exit status 1.
 */
#include "cli/align_measured.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/amp_report.h"
#include "files/file_access.h"
#include "files/file_sections.h"
#include "files/measurement_import.h"
#include "files/text_lines.h"
#include "files/zov_file.h"
#include "model/response_export.h"
#include "tuning/car_alignment.h"
#include "tuning/crossover_alignment.h"

namespace orvan {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Problem = std::optional<std::string>;

// measure --json prints a few hundred bytes; anything much larger is not one.
constexpr std::size_t kMaxFiguresBytes = 64 * 1024;
// The channel whose record holds a phase: WriteSettings stores a phase for this channel alone.
constexpr int kChannelFive = 5;

// Hands back the exit status so that a caller can report and leave in one statement.
int Fail(TerminalIo& io, const std::string& reason) {
    io.err << "orvan-cli: " << reason << '\n';
    return 1;
}

// `format` must hold exactly one conversion for a double, such as "%.3f". The result is cut at 47
// characters.
std::string Fixed(double value, const char* format) {
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Shifts the wanted decimals in front of the point, rounds and shifts back: 12.34567 with 3
// decimals becomes 12345.67, then 12346, then 12.346. Halves go away from zero.
double Rounded(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// One channel as measure left it: its figures and its curve.
struct MeasuredChannel {
    // Its address and channel are the key by which changes and named channels are matched to a
    // measurement.
    MeasuredArrival Arrival;
    // Frequencies, levels and phases from the curve file, with the same arrival time as in
    // Arrival.
    SeatMeasurement Seat;
    // True when arrivals count from the sweep's start, false when they compare only within one
    // session.
    bool Absolute = false;
    // Microphone position; empty when the figures give no number.
    std::optional<int> Position;
};

// What align does to a channel: the delay it gets, the phase CH5 gets, and whether its
// speaker is to be turned over (by that phase, or by its wires).
struct ChannelChange {
    int Address = 1;
    int Channel = 1;
    // Whole centimetres; empty leaves the stored delay as it is.
    std::optional<int> DelayCode;
    // Whole degrees; empty leaves the stored phase as it is.
    std::optional<int> PhaseDegrees;
    // Counts relative to the speaker as measured. It is not stored in the settings; WriteSum uses
    // it to predict the aligned sum.
    bool TurnOver = false;
};

// "CH3" as measure --json names a channel.
std::optional<int> ChannelNumber(const Json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    const std::string text = value.get<std::string>();
    // The form is exact: "ch3", "CH6" and "CH10" are all refused. The length is tested first, so
    // that text[2] exists when it is looked at.
    if (text.size() != 3 || text.compare(0, 2, "CH") != 0 || text[2] < '1' || text[2] > '5') {
        return std::nullopt;
    }
    return text[2] - '0';
}

// The curve the figures name: as named, or beside the figures' file when it is not there.
fs::path CurvePath(const std::string& figuresPath, const std::string& named) {
    const fs::path path(named);
    std::error_code error;
    // A relative name is tried from the working directory first, so a file there wins over one
    // beside the figures. The error_code form of exists() reports trouble as "not there" instead
    // of throwing.
    if (path.is_absolute() || fs::exists(path, error)) {
        return path;
    }
    // Only relative names get here: "runs/fl.json" naming "fl.csv" gives "runs/fl.csv".
    return fs::path(figuresPath).parent_path() / path;
}

// Checks from the outside in: the file, the JSON, its format version, the keys that must be there,
// and last the curve file it names. The first failure fills `problem` and returns nothing; on
// success `problem` is left alone.
std::optional<MeasuredChannel> ReadMeasured(const std::string& path, std::string& problem) {
    const FileReadResult read = ReadFileCapped(path, kMaxFiguresBytes);
    if (read.status != FileReadStatus::kRead) {
        problem = path +
                  (read.status == FileReadStatus::kMissing ? ": no such file" : ": cannot be read");
        return std::nullopt;
    }
    // The last argument turns exceptions off: text that is not JSON gives a discarded value, which
    // the object test below rejects like any other wrong content.
    const Json figures = Json::parse(read.bytes, nullptr, false);
    const auto missing = [&](const char* key) {
        problem = path + ": not what measure --json prints (no \"" + std::string(key) + "\")";
        return std::nullopt;
    };
    // This has to come before the lookups below, because value() throws on anything but an object.
    if (!figures.is_object()) {
        return missing("format_version");
    }
    // The null default makes an absent version compare unequal, so it is refused here too and
    // shown as "null" in the message.
    if (figures.value("format_version", Json()) != kJsonFormatVersion) {
        problem = path + ": format_version " + figures.value("format_version", Json()).dump() +
                  ": this program reads " + std::to_string(kJsonFormatVersion);
        return std::nullopt;
    }
    // The type is checked along with the presence, since get() further down would throw on a
    // string or null.
    for (const char* key : {"address", "arrival_ms"}) {
        if (!figures.contains(key) || !figures[key].is_number()) {
            return missing(key);
        }
    }
    // An absent channel arrives as null, which ChannelNumber refuses because it is not a string.
    const auto channel = ChannelNumber(figures.value("channel", Json()));
    if (!channel) {
        return missing("channel");
    }
    if (!figures.value("measurement_file", Json()).is_string()) {
        return missing("measurement_file");
    }
    MeasuredChannel measured;
    MeasuredArrival& a = measured.Arrival;
    a.Address = figures["address"].get<int>();
    a.Channel = *channel;
    a.ArrivalMs = figures["arrival_ms"].get<double>();
    // Optional: a delay that is absent, null or not a number counts as 0 cm, and the phase below
    // likewise as 0 degrees.
    a.DelayCm =
        figures.value("delay_cm", Json()).is_number() ? figures["delay_cm"].get<double>() : 0.0;
    a.PhaseDegrees =
        figures.value("phase_deg", Json()).is_number() ? figures["phase_deg"].get<double>() : 0.0;
    // Only the exact word "inverted" counts, and absolute_timing below needs a JSON true; an
    // absent key means not inverted and relative timing.
    a.Inverted = figures.value("polarity", Json()) == "inverted";
    measured.Absolute = figures.value("absolute_timing", Json()) == true;
    if (figures.value("position", Json()).is_number()) {
        measured.Position = figures["position"].get<int>();
    }
    const fs::path curve = CurvePath(path, figures["measurement_file"].get<std::string>());
    const ImportedMeasurement imported = ReadMeasurementFile(curve);
    if (!imported.measurement) {
        problem = imported.error;
        return std::nullopt;
    }
    // Channels are summed as complex values, which levels alone cannot give.
    if (imported.phaseDeg.empty()) {
        problem = curve.string() + ": no phase in it; align needs the curves measure writes";
        return std::nullopt;
    }
    measured.Seat = {imported.measurement->Hz, imported.measurement->Db, imported.phaseDeg,
                     a.ArrivalMs};
    return measured;
}

std::string NameOf(const MeasuredChannel& m) {
    return AmpChannelName(m.Arrival.Address, m.Arrival.Channel);
}

// Arrivals compare only when they count from the same time zero, at the same seat.
Problem TogetherProblem(const std::vector<MeasuredChannel>& channels) {
    // Comparing each channel with the first is enough, since equality carries over to the rest.
    // The first passes against itself, and an empty list has no problem.
    for (const MeasuredChannel& m : channels) {
        const MeasuredChannel& first = channels.front();
        if (m.Absolute != first.Absolute) {
            // Sorts the two by role, so that the sentence holds whichever of them came first in
            // the list.
            const MeasuredChannel& timed = m.Absolute ? m : first;
            const MeasuredChannel& relative = m.Absolute ? first : m;
            return NameOf(timed) + " was timed from the sweep's start and " + NameOf(relative) +
                   " only within its session: measure them all with a loopback, or all without";
        }
        // A position that is given differs from one that is not, so a mix of both is refused,
        // while files that all lack it pass.
        if (m.Position != first.Position) {
            return NameOf(first) + " and " + NameOf(m) +
                   " were measured at different microphone positions: arrivals are compared at "
                   "one seat";
        }
    }
    return std::nullopt;
}

// All or nothing: the first file that fails ends the reading. The result is never empty, which
// lets later code use front(), and it keeps the order of the list.
std::optional<std::vector<MeasuredChannel>> ReadAll(const std::string& list, std::string& problem) {
    std::vector<MeasuredChannel> channels;
    for (const std::string_view item : SplitFields(list, ",")) {
        auto measured = ReadMeasured(std::string(item), problem);
        if (!measured) {
            problem = "--from-measurements " + problem;
            return std::nullopt;
        }
        channels.push_back(std::move(*measured));
    }
    if (channels.empty()) {
        problem =
            "--from-measurements: expected the files measure --json printed, e.g. "
            "fl.json,fr.json";
        return std::nullopt;
    }
    // Waits until all files are read because it judges the set as a whole; both alignments rely on
    // it having passed.
    if (auto why = TogetherProblem(channels)) {
        problem = "--from-measurements: " + *why;
        return std::nullopt;
    }
    return channels;
}

// ---- --crossover A:B[@HZ] ------------------------------------------------------------------

// "CH3", "1.CH3" or "AMP-1.CH3": the measured channel it names.
std::optional<std::size_t> FindNamed(std::string_view name,
                                     const std::vector<MeasuredChannel>& channels) {
    std::optional<double> address;
    // The first dot parts amplifier from channel, so "1.5" means channel 5 of amplifier 1 and not
    // a fraction.
    const std::size_t dot = name.find('.');
    if (dot != std::string_view::npos) {
        std::string_view amp = name.substr(0, dot);
        if (amp.starts_with("AMP-") || amp.starts_with("amp-")) {
            amp.remove_prefix(4);
        }
        address = ParseDecimal(amp);
        if (!address) {
            return std::nullopt;
        }
        name.remove_prefix(dot + 1);
    }
    // The prefix may be left out and takes either case, so "3", "ch3" and "CH3" all come down to
    // "3". A bare "CH" is not cut, as nothing would remain.
    if (name.size() > 2 && (name[0] == 'C' || name[0] == 'c') &&
        (name[1] == 'H' || name[1] == 'h')) {
        name.remove_prefix(2);
    }
    const auto channel = ParseDecimal(name);
    std::optional<std::size_t> found;
    // A channel that did not parse stops the loop before its first pass, and nothing is found.
    for (std::size_t i = 0; channel && i < channels.size(); ++i) {
        const MeasuredArrival& a = channels[i].Arrival;
        // Without an address every amplifier qualifies: with CH3 measured on amplifiers 1 and 3,
        // "CH3" matches twice and yields nothing, while "1.CH3" yields one index. Two files for
        // the same address and channel also count as two matches.
        if (a.Channel == *channel && (!address || a.Address == *address)) {
            if (found) {
                return std::nullopt;  // more than one amplifier has it: the address must be named
            }
            found = i;
        }
    }
    return found;
}

// Splits at the first '@', then at the first ':' before it: "1.CH1:3.CH1@3000" gives "1.CH1",
// "3.CH1" and 3000. Without a frequency CrossoverHz keeps its default. Each empty return has set
// `problem`.
std::optional<CrossoverRequest> CrossoverOption(const std::string& text,
                                                const std::vector<MeasuredChannel>& channels,
                                                std::string& problem) {
    const std::string shape =
        "--crossover: expected two measured channels A:B[@HZ], such as "
        "CH1:CH3 or 1.CH1:3.CH1@3000, not '" +
        text + "'";
    const std::size_t at = text.find('@');
    // Without '@' the position is npos, and substr takes the whole text.
    const std::string pair = text.substr(0, at);
    const std::size_t colon = pair.find(':');
    CrossoverRequest request;
    if (at != std::string::npos) {
        const auto hz = ParseDecimal(std::string_view(text).substr(at + 1));
        // Written as "not greater than zero" so that a NaN is refused along with zero and negative
        // values.
        if (!hz || !(*hz > 0.0)) {
            problem = shape;
            return std::nullopt;
        }
        request.CrossoverHz = *hz;
    }
    if (colon == std::string::npos) {
        problem = shape;
        return std::nullopt;
    }
    const std::string names[] = {pair.substr(0, colon), pair.substr(colon + 1)};
    // Lets one loop fill both sides, A from the name before the colon and B from the one after it.
    CrossoverChannel* sides[] = {&request.A, &request.B};
    for (int side = 0; side < 2; ++side) {
        const auto found = FindNamed(names[side], channels);
        if (!found) {
            problem = "--crossover: '" + names[side] +
                      "' is not one measured channel (name it as 1.CH3 when two amplifiers "
                      "have it)";
            return std::nullopt;
        }
        const MeasuredChannel& m = channels[*found];
        *sides[side] = {m.Arrival.Address, m.Arrival.Channel, m.Seat, m.Arrival.DelayCm,
                        m.Arrival.PhaseDegrees};
    }
    return request;
}

// ---- The settings file and the sum ---------------------------------------------------------

// The changes put into the sections of SETTINGS, all written as OUT in one step.
Problem WriteSettings(const TuningOptions& options, const std::vector<ChannelChange>& changes) {
    // Works in two passes: first each amplifier's section is loaded and its model changed, then
    // the changed channels are copied into a single document. `written` remembers which channels
    // the second pass has to copy.
    std::map<int, AmpSection> sections;
    std::vector<ChannelChange> written;
    for (const ChannelChange& change : changes) {
        // A channel left as it is (CH5 told about its phase) needs no section of its own.
        if (!change.DelayCode && !change.PhaseDegrees) {
            continue;
        }
        written.push_back(change);
        // An address is loaded once; further channels of the same amplifier change the same model,
        // so their changes add up.
        if (!sections.contains(change.Address)) {
            LoadedAmpSection loaded = LoadAmpSection(options.settings, change.Address);
            if (!loaded.Section) {
                return loaded.Error;
            }
            sections.emplace(change.Address, std::move(*loaded.Section));
        }
        AmpSection& section = sections.at(change.Address);
        // Checked before the record is touched. Save comes only at the very end, so a problem
        // found here leaves OUT as it was.
        if (auto problem = ChannelProblem(section, options.settings, change.Channel)) {
            return problem;
        }
        AmpRecord& record = section.Model.Record(change.Address);
        if (change.DelayCode) {
            // The cast keeps the low eight bits, so the code must already lie within 0..255.
            record.Channel(change.Channel).Delay_Time =
                static_cast<std::uint8_t>(*change.DelayCode);
        }
        if (change.PhaseDegrees && change.Channel == kChannelFive) {
            record.ChannelFive.Phase = static_cast<std::uint16_t>(*change.PhaseDegrees);
        }
    }
    if (sections.empty() && !changes.empty()) {
        // Nothing to change (only CH5, told about its phase): OUT is SETTINGS as it was.
        LoadedAmpSection loaded = LoadAmpSection(options.settings, changes.front().Address);
        if (!loaded.Section) {
            return loaded.Error;
        }
        sections.emplace(changes.front().Address, std::move(*loaded.Section));
    }
    // Only an empty list of changes gets this far without a section: otherwise one was loaded
    // above or an error was returned.
    if (sections.empty()) {
        return std::string("nothing to write");
    }
    // Each section brought its own document, but one file is to be written, so the document of the
    // lowest address collects everything. With changes for amplifiers 1 and 3, both go into the
    // document loaded for 1, each with the values from its own model.
    ProfileDocument& document = sections.begin()->second.Document;
    for (const ChannelChange& change : written) {
        const AmpRecord& record = sections.at(change.Address).Model.Record(change.Address);
        if (!UpdateChannelKeys(document, change.Address, change.Channel, record)) {
            return "cannot put " + AmpChannelName(change.Address, change.Channel) + " into " +
                   options.out;
        }
    }
    std::error_code error;
    if (!document.Save(options.out, &error)) {
        // The system's message is added only when Save supplied one.
        return "cannot write " + options.out + (error ? ": " + error.message() : std::string());
    }
    return std::nullopt;
}

// Each channel as measured, their sum, and the sum with the changes made.
Problem WriteSum(const std::string& path, const std::vector<MeasuredChannel>& channels,
                 const std::vector<ChannelChange>& changes) {
    std::vector<SeatMeasurement> seats;
    for (const MeasuredChannel& m : channels) {
        seats.push_back(m.Seat);
    }
    // A sum needs each channel's value at the same points, so one list of frequencies serves every
    // curve.
    const std::vector<double> hz = CommonFrequencies(seats);
    if (hz.empty()) {
        return "--sum: the measurements have no frequencies in common";
    }
    std::vector<ResponseCurve> curves;
    // Both lists stay complex until they are summed; adding decibels would lose the phase between
    // the channels.
    std::vector<ComplexCurve> asMeasured;
    std::vector<ComplexCurve> aligned;
    for (const MeasuredChannel& m : channels) {
        asMeasured.push_back(MeasuredCurve(m.Seat, hz));
        curves.push_back({NameOf(m), m.Arrival.Channel, CurveDb(asMeasured.back())});
        // A channel that no change names, such as one outside the crossover pair, keeps this
        // default and still counts in both sums.
        SeatChange change;
        for (const ChannelChange& c : changes) {
            if (c.Address == m.Arrival.Address && c.Channel == m.Arrival.Channel) {
                // The measured curve already includes the delay set at the time, so only the
                // difference is applied: a new 120 cm against a measured 50 cm gives 70, and a
                // shorter delay gives a negative number.
                change.DelayCm = c.DelayCode ? *c.DelayCode - m.Arrival.DelayCm : 0.0;
                change.Inverted = c.TurnOver;
            }
        }
        aligned.push_back(Changed(asMeasured.back(), change, hz));
    }
    // Channel 0 stands for no single channel, as real ones start at 1.
    curves.push_back({"Sum as measured", 0, CurveDb(SeatSum(asMeasured))});
    curves.push_back({"Sum aligned", 0, CurveDb(SeatSum(aligned))});
    std::error_code error;
    if (!ReplaceFileAtomically(path, ResponseCsv(hz, curves), &error)) {
        return "--sum " + path + ": cannot be written (" + error.message() + ")";
    }
    return std::nullopt;
}

// ---- Reports -------------------------------------------------------------------------------

Json DelayJson(const MeasuredChannel& m, const ChannelChange& change, bool clamped) {
    // Channel 5 gets null for its measured delay, because the 0 that ReadMeasured fills in would
    // read like a real setting.
    const bool five = m.Arrival.Channel == kChannelFive;
    // The ordered JSON type keeps keys as inserted, so this is also the order in which they are
    // printed.
    return {{"address", m.Arrival.Address},
            {"channel", "CH" + std::to_string(m.Arrival.Channel)},
            {"arrival_ms", Rounded(m.Arrival.ArrivalMs, 3)},
            {"measured_delay_cm", five ? Json(nullptr) : Json(m.Arrival.DelayCm)},
            {"delay_cm", change.DelayCode ? Json(*change.DelayCode) : Json(nullptr)},
            {"clamped", clamped},
            {"phase_deg", change.PhaseDegrees ? Json(*change.PhaseDegrees) : Json(nullptr)}};
}

// Gives, for example, "arrival 7.250 ms, delay 50 cm -> 120 cm" after the channel's name; a phase,
// if there is one, follows either form.
std::string DelayLine(const MeasuredChannel& m, const ChannelChange& change) {
    std::string line =
        "  " + NameOf(m) + ": arrival " + Fixed(m.Arrival.ArrivalMs, "%.3f") + " ms, ";
    if (change.DelayCode) {
        line += "delay " + Fixed(m.Arrival.DelayCm, "%.0f") + " cm -> " +
                std::to_string(*change.DelayCode) + " cm";
    } else {
        line += "no delay (phase)";
    }
    if (change.PhaseDegrees) {
        line += ", phase " + std::to_string(*change.PhaseDegrees) + " degrees";
    }
    return line;
}

// The list must not be empty: a pair that is not in it gets the first channel. The reference is
// valid only as long as `channels` is.
const MeasuredChannel& Of(const std::vector<MeasuredChannel>& channels, int address, int channel) {
    for (const MeasuredChannel& m : channels) {
        if (m.Arrival.Address == address && m.Arrival.Channel == channel) {
            return m;
        }
    }
    return channels.front();
}

std::string Timing(const std::vector<MeasuredChannel>& channels) {
    // The first channel speaks for all, since TogetherProblem refused mixed timing.
    return channels.front().Absolute ? "absolute" : "relative";
}

// What either alignment hands on: Changes feed the settings and the sum, Report is printed with
// --json, and Lines are printed without it.
struct Plan {
    std::vector<ChannelChange> Changes;
    Json Report;
    std::vector<std::string> Lines;
};

Plan ArrivalPlan(const std::vector<MeasuredChannel>& channels, const ArrivalAlignment& aligned) {
    Plan plan;
    Json delays = Json::array();
    plan.Lines.push_back("align: " + std::to_string(channels.size()) + " measured channels, " +
                         (channels.front().Absolute
                              ? "arrivals timed from the sweep's start"
                              : "arrivals relative to each other (the interface's latency is not "
                                "known)"));
    for (const ArrivalDelay& d : aligned.Delays) {
        // No phase is set on this path, so the phase stored for CH5 stays; one that is suggested
        // appears only with the polarity advice.
        ChannelChange change{d.Address, d.Channel, d.DelayCode, std::nullopt, false};
        for (const PolarityFlag& flag : aligned.Inverted) {
            // Accumulates over the flags, so that a later flag for another channel cannot clear a
            // match.
            change.TurnOver =
                change.TurnOver || (flag.Address == d.Address && flag.Channel == d.Channel);
        }
        const MeasuredChannel& m = Of(channels, d.Address, d.Channel);
        delays.push_back(DelayJson(m, change, d.Clamped));
        plan.Lines.push_back(DelayLine(m, change) + (d.Clamped ? " (the most there is)" : ""));
        plan.Changes.push_back(change);
    }
    Json polarity = Json::array();
    // Polarity goes out as advice and not into the settings, so the aligned sum shows what results
    // once the advice is followed.
    for (const PolarityFlag& flag : aligned.Inverted) {
        polarity.push_back(
            {{"address", flag.Address},
             {"channel", "CH" + std::to_string(flag.Channel)},
             {"phase_deg", flag.PhaseDegrees ? Json(*flag.PhaseDegrees) : Json(nullptr)},
             {"advice", flag.Advice}});
        plan.Lines.push_back("polarity: " + flag.Advice);
    }
    for (const std::string& note : aligned.Notes) {
        plan.Lines.push_back("note: " + note);
    }
    plan.Report = {{"format_version", kJsonFormatVersion},
                   {"timing", Timing(channels)},
                   {"delays", delays},
                   {"polarity", polarity},
                   {"notes", aligned.Notes}};
    return plan;
}

Json FiguresJson(const SumFigures& figures) {
    return {{"mean_db", Rounded(figures.MeanDb, 2)},
            {"deviation_db", Rounded(figures.DeviationDb, 2)}};
}

std::string FiguresText(const SumFigures& figures) {
    return "mean " + Fixed(figures.MeanDb, "%.2f") + " dB, deviation " +
           Fixed(figures.DeviationDb, "%.2f") + " dB";
}

Plan CrossoverPlan(const std::vector<MeasuredChannel>& channels, const CrossoverRequest& request,
                   const CrossoverAlignment& found) {
    Plan plan;
    const std::string range =
        Fixed(found.LowHz, "%.0f") + ".." + Fixed(found.HighHz, "%.0f") + " Hz";
    plan.Lines.push_back("align: crossover " +
                         AmpChannelName(request.A.Address, request.A.Channel) + " / " +
                         AmpChannelName(request.B.Address, request.B.Channel) + " at " +
                         Fixed(found.CrossoverHz, "%.0f") + " Hz (" + range + ")");
    // Only one side is turned, since turning both would leave their relation unchanged. It is A
    // when A was given a phase, otherwise B, whether by phase or by wires.
    const bool turnA = found.TurnOver && found.PhaseA.has_value();
    const ChannelChange changes[] = {
        {request.A.Address, request.A.Channel, found.DelayA, found.PhaseA, turnA},
        {request.B.Address, request.B.Channel, found.DelayB, found.PhaseB,
         found.TurnOver && !turnA}};
    Json delays = Json::array();
    for (const ChannelChange& change : changes) {
        const MeasuredChannel& m = Of(channels, change.Address, change.Channel);
        // "clamped" is a fixed false here, kept so that both reports describe a delay with the
        // same keys.
        delays.push_back(DelayJson(m, change, false));
        plan.Lines.push_back(DelayLine(m, change));
        plan.Changes.push_back(change);
    }
    for (const std::string& note : found.Notes) {
        plan.Lines.push_back("polarity: " + note);
    }
    plan.Lines.push_back("sum over " + range + ": before " + FiguresText(found.Before) +
                         "; after " + FiguresText(found.After));
    // The "crossover" key tells this report from ArrivalPlan's, which has "polarity" instead; here
    // the polarity remarks are in "notes".
    plan.Report = {{"format_version", kJsonFormatVersion},
                   {"timing", Timing(channels)},
                   {"crossover",
                    {{"frequency_hz", Rounded(found.CrossoverHz, 1)},
                     {"low_hz", Rounded(found.LowHz, 1)},
                     {"high_hz", Rounded(found.HighHz, 1)},
                     {"before", FiguresJson(found.Before)},
                     {"after", FiguresJson(found.After)}}},
                   {"delays", delays},
                   {"notes", found.Notes}};
    return plan;
}

}  // namespace

// Nothing goes to `out` until every step has succeeded; failures are written to io.err.
int AlignFromMeasurements(const CliRequest& request, TerminalIo& io, std::ostream& out) {
    const TuningOptions& options = request.tuning;
    std::string problem;
    const auto channels = ReadAll(options.fromMeasurements, problem);
    if (!channels) {
        return Fail(io, problem);
    }
    Plan plan;
    // The option picks the method: one named pair aligned around its crossover, or all channels
    // aligned by arrival.
    if (!options.crossover.empty()) {
        const auto crossover = CrossoverOption(options.crossover, *channels, problem);
        if (!crossover) {
            return Fail(io, problem);
        }
        const CrossoverOutcome found = AlignCrossover(*crossover);
        if (!found.Result) {
            return Fail(io, "--crossover: " + found.Error);
        }
        plan = CrossoverPlan(*channels, *crossover, *found.Result);
    } else {
        std::vector<MeasuredArrival> arrivals;
        for (const MeasuredChannel& m : *channels) {
            arrivals.push_back(m.Arrival);
        }
        const ArrivalAlignmentOutcome aligned = AlignByArrival(arrivals);
        if (!aligned.Result) {
            return Fail(io, "--from-measurements: " + aligned.Error);
        }
        plan = ArrivalPlan(*channels, *aligned.Result);
    }
    // Comes before the sum, so if the sum then fails, OUT has already been written although the
    // exit status is 1.
    if (auto writeProblem = WriteSettings(options, plan.Changes)) {
        return Fail(io, *writeProblem);
    }
    if (!options.sum.empty()) {
        if (auto sumProblem = WriteSum(options.sum, *channels, plan.Changes)) {
            return Fail(io, *sumProblem);
        }
        plan.Lines.push_back("sum written to " + options.sum);
    }
    // Like the sum's line above, this joins only the text lines; the JSON report does not name the
    // files written.
    plan.Lines.push_back("written to " + options.out);
    if (options.json) {
        out << plan.Report.dump(2) << '\n';
    } else {
        for (const std::string& line : plan.Lines) {
            out << line << '\n';
        }
    }
    return 0;
}

}  // namespace orvan
