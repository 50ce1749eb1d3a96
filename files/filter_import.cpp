/*
 * Turns the text of a parametric filter list into equaliser bands and tone shelves for one
 * channel, with a report of what became of each filter. ImportFilters runs the stages in a fixed
 * order: ParseText collects filters and notes, Decide rounds each filter to the device's grid or
 * drops it, KeepStrongest limits the peaking ones to the bands there are, and Placement writes the
 * survivors into a copy of the current settings. Filters and decisions are parallel vectors in
 * file order, joined by index. Even Placement can still drop a filter, so the report text is
 * composed there, once the outcome is final.
 */
#include "files/filter_import.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <system_error>

#include "files/file_access.h"
#include "files/text_lines.h"
#include "model/channel_names.h"
#include "model/scales.h"
#include "tuning/eq_grid.h"

namespace orvan {

namespace {

// A tone gain code is the level in dB plus 16, so the range below maps -16 dB to code 0, 0 dB to
// 16 and +8 dB to 24.
constexpr int kFlatToneGainCode = 16;
constexpr int kMinToneGainDb = -16;
constexpr int kMaxToneGainDb = 8;
// A value counts as moved when the grid changes it by at least this much.
constexpr double kMovedHz = 0.05;
// These thresholds match the decimals printed in the report: a gain move below 0.05 dB would
// appear as 0.0, and a bandwidth move below 0.005 octaves as 0.00.
constexpr double kMovedDb = 0.05;
constexpr double kMovedOctaves = 0.005;

// Configuration lines of Equalizer APO other than Filter and Preamp; they are reported as not
// taken. Any other text (REW's headers and notes) is passed over in silence.
constexpr std::string_view kApoDirectives[] = {
    "channel", "device", "include", "graphiceq", "convolution", "delay", "copy",
    "stage",   "eval",   "if",      "elseif",    "else",        "endif", "loudnesscorrection",
};

// Empty is a filter slot with no type or with "None"; Other is a type that has no counterpart in
// the channel's bands or shelves.
enum class Kind { Peaking, LowShelf, HighShelf, Empty, Other };

// One Filter line as the file states it, before any rounding. An absent value stays an empty
// optional, and once Problem is set the remaining fields may be only partly filled.
struct FileFilter {
    std::size_t Line = 0;
    int Number = 0;  // "Filter 3:" gives 3; 0 when the file numbers none
    bool On = true;
    std::string Type;  // as the file spells it
    Kind What = Kind::Other;
    std::optional<double> Hz;
    std::optional<double> GainDb;
    std::optional<double> Q;
    std::optional<double> Octaves;
    std::string Problem;  // why it cannot be read
    std::string Written;  // the line after "Filter n:", for one that cannot be read
};

// Changes ASCII letters only, so the result does not depend on the locale.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    // Blank text must leave here, because the substr below relies on both searches finding a
    // character. The returned view points into the caller's text.
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Format(const char* format, double value) {
    char text[48];
    // snprintf cuts the text to 47 characters, so a huge value printed with "%.2f" is shortened
    // rather than written past the buffer.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Signed(double value, const char* format) {
    return (value > 0.0 ? "+" : "") + Format(format, value);
}

// The spellings with a slope or a Q share one kind with the plain shelf, since the tone settings
// keep just a frequency and a gain; the slope is not carried on.
Kind KindOf(std::string_view type) {
    const std::string t = Lower(type);
    if (t == "pk" || t == "peq" || t == "modal") {
        return Kind::Peaking;
    }
    if (t == "ls" || t == "lsc" || t == "lsq" || t == "ls6" || t == "ls12") {
        return Kind::LowShelf;
    }
    if (t == "hs" || t == "hsc" || t == "hsq" || t == "hs6" || t == "hs12") {
        return Kind::HighShelf;
    }
    if (t == "none") {
        return Kind::Empty;
    }
    return Kind::Other;
}

// "<word> [digits] :" at the start of a line, the word matched without regard to case; the
// rest of the line after the colon, or nothing. `number` receives the digits.
std::optional<std::string_view> AfterLabel(std::string_view line, std::string_view word,
                                           int* number) {
    line = Trimmed(line);
    // Only the line is lowered, so callers must pass word in lower case.
    if (line.size() < word.size() || Lower(line.substr(0, word.size())) != word) {
        return std::nullopt;
    }
    std::string_view rest = Trimmed(line.substr(word.size()));
    int digits = 0;
    std::size_t at = 0;
    // Six digits at most keep the number well within an int. A seventh stays in rest, where the
    // colon test fails, so "Filter 1234567:" is not taken for a label.
    while (at < rest.size() && rest[at] >= '0' && rest[at] <= '9' && at < 6) {
        digits = digits * 10 + (rest[at] - '0');
        ++at;
    }
    rest = Trimmed(rest.substr(at));
    // The colon tells a label from prose: a heading such as "Filter Settings file" starts with the
    // word but leaves "Settings file" here. It also keeps "else" from matching "elseif:", so the
    // order of the directive table does not matter.
    if (rest.empty() || rest.front() != ':') {
        return std::nullopt;
    }
    if (number != nullptr) {
        *number = digits;
    }
    return rest.substr(1);
}

// The value after a key such as "Fc", or why there is none.
std::optional<double> ValueAfter(const std::vector<std::string_view>& tokens, std::size_t& at,
                                 std::string_view key, std::string& problem) {
    if (at + 1 >= tokens.size()) {
        problem = std::string(key) + " without a value";
        return std::nullopt;
    }
    // Advances the caller's index onto the value, so that its loop goes on with the token after
    // it.
    const std::string_view field = tokens[++at];
    const std::optional<double> value = ParseDecimal(field);
    // Infinity and NaN count as no number, so the later comparisons and rounding work on finite
    // values.
    if (!value || !std::isfinite(*value)) {
        problem = std::string(key) + ": '" + std::string(field) + "' is not a number";
        return std::nullopt;
    }
    return value;
}

FileFilter ParseFilter(std::string_view rest, std::size_t line, int number) {
    FileFilter filter;
    filter.Line = line;
    filter.Number = number;
    filter.Written = std::string(Trimmed(rest));
    const std::vector<std::string_view> tokens = SplitFields(rest, " \t");
    // The state is required: a line without it gets a Problem and is reported as dropped, while
    // the rest of the file is still read.
    if (tokens.empty() || (Lower(tokens[0]) != "on" && Lower(tokens[0]) != "off")) {
        filter.Problem = "no ON or OFF after the filter's name";
        return filter;
    }
    filter.On = Lower(tokens[0]) == "on";
    // "Filter 5: ON" with nothing after it is an unused slot, not a mistake, and is treated like
    // the type "None".
    if (tokens.size() < 2) {
        filter.Type = "None";
        filter.What = Kind::Empty;
        return filter;
    }
    filter.Type = std::string(tokens[1]);
    filter.What = KindOf(tokens[1]);
    // Tokens are read as keys, each taking the token after it. "ON PK Fc 63 Hz Gain -5 dB Q 4"
    // gives Hz 63, GainDb -5 and Q 4, and passes over "Hz" and "dB". The first bad value ends the
    // loop, and a key given twice keeps its last value.
    for (std::size_t at = 2; at < tokens.size() && filter.Problem.empty(); ++at) {
        const std::string key = Lower(tokens[at]);
        if (key == "fc") {
            filter.Hz = ValueAfter(tokens, at, "Fc", filter.Problem);
        } else if (key == "gain") {
            filter.GainDb = ValueAfter(tokens, at, "Gain", filter.Problem);
        } else if (key == "q") {
            filter.Q = ValueAfter(tokens, at, "Q", filter.Problem);
        } else if (key == "bw" || key == "bw/oct") {
            // "BW Oct 0.36", "BW/oct 0.36" or "BW 0.36": octaves either way.
            if (key == "bw" && at + 1 < tokens.size() && Lower(tokens[at + 1]) == "oct") {
                ++at;
            }
            filter.Octaves = ValueAfter(tokens, at, "BW", filter.Problem);
        }
        // Anything else is a unit ("Hz", "dB") or a slope ("12dB") and says nothing new.
    }
    return filter;
}

std::string Describe(const FileFilter& filter) {
    std::string text = "line " + std::to_string(filter.Line);
    if (filter.Number > 0) {
        text += ", filter " + std::to_string(filter.Number);
    }
    if (!filter.Problem.empty()) {
        return text + " (" + filter.Written + ")";
    }
    text += " (" + (filter.On ? std::string() : std::string("OFF ")) + filter.Type;
    if (filter.Hz) {
        text += Format(" %g Hz", *filter.Hz);
    }
    if (filter.GainDb) {
        text += Format(" %g dB", *filter.GainDb);
    }
    if (filter.Q) {
        text += Format(" Q %g", *filter.Q);
    }
    if (filter.Octaves) {
        text += Format(" BW %g oct", *filter.Octaves);
    }
    return text + ")";
}

// What became of one filter before bands are handed out.
struct Decision {
    // Starts as Dropped, so a filter is used only where a decision function says so explicitly.
    FilterOutcome Outcome = FilterOutcome::Dropped;
    std::string Why;  // for a dropped filter
    EqBand Band;      // peaking filters
    ToneSettings Tone;
    std::vector<std::string> Moves;  // "bandwidth by -0.01 oct", "gain -35 dB held at -30 dB"
};

void NoteMove(Decision& decision, double by, double threshold, const char* what,
              const char* format) {
    // The difference is grid value minus file value, so a plus sign means the filter was raised.
    // Only Taken becomes Snapped; a Clamped outcome set earlier keeps its rank when a smaller move
    // follows.
    if (std::fabs(by) >= threshold) {
        decision.Moves.push_back(std::string(what) + " by " + Signed(by, format));
        if (decision.Outcome == FilterOutcome::Taken) {
            decision.Outcome = FilterOutcome::Snapped;
        }
    }
}

// Takes effect whatever the outcome was, since a value held at a limit outweighs rounding.
void NoteClamp(Decision& decision, const std::string& text) {
    decision.Moves.push_back(text);
    decision.Outcome = FilterOutcome::Clamped;
}

// Builds a fresh decision, so assigning it over an earlier one also discards that one's band and
// moves.
Decision Dropped(std::string why) {
    Decision decision;
    decision.Why = std::move(why);
    return decision;
}

// The frequency on the grid, or why there is none: a filter beyond the channel's part of the
// scale (by more than half a step) was meant for something the channel does not play.
std::optional<int> GridFrequency(double hz, int channel, std::string& why) {
    const int top = EqScaleTop(channel);
    // The upper limit lies half of the last step above the top frequency: with a last step from
    // 19000 to 20000 Hz, 20500 Hz would still be accepted and rounded down. Without the limit a
    // filter far outside would be pulled silently to the end of the scale.
    const double highest = FreqFromIndex(top) + (FreqFromIndex(top) - FreqFromIndex(top - 1)) / 2.0;
    const double lowest = FreqFromIndex(0) - 0.5;
    if (hz < lowest || hz > highest) {
        why = Format("%g Hz is outside ", hz) + ChannelName(channel) + "'s " +
              std::to_string(FreqFromIndex(0)) + ".." + std::to_string(FreqFromIndex(top)) + " Hz";
        return std::nullopt;
    }
    return NearestScaleIndex(hz, channel);
}

Decision PeakingDecision(const FileFilter& filter, int channel) {
    // From here on Hz and GainDb are known to be present. KeepStrongest relies on this when it
    // dereferences the gain of filters that were not dropped.
    if (!filter.Hz || !filter.GainDb || !(filter.Q || filter.Octaves)) {
        return Dropped("it needs Fc, Gain and Q or BW");
    }
    double octaves = 0.0;
    // A bandwidth in octaves is used as it stands and wins over Q when the line has both; Q is
    // converted to octaves, the unit of the bandwidth codes.
    if (filter.Octaves) {
        if (!(*filter.Octaves > 0.0)) {
            return Dropped(Format("bandwidth %g oct is not above 0", *filter.Octaves));
        }
        octaves = *filter.Octaves;
    } else {
        if (!(*filter.Q > 0.0)) {
            return Dropped(Format("Q %g is not above 0", *filter.Q));
        }
        octaves = BandwidthFromQ(*filter.Q);
    }
    std::string why;
    const std::optional<int> index = GridFrequency(*filter.Hz, channel, why);
    if (!index) {
        return Dropped(why);
    }
    const int gainCode = EqGainCode(*filter.GainDb);
    // A band at 0 dB changes nothing, so dropping it here saves one of the eight bands for a
    // filter that does.
    if (gainCode == kFlatEqGainCode) {
        return Dropped(Format("a gain of %g dB rounds to 0 dB", *filter.GainDb));
    }
    Decision decision;
    decision.Outcome = FilterOutcome::Taken;
    const int widthCode = NearestBandwidthCode(octaves);
    // The band holds the grid frequency itself in Hz, not its index, while width and gain are
    // stored as codes.
    decision.Band = {FreqFromIndex(*index), static_cast<std::uint8_t>(widthCode),
                     static_cast<std::uint8_t>(gainCode)};
    NoteMove(decision, FreqFromIndex(*index) - *filter.Hz, kMovedHz, "frequency", "%.1f Hz");
    const double runs = BandwidthOfCode(widthCode);
    // Clamped means the file asked for a width beyond either end of the code range by more than
    // the reporting threshold; within the range, the nearest code is plain rounding.
    if (octaves > BandwidthOfCode(kBandwidthCodeMax) + kMovedOctaves ||
        octaves < BandwidthOfCode(0) - kMovedOctaves) {
        NoteClamp(decision,
                  Format("bandwidth %.2f oct", octaves) + Format(" held at %.2f oct", runs));
    } else {
        NoteMove(decision, runs - octaves, kMovedOctaves, "bandwidth", "%.2f oct");
    }
    const int gainDb = EqGainDb(gainCode);
    // The half dB separates rounding from holding: a gain that still rounds onto the limit is
    // reported as a small move, and only one further out as held.
    if (*filter.GainDb > kEqMaxGainDb + 0.5 || *filter.GainDb < kEqMinGainDb - 0.5) {
        NoteClamp(decision,
                  Format("gain %g dB", *filter.GainDb) + Format(" held at %g dB", gainDb));
    } else {
        NoteMove(decision, gainDb - *filter.GainDb, kMovedDb, "gain", "%.1f dB");
    }
    return decision;
}

Decision ShelfDecision(const FileFilter& filter, int channel) {
    // Turned away before anything else is looked at, so the missing or bad values of a shelf do
    // not matter on this channel.
    if (IsSubChannel(channel)) {
        return Dropped("CH5 has no bass or treble shelf");
    }
    if (!filter.Hz || !filter.GainDb) {
        return Dropped("it needs Fc and Gain");
    }
    std::string why;
    const std::optional<int> index = GridFrequency(*filter.Hz, 1, why);
    if (!index) {
        return Dropped(why);
    }
    // Clamped before rounding, which keeps the code within 0..24. A file gain of 12 dB becomes 8
    // and code 24, and is reported below as held; 8.4 dB also becomes 8, but as a move of -0.4 dB.
    const int gainDb = static_cast<int>(
        std::round(std::clamp<double>(*filter.GainDb, kMinToneGainDb, kMaxToneGainDb)));
    if (gainDb == 0) {
        return Dropped(Format("a gain of %g dB rounds to 0 dB", *filter.GainDb));
    }
    Decision decision;
    decision.Outcome = FilterOutcome::Taken;
    const auto hz = FreqFromIndex(*index);
    const auto code = static_cast<std::uint8_t>(kFlatToneGainCode + gainDb);
    // Only the half of the tone settings that belongs to this shelf is filled. The zeros in the
    // other half are placeholders, and PlaceShelf does not copy them.
    decision.Tone =
        filter.What == Kind::LowShelf ? ToneSettings{hz, code, 0, 0} : ToneSettings{0, 0, hz, code};
    NoteMove(decision, hz - *filter.Hz, kMovedHz, "frequency", "%.1f Hz");
    if (*filter.GainDb > kMaxToneGainDb + 0.5 || *filter.GainDb < kMinToneGainDb - 0.5) {
        NoteClamp(decision,
                  Format("gain %g dB", *filter.GainDb) + Format(" held at %g dB", gainDb));
    } else {
        NoteMove(decision, gainDb - *filter.GainDb, kMovedDb, "gain", "%.1f dB");
    }
    return decision;
}

Decision Decide(const FileFilter& filter, int channel) {
    // The order decides which reason is reported: an unreadable line comes first because its other
    // fields cannot be relied on, and a filter switched off is called that even when its type
    // could not be used anyway.
    if (!filter.Problem.empty()) {
        return Dropped(filter.Problem);
    }
    if (!filter.On) {
        return Dropped("switched off");
    }
    switch (filter.What) {
        case Kind::Peaking:
            return PeakingDecision(filter, channel);
        case Kind::LowShelf:
        case Kind::HighShelf:
            return ShelfDecision(filter, channel);
        case Kind::Empty:
            return Dropped("empty");
        case Kind::Other:
            break;
    }
    return Dropped("a " + filter.Type +
                   " filter is neither an EQ band nor a shelf (crossovers are set on the panel)");
}

std::string GainText(int db) {
    return (db > 0 ? "+" : "") + std::to_string(db) + " dB";
}

std::string BandText(int band, const EqBand& value) {
    return "band " + std::to_string(band) + " (" + std::to_string(value.EQ_Freq) + " Hz, " +
           GainText(EqGainDb(value.EQ_Gain)) + ", " + FormatHundredths(value.EQ_Q) + " oct)";
}

// Also describes a shelf the channel already has, so it works from the stored code: 24 reads as +8
// dB and 10 as -6 dB.
std::string ShelfText(bool bass, const ToneSettings& tone) {
    const int hz = bass ? tone.Bass_Freq : tone.Treble_Freq;
    const int db = (bass ? tone.Bass_Gain : tone.Treble_Gain) - kFlatToneGainCode;
    return std::string(bass ? "the bass shelf" : "the treble shelf") + " (" + std::to_string(hz) +
           " Hz, " + GainText(db) + ", first order)";
}

std::string OutcomeText(const Decision& decision, const std::string& into) {
    switch (decision.Outcome) {
        case FilterOutcome::Taken:
            return "taken as " + into;
        case FilterOutcome::Snapped:
        case FilterOutcome::Clamped: {
            std::string text =
                (decision.Outcome == FilterOutcome::Snapped ? "snapped into " : "clamped into ") +
                into + ": ";
            // There is at least one move here, because NoteMove and NoteClamp add a text whenever
            // they change the outcome.
            for (std::size_t i = 0; i < decision.Moves.size(); ++i) {
                text += (i > 0 ? ", " : "") + decision.Moves[i];
            }
            return text;
        }
        case FilterOutcome::Kept:  // no filter's decision: told of shelves the file lacks
        case FilterOutcome::Dropped:
            break;
    }
    return "dropped: " + decision.Why;
}

// The peaking filters that get a band: all of them, or the eight with the largest gains
// either way (the earlier one of two equal gains).
void KeepStrongest(const std::vector<FileFilter>& filters, std::vector<Decision>& decisions) {
    // Holds indices rather than filters, so that sorting them by gain leaves the file order of
    // both vectors alone.
    std::vector<std::size_t> peaking;
    for (std::size_t i = 0; i < filters.size(); ++i) {
        if (filters[i].What == Kind::Peaking && decisions[i].Outcome != FilterOutcome::Dropped) {
            peaking.push_back(i);
        }
    }
    if (peaking.size() <= static_cast<std::size_t>(kEqBandCount)) {
        return;
    }
    // Compares the gains written in the file, before rounding or holding, and by size alone, so -6
    // dB ranks with +6 dB. The stable sort is what keeps the earlier of two equals ahead.
    std::ranges::stable_sort(peaking, [&](std::size_t a, std::size_t b) {
        return std::fabs(*filters[a].GainDb) > std::fabs(*filters[b].GainDb);
    });
    // With ten peaking filters, the last two of the sorted list are dropped. The other eight keep
    // their places in the file and so receive their bands in file order.
    for (std::size_t i = kEqBandCount; i < peaking.size(); ++i) {
        decisions[peaking[i]] = Dropped("only 8 bands, and eight filters have larger gains");
    }
}

struct ParsedText {
    std::vector<FileFilter> Filters;
    std::vector<FilterReport> Notes;  // lines that are not filters but are reported
    std::string Error;
};

ParsedText ParseText(std::string_view text, int channel) {
    ParsedText parsed;
    for (TextLines lines(text); lines.Next();) {
        const std::string_view line = lines.Line();
        // One such line rejects the whole text, even after filters have been read; the caller
        // looks at Error before it uses Filters.
        if (!IsText(line)) {
            parsed.Error =
                "line " + std::to_string(lines.Number()) + ": binary data, not a filter file";
            return parsed;
        }
        int number = 0;
        if (const auto rest = AfterLabel(line, "filter", &number)) {
            parsed.Filters.push_back(ParseFilter(*rest, lines.Number(), number));
            continue;
        }
        const std::string prefix = "line " + std::to_string(lines.Number()) + " (";
        if (const auto rest = AfterLabel(line, "preamp", nullptr)) {
            parsed.Notes.push_back({lines.Number(), FilterOutcome::Dropped,
                                    prefix + "Preamp" +
                                        std::string(Trimmed(*rest).empty() ? "" : " ") +
                                        std::string(Trimmed(*rest)) +
                                        "): not taken; the channel's level stays as it is"});
            continue;
        }
        for (const std::string_view directive : kApoDirectives) {
            if (AfterLabel(line, directive, nullptr)) {
                parsed.Notes.push_back(
                    {lines.Number(), FilterOutcome::Dropped,
                     prefix + std::string(Trimmed(line)) + "): not taken; every filter goes to CH" +
                         std::to_string(channel) + " and only Filter lines are read"});
                // One note per line is enough, whatever else the table holds.
                break;
            }
        }
    }
    // A text with nothing but a preamp or directives is an error too. Filters that are all dropped
    // later are not: they still give settings and a report.
    if (parsed.Filters.empty()) {
        parsed.Error =
            "no filters in it (lines such as 'Filter 1: ON PK Fc 63 Hz Gain -5 dB Q 4' expected)";
    }
    return parsed;
}

// Hands out the bands and shelves to the filters taken, in the order of the file, and reports
// every filter.
class Placement {
  public:
    // Starts from the channel's present settings, so whatever no filter writes to keeps its value.
    explicit Placement(const ChannelSettings& current) : settings_(current) {}

