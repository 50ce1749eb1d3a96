#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "files/profile_file.h"
#include "tests/cli/cli_process.h"

namespace orvan::clitest {
namespace {

using CliSlot = CliFolder;

int ControllerByte(const nlohmann::json& state, std::size_t address) {
    const std::string hex = state["remote"]["memory"];
    return std::stoi(hex.substr(2 * address, 2), nullptr, 16);
}

TEST_F(CliSlot, SaveWritesTheSlotFileAndTheController) {
    const CliRun run =
        Run(Simulated("demo", {"--sim-state", "s.json", "--yes", "slot", "save", "3"}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "slot save: config 3 of AMP-1, AMP-2, AMP-3, AMP-4 saved to Config_3.zov "
              "and the remote controller\n");
    EXPECT_EQ(run.err, "");
    // The slot file is a settings file of the amplifiers found.
    const ProfileDocument file = ProfileDocument::Load(Path("Config_3.zov"));
    EXPECT_EQ(file.Get("AMP-2", "Device Info", ""), std::to_string(0x0352));
    EXPECT_EQ(file.Get("System", "AMP Found", ""), "15");

    const nlohmann::json state = nlohmann::json::parse(ReadWhole(Path("s.json")));
    // The kinds of the amplifiers found, in address order, and slot 3 marked saved.
    const int kinds[] = {0x40, 0x50, 0x60, 0x70};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ControllerByte(state, 35006 + i), kinds[i]) << i;
    }
    EXPECT_EQ(ControllerByte(state, 35016) & 0x04, 0x04);
    // Level of CH1 of AMP-2 (factory: code 30) at offset 260 of its slot 3:
    // ((2 - 1) * 5 + (3 - 1)) * 500 = 3500.
    EXPECT_EQ(ControllerByte(state, 3500 + 260), std::stoi(file.Get("AMP-2", "Gain_CH1", "")));
}

TEST_F(CliSlot, ReadLaysTheControllersSlotOverTheSlotFile) {
    ASSERT_EQ(
        Run(Simulated("demo", {"--sim-state", "s.json", "--yes", "slot", "save", "1"})).status, 0);
    // The file now says otherwise; the controller keeps what was saved.
    ProfileDocument file = ProfileDocument::Load(Path("Config_1.zov"));
    const std::string savedGain = file.Get("AMP-3", "Gain_CH2", "");
    ASSERT_TRUE(file.Set("AMP-3", "Gain_CH2", "3"));
    ASSERT_TRUE(file.Set("AMP-3", "Delay_Time_CH1", "99"));
    ASSERT_TRUE(file.Save(Path("Config_1.zov")));

    const CliRun read =
        Run(Simulated("demo", {"--sim-state", "s.json", "--yes", "slot", "read", "1"}));
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, "slot read: config 1 sent to AMP-1, AMP-2, AMP-3, AMP-4\n");
    ASSERT_EQ(Run(Simulated("demo", {"--sim-state", "s.json", "dump", "back.zov"})).status, 0);
    const ProfileDocument back = ProfileDocument::Load(Path("back.zov"));
    EXPECT_EQ(back.Get("AMP-3", "Gain_CH2", ""), savedGain);
    // The controller has a delay for CH1 too: its value wins over the edited file.
    EXPECT_EQ(back.Get("AMP-3", "Delay_Time_CH1", ""), "0");
}

// The controller's slot 2 was never saved: reading it would switch every crossover
// section on at 24 dB. Refused in one line, and the amplifiers keep what they have.
TEST_F(CliSlot, ReadOfASlotNeverSavedIsRefused) {
    ASSERT_EQ(
        Run(Simulated("demo", {"--sim-state", "s.json", "--yes", "slot", "save", "1"})).status, 0);
    ASSERT_EQ(Run(Simulated("demo", {"--sim-state", "s.json", "dump", "before.zov"})).status, 0);
    ProfileDocument file = ProfileDocument::Load(Path("Config_1.zov"));
    ASSERT_TRUE(file.Set("AMP-1", "Gain_CH1", "3"));
    ASSERT_TRUE(file.Save(Path("Config_2.zov")));

    const CliRun read =
        Run(Simulated("demo", {"--sim-state", "s.json", "--yes", "slot", "read", "2"}));
    EXPECT_EQ(read.status, 1);
    EXPECT_EQ(read.out, "");
    EXPECT_EQ(
        read.err,
        "orvan-cli: Config 2 has not been saved to the remote controller; nothing was sent\n");
    ASSERT_EQ(Run(Simulated("demo", {"--sim-state", "s.json", "dump", "after.zov"})).status, 0);
    EXPECT_EQ(ReadWhole(Path("after.zov")), ReadWhole(Path("before.zov")));
}

TEST_F(CliSlot, ReadWithoutTheControllerIsRefused) {
    ASSERT_EQ(Run(Simulated("demo", {"--yes", "slot", "save", "2"})).status, 0);
    const CliRun run = Run(Simulated("1=5ch", {"--yes", "slot", "read", "2"}));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "orvan-cli: no DORVEX remote controller answered\n");
}

}  // namespace
}  // namespace orvan::clitest
