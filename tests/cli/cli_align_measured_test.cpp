/*
 * Runs orvan-cli as a user would, from measuring the simulated car to aligning or equalising a
 * profile, and checks exit status, printed text and written files. The fixture dumps the demo bus
 * to a profile before each test. Measurements then leave a JSON file of figures and a text file
 * with the curve, which the align and fit-eq commands read back. Commands that touch the bus share
 * one state file, so what one run sets or applies is there for the next. The order of the runs
 * therefore matters, and measuring a channel again replaces its files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "files/profile_file.h"
#include "sim/car_file.h"
#include "tests/cli/cli_process.h"

// orvan-cli align --from-measurements, end to end: measure on the demo bus and the simulated
// car, align from what it printed and wrote, apply, and measure again.
namespace orvan::clitest {
namespace {

using Json = nlohmann::json;

struct Channel {
    int address;
    int channel;
    // Amplifier 1, channel 4 gives 1-4, the common stem of that channel's files.
    std::string Stem() const { return std::to_string(address) + "-" + std::to_string(channel); }
};

class CliAlignMeasured : public CliFolder {
  protected:
    void SetUp() override {
        CliFolder::SetUp();
        // The profile is taken before a test changes the bus, so car.zov holds the starting
        // settings throughout.
        const CliRun dump = Run(Global({"dump", "car.zov"}));
        ASSERT_EQ(dump.status, 0) << dump.err;
    }

    static std::vector<std::string> Global(std::vector<std::string> command) {
        // The global options go before the command. Each run is a process of its own, and
        // state.json is what carries the registers from one to the next.
        std::vector<std::string> args = {"--simulate", "demo", "--virtual-time", "--sim-state",
                                         "state.json"};
        args.insert(args.end(), command.begin(), command.end());
        return args;
    }

    // measure --json for the channel, its figures kept in STEM.json and its curve in STEM.txt.
    Json Measure(const Channel& c) {
        const CliRun run =
            Run(Global({"measure", "--address", std::to_string(c.address), "--channel",
                        std::to_string(c.channel), "--out", c.Stem() + ".txt", "--json"}));
        // An expectation and not an assertion, since the function returns a value. For the same
        // reason the parser is told not to throw: bad output gives a discarded value, and the
        // caller's checks then fail.
        EXPECT_EQ(run.status, 0) << run.err;
        WriteWhole(Path(c.Stem() + ".json"), run.out);
        return Json::parse(run.out, nullptr, false);
    }

    static std::string Files(const std::vector<Channel>& channels) {
        std::string list;
        for (const Channel& c : channels) {
            // The comma goes before each name but the first, giving a list such as
            // 1-1.json,1-4.json.
            list += (list.empty() ? "" : ",") + c.Stem() + ".json";
        }
        return list;
    }

    int DelayIn(const std::string& file, const Channel& c) const {
        const ProfileDocument document = ProfileDocument::Load(Path(file));
        // A missing entry reads as -1, which keeps it apart from a delay set to 0.
        return std::stoi(document.Get("AMP-" + std::to_string(c.address),
                                      "Delay_Time_CH" + std::to_string(c.channel), "-1"));
    }
};

TEST_F(CliAlignMeasured, DelaysFromMeasuredArrivalsAreTheCarsAndLineTheArrivalsUp) {
    // Channels of two amplifiers, so the alignment has to work across amplifiers and not just
    // within one.
    const std::vector<Channel> front = {{1, 1}, {1, 4}, {3, 1}, {3, 2}};
    const CarModel& car = DefaultCarModel();
    double farthest = 0.0;
    for (const Channel& c : front) {
        const Json figures = Measure(c);
        EXPECT_EQ(figures["address"], c.address);
        EXPECT_EQ(figures["channel"], "CH" + std::to_string(c.channel));
        EXPECT_EQ(figures["position"], 1);
        EXPECT_EQ(figures["delay_cm"], 0);
        // The phase is reported as null and not as 0, because these channels have no phase
        // control.
        EXPECT_TRUE(figures["phase_deg"].is_null());
        EXPECT_EQ(figures["measurement_file"], c.Stem() + ".txt");
        // Distance 0 of the list belongs to position 1, the seat where the figures were taken.
        farthest = std::max(farthest, FindSpeaker(car, c.address, c.channel)->DistancesCm[0]);
    }
    // Align works from files alone, so it runs without the options of the simulated bus.
    const CliRun align = Run({"align", "car.zov", "--from-measurements", Files(front), "--sum",
                              "sum.csv", "--out", "aligned.zov"});
    ASSERT_EQ(align.status, 0) << align.err;
    EXPECT_EQ(Lines(align.out).front(),
              "align: 4 measured channels, arrivals timed from the sweep's start");
    EXPECT_EQ(Lines(align.out).back(), "written to aligned.zov");
    for (const Channel& c : front) {
        // The farthest speaker sets the pace and gets no delay; nearer ones wait for it. With the
        // farthest at 150 cm, a speaker at 100 cm needs 50 cm. One cm is left for rounding to
        // whole centimetres.
        const double needed = farthest - FindSpeaker(car, c.address, c.channel)->DistancesCm[0];
        EXPECT_NEAR(DelayIn("aligned.zov", c), needed, 1.0) << c.Stem();
    }
    const std::vector<std::string> sum = Lines(ReadWhole(Path("sum.csv")));
    ASSERT_GT(sum.size(), 100u);
    EXPECT_EQ(sum.front(),
              "Hz,AMP-1 CH1,AMP-1 CH4,AMP-3 CH1,AMP-3 CH2,Sum as measured,Sum aligned");

    // Sent, and measured again: every direct sound arrives together.
    const CliRun apply = Run(Global({"--yes", "apply", "aligned.zov"}));
    ASSERT_EQ(apply.status, 0) << apply.err;
    std::vector<double> arrivals;
    for (const Channel& c : front) {
        arrivals.push_back(Measure(c)["arrival_ms"].get<double>());
    }
    // 0.05 ms is about 1.7 cm of sound travel, little more than one step of the delay setting.
    EXPECT_LE(*std::ranges::max_element(arrivals) - *std::ranges::min_element(arrivals), 0.05);
    // Aligned once, the same measurements ask for what is set.
    const CliRun again =
        Run({"align", "aligned.zov", "--from-measurements", Files(front), "--out", "again.zov"});
    ASSERT_EQ(again.status, 0) << again.err;
    for (const Channel& c : front) {
        EXPECT_NEAR(DelayIn("again.zov", c), DelayIn("aligned.zov", c), 1.0) << c.Stem();
    }
}

TEST_F(CliAlignMeasured, PolarityIsFlaggedChannelFiveIsToldItsPhaseAndACrossoverIsSearched) {
    // Three channels give a majority: two push one way, which makes CH2 the odd one out.
    const std::vector<Channel> rear = {{2, 1}, {2, 2}, {2, 3}};
    for (const Channel& c : rear) {
        // The returned figures are not needed here; the call is made for the files it writes.
        Measure(c);
    }
    const CliRun align = Run(
        {"align", "car.zov", "--from-measurements", Files(rear), "--json", "--out", "aligned.zov"});
    ASSERT_EQ(align.status, 0) << align.err;
    const Json report = Json::parse(align.out);
    ASSERT_EQ(report["polarity"].size(), 1u);
    EXPECT_EQ(report["polarity"][0]["channel"], "CH2");
    EXPECT_EQ(report["polarity"][0]["advice"],
              "AMP-2 CH2 pushes the other way from the others: CH1 to CH4 have no polarity "
              "control; swap the wires (+ and -) of its speaker");

    // The subwoofers alone: nothing to delay, and both start at a phase of 180 degrees, which
    // turns them over against the speakers their sound is to join; told, not changed.
    Measure({1, 5});
    Measure({4, 5});
    const CliRun subs =
        Run({"align", "car.zov", "--from-measurements", "1-5.json,4-5.json", "--out", "subs.zov"});
    ASSERT_EQ(subs.status, 0) << subs.err;
    const std::vector<std::string> lines = Lines(subs.out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(lines[1].ends_with(" ms, no delay (phase)")) << lines[1];
    // The whole files are compared, so a rewritten phase or delay would show wherever it stood.
    EXPECT_EQ(ReadWhole(Path("subs.zov")), ReadWhole(Path("car.zov")));

    // The tweeter held back 30 cm too long over a midrange low-passed at 3 kHz.
    ASSERT_EQ(Run(Global({"set", "1", "1", "delay", "30"})).status, 0);
    ASSERT_EQ(
        Run(Global({"set", "3", "1", "lp", "on", "lp.frequency", "3000", "lp.slope", "24"})).status,
        0);
    // Both channels are measured after the settings, replacing any files of the same name, so the
    // curves contain the delay and the low-pass.
    Measure({1, 1});
    Measure({3, 1});
    const CliRun crossover =
        Run({"align", "car.zov", "--from-measurements", "1-1.json,3-1.json", "--crossover",
             "1.CH1:AMP-3.CH1", "--json", "--out", "crossed.zov"});
    ASSERT_EQ(crossover.status, 0) << crossover.err;
    const Json found = Json::parse(crossover.out);
    // A better crossover is louder on average, as the two speakers stop cancelling each other, and
    // also more even. Both are checked, since either could improve at the cost of the other.
    EXPECT_GT(found["crossover"]["after"]["mean_db"].get<double>(),
              found["crossover"]["before"]["mean_db"].get<double>() + 2.0);
    EXPECT_LT(found["crossover"]["after"]["deviation_db"].get<double>(),
              found["crossover"]["before"]["deviation_db"].get<double>());
    EXPECT_EQ(found["delays"][0]["measured_delay_cm"], 30.0);
    EXPECT_EQ(DelayIn("crossed.zov", {1, 1}), found["delays"][0]["delay_cm"].get<int>());
    // The search has to shorten the delay that was set too long, not add to it.
    EXPECT_LT(found["delays"][0]["delay_cm"].get<int>(), 30);
}

TEST_F(CliAlignMeasured, MistakesAreToldInOneLineAndNothingIsWritten) {
    Measure({1, 1});
    Measure({3, 1});
    // Copies of real figures with one field changed, so that this field alone can cause the
    // refusal. The lambda is called on the spot and gives the text to write.
    WriteWhole(Path("loop.json"), [&] {
        Json figures = Json::parse(ReadWhole(Path("3-1.json")));
        figures["absolute_timing"] = false;
        return figures.dump();
    }());
    WriteWhole(Path("seat3.json"), [&] {
        Json figures = Json::parse(ReadWhole(Path("3-1.json")));
        figures["position"] = 3;
        return figures.dump();
    }());
    // Has nothing but a version, so the version must be judged before the missing fields are. The
    // file without a channel has version 1 and gets past that check.
    WriteWhole(Path("v2.json"), R"({"format_version": 2})");
    // Two columns, frequency and level, where align also needs the phase.
    WriteWhole(Path("nophase.txt"),
               "100 80\n200 80\n300 80\n400 80\n500 80\n600 80\n700 80\n"
               "800 80\n900 80\n1000 80\n");
    WriteWhole(Path("nophase.json"), [&] {
        Json figures = Json::parse(ReadWhole(Path("3-1.json")));
        figures["measurement_file"] = "nophase.txt";
        return figures.dump();
    }());
    WriteWhole(Path("nochannel.json"), R"({"format_version": 1, "address": 1, "arrival_ms": 2})");
    const struct {
        std::vector<std::string> options;
        std::string error;
    } cases[] = {
        {{"--from-measurements", "none.json"}, "--from-measurements none.json: no such file"},
        {{"--from-measurements", "1-1.txt"},
         "--from-measurements 1-1.txt: not what measure --json prints (no \"format_version\")"},
        {{"--from-measurements", "v2.json"},
         "--from-measurements v2.json: format_version 2: this program reads 1"},
        {{"--from-measurements", "nochannel.json"},
         "--from-measurements nochannel.json: not what measure --json prints (no \"channel\")"},
        {{"--from-measurements", "nophase.json"},
         "--from-measurements nophase.txt: no phase in it; align needs the curves measure writes"},
        {{"--from-measurements", "1-1.json,loop.json"},
         "--from-measurements: AMP-1 CH1 was timed from the sweep's start and AMP-3 CH1 only "
         "within its session: measure them all with a loopback, or all without"},
        {{"--from-measurements", "1-1.json,seat3.json"},
         "--from-measurements: AMP-1 CH1 and AMP-3 CH1 were measured at different microphone "
         "positions: arrivals are compared at one seat"},
        {{"--from-measurements", "1-1.json,1-1.json"},
         "--from-measurements: AMP-1 CH1 is given twice"},
        {{"--from-measurements", "1-1.json,3-1.json", "--crossover", "CH1:CH3"},
         "--crossover: 'CH1' is not one measured channel (name it as 1.CH3 when two amplifiers "
         "have it)"},
        {{"--from-measurements", "1-1.json,3-1.json", "--crossover", "1.CH1"},
         "--crossover: expected two measured channels A:B[@HZ], such as CH1:CH3 or "
         "1.CH1:3.CH1@3000, not '1.CH1'"},
        {{"--from-measurements", "1-1.json,3-1.json", "--crossover", "1.CH1:3.CH1@40000"},
         "--crossover: crossover 40000 Hz is outside the measurements' common range, 20..19897 "
         "Hz"},
        {{"--from-measurements", "1-1.json", "--distances", "1=100"},
         "--distances and --from-measurements: give one of them"},
        {{"--address", "1", "--distances", "1=100", "--crossover", "CH1:CH2"},
         "--crossover and --sum work on --from-measurements"},
        {{"--distances", "1=100"}, "--address is required with --distances"},
        {{}, "--distances or --from-measurements is required"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"align", "car.zov"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // An output file is asked for in each case, so that its absence afterwards means
        // something. The name is shared: a file written by one case would also fail those after
        // it.
        args.insert(args.end(), {"--out", "new.zov"});
        const CliRun run = Run(args);
        EXPECT_EQ(run.status, 1) << c.error;
        // The single line goes to standard error with the program's name in front, and standard
        // output stays empty.
        EXPECT_EQ(run.err, "orvan-cli: " + c.error + "\n");
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(fs::exists(Path("new.zov"))) << c.error;
    }
}

// The built-in car with five microphone positions around the driver's head: the centre, 10 cm
// to either side, 8 cm forward and back.
std::string AroundTheHead() {
    Json car = Json::parse(ReadWhole(ORVAN_DEFAULT_CAR_FILE));
    car["positions"] = {"centre", "left", "right", "forward", "back"};
    for (Json& speaker : car["speakers"]) {
        // The first distance is taken as the centre, and the other four are worked out from it.
        const double d = speaker["distances_cm"][0].get<double>();
        const std::string name = speaker["name"].get<std::string>();
        // Moving left brings the left speakers nearer and takes the others farther away; a name
        // without "left" counts as right, and one without "front" as behind.
        const double side = name.find("left") != std::string::npos ? -10.0 : 10.0;
        const double ahead = name.find("front") != std::string::npos ? -8.0 : 8.0;
        // The order has to follow the list of positions above. A front left speaker at 100 cm gets
        // 100, 90, 110, 92 and 108.
        speaker["distances_cm"] = {d, d + side, d - side, d + ahead, d - ahead};
    }
    // Each cabin mode also needs one gain per position. The small differences make the five curves
    // differ in level as well as in arrival.
    for (Json& mode : car["cabin"]["modes"]) {
        const double g = mode["gain_db"][0].get<double>();
        mode["gain_db"] = {g, g + 0.5, g - 0.5, g + 0.2, g - 0.2};
    }
    return car.dump();
}

TEST_F(CliAlignMeasured, FitEqTakesThePowerAverageOfSeveralPositions) {
    WriteWhole(Path("head.json"), AroundTheHead());
    std::string files;
    for (int position = 1; position <= 5; ++position) {
        const std::string file = "p" + std::to_string(position) + ".txt";
        // The changed car is named in each run, as measuring is what needs its five positions. No
        // JSON is asked for, because fit-eq reads the curves.
        const CliRun run =
            Run(Global({"--sim-car", "head.json", "measure", "--address", "1", "--channel", "3",
                        "--position", std::to_string(position), "--out", file}));
        ASSERT_EQ(run.status, 0) << run.err;
        files += (files.empty() ? "" : ",") + file;
    }
    // The fitting options are kept apart so that the file list stays at index 2 and the output
    // name stays last; the second run below replaces exactly these two.
    const std::vector<std::string> fit = {"--address", "1", "--channel", "3", "--range", "40:2000"};
    std::vector<std::string> args = {"fit-eq", "car.zov", files};
    args.insert(args.end(), fit.begin(), fit.end());
    args.insert(args.end(), {"--out", "fit5.zov"});
    const CliRun averaged = Run(args);
    ASSERT_EQ(averaged.status, 0) << averaged.err;
    const std::vector<std::string> lines = Lines(averaged.out);
    ASSERT_GT(lines.size(), 2u);
    EXPECT_TRUE(lines[1].starts_with("  the power average of 5 positions; they differ by up to "))
        << lines[1];
    EXPECT_TRUE(fs::exists(Path("fit5.zov")));

    // One of the two files exists. The command has to refuse the whole list and not fit to the one
    // it can read.
    args[2] = "p1.txt,missing.txt";
    args.back() = "fit2.zov";
    const CliRun missing = Run(args);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "orvan-cli: missing.txt: no such file\n");
    EXPECT_FALSE(fs::exists(Path("fit2.zov")));
}

}  // namespace
}  // namespace orvan::clitest