    // To be called once per filter in file order, after KeepStrongest: band_ simply counts up from
    // 1, and only that earlier limit keeps it within the equaliser's bands.
    FilterReport Place(const FileFilter& filter, Decision& decision) {
        std::string into;
        if (decision.Outcome != FilterOutcome::Dropped && filter.What == Kind::Peaking) {
            ++band_;
            settings_.Band(band_) = decision.Band;
            // Marks the band in the status as well, since its bit may be clear in the settings the
            // channel had before.
            settings_.EQ_Status |= EqBandBit(band_);
            into = BandText(band_, decision.Band);
        } else if (decision.Outcome != FilterOutcome::Dropped) {
            into = PlaceShelf(filter, decision);
        }
        // Built last, because PlaceShelf may have replaced the decision with a dropped one; the
        // outcome and its text then agree.
        return {filter.Line, decision.Outcome,
                Describe(filter) + ": " + OutcomeText(decision, into)};
    }

    // The file's peaking filters are the whole equaliser: the bands it does not use are flat.
    ChannelSettings Settings() const {
        ChannelSettings settings = settings_;
        // Only the gain is set flat. An unused band keeps its old frequency, width and status bit,
        // and the change is made in a copy, so placing could go on afterwards.
        for (int rest = band_ + 1; rest <= kEqBandCount; ++rest) {
            settings.Band(rest).EQ_Gain = kFlatEqGainCode;
        }
        return settings;
    }

