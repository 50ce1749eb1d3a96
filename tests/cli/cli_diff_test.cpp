#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "files/profile_file.h"
#include "tests/cli/cli_process.h"

namespace orvan::clitest {
namespace {

struct KeyValue {
    const char* section;
    const char* key;
    const char* value;
};

class CliDiff : public CliFolder {
  protected:
    // The demo amplifiers' settings as they come from the factory, read back into `name`.
    void DumpFactory(const std::string& name, const std::string& devices = "demo") {
        const CliRun run = Run(Simulated(devices, {"dump", name}));
        ASSERT_EQ(run.status, 0) << run.err;
    }
    // A copy of settings file `from` with some keys changed.
    void Edited(const std::string& from, const std::string& to,
                const std::vector<KeyValue>& changes) {
        ProfileDocument document = ProfileDocument::Load(Path(from));
        for (const KeyValue& change : changes) {
            ASSERT_TRUE(document.Set(change.section, change.key, change.value));
        }
        ASSERT_TRUE(document.Save(Path(to)));
    }
};

TEST_F(CliDiff, AFileDoesNotDifferFromItself) {
    DumpFactory("a.zov");
    const CliRun text = Run({"diff", "a.zov", "a.zov"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(text.err, "");
    const CliRun json = Run({"diff", "--json", "a.zov", "a.zov"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(nlohmann::json::parse(json.out),
              nlohmann::json::parse(R"({"format_version": 1, "a": "a.zov", "b": "a.zov",
                                         "differences": []})"));
}

TEST_F(CliDiff, TwoFilesDifferingInThreeValuesGiveThreeLines) {
    DumpFactory("a.zov");
    Edited("a.zov", "b.zov",
           {{"AMP-1", "LP_Freq_B1_CH3", "63"},
            {"AMP-2", "EQ_Q_B3_CH1", "150"},
            {"AMP-4", "Gain_CH5", "20"}});
    const CliRun run = Run({"diff", "a.zov", "b.zov"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Lines(run.out), (std::vector<std::string>{
                                  "AMP-1 CH3 lp.frequency: 200 \u2192 63",
                                  "AMP-2 CH1 eq.3.q: 0.35 \u2192 1.50",
                                  "AMP-4 CH5 gain: 0 \u2192 -10",
                              }));
    const CliRun back = Run({"diff", "b.zov", "a.zov"});
    EXPECT_EQ(back.status, 1);
    EXPECT_EQ(Lines(back.out).front(), "AMP-1 CH3 lp.frequency: 63 \u2192 200");

    const CliRun json = Run({"diff", "a.zov", "b.zov", "--json"});
    EXPECT_EQ(json.status, 1) << json.err;
    EXPECT_EQ(nlohmann::json::parse(json.out), nlohmann::json::parse(R"({
        "format_version": 1, "a": "a.zov", "b": "b.zov", "differences": [
          {"address": 1, "channel": "CH3", "parameter": "lp.frequency", "a": 200, "b": 63},
          {"address": 2, "channel": "CH1", "parameter": "eq.3.q", "a": 0.35, "b": 1.5},
          {"address": 4, "channel": "CH5", "parameter": "gain", "a": 0, "b": -10}]})"));
}

// Values an amplifier does not keep as written: a Q between its 0.05 steps, frequencies
// between the points of its grid, Linkwitz-Riley 6 dB/oct (sent as 12) with another family
// on the other section (the page has one for both), a band switched off with a gain of its
// own, a channel-5 Bessel 6 dB/oct subsonic filter (whose words read back as Butterworth).
const std::vector<KeyValue> kRoundedByTheAmplifiers = {
    {"AMP-1", "EQ_Q_B1_CH1", "57"},       {"AMP-1", "EQ_Freq_B2_CH1", "157"},
    {"AMP-1", "EQ_Freq_B7_CH1", "19999"}, {"AMP-1", "LP_Mode_B1_CH1", "0"},
    {"AMP-1", "LP_Mode_B2_CH1", "0"},     {"AMP-1", "HP_Mode_B3_CH1", "20"},
    {"AMP-1", "HP_Mode_B4_CH1", "20"},    {"AMP-1", "EQ_Status_CH2", "247"},
    {"AMP-1", "EQ_Gain_B4_CH2", "20"},    {"AMP-1", "Delay_Time_CH3", "121"},
    {"AMP-1", "Bass_Freq_CH4", "157"},    {"AMP-2", "EQ_Freq_B1_CH3", "1001"},
    {"AMP-2", "EQ_Q_B8_CH4", "249"},      {"AMP-4", "HP_Mode_B1_CH5", "36"},
    {"AMP-4", "HP_Mode_B2_CH5", "36"},    {"AMP-4", "EQ_Freq_B3_CH5", "333"},
};

TEST_F(CliDiff, TheAmplifiersDoNotDifferFromAFileJustAppliedToThem) {
    DumpFactory("factory.zov");
    Edited("factory.zov", "car.zov", kRoundedByTheAmplifiers);
    const std::vector<std::string> state = {"--sim-state", "demo.json"};
    auto run = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), state.begin(), state.end());
        return Run(Simulated("demo", arguments));
    };
    ASSERT_EQ(run({"--yes", "apply", "car.zov"}).status, 0);
    for (const auto& sides : {std::vector<std::string>{"amps", "car.zov"},
                              std::vector<std::string>{"car.zov", "amps"}}) {
        const CliRun diff = run({"diff", sides[0], sides[1]});
        EXPECT_EQ(diff.status, 0) << diff.err;
        EXPECT_EQ(diff.out, "");
    }
    // The amplifiers read back into a file: against the file applied, the switches differ,
    // which files keep and amplifiers do not. So does channel 5's low-pass family: read
    // back, the Bessel subsonic filter is a Butterworth one, and sent again the page gives
    // both sections the high-pass section's family.
    ASSERT_EQ(run({"dump", "held.zov"}).status, 0);
    const CliRun files = Run({"diff", "held.zov", "car.zov"});
    EXPECT_EQ(files.status, 1) << files.err;
    EXPECT_EQ(Lines(files.out), (std::vector<std::string>{
                                    "AMP-1 CH2 eq.4.gain: 0 \u2192 -10",
                                    "AMP-1 CH2 eq.4: on \u2192 off",
                                    "AMP-4 CH5 lp.family: BUTTERWORTH \u2192 BESSEL",
                                }));
    // Against the factory settings each of those values is a difference.
    const CliRun changed = run({"diff", "factory.zov", "amps"});
    EXPECT_EQ(changed.status, 1) << changed.err;
    EXPECT_NE(changed.out.find("AMP-1 CH1 eq.1.q: 0.35 \u2192 0.55\n"), std::string::npos)
        << changed.out;
    EXPECT_NE(changed.out.find("AMP-4 CH5 hp.family: LINKWITZ-RILEY \u2192 BUTTERWORTH\n"),
              std::string::npos)
        << changed.out;
}

TEST_F(CliDiff, AgainstTheAmplifiersOnlyTheirAddressesAndChannelsCount) {
    DumpFactory("factory.zov");
    // AMP-3 is a two-channel amplifier and nothing answers at address 6.
    Edited("factory.zov", "other.zov",
           {{"AMP-3", "Gain_CH3", "10"},
            {"AMP-3", "LP_Freq_B1_CH5", "90"},
            {"AMP-6", "Device Info", "838"},
            {"AMP-6", "Gain_CH1", "5"}});
    const CliRun amps = Run(Simulated("demo", {"diff", "amps", "other.zov"}));
    EXPECT_EQ(amps.status, 0) << amps.err;
    EXPECT_EQ(amps.out, "");
    // Two files are compared by what their sections say they hold.
    const CliRun files = Run({"diff", "factory.zov", "other.zov"});
    EXPECT_EQ(files.status, 1) << files.err;
    EXPECT_EQ(Lines(files.out), (std::vector<std::string>{"AMP-6 kind: none \u2192 five-channel"}));
}

TEST_F(CliDiff, SaysWhatTheAmplifiersChangedSinceAFile) {
    DumpFactory("factory.zov");
    const CliRun set = Run(Simulated(
        "demo", {"--sim-state", "demo.json", "set", "1", "3", "lp.frequency", "63", "gain", "-6"}));
    ASSERT_EQ(set.status, 0) << set.err;
    const CliRun diff =
        Run(Simulated("demo", {"--sim-state", "demo.json", "diff", "factory.zov", "amps"}));
    EXPECT_EQ(diff.status, 1) << diff.err;
    EXPECT_EQ(Lines(diff.out), (std::vector<std::string>{
                                   "AMP-1 CH3 gain: 0 \u2192 -6",
                                   "AMP-1 CH3 lp.frequency: 200 \u2192 63",
                               }));
}

TEST_F(CliDiff, AmplifiersOfAnotherKindOrNoneAtAnAddressDiffer) {
    DumpFactory("demo.zov");
    DumpFactory("other.zov", "1=5ch,3=4ch");
    const CliRun run = Run({"diff", "demo.zov", "other.zov"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(Lines(run.out), (std::vector<std::string>{
                                  "AMP-2 kind: four-channel \u2192 none",
                                  "AMP-3 kind: two-channel \u2192 four-channel",
                                  "AMP-4 kind: subwoofer \u2192 none",
                              }));
}

TEST_F(CliDiff, TroubleIsStatusTwo) {
    DumpFactory("a.zov");
    {
        std::ofstream notes(Path("notes.txt"));
        notes << "shopping list\n";
    }
    const struct {
        std::vector<std::string> arguments;
        const char* says;
    } cases[] = {
        {{"diff", "a.zov", "missing.zov"}, "missing.zov: no such file"},
        {{"diff", "notes.txt", "a.zov"}, "notes.txt: no amplifier settings in it"},
        {{"diff", "a.zov"}, "B is required"},
        {{"diff", "a.zov", "a.zov", "a.zov"}, "not expected"},
        {{"--simulate", "demo", "--virtual-time", "diff", "amps", "missing.zov"},
         "missing.zov: no such file"},
        {{"--simulate", "remote", "--virtual-time", "diff", "amps", "a.zov"},
         "no amplifier found on the link"},
        {{"--sim-state", "x.json", "diff", "a.zov", "a.zov"}, "--sim-state"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const CliRun run = Run(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace orvan::clitest
