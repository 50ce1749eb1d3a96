#include "cli/tuning_options.h"

#include <CLI/CLI.hpp>
#include <charconv>

#include "model/amp_record.h"

namespace orvan {

namespace {

constexpr const char* kFitEqFooter =
    R"(Fits the eight EQ bands of channel C of the amplifier in section AMP-N of SETTINGS to a
target, from MEASUREMENT: a text export of the channel's frequency response ("frequency
level [phase]" per line: REW's text export, FRD and the like), measured with the settings
SETTINGS holds. The bands land on the amplifier's own grid (scale frequencies, 1 dB gains,
bandwidth steps of 0.05 octave; CH5 up to 500 Hz). What is compared is the 1/6-octave
smoothed prediction (measured - current EQ + new EQ) against the target, with the target
at the level that fits best, over the range LO:HI (Hz, at least an octave, within
20..20000).

Targets: flat (the default); --tilt DB_PER_DECADE, negative for a falling curve, with
--bass-shelf DB[@HZ] for a first-order bass shelf (half its gain at HZ, default 100 Hz);
or --target FILE, a curve in the measurement's format (only its shape counts).
Limits: --max-boost DB (0..6, default 3) and --max-cut DB (0..30, default 12) hold for the
whole new EQ curve against its own mean level (so cutting everything is no way to boost),
at every band's centre too; --bands K (1..8) bands at most, never two closer than
--min-spacing OCTAVES (0..1, default 0.167); --keep-bands keeps the channel's enabled bands
that are set as they are and fits around them. Bands that take away less than 0.05 dB RMS
are left flat, and a band keeps three quarters of its width within the range.
Notches (6 dB or more below the median of the half octave around them: cancellations) are
left alone and told; above --treble-average HZ (default 10000) only the mean level is
matched. --shelves (CH1-CH4) also sets the bass and treble shelf, so that a broad tilt
costs no band. The level change the new EQ makes is told; --set-gain moves the channel's
gain code to make up for it (0 dB at most).

OUT gets the fitted bands in that channel and every other value as SETTINGS had it; OUT
may be SETTINGS itself only when named so. Then "orvan-cli apply OUT" sends it. --json
prints {"bands":[...],"before":{"max_db","rms_db"},"after":{...},"level_change_db",
"gain":{"code_before","code_after","change_db"} or null,"notches_left":[{"frequency_hz",
"low_hz","high_hz","depth_db"}],"shelves":{"bass":{"frequency_hz","gain_db"},"treble":{...}}
or null}.

Examples:
  orvan-cli fit-eq car.zov front-left.txt --address 1 --channel 1 --range 20:20000 --out fitted.zov
  orvan-cli fit-eq car.zov sub.txt --address 4 --channel 5 --range 20:200 --max-cut 9 --out car.zov
  orvan-cli fit-eq car.zov fl.txt --address 1 --channel 1 --range 60:16000 --tilt -3 --json --out f.zov
  orvan-cli fit-eq car.zov fl.txt --address 1 --channel 2 --range 30:20000 --shelves --set-gain --out f.zov)";

constexpr const char* kImportFiltersFooter =
    R"(Takes filters designed elsewhere into channel C of the amplifier in section AMP-N of
SETTINGS: REW's filter settings export (with Q or with BW Oct) or an Equalizer APO
configuration. Peaking filters (PK, PEQ, Modal) become the channel's EQ bands in the order
of the file, moved onto the amplifier's grid: the nearest scale frequency, the bandwidth a
Q stands for (2/ln 2 * asinh(1/(2Q)) octaves) to the nearest step, the gain in whole
decibels within -30..+6. Of more than eight, the eight largest gains either way are taken.
Low and high shelves become the bass and treble shelf of CH1-CH4. Every filter is listed:
taken, snapped (by how much), clamped or dropped (and why). Preamp and other lines of a
configuration are not taken.

OUT gets the bands and shelves in that channel and every other value as SETTINGS had it.
When no filter can be taken, nothing is written.

Examples:
  orvan-cli import-filters car.zov rew-filters.txt --address 1 --channel 2 --out tuned.zov
  orvan-cli import-filters car.zov config.txt --address 2 --channel 1 --json --out tuned.zov)";

constexpr const char* kAlignFooter =
    R"(Sets the delays of the amplifier in section AMP-N of SETTINGS from the distance of each
speaker to the listening position, so that every speaker's sound arrives together with
the farthest one's. DISTANCES is a comma-separated list of CHANNEL=DISTANCE (CH1=120 or
1=120), in centimetres or, with --unit in, inches. The delay is set in centimetres,
0..135; a speaker that would need more gets 135 and a warning. CH5 has phase, not delay:
it is told how much it would need and left as it is.

Examples:
  orvan-cli align car.zov --address 1 --distances CH1=95,CH2=130,CH3=160,CH4=172 --out car.zov
  orvan-cli align car.zov --address 2 --distances 1=40,2=52,5=60 --unit in --out aligned.zov)";