  private:
    std::string PlaceShelf(const FileFilter& filter, Decision& decision) {
        const bool bass = filter.What == Kind::LowShelf;
        // The line number doubles as the mark that this shelf is in use, and it lets the message
        // about a second shelf name the first one.
        std::size_t& taken = bass ? bassLine_ : trebleLine_;
        if (taken != 0) {
            // Overwrites the caller's decision, so the filter is reported as dropped. The first
            // usable shelf of each kind wins, whatever the gains are.
            decision = Dropped(std::string("a second ") + (bass ? "low" : "high") +
                               " shelf; the one of line " + std::to_string(taken) + " is taken");
            return {};
        }
        taken = filter.Line;
        ToneSettings& tone = settings_.Tone;
        // Copies just one half, so a low shelf leaves the channel's treble setting as it was, and
        // the other way round.
        if (bass) {
            tone.Bass_Freq = decision.Tone.Bass_Freq;
            tone.Bass_Gain = decision.Tone.Bass_Gain;
        } else {
            tone.Treble_Freq = decision.Tone.Treble_Freq;
            tone.Treble_Gain = decision.Tone.Treble_Gain;
        }
        return ShelfText(bass, decision.Tone);
    }

  public:
    // Final only after the last filter has been placed.
    bool HasShelf(bool bass) const { return (bass ? bassLine_ : trebleLine_) != 0; }

