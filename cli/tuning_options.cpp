/*
 * Holds the help texts and examples of four commands and declares their options with CLI11. The
 * public functions bind options by reference to fields of a TuningOptions, so nothing is read
 * while they run: CLI11 fills the fields when it parses, and the App and the TuningOptions must
 * both still be alive then. Declarations that several commands share go through small helpers, and
 * some fields serve more than one purpose, such as input and out. The checks made here cover
 * presence, some number ranges and fixed word lists; files and composite values like LO:HI are
 * left to the code that uses the fields. The texts are plain literals that no code ties to the
 * options, so a changed limit or default has to be edited in both places.
 */
#include "cli/tuning_options.h"

#include <CLI/CLI.hpp>

#include "cli/command_options.h"
#include "model/amp_record.h"

namespace orvan {

// A raw literal ends at the first closing parenthesis directly followed by a double quote, so the
// text must never contain that pair; a quote before the parenthesis is harmless. Line breaks are
// printed as they stand here. For the target, --tilt -3 over 60:16000 (about 2.43 decades) means a
// fall of some 7.3 dB from end to end, and --bass-shelf 6@80 means 3 dB of lift at 80 Hz.
const char* const kFitEqAbout =
    R"(Fits the eight EQ bands of channel C of the amplifier in section AMP-N of SETTINGS to a
target, from MEASUREMENT: a text export of the channel's frequency response ("frequency
level [phase]" per line: REW's text export, FRD and the like), measured with the settings
SETTINGS holds; or several, one per microphone position, as A.txt,B.txt,... (five around
the listener's head serve well): then their power average, and how far they differ is told.
The bands land on the amplifier's own grid (scale frequencies, 1 dB gains,
bandwidth steps of 0.05 octave; CH5 up to 500 Hz). What is compared is the 1/6-octave
smoothed prediction (measured - current EQ + new EQ) against the target, with the target
at the level that fits best, over the range LO:HI (Hz, at least an octave, within
20..20000).

Targets: flat (the default); --tilt DB_PER_DECADE, negative for a falling curve, with
--bass-shelf DB[@HZ] for a first-order bass shelf (half its gain at HZ, default 100 Hz);
or --target FILE, a curve in the measurement's format (only its shape counts).
Limits: --max-boost DB (0..6, default 3) and --max-cut DB (0..30, default 12) hold for the
whole new EQ curve relative to its own mean level, so that the EQ shapes the sound and the
level it adds or takes away on the whole is told as the level change (the channel gain it
calls for); --set-gain lets the channel's gain code take that up, as far as it reaches.
--bands K (1..8) bands at most; --keep-bands keeps the channel's bands that are switched
on as they are and fits around them with those that are off; --min-spacing OCT (0..1,
default 1/6 octave) keeps bands apart. Notches (6 dB or more below the median of the half
octave around them) are left alone and told; above --treble-average HZ (default 10000)
only the average level is matched. --shelves (CH1-CH4) fits the bass and treble shelves
first, for the broad tilts, and the bands with them.

OUT gets the fitted bands in that channel and every other value as SETTINGS had it; OUT
may be SETTINGS itself only when named so. Then "orvan-cli apply OUT" sends it. --json
prints {"bands":[...],"before":{"max_db","rms_db"},"after":{...},"level_change_db",
"gain":{...},"notches_left":[...]}.)";

// The second example names car.zov as both SETTINGS and OUT, the one way to overwrite the input,
// and its range 20:200 stays below the 500 Hz limit that the text gives for CH5.
const char* const kFitEqExamples =
    R"(  orvan-cli fit-eq car.zov front-left.txt --address 1 --channel 1 --range 20:20000 --out fitted.zov
  orvan-cli fit-eq car.zov sub.txt --address 4 --channel 5 --range 20:200 --max-cut 9 --out car.zov
  orvan-cli fit-eq car.zov fl.txt --address 1 --channel 1 --range 60:16000 --tilt -3 --json --out f.zov)";

// By the bandwidth formula a Q of 1 stands for about 1.39 octaves, and a Q of 1.41 for about one
// octave. Ranking by gain either way means that a cut of 9 dB is kept before a boost of 4 dB when
// more than eight filters compete. A boost of 8 dB would be clamped to 6.
const char* const kImportFiltersAbout =
    R"(Takes filters designed elsewhere into channel C of the amplifier in section AMP-N of
SETTINGS: REW's filter settings export (with Q or with BW Oct) or an Equalizer APO
configuration. Peaking filters (PK, PEQ, Modal) become the channel's EQ bands in the order
of the file, moved onto the amplifier's grid: the nearest scale frequency, the bandwidth a
Q stands for (2/ln 2 * asinh(1/(2Q)) octaves) to the nearest step, the gain in whole
decibels within -30..+6. Of more than eight, the eight largest gains either way are taken.
Low and high shelves become the bass and treble shelf of CH1-CH4; a shelf the file lacks
stays as the channel has it (from an earlier import, say), and the report ends by saying so
("kept"). Every filter is listed: taken, snapped (by how much), clamped or dropped (and why). Preamp and other lines of a
configuration are not taken.