// Whole decimal numbers from `first` to `last`, with the message the other commands give.
CLI::Validator Whole(int first, int last) {
    return CLI::Validator(
        [first, last](std::string& text) -> std::string {
            int value = 0;
            const char* end = text.data() + text.size();
            const auto [rest, error] = std::from_chars(text.data(), end, value);
            if (text.empty() || error != std::errc{} || rest != end || value < first ||
                value > last) {
                return "expected a number from " + std::to_string(first) + " to " +
                       std::to_string(last) + ", not '" + text + "'";
            }
            return {};
        },
        std::to_string(first) + ".." + std::to_string(last));
}

CLI::App* AddCommand(CLI::App& app, const char* name, const char* description, const char* footer,
                     TuningOptions& options) {
    CLI::App* command = app.add_subcommand(name, description);
    command->footer(footer);
    command->add_option("SETTINGS", options.settings, "Settings file to read")->required();
    return command;
}

void AddAddress(CLI::App& command, TuningOptions& options) {
    command.add_option("--address", options.address, "Amplifier section AMP-N of SETTINGS, 1..10")
        ->type_name("N")
        ->required()
        ->check(Whole(1, kAddressCount));
}

void AddChannel(CLI::App& command, TuningOptions& options) {
    command.add_option("--channel", options.channel, "Channel 1..5")
        ->type_name("C")
        ->required()
        ->check(Whole(1, kChannelCount));
}

void AddOutput(CLI::App& command, TuningOptions& options) {
    command.add_option("--out", options.out, "Settings file to write")
        ->type_name("OUT")
        ->required();
}

}  // namespace

TuningCommands AddMeasurementCommands(CLI::App& app, TuningOptions& options) {
    TuningCommands commands;
    CLI::App* fit = AddCommand(app, "fit-eq",
                               "Fit a channel's EQ to a target from a measurement, write a file "
                               "(no device)",
                               kFitEqFooter, options);
    fit->add_option("MEASUREMENT", options.input, "Measurement export of the channel")->required();
    AddAddress(*fit, options);
    AddChannel(*fit, options);
    fit->add_option("--range", options.range, "Frequencies to fit, in Hz, e.g. 20:20000")
        ->type_name("LO:HI")
        ->required();
    fit->add_option("--target", options.target, "flat (default) or a target curve file")
        ->type_name("flat|FILE");
    fit->add_option("--tilt", options.tilt, "Target tilt in dB per decade")
        ->type_name("DB_PER_DECADE");
    fit->add_option("--bass-shelf", options.bassShelf, "Target bass shelf, e.g. 6 or 6@80")
        ->type_name("DB[@HZ]");
    fit->add_option("--max-boost", options.maxBoost, "Largest boost, 0..6 dB (default 3)")
        ->type_name("DB");
    fit->add_option("--max-cut", options.maxCut, "Deepest cut, 0..30 dB (default 12)")
        ->type_name("DB");
    fit->add_option("--bands", options.bands, "Bands to use at most, 1..8 (default 8)")
        ->type_name("K")
        ->check(Whole(1, kEqBandCount));
    fit->add_flag("--keep-bands", options.keepBands,
                  "Keep the channel's enabled bands that are set, fit around them");
    fit->add_option("--min-spacing", options.minSpacing,
                    "Closest two bands may be, 0..1 octave (default 0.167)")
        ->type_name("OCTAVES");
    fit->add_option("--treble-average", options.trebleAverage,
                    "Above this only the mean level is matched, 20..20000 Hz (default 10000)")
        ->type_name("HZ");
    fit->add_flag("--shelves", options.shelves,
                  "Also fit the bass and treble shelf (CH1-CH4), so a tilt costs no band");
    fit->add_flag("--set-gain", options.setGain,
                  "Move the channel's gain code to make up for the level the EQ changes");
    AddOutput(*fit, options);
    fit->add_flag("--json", options.json, "Print JSON instead of text");
    commands.fitEq = fit;

    CLI::App* import = AddCommand(app, "import-filters",
                                  "Take REW or Equalizer APO filters into a channel, write a file "
                                  "(no device)",
                                  kImportFiltersFooter, options);
    import->add_option("FILTERS", options.input, "Filter settings file")->required();
    AddAddress(*import, options);
    AddChannel(*import, options);
    AddOutput(*import, options);
    import->add_flag("--json", options.json, "Print JSON instead of text");
    commands.importFilters = import;

    CLI::App* align =
        AddCommand(app, "align", "Delays from the speakers' distances, write a file (no device)",
                   kAlignFooter, options);
    AddAddress(*align, options);
    align->add_option("--distances", options.distances, "e.g. CH1=95,CH2=130,CH3=160")
        ->type_name("DISTANCES")
        ->required();
    align->add_option("--unit", options.unit, "cm (default) or in")
        ->type_name("cm|in")
        ->check(CLI::IsMember({"cm", "in"}));
    AddOutput(*align, options);
    align->add_flag("--json", options.json, "Print JSON instead of text");
    commands.align = align;
    return commands;
}

}  // namespace orvan