  private:
    ChannelSettings settings_;
    // The last band handed out, 0 before the first; Settings() flattens those above it.
    int band_ = 0;
    std::size_t bassLine_ = 0;
    std::size_t trebleLine_ = 0;
};

}  // namespace

// Settings is filled only when the import succeeds. With an error it stays empty, which is how
// ReadFilterFile tells the two apart.
ImportedFilters ImportFilters(std::string_view text, const ChannelSettings& current, int channel) {
    ImportedFilters result;
    if (channel < 1 || channel > kChannelCount) {
        result.Error = "channel " + std::to_string(channel) + ": must be 1..5";
        return result;
    }
    ParsedText parsed = ParseText(text, channel);
    if (!parsed.Error.empty()) {
        result.Error = parsed.Error;
        return result;
    }
    const std::vector<FileFilter>& filters = parsed.Filters;
    std::vector<Decision> decisions;
    for (const FileFilter& filter : filters) {
        decisions.push_back(Decide(filter, channel));
    }
    // Needs the decisions for all filters, and must run before placing, which gives out bands
    // without looking ahead.
    KeepStrongest(filters, decisions);
    Placement placement(current);
    for (std::size_t i = 0; i < filters.size(); ++i) {
        result.Report.push_back(placement.Place(filters[i], decisions[i]));
    }
    result.Report.insert(result.Report.end(), parsed.Notes.begin(), parsed.Notes.end());
    // Sorting by line puts the notes between the filters where the file has them.
    std::ranges::stable_sort(result.Report, {}, &FilterReport::Line);
    // The file's bands replace the whole equaliser, but a shelf it does not have stays as
    // the channel has it, perhaps from an earlier import: said at the end, so that nobody
    // takes the report for all the filtering the channel does.
    if (channel < 5) {
        for (const bool bass : {true, false}) {
            const std::uint8_t gain = bass ? current.Tone.Bass_Gain : current.Tone.Treble_Gain;
            // A shelf at the flat code has no effect and is not worth a line. The current settings
            // are tested, because the file brought nothing for this shelf.
            if (!placement.HasShelf(bass) && gain != kFlatToneGainCode) {
                result.Report.push_back(
                    {0, FilterOutcome::Kept,
                     std::string(bass ? "no low shelf in the file: "
                                      : "no high shelf in the file: ") +
                         ShelfText(bass, current.Tone) +
                         " stays as it is; set its level to 0 dB on the panel for the file's "
                         "filters alone"});
            }
        }
    }
    result.Settings = placement.Settings();
    return result;
}

ImportedFilters ReadFilterFile(const std::filesystem::path& path, const ChannelSettings& current,
                               int channel) {
    ImportedFilters result;
    const TextFileRead read = ReadCappedTextFile(path, kMaxFilterFileBytes,
                                                 "larger than 1 MB, too large for filter settings");
    // The reader's error is passed on unchanged, whereas errors from ImportFilters get the path
    // put in front below, since that function sees only text.
    if (!read.text) {
        result.Error = read.error;
        return result;
    }
    result = ImportFilters(*read.text, current, channel);
    if (!result.Settings) {
        result.Error = path.string() + ": " + result.Error;
    }
    return result;
}

}  // namespace orvan