OUT gets the bands and shelves in that channel and every other value as SETTINGS had it.
When no filter can be taken, nothing is written.)";

const char* const kImportFiltersExamples =
    R"(  orvan-cli import-filters car.zov rew-filters.txt --address 1 --channel 2 --out tuned.zov
  orvan-cli import-filters car.zov config.txt --address 2 --channel 1 --json --out tuned.zov)";

// A speaker's delay is the farthest distance less its own. With the farthest at 180 cm, a speaker
// at 40 cm would need 140 and so gets 135 and the warning. Inches are turned into centimetres: a
// difference of 20 in is 50.8 cm.
const char* const kAlignAbout =
    R"(Sets the delays of the amplifier in section AMP-N of SETTINGS from the distance of each
speaker to the listening position, so that every speaker's sound arrives together with
the farthest one's. DISTANCES is a comma-separated list of CHANNEL=DISTANCE (CH1=120 or
1=120), in centimetres or, with --unit in, inches. The delay is set in centimetres,
0..135; a speaker that would need more gets 135 and a warning. CH5 has phase, not delay:
it is told how much it would need and left as it is.

--from-measurements MEAS.json,... takes instead what measure --json printed for each channel
(saved to a file) and the curve it wrote: the delays that make every measured speaker, on
any amplifier, arrive together at the seat with the one that arrives last (the delay each
was measured with counted). The arrivals must share one time zero (all with a loopback or
the simulated car, or all without one) and one microphone position. A channel pushing the
other way from the others is named: CH5 with the phase that turns it over, CH1..CH4 with
the advice to swap its speaker's wires. --crossover A:B[@HZ] (CH3, or 1.CH3 when two
amplifiers have it) searches the delay and polarity that make two measured channels sum
flattest and loudest an octave either side of HZ (by default where their levels cross)
and tells the sum before and after; both measurements must cover that range. --sum FILE
writes each channel, their sum at the seat as measured and as aligned, as CSV. The delays
(and CH5's phase found) go into the sections of SETTINGS, written as OUT in one step.)";

// In the first example CH4 is the farthest at 172 cm, so the delays come to 77, 42, 12 and 0 cm
// for CH1 to CH4. The second uses the short form without CH, and the last two leave out --address,
// which works only because that option is not required for this command.
const char* const kAlignExamples =
    R"(  orvan-cli align car.zov --address 1 --distances CH1=95,CH2=130,CH3=160,CH4=172 --out car.zov
  orvan-cli align car.zov --address 2 --distances 1=40,2=52,5=60 --unit in --out aligned.zov
  orvan-cli align car.zov --from-measurements fl.json,fr.json,c.json --sum sum.csv --out a.zov
  orvan-cli align car.zov --from-measurements tw.json,mid.json --crossover 1.CH1:3.CH1 --out a.zov)";

// The JSON keys listed at the end are also what align --from-measurements takes as input, so
// renaming one concerns both commands as well as this text.
const char* const kMeasureAbout =
    R"(Finds the amplifiers and reads them back, then measures channel C of the amplifier at
address N through the car: every other channel of every amplifier found is muted live, with
the frames the window's mute click sends; an exponential sine sweep (20 Hz to 20 kHz, or from
an octave above the channel's high-pass when that is on) is played into the playback ports
and recorded from the microphone's port in one duplex session; then every level and mute is
put back as it was, checked register by register against what was read before. The
recording gives the channel's impulse response, the arrival of its direct sound (ms and cm),
its polarity, how far it stands above the noise, and the frequency response, written to OUT
as a measurement text export (the format fit-eq reads), less the microphone's deviation when
--calibration names its calibration file.

Audio: --audio sim (the default with --simulate) plays into the simulated car; its ports are
car:input_1 and car:input_2 (the amplifiers' inputs, both by default), car:mic, and
car:loopback_1/_2; --position K puts its microphone at position K (1 driver, 2 passenger,
3 rear left, 4 rear right in the built-in car; --sim-car FILE names another car). --audio
pipewire (the default otherwise) makes one PipeWire node linked to --playback PORT... and
--capture PORT as pw-link -io names them ("alsa_output.usb-...:playback_FL"); no session
manager is needed. The recording stands one graph cycle behind what is played, exactly; a
real interface adds its converters' latency, which only a loopback tells: --loopback PORT
names an input wired back from the first playback output, and arrival times then count
from it (absolute_timing). Without one, arrivals are right relative to each other.

A recording that lost blocks (xruns), clipped, or holds the sweep less than 20 dB above the
noise is refused and nothing is written. A lost link or a refused recording still puts back
what it can and names what it could not. --json prints {"format_version", "arrival_ms",
"distance_cm", "polarity" ("normal" or "inverted"), "peak_to_noise_db", "clipped",
"absolute_timing", "xruns"}.)";

