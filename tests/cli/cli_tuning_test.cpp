/*
 * Runs the commands that tune a settings file, `fit-eq`, `import-filters` and `align`, as a user
 * would, on files alone and without a simulated amplifier. The fixture saves a model with settings
 * of its own as car.zov and makes room.txt, a measurement whose right correction is known in
 * advance. A test then runs a command in that folder and checks exit status, output and the
 * written file, read back as records or compared line by line with the first car.zov. Much of the
 * checking is about what must stay put: other channels, the other amplifier, the input file, and
 * the output file of a refused run, which must not exist.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "files/profile_file.h"
#include "files/zov_file.h"
#include "model/amp_model.h"
#include "model/response.h"
#include "tests/cli/cli_process.h"

namespace orvan::clitest {
namespace {

using Json = nlohmann::json;

// Identity words as the amplifiers give them: kind | address, and the fitted pairs.
constexpr std::uint16_t kFiveChannelAt1 = 0x0341;
// The low byte is kind | address: 0x52 is 0x50 for a four-channel amplifier at address 2, as 0x41
// is 0x40 for a five-channel one at address 1.
constexpr std::uint16_t kFourChannelAt2 = 0x0352;

// A file read back from two amplifiers, with settings of their own on every channel, so
// that a value changed where it should not be shows.
AmpModel CarModel() {
    // Reset comes first, so the values set below lie over factory defaults, and addresses without
    // an amplifier hold defaults too.
    AmpModel model;
    for (int address = 1; address <= kAddressCount; ++address) {
        model.ResetRecord(address);
    }
    model.AmpTable[1] = kFiveChannelAt1;
    model.AmpTable[2] = kFourChannelAt2;
    // Bit address - 1 stands for an amplifier, so 0x03 is AMP-1 and AMP-2. The refusal for AMP-7
    // further down lists just these two.
    model.AddressMask = 0x03;
    model.DeviceOpen = true;
    for (int address = 1; address <= 2; ++address) {
        for (int channel = 1; channel <= kChannelCount; ++channel) {
            ChannelSettings& settings = model.Record(address).Channel(channel);
            // The codes differ between the channels of one amplifier: CH1 of AMP-1 gets 20 + 1 + 1
            // = 22, CH4 of AMP-2 gets 26. The level tests below count on the 22.
            settings.Gain = static_cast<std::uint8_t>(20 + channel + address);
            // A band is frequency, width in hundredths of an octave and gain code, where 30 is 0
            // dB: this one is 0.70 octave wide at +3 dB. It lies in the last band so that a
            // command that refits the channel has something to clear.
            settings.Band(8) = {static_cast<std::uint16_t>(channel == 5 ? 400 : 9000), 70, 33};
            // Bits of all eight bands are on from the start, so a fit has no need to change the
            // status and only band values may differ in its output.
            settings.EQ_Status = channel == 5 ? 0x3FF : 0xFF;
        }
        // Not zero, so that `align` has an old delay to replace on CH1.
        model.Record(address).Channel(1).Delay_Time = 11;
    }
    return model;
}

// What a channel with the settings `measuredWith` measures in a room whose peaks and dips
// the bands `undo` take out.
std::string MeasurementText(const std::vector<EqBand>& undo, const ChannelSettings& measuredWith) {
    // The response of the channel's present EQ is part of the measurement, as it would be in a
    // real room. A fit has to allow for it: with band 8 at +3 dB in the settings, the right result
    // is the `undo` bands and a flat band 8.
    const ChannelFilters eq(measuredWith, 1, false, false, {false, true, false, false});
    std::string text =
        "* Measurement data measured by REW V5.20\n* Freq(Hz) SPL(dB) Phase(degrees)\n";
    // Steps of 1/96 octave from 10 Hz to 24 kHz reach past both ends of the 20..20000 Hz a range
    // may span, so the ranges asked for are covered.
    for (double hz = 10.0; hz <= 24000.0; hz *= std::exp2(1.0 / 96.0)) {
        double db = 80.0 + eq.MagnitudeDb(hz);
        for (const EqBand& band : undo) {
            // Subtracted, so that applying the same bands gives a flat 80 dB again: a -8 dB band
            // in `undo` shows up as an 8 dB peak. The filter is dereferenced unchecked, so `undo`
            // must hold only bands that yield one.
            db -= MagnitudeDb(FilterResponse(*EqBandFilter(band), hz));
        }
        char line[64];
        std::snprintf(line, sizeof line, "%.4f %.4f 0.0\n", hz, db);
        text += line;
    }
    return text;
}

const std::string kRewFilters =
    "Filter Settings file\n"
    "\n"
    "Room EQ V5.20\n"
    "Filter  1: ON  PK       Fc   63.0 Hz  Gain  -5.0 dB  Q  4.00\n"
    "Filter  2: ON  LS       Fc   80.0 Hz  Gain   3.0 dB\n"
    "Filter  3: ON  HP       Fc   40.0 Hz\n";

// Gives each test a fresh car.zov and room.txt, plus helpers to read results back. `model` and
// `original` hold the same settings as a record and as text, and stay as they were when a test
// overwrites car.zov.
class CliTuning : public CliFolder {
  protected:
    // The base goes first because the steps after it write through Path(). A failed ASSERT here is
    // fatal, so the test body does not run on a missing car.zov.
    void SetUp() override {
        CliFolder::SetUp();
        model = CarModel();
        ASSERT_TRUE(SaveSettingsFile(model, Path("car.zov")));
        original = ReadWhole(Path("car.zov"));
        // CH1 to CH4 of both amplifiers have the same EQ, so one measurement serves them all.
        Write("room.txt", MeasurementText(kAnswer, model.Record(1).Channel(2)));
    }

    // Binary mode keeps the line ends as given on any platform, so the line numbers and text the
    // commands see are those of the test.
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(Path(name), std::ios::binary) << text;
    }

    // The record of `address` in a settings file, read for the amplifiers of CarModel().
    AmpRecord RecordIn(const std::string& name, int address) const {
        // Starts from a new CarModel() and not from `model`, so reading a file cannot disturb the
        // record it is compared with. The record is returned by value because `reread` ends here.
        AmpModel reread = CarModel();
        ReadAmpSection(reread, address, Path(name));
        return reread.Record(address);
    }

    // Settings files end their lines with CRLF.
    static std::vector<std::string> LinesOf(const std::string& text) {
        // Drops one CR at the end of a line, so that expected lines can be written without it.
        std::vector<std::string> lines = Lines(text);
        for (std::string& line : lines) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
        }
        return lines;
    }

    // The lines of a written file that differ from car.zov as it was.
    std::vector<std::string> ChangedLines(const std::string& name) const {
        // Compares by position, so a line inserted or lost would shift all that follow; the size
        // check reports that case, and the shorter length keeps the loop in range. What comes back
        // is the new text in file order: Delay_Time_CH1=11 turned into 77 gives
        // "Delay_Time_CH1=77".
        const std::vector<std::string> before = LinesOf(original);
        const std::vector<std::string> after = LinesOf(ReadWhole(Path(name)));
        EXPECT_EQ(before.size(), after.size());
        std::vector<std::string> changed;
        for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i) {
            if (before[i] != after[i]) {
                changed.push_back(after[i]);
            }
        }
        return changed;
    }

    // Two well apart bands on the grid: what the room needs.
    const std::vector<EqBand> kAnswer = {{63, 35, 22}, {2000, 100, 32}};
    // What car.zov was saved from; tests change copies of its records, not the model itself.
    AmpModel model;
    std::string original;
};

// ---- fit-eq ----------------------------------------------------------------------------

TEST_F(CliTuning, FitEqWritesTheFittedBandsAndNothingElse) {
    // room.txt was made with the settings of this very channel, and both answer bands sit on
    // values the amplifier can hold, so the fit can be asked to hit them exactly.
    const CliRun run = Run({"fit-eq", "car.zov", "room.txt", "--address", "1", "--channel", "2",
                            "--range", "30:8000", "--out", "fitted.zov", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Json json = Json::parse(run.out);
    ASSERT_EQ(json["bands"].size(), 8u);
    std::vector<std::string> set;
    for (std::size_t i = 0; i < 8; ++i) {
        const Json& band = json["bands"][i];
        EXPECT_EQ(band["band"], i + 1);
        EXPECT_EQ(band["on"], true);
        // Bands the fit does not need still come in the list, switched on at 0 dB; only the ones
        // that do something are kept for the comparison.
        if (band["gain_db"] != 0) {
            set.push_back(band.dump());
        }
    }
    // dump() writes keys in alphabetical order, so whole objects compare as text. Gain code 22 is
    // 22 - 30 = -8 dB, and width 35 is 0.35 octave.
    EXPECT_EQ(set, (std::vector<std::string>{
                       R"({"band":1,"frequency_hz":63,"gain_db":-8,"on":true,"q":0.35})",
                       R"({"band":2,"frequency_hz":2000,"gain_db":2,"on":true,"q":1.0})",
                   }));
    // The bound lies well under the 8 dB of the peak because the deviation is taken from a
    // smoothed curve. Afterwards almost nothing may remain, since the exact answer exists.
    EXPECT_GT(json["before"]["max_db"].get<double>(), 5.0);
    EXPECT_LT(json["after"]["max_db"].get<double>(), 0.05);
    EXPECT_LT(json["after"]["rms_db"].get<double>(), 0.02);

    // The file gets the bands of CH2 of AMP-1; every other line is as it was, and the input
    // file is not touched.
    for (const std::string& line : ChangedLines("fitted.zov")) {
        // Only gain, frequency and width of CH2's bands may change; a changed line with another
        // key or channel fails here.
        EXPECT_TRUE(std::regex_match(line, std::regex("EQ_(Gain|Freq|Q)_B[1-8]_CH2=[0-9]+")))
            << line;
    }
    const AmpRecord written = RecordIn("fitted.zov", 1);
    EXPECT_EQ(written.Channel(2).Band(1), kAnswer[0]);
    EXPECT_EQ(written.Channel(2).Band(2), kAnswer[1]);
    // The bands of CH2 are taken from the written record and all else from the model, so equality
    // proves that nothing outside those bands moved.
    AmpRecord expected = model.Record(1);
    expected.Channel(2).Bands = written.Channel(2).Bands;
    EXPECT_EQ(written, expected);
    EXPECT_EQ(RecordIn("fitted.zov", 2), model.Record(2));
    EXPECT_EQ(ReadWhole(Path("car.zov")), original);
}

TEST_F(CliTuning, FitEqReportsInTextAndMayWriteOverItsInputWhenToldTo) {
    // The output names the settings file itself, which is allowed; naming the measurement as
    // output is refused in a later test.
    const CliRun run = Run({"fit-eq", "car.zov", "room.txt", "--address", "2", "--channel", "4",
                            "--range", "30:8000", "--bands", "2", "--out", "car.zov"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    // One heading, eight bands, deviation, level change and the file written make 12. With
    // `--bands 2` the other six bands are still listed, as flat.
    ASSERT_EQ(lines.size(), 12u) << run.out;
    EXPECT_EQ(lines[0], "fit-eq: AMP-2 CH4, 30..8000 Hz, flat target");
    EXPECT_EQ(lines[1], "  band 1: 63 Hz, -8 dB, 0.35 oct");
    EXPECT_EQ(lines[2], "  band 2: 2000 Hz, +2 dB, 1.00 oct");
    EXPECT_EQ(lines[3], "  band 3: flat");
    EXPECT_TRUE(std::regex_match(lines[9], std::regex("deviation from the target \\(1/6-octave "
                                                      "smoothed\\): before max [0-9.]+ dB, RMS "
                                                      "[0-9.]+ dB; after max 0.0[0-9] dB, RMS "
                                                      "0.0[0-9] dB")))
        << lines[9];
    // The two bands hardly change the level over eight octaves: no gain to speak of.
    EXPECT_TRUE(std::regex_match(lines[10], std::regex("level change [-+]0\\.[0-4] dB")))
        << lines[10];
    EXPECT_EQ(lines[11], "written to car.zov");
    // The file was replaced in place, so both are checked in it: the new band of AMP-2 and an
    // AMP-1 that came through unchanged.
    EXPECT_EQ(RecordIn("car.zov", 2).Channel(4).Band(2), kAnswer[1]);
    EXPECT_EQ(RecordIn("car.zov", 1), model.Record(1));
}

// A room 6 dB loud over two octaves around 200 Hz, with a cancellation 15 dB deep at
// 2 kHz: the cut turns the channel down, which the gain may take up, and the notch is told.
TEST_F(CliTuning, FitEqTellsTheLevelChangeTheGainAndTheNotchesLeft) {
    std::string text = "* Freq(Hz) SPL(dB) Phase(degrees)\n";
    for (double hz = 10.0; hz <= 24000.0; hz *= std::exp2(1.0 / 96.0)) {
        // Distances in octaves make both curves symmetric on a log scale. The hump falls from 6 dB
        // to 6/e = 2.2 dB one octave from 200 Hz; the factor 10 makes the notch ten times
        // narrower, 15/e = 5.5 dB at a tenth of an octave from 2 kHz.
        const double hump = std::log2(hz / 200.0);
        const double notch = std::log2(hz / 2000.0) * 10.0;
        char line[64];
        std::snprintf(line, sizeof line, "%.4f %.4f 0.0\n", hz,
                      80.0 + 6.0 * std::exp(-hump * hump) - 15.0 * std::exp(-notch * notch));
        text += line;
    }
    Write("notched.txt", text);
    // The order matters: the shelf refusal below swaps the channel by its index, 6.
    const std::vector<std::string> fit = {"fit-eq",    "car.zov", "notched.txt", "--address", "1",
                                          "--channel", "1",       "--range",     "30:8000"};
    // EXPECT and not ASSERT, because ASSERT returns without a value and would not compile in a
    // lambda that returns Json. After a failed run the parse of the empty output throws, which
    // fails the test as well.
    const auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = fit;
        args.insert(args.end(), extra.begin(), extra.end());
        const CliRun result = Run(args);
        EXPECT_EQ(result.status, 0) << result.err;
        return Json::parse(result.out);
    };
    const Json kept = run({"--out", "a.zov", "--json"});
    const double change = kept["level_change_db"].get<double>();
    EXPECT_LT(change, -1.0) << kept.dump();
    // The level drops, but without `--set-gain` the gain code stays at CarModel's 22 and the
    // change is only reported.
    EXPECT_EQ(kept["gain"], Json({{"code_before", 22}, {"code_after", 22}, {"change_db", 0}}));
    ASSERT_EQ(kept["notches_left"].size(), 1u) << kept.dump();
    const Json& notch = kept["notches_left"][0];
    // 60 Hz is about 0.04 octave at 2 kHz, some four steps of the measurement's grid.
    EXPECT_NEAR(notch["frequency_hz"].get<double>(), 2000.0, 60.0);
    EXPECT_LT(notch["low_hz"].get<double>(), 2000.0);
    EXPECT_GT(notch["high_hz"].get<double>(), 2000.0);
    // Far less than the 15 dB put in, so the test does not depend on how the surroundings are
    // averaged.
    EXPECT_GT(notch["depth_db"].get<double>(), 6.0);
    EXPECT_EQ(RecordIn("a.zov", 1).Channel(1).Gain, 22);

    // With --set-gain the gain code takes the change up, whole decibels, and is written.
    const Json taken = run({"--set-gain", "--out", "b.zov", "--json"});
    // One gain code is 1 dB, so the step is the lost level rounded to whole decibels: a change of
    // -2.6 dB would give 3 and code 25. As the change is below -1, the step is at least 1.
    const int step = static_cast<int>(std::lround(-change));
    EXPECT_GE(step, 1);
    EXPECT_EQ(taken["gain"],
              Json({{"code_before", 22}, {"code_after", 22 + step}, {"change_db", step}}));
    // Taking up the gain must not influence the fit itself.
    EXPECT_EQ(taken["bands"], kept["bands"]);
    EXPECT_EQ(RecordIn("b.zov", 1).Channel(1).Gain, 22 + step);

    // With --shelves the shelves are fitted too, told and written.
    const Json shelved = run({"--shelves", "--out", "d.zov", "--json"});
    ASSERT_TRUE(shelved.contains("shelves")) << shelved.dump();
    const ToneSettings written = RecordIn("d.zov", 1).Channel(1).Tone;
    EXPECT_EQ(shelved["shelves"]["bass"]["frequency_hz"], written.Bass_Freq);
    // Shelf gain codes have their zero at 16, not at 30 as the bands do: code 19 is +3 dB.
    EXPECT_EQ(shelved["shelves"]["bass"]["gain_db"], static_cast<int>(written.Bass_Gain) - 16);
    EXPECT_EQ(shelved["shelves"]["treble"]["frequency_hz"], written.Treble_Freq);
    EXPECT_FALSE(kept.contains("shelves"));
    std::vector<std::string> sub = fit;
    // CH5 exists on AMP-1, so the run is refused for its lack of shelves and not for a missing
    // channel.
    sub[6] = "5";
    sub.insert(sub.end(), {"--shelves", "--out", "e.zov"});
    const CliRun refused = Run(sub);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "orvan-cli: CH5 has no bass and treble shelves to fit\n");
    EXPECT_FALSE(fs::exists(Path("e.zov")));

    // The text tells the same.
    std::vector<std::string> args = fit;
    args.insert(args.end(), {"--set-gain", "--out", "c.zov"});
    const std::vector<std::string> lines = Lines(Run(args).out);
    // Guards the indexes below: with fewer than three lines the unsigned size() - 3 would wrap
    // round.
    ASSERT_GE(lines.size(), 3u);
    // Counted from the end: level and gain, then the one notch, then the file written. The pattern
    // demands a drop in level and a rise in gain.
    EXPECT_TRUE(std::regex_match(lines[lines.size() - 3],
                                 std::regex("level change -[0-9.]+ dB; gain code 22 -> [0-9]+ "
                                            "\\(\\+[0-9]+ dB\\)")))
        << lines[lines.size() - 3];
    EXPECT_TRUE(std::regex_match(lines[lines.size() - 2],
                                 std::regex("notch left alone: [0-9]+ Hz \\([0-9]+\\.\\.[0-9]+ "
                                            "Hz\\), [0-9.]+ dB below its surroundings")))
        << lines[lines.size() - 2];
}

// Three separate fits of the same room: one with limits, one against a target file and one against
// a shaped flat target.
TEST_F(CliTuning, FitEqTakesTheTargetAndTheLimits) {
    // Boosts not allowed: the +2 dB band cannot be set, the cut still is.
    const CliRun noBoost =
        Run({"fit-eq", "car.zov", "room.txt", "--address", "1", "--channel", "1", "--range",
             "30:8000", "--max-boost", "0", "--max-cut", "-10", "--out", "a.zov", "--json"});
    ASSERT_EQ(noBoost.status, 0) << noBoost.err;
    // The parsed document must outlive the loop: a range-for over a part of a temporary
    // would read freed memory.
    const Json fitted = Json::parse(noBoost.out);
    // The cut limit was given with its sign, as -10, and is taken as 10 dB of cut; with boosts at
    // 0 the gains must lie in -10..0 dB.
    for (const Json& band : fitted["bands"]) {
        EXPECT_LE(band["gain_db"].get<int>(), 0) << band.dump();
        EXPECT_GE(band["gain_db"].get<int>(), -10) << band.dump();
    }
    // A target curve that is the measurement itself: nothing to do.
    Write("target.txt", ReadWhole(Path("room.txt")));
    const CliRun target =
        Run({"fit-eq", "car.zov", "room.txt", "--address", "1", "--channel", "3", "--range",
             "30:8000", "--target", "target.txt", "--out", "b.zov", "--json"});
    ASSERT_EQ(target.status, 0) << target.err;
    // Target and measurement are the same curve, so the deviation is gone before a band is set.
    EXPECT_LT(Json::parse(target.out)["before"]["max_db"].get<double>(), 0.01);
    // A tilted target with a bass shelf is taken as one.
    const CliRun tilt =
        Run({"fit-eq", "car.zov", "room.txt", "--address", "1", "--channel", "3", "--range",
             "30:8000", "--tilt", "-2", "--bass-shelf", "4@80", "--out", "c.zov"});
    ASSERT_EQ(tilt.status, 0) << tilt.err;
    // The heading repeats the target as it was understood: "4@80" must come out as 4 dB at 80 Hz.
    EXPECT_EQ(Lines(tilt.out).front(),
              "fit-eq: AMP-1 CH3, 30..8000 Hz, tilt -2 dB/decade, bass shelf 4 dB at 80 Hz target");
}

// An export whose points end between whole hertz: the range its last point rounds to is
// fitted, and a range beyond it is refused with the ends to use, which then work as told.
TEST_F(CliTuning, FitEqTakesTheWholeHertzAnExportEndsOnAndTellsTheEndsToUse) {
    // The last point is 19896.97 Hz, which rounds up to 19897, so the highest range end that must
    // work lies 0.03 Hz beyond the data.
    std::string text = "* Freq(Hz) SPL(dB) Phase(degrees)\n";
    for (const double hz : LogFrequencies(20.0, 19896.97, 480)) {
        char line[64];
        std::snprintf(line, sizeof line, "%.4f %.4f 0.0\n", hz, 80.0 + 4.0 * std::sin(hz / 300.0));
        text += line;
    }
    Write("rew.txt", text);
    const auto fit = [this](const std::string& range) {
        return Run({"fit-eq", "car.zov", "rew.txt", "--address", "1", "--channel", "1", "--range",
                    range, "--out", "fitted.zov"});
    };
    const CliRun whole = fit("20:19897");
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(Lines(whole.out).front(), "fit-eq: AMP-1 CH1, 20..19897 Hz, flat target");

    // Removes the result of the run that worked; otherwise the check that the refused run wrote
    // nothing would find the old file.
    fs::remove(Path("fitted.zov"));
    const CliRun beyond = fit("20:20000");
    EXPECT_EQ(beyond.status, 1);
    EXPECT_EQ(beyond.err,
              "orvan-cli: the measurement covers 20..19897 Hz, not the whole range 20..20000 Hz: "
              "set the upper end to 19897 Hz or less\n");
    EXPECT_FALSE(fs::exists(Path("fitted.zov")));
    // A smatch holds iterators into the string it searched, so `beyond` is captured by reference:
    // a captured copy would be gone when the lambda returns and leave them dangling.
    const std::smatch told = [&beyond] {
        std::smatch match;
        std::regex_search(beyond.err, match, std::regex("upper end to ([0-9]+) Hz"));
        return match;
    }();
    // The whole match and its one group; a search without a match gives size 0, and told[1] would
    // then be no number.
    ASSERT_EQ(told.size(), 2u);
    // The advice is followed literally: the end read from the message must make the same command
    // succeed.
    EXPECT_EQ(fit("20:" + told[1].str()).status, 0);
}

// Starts from one good command and spoils it in one way per case. Exit status, empty standard
// output and the exact error line are checked, so a change of wording must be made here too.
TEST_F(CliTuning, FitEqRefusesBadInputInOneLineAndWritesNothing) {
    Write("nan.txt", "20 70\n40 71\n80 nan\n");
    struct Case {
        // Name and value in pairs. MEASUREMENT and SETTINGS stand for the two file arguments,
        // which have no option name.
        std::vector<std::string> change;  // arguments replaced or added
        std::string error;
    };
    const Case cases[] = {
        {{"MEASUREMENT", "missing.txt"}, "missing.txt: no such file"},
        {{"MEASUREMENT", "nan.txt"}, "nan.txt: line 3: 'nan' is not a finite number"},
        {{"SETTINGS", "nothing.zov"}, "nothing.zov: no such file"},
        {{"--range", "20-300"}, "--range: expected LO:HI in Hz, e.g. 20:20000, not '20-300'"},
        {{"--range", "10:20000"}, "range 10..20000 Hz: both ends must lie within 20..20000 Hz"},
        {{"--range", "100:150"},
         "range 100..150 Hz: the upper end must be at least an octave above the lower"},
        {{"--address", "2", "--channel", "5"},
         "AMP-2 in car.zov is a four-channel amplifier without CH5 (it has CH1-CH4)"},
        {{"--address", "7"},
         "car.zov: no amplifier was at AMP-7 when it was written (amplifiers: AMP-1, AMP-2)"},
        {{"--out", "room.txt"},
         "--out room.txt: that is the measurement being read; choose another output"},
        {{"--max-boost", "9"}, "max boost 9 dB: must be 0..6 dB"},
        {{"--max-cut", "40"}, "max cut 40 dB: must be 0..30 dB"},
        {{"--min-spacing", "2"}, "min spacing 2 octaves: must be 0..1 octave"},
        {{"--min-spacing", "x"}, "--min-spacing: expected a number, not 'x'"},
        {{"--treble-average", "5"}, "treble average from 5 Hz: must be 20..20000 Hz"},
        {{"--tilt", "abc"}, "--tilt: expected a number, not 'abc'"},
        {{"--tilt", "30"}, "tilt 30 dB/decade: must be -20..20"},
        {{"--bass-shelf", "6@"}, "--bass-shelf: expected DB or DB@HZ, e.g. 6@80, not '6@'"},
        {{"--target", "room.txt", "--tilt", "3"},
         "--tilt and --bass-shelf shape a flat target, not a target file"},
        {{"--target", "missing.txt"}, "--target missing.txt: no such file"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"fit-eq",  "car.zov",   "room.txt", "--address",
                                         "1",       "--channel", "1",        "--range",
                                         "30:8000", "--out",     "new.zov"};
        // An option already in the command gets its value replaced, one that is not there is
        // appended with its value: "--range" changes 30:8000, while "--tilt" is added at the end.
        // That way an option does not appear twice and cause another error than the one meant.
        for (std::size_t i = 0; i + 1 < c.change.size(); i += 2) {
            if (c.change[i] == "MEASUREMENT") {
                args[2] = c.change[i + 1];
            } else if (c.change[i] == "SETTINGS") {
                args[1] = c.change[i + 1];
            } else {
                auto at = std::find(args.begin(), args.end(), c.change[i]);
                if (at != args.end()) {
                    *(at + 1) = c.change[i + 1];
                } else {
                    args.push_back(c.change[i]);
                    args.push_back(c.change[i + 1]);
                }
            }
        }
        const CliRun run = Run(args);
        EXPECT_EQ(run.status, 1) << c.error;
        EXPECT_EQ(run.out, "") << c.error;
        EXPECT_EQ(run.err, "orvan-cli: " + c.error + "\n");
        // The cases share one folder, so a file written by one of them would fail the later ones
        // as well.
        EXPECT_FALSE(fs::exists(Path("new.zov"))) << c.error;
    }
    // Checked once after the loop, as no case may touch the settings file.
    EXPECT_EQ(ReadWhole(Path("car.zov")), original);
}

// These commands fail on their form, before the contents of the files matter: a missing `--out` or
// `--range`, numbers out of range, an unknown unit. Only the hint at the end of the line is
// pinned, not the wording; it sets them apart from the refusals above, which come without it.
TEST_F(CliTuning, TheParserRefusesMissingAndMalformedOptions) {
    const std::vector<std::vector<std::string>> cases = {
        {"fit-eq", "car.zov", "room.txt", "--address", "1", "--channel", "1", "--range", "30:8000"},
        {"fit-eq", "car.zov", "room.txt", "--address", "1", "--channel", "1", "--out", "n.zov"},
        {"fit-eq", "car.zov", "room.txt", "--address", "1", "--channel", "6", "--range", "30:8000",
         "--out", "n.zov"},
        {"fit-eq", "car.zov", "room.txt", "--address", "1", "--channel", "1", "--range", "30:8000",
         "--bands", "9", "--out", "n.zov"},
        {"import-filters", "car.zov", "f.txt", "--address", "11", "--channel", "1", "--out",
         "n.zov"},
        {"align", "car.zov", "--address", "1", "--distances", "1=100", "--unit", "m", "--out",
         "n.zov"},
    };
    for (const std::vector<std::string>& args : cases) {
        const CliRun run = Run(args);
        EXPECT_EQ(run.status, 1) << args.back();
        EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_TRUE(run.err.ends_with("(see orvan-cli --help)\n")) << run.err;
        EXPECT_FALSE(fs::exists(Path("n.zov")));
    }
}

// ---- import-filters --------------------------------------------------------------------

TEST_F(CliTuning, ImportFiltersReportsEveryFilterAndWritesTheChannel) {
    Write("filters.txt", kRewFilters);
    const CliRun run = Run({"import-filters", "car.zov", "filters.txt", "--address", "2",
                            "--channel", "3", "--out", "tuned.zov"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    // A heading, three filters, eight bands and the file written.
    ASSERT_EQ(lines.size(), 13u) << run.out;
    EXPECT_EQ(lines[0], "import-filters: filters.txt into AMP-2 CH3");
    // Q 4 is a bandwidth of about 0.36 octave, and the band gets 0.35, hence the -0.01 in the
    // report.
    EXPECT_EQ(lines[1],
              "  line 4, filter 1 (PK 63 Hz -5 dB Q 4): snapped into band 1 (63 Hz, -5 dB, 0.35 "
              "oct): bandwidth by -0.01 oct");
    EXPECT_EQ(lines[2],
              "  line 5, filter 2 (LS 80 Hz 3 dB): taken as the bass shelf (80 Hz, +3 dB, first "
              "order)");
    EXPECT_EQ(lines[3],
              "  line 6, filter 3 (HP 40 Hz): dropped: a HP filter is neither an EQ band nor a "
              "shelf (crossovers are set on the panel)");
    EXPECT_EQ(lines[4], "  band 1: 63 Hz, -5 dB, 0.35 oct");
    EXPECT_EQ(lines[11], "  band 8: flat");
    EXPECT_EQ(lines[12], "written to tuned.zov");
    // Shelf gain 16 + 3 = 19, band gain 30 - 5 = 25, and band 8 goes from 33 back to 30, flat,
    // with its frequency and width left alone. Band 1's width is not listed because the file
    // already had 35 there.
    EXPECT_EQ(ChangedLines("tuned.zov"),
              (std::vector<std::string>{"Bass_Freq_CH3=80", "Bass_Gain_CH3=19", "EQ_Gain_B1_CH3=25",
                                        "EQ_Gain_B8_CH3=30", "EQ_Freq_B1_CH3=63"}));

    // The same filters on CH5, which has bands but no shelves: the peak is still taken, the shelf
    // is dropped, and the command succeeds with what is left.
    const CliRun json = Run({"import-filters", "car.zov", "filters.txt", "--address", "1",
                             "--channel", "5", "--out", "sub.zov", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const Json parsed = Json::parse(json.out);
    ASSERT_EQ(parsed["report"].size(), 3u);
    EXPECT_EQ(parsed["report"][0]["outcome"], "snapped");
    EXPECT_EQ(parsed["report"][0]["line"], 4);
    EXPECT_EQ(parsed["report"][1]["outcome"], "dropped");  // CH5 has no shelf
    EXPECT_EQ(parsed["report"][1]["text"],
              "line 5, filter 2 (LS 80 Hz 3 dB): dropped: CH5 has no bass or treble shelf");
    EXPECT_EQ(parsed["bands"][0],
              Json::parse(R"({"band":1,"frequency_hz":63,"gain_db":-5,"q":0.35,"on":true})"));
    // The key is left out for a channel without shelves, not given as null or zero.
    EXPECT_FALSE(parsed.contains("bass"));
}

// After an import with a bass shelf, one without: the report says the shelf stays (outcome
// "kept", no line), the file keeps it, and a file of dropped filters still writes nothing.
TEST_F(CliTuning, ImportFiltersTellsThatAShelfTheFileLacksStays) {
    // Puts the shelf into first.zov, the input of both runs below.
    Write("filters.txt", kRewFilters);
    ASSERT_EQ(Run({"import-filters", "car.zov", "filters.txt", "--address", "2", "--channel", "3",
                   "--out", "first.zov"})
                  .status,
              0);
    Write("bands.txt", "Filter 1: ON PK Fc 1000 Hz Gain -3 dB Q 1.41\n");
    const CliRun json = Run({"import-filters", "first.zov", "bands.txt", "--address", "2",
                             "--channel", "3", "--out", "second.zov", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const Json parsed = Json::parse(json.out);
    ASSERT_EQ(parsed["report"].size(), 2u) << json.out;
    EXPECT_EQ(parsed["report"][1]["outcome"], "kept");
    // Lines count from 1, so 0 cannot be taken for a line of the filter file.
    EXPECT_EQ(parsed["report"][1]["line"], 0);
    EXPECT_EQ(parsed["report"][1]["text"],
              "no low shelf in the file: the bass shelf (80 Hz, +3 dB, first order) stays as it "
              "is; set its level to 0 dB on the panel for the file's filters alone");
    // Compared with first.zov and not with `model`, which has no shelf set on this channel.
    EXPECT_EQ(RecordIn("second.zov", 2).Channel(3).Tone, RecordIn("first.zov", 2).Channel(3).Tone);

    // A shelf that stays does not count as a filter taken, so this run still ends with status 1.
    Write("off.txt", "Filter 1: OFF PK Fc 63 Hz Gain -5 dB Q 4\n");
    const CliRun none = Run({"import-filters", "first.zov", "off.txt", "--address", "2",
                             "--channel", "3", "--out", "n.zov"});
    EXPECT_EQ(none.status, 1);
    EXPECT_FALSE(fs::exists(Path("n.zov")));
}

// Two kinds of failure: a filter file with nothing usable in it, and a file that holds no filters
// at all.
TEST_F(CliTuning, ImportFiltersWritesNothingWhenNothingCanBeTaken) {
    // One filter is switched off, the other is on but of type None, so neither yields a band.
    Write("off.txt", "Filter 1: OFF PK Fc 63 Hz Gain -5 dB Q 4\nFilter 2: ON None\n");
    const CliRun run = Run({"import-filters", "car.zov", "off.txt", "--address", "1", "--channel",
                            "1", "--out", "n.zov"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "orvan-cli: no filter of off.txt could be taken; nothing was written\n");
    // The heading and one line per filter go to standard output, the refusal to standard error.
    EXPECT_EQ(Lines(run.out).size(), 3u);  // the report still says why
    EXPECT_FALSE(fs::exists(Path("n.zov")));

    // Two columns of numbers, as in a measurement, to see that a mixed-up file is named as such.
    Write("room2.txt", "20 70\n40 71\n");
    const CliRun notFilters = Run({"import-filters", "car.zov", "room2.txt", "--address", "1",
                                   "--channel", "1", "--out", "n.zov"});
    EXPECT_EQ(notFilters.status, 1);
    EXPECT_EQ(notFilters.err,
              "orvan-cli: room2.txt: no filters in it (lines such as 'Filter 1: ON PK Fc 63 Hz "
              "Gain -5 dB Q 4' expected)\n");
    EXPECT_FALSE(fs::exists(Path("n.zov")));
}

// ---- align -----------------------------------------------------------------------------

TEST_F(CliTuning, AlignSetsTheDelaysOfTheFarthestSpeaker) {
    // The farthest speaker gets no delay and each nearer one the difference: 172 - 95 = 77 cm for
    // CH1. CH5 would need 172 - 120 = 52 cm but has no delay, so it gets a note. The list also
    // mixes "CH3", "3" and "ch4" styles of naming a channel.
    const CliRun run = Run({"align", "car.zov", "--address", "1", "--distances",
                            "CH1=95,CH2=130,3=160,ch4=172,CH5=120", "--out", "aligned.zov"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Lines(run.out),
              (std::vector<std::string>{
                  "align: AMP-1", "  CH1: 95 cm, delay 77 cm", "  CH2: 130 cm, delay 42 cm",
                  "  CH3: 160 cm, delay 12 cm", "  CH4: 172 cm, delay 0 cm",
                  "  CH5: 120 cm, no delay (phase)",
                  "note: CH5 has phase, not delay: it would need 52 cm; set its phase by ear or "
                  "by measurement",
                  "written to aligned.zov"}));
    // CH4's delay of 0 is what the file already had, so its line does not change, and CH5 has
    // nothing written.
    EXPECT_EQ(
        ChangedLines("aligned.zov"),
        (std::vector<std::string>{"Delay_Time_CH1=77", "Delay_Time_CH2=42", "Delay_Time_CH3=12"}));

    // Inches, as JSON, with a spread beyond the delay's reach.
    const CliRun json = Run({"align", "car.zov", "--address", "2", "--distances", "1=20,2=90",
                             "--unit", "in", "--out", "in.zov", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    // 20 in is 50.8 cm and 90 in is 228.6 cm, a difference of 177.8 cm, told as 178 and cut to the
    // largest delay, 135 cm. Both sides are parsed, so key order and spacing do not matter.
    EXPECT_EQ(Json::parse(json.out), Json::parse(R"json({
        "format_version": 1,
        "delays": [{"channel": "CH1", "distance_cm": 50.8, "delay_cm": 135, "clamped": true},
                   {"channel": "CH2", "distance_cm": 228.6, "delay_cm": 0, "clamped": false}],
        "notes": ["CH1 needs 178 cm of delay; it gets the largest, 135 cm (the distances differ by more than the delay can make up)"]})json"));
    // The file must hold the clamped value, not the 178 cm asked for.
    EXPECT_EQ(RecordIn("in.zov", 2).Channel(1).Delay_Time, 135);
}

// Each case is one bad list of distances; the first item that cannot be used is the one named, so
// "95,130" is refused over '95'.
TEST_F(CliTuning, AlignRefusesDistancesItCannotUse) {
    struct Case {
        std::string distances;
        // Differs only for the last case, which needs the four-channel AMP-2 so that CH5 is
        // missing.
        int address;
        std::string error;
    };
    const Case cases[] = {
        {"CH1=95,CH9=100", 1, "--distances: CH9: the amplifiers have channels 1 to 5"},
        {"CH1=abc", 1,
         "--distances: expected CHANNEL=DISTANCE items such as CH1=95, not 'CH1=abc'"},
        {"95,130", 1, "--distances: expected CHANNEL=DISTANCE items such as CH1=95, not '95'"},
        {"CH1=95,CH1=100", 1, "--distances: CH1 is given twice"},
        {"CH1=-5", 1, "--distances: CH1: distance -5 cm: must be above 0 and at most 10000 cm"},
        {",", 1, "--distances: expected CHANNEL=DISTANCE items such as CH1=95,CH2=130"},
        {"CH1=95,CH5=130", 2,
         "AMP-2 in car.zov is a four-channel amplifier without CH5 (it has CH1-CH4)"},
    };
    for (const Case& c : cases) {
        const CliRun run = Run({"align", "car.zov", "--address", std::to_string(c.address),
                                "--distances", c.distances, "--out", "n.zov"});
        EXPECT_EQ(run.status, 1) << c.distances;
        EXPECT_EQ(run.err, "orvan-cli: " + c.error + "\n");
        EXPECT_FALSE(fs::exists(Path("n.zov"))) << c.distances;
    }
}

}  // namespace
}  // namespace orvan::clitest