// Inside a raw literal a backslash at the end of a line is kept and does not join the lines, so
// the last example prints as a shell command continued over two lines.
const char* const kMeasureExamples =
    R"(  orvan-cli --simulate demo --virtual-time measure --address 1 --channel 1 --out fl-tweeter.txt
  orvan-cli --simulate demo measure --address 2 --channel 2 --position 3 --json --out rl.txt
  orvan-cli measure --address 1 --channel 3 --playback alsa_output.usb-Interface:playback_FL \
      --capture alsa_input.usb-Interface:capture_FL --calibration mic.cal --out fl-mid.txt)";

namespace {

// SETTINGS has no leading dashes, which makes it a positional in CLI11. Positionals are filled in
// the order they were added, so callers add this one before their own.
void AddSettings(CLI::App& command, TuningOptions& options) {
    command.add_option("SETTINGS", options.settings, "Settings file to read")->required();
}

// For commands that cannot do without an address; align declares its own optional one instead. The
// check follows kAddressCount, but the 1..10 in the help is fixed text and does not.
void AddAddress(CLI::App& command, TuningOptions& options) {
    command.add_option("--address", options.address, "Amplifier section AMP-N of SETTINGS, 1..10")
        ->type_name("N")
        ->required()
        ->check(NumberIn(1, kAddressCount));
}

// As with the address, the upper bound comes from a constant while the help spells out 1..5, so
// the two have to change together.
void AddChannel(CLI::App& command, TuningOptions& options) {
    command.add_option("--channel", options.channel, "Channel 1..5")
        ->type_name("C")
        ->required()
        ->check(NumberIn(1, kChannelCount));
}

// For commands whose output is a settings file. OUT is required, so there is no silent fallback to
// overwriting SETTINGS.
void AddOutput(CLI::App& command, TuningOptions& options) {
    command.add_option("--out", options.out, "Settings file to write")
        ->type_name("OUT")
        ->required();
}

}  // namespace

void AddFitEqOptions(CLI::App& command, TuningOptions& options) {
    AddSettings(command, options);
    // Must stay after SETTINGS, or the two file names would change places. No delimiter is set, so
    // a list such as A.txt,B.txt reaches the field as one value with its commas.
    command.add_option("MEASUREMENT", options.input, "Measurement export of the channel")
        ->required();
    AddAddress(command, options);
    AddChannel(command, options);
    // Required, since a sensible range depends on the speaker measured: the examples use 20:200
    // for a subwoofer and 60:16000 for a front channel.
    command.add_option("--range", options.range, "Frequencies to fit, in Hz, e.g. 20:20000")
        ->type_name("LO:HI")
        ->required();
    command.add_option("--target", options.target, "flat (default) or a target curve file")
        ->type_name("flat|FILE");
    command.add_option("--tilt", options.tilt, "Target tilt in dB per decade")
        ->type_name("DB_PER_DECADE");
    command.add_option("--bass-shelf", options.bassShelf, "Target bass shelf, e.g. 6 or 6@80")
        ->type_name("DB[@HZ]");
    // The defaults quoted in the help of this and the following options are not set here. CLI11
    // leaves a field untouched when its option is absent, so the initial values in TuningOptions
    // decide and have to agree with these strings.
    command
        .add_option("--max-boost", options.maxBoost,
                    "Largest boost above the EQ's mean, 0..6 dB (default 3)")
        ->type_name("DB");
    command
        .add_option("--max-cut", options.maxCut,
                    "Deepest cut below the EQ's mean, 0..30 dB (default 12)")
        ->type_name("DB");
    // Out-of-range counts are refused during parsing, before the command runs, because a validator
    // is attached.
    command.add_option("--bands", options.bands, "Bands to use at most, 1..8 (default 8)")
        ->type_name("K")
        ->check(NumberIn(1, kEqBandCount));
    command.add_flag("--keep-bands", options.keepBands,
                     "Keep the bands that are switched on, fit with those that are off");
    // A sixth of an octave is a frequency ratio of about 1.122, so next to a band at 1000 Hz the
    // nearest one above would sit at about 1122 Hz or higher.
    command
        .add_option("--min-spacing", options.minSpacing,
                    "Octaves between two bands at least, 0..1 (default 0.167)")
        ->type_name("OCT");
    command
        .add_option("--treble-average", options.trebleAverage,
                    "Above this only the average level counts, Hz (default 10000)")
        ->type_name("HZ");
    command.add_flag("--set-gain", options.setGain,
                     "Let the channel's gain take up the level change the new EQ makes");
    command.add_flag("--shelves", options.shelves,
                     "Fit the bass and treble shelves too, for the broad tilts (CH1-CH4)");
    AddOutput(command, options);
    command.add_flag("--json", options.json, "Print JSON instead of text");
}

void AddImportFiltersOptions(CLI::App& command, TuningOptions& options) {
    AddSettings(command, options);
    // Stored in the same field that fit-eq uses for its measurement; which kind of file input
    // names depends on the command that was parsed.
    command.add_option("FILTERS", options.input, "Filter settings file")->required();
    AddAddress(command, options);
    AddChannel(command, options);
    AddOutput(command, options);
    command.add_flag("--json", options.json, "Print JSON instead of text");
}

void AddAlignOptions(CLI::App& command, TuningOptions& options) {
    AddSettings(command, options);
    // Declared without required, unlike the shared helper, because --from-measurements can concern
    // several amplifiers at once and needs no single address.
    command.add_option("--address", options.address, "Amplifier section AMP-N (with --distances)")
        ->type_name("N")
        ->check(NumberIn(1, kAddressCount));
    // Neither this nor --from-measurements is required, and no exclusion between them is declared,
    // so parsing alone does not settle which way the delays are found.
    command.add_option("--distances", options.distances, "e.g. CH1=95,CH2=130,CH3=160")
        ->type_name("DISTANCES");
    command
        .add_option("--from-measurements", options.fromMeasurements,
                    "What measure --json printed, e.g. fl.json,fr.json")
        ->type_name("MEAS.json,...");
    // With @3000 the search covers an octave either side, 1500 to 6000 Hz, and both measurements
    // must reach across it. The amplifier prefix, as in 3.CH1, tells apart channels that have the
    // same number on two amplifiers.
    command
        .add_option("--crossover", options.crossover,
                    "Two measured channels that meet, e.g. CH1:CH3 or 1.CH1:3.CH1@3000")
        ->type_name("A:B[@HZ]");
    command.add_option("--sum", options.sum, "CSV of the channels and their sum at the seat")
        ->type_name("FILE.csv");
    // IsMember compares the exact text, case included, so IN or inch is refused while parsing.
    command.add_option("--unit", options.unit, "cm (default) or in")
        ->type_name("cm|in")
        ->check(CLI::IsMember({"cm", "in"}));
    AddOutput(command, options);
    command.add_flag("--json", options.json, "Print JSON instead of text");
}

// Takes no SETTINGS, since the amplifiers are read back from the devices, and here the address is
// that of a device and not of a settings section.
void AddMeasureOptions(CLI::App& command, TuningOptions& options) {
    command.add_option("--address", options.address, "Amplifier address 1..10")
        ->type_name("N")
        ->required()
        ->check(NumberIn(1, kAddressCount));
    AddChannel(command, options);
    // No default is set here because it depends on --simulate, which this function does not
    // declare; an absent option leaves the field as it was.
    command.add_option("--audio", options.audio, "sim or pipewire (default: sim with --simulate)")
        ->type_name("sim|pipewire")
        ->check(CLI::IsMember({"sim", "pipewire"}));
    // One --playback takes from 1 to 32 ports and reads on until the next option. That works
    // without ambiguity because this command has no positionals; one added later could be
    // swallowed by the list.
    command.add_option("--playback", options.playback, "Ports the sweep is played into")
        ->type_name("PORT")
        ->expected(1, 32);
    command.add_option("--capture", options.capture, "The microphone's port")->type_name("PORT");
    command
        .add_option("--loopback", options.loopback,
                    "An input wired back from the first playback output: absolute timing")
        ->type_name("PORT");
    command
        .add_option("--sweep-seconds", options.sweepSeconds, "Sweep length, 0.1..60 s (default 2)")
        ->type_name("S");
    // The level is the sweep's peak relative to full scale: -20 dBFS is a tenth of full amplitude,
    // and 0 is all of it.
    command.add_option("--level", options.level, "Sweep peak level, -80..0 dBFS (default -20)")
        ->type_name("DBFS");
    command.add_option("--calibration", options.calibration, "The microphone's calibration file")
        ->type_name("FILE");
    // The bound of 16 is wider than the four positions the help gives for the built-in car, as
    // --sim-car can name another one. Passing this check does not mean that the chosen car has the
    // position.
    command
        .add_option("--position", options.position,
                    "Microphone position of the simulated car (default 1)")
        ->type_name("K")
        ->check(NumberIn(1, 16));
    // Writes to the same field as the settings output of the other commands, but the file is a
    // measurement export, so the option is declared here with its own help and type name instead
    // of through AddOutput.
    command.add_option("--out", options.out, "Measurement file to write (text export)")
        ->type_name("MEAS.txt")
        ->required();
    command.add_flag("--json", options.json, "Print the figures as JSON");
}

}  // namespace orvan
