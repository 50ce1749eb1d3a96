/*
 * Checks how the program reports the devices found on a simulated bus, as text and as JSON, and
 * what --version and --help print. Each test passes a device list or the demo set on the command
 * line and compares the exit status and output, so the tests share no device state and can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/cli/cli_process.h"

namespace orvan::clitest {
namespace {

using CliScan = CliFolder;

TEST_F(CliScan, DemoPrintsEveryAmplifierAndTheRemoteController) {
    const CliRun run = Run({"--simulate", "demo", "--virtual-time", "scan"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The kind column is padded to its widest entry, "five-channel", so "subwoofer" is followed by
    // five spaces here but by two when it is alone.
    EXPECT_EQ(run.out,
              "AMP-1  five-channel  CH1-CH5\n"
              "AMP-2  four-channel  CH1-CH4\n"
              "AMP-3  two-channel   CH1-CH2\n"
              "AMP-4  subwoofer     CH5\n"
              "remote controller: answered\n");
    // Not a terminal: no progress is drawn and nothing else is said.
    EXPECT_EQ(run.err, "");
}

struct ScanCase {
    // Comma-separated entries of address=kind, plus "remote" for the remote controller. The last
    // case below shows that spaces, capitals and order make no difference.
    const char* devices;
    const char* expected;
};

TEST_F(CliScan, PrintsWhatTheListPutsOnTheBus) {
    const ScanCase cases[] = {
        {"1=2ch", "AMP-1  two-channel  CH1-CH2\nremote controller: not found\n"},
        {"10=sub,remote", "AMP-10  subwoofer  CH5\nremote controller: answered\n"},
        {"3=4ch,9=5ch",
         "AMP-3  four-channel  CH1-CH4\nAMP-9  five-channel  CH1-CH5\n"
         "remote controller: not found\n"},
        {" remote , 2 = SUB ", "AMP-2  subwoofer  CH5\nremote controller: answered\n"},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.devices);
        const CliRun run = Run(Simulated(c.devices, {"scan"}));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.expected);
    }
}

TEST_F(CliScan, LinkOptionsMayFollowTheCommand) {
    const CliRun run = Run({"scan", "--simulate", "1=5ch", "--virtual-time"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "AMP-1  five-channel  CH1-CH5\nremote controller: not found\n");
}

TEST_F(CliScan, JsonNamesEachAmplifierItsIdentityAndChannels) {
    const CliRun run = Run(Simulated("demo", {"scan", "--json"}));
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json doc = nlohmann::json::parse(run.out);
    // Stops the test before the loop indexes the array, as operator[] on a const nlohmann array
    // does not check bounds.
    ASSERT_EQ(doc["amplifiers"].size(), 4u);
    // Identity: kind | address in the low byte, the fitted channel pairs in the high byte.
    const struct {
        int address;
        const char* kind;
        int identity;
        std::vector<std::string> channels;
    } expected[] = {
        {1, "five-channel", 0x0341, {"CH1", "CH2", "CH3", "CH4", "CH5"}},
        {2, "four-channel", 0x0352, {"CH1", "CH2", "CH3", "CH4"}},
        {3, "two-channel", 0x0163, {"CH1", "CH2"}},
        {4, "subwoofer", 0x0074, {"CH5"}},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        const nlohmann::json& amp = doc["amplifiers"][i];
        EXPECT_EQ(amp["address"], expected[i].address);
        EXPECT_EQ(amp["kind"], expected[i].kind);
        EXPECT_EQ(amp["identity"], expected[i].identity);
        EXPECT_EQ(amp["channels"].get<std::vector<std::string>>(), expected[i].channels);
    }
    EXPECT_EQ(doc["remote_controller"], true);
}

TEST_F(CliScan, VersionIsPrintedAndNothingElseHappens) {
    // The second list also asks for a scan, yet the output must be the version line alone.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--version"}, {"--simulate", "demo", "--version", "scan"}}) {
        const CliRun run = Run(arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "orvan-cli 1.3.0\n");
        EXPECT_EQ(run.err, "");
    }
}

TEST_F(CliScan, HelpNamesEveryCommandWithExamples) {
    const CliRun run = Run({"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* word :
         {"scan", "dump", "apply", "store", "reset", "link", "slot", "show", "--simulate",
          "--sim-state", "--virtual-time", "--trace", "--yes", "Examples:"}) {
        EXPECT_NE(run.out.find(word), std::string::npos) << word;
    }
    const std::vector<std::vector<std::string>> commands = {
        {"scan"}, {"dump"},         {"apply"},        {"store"}, {"reset"},
        {"link"}, {"slot", "save"}, {"slot", "read"}, {"show"},
    };
    // Taken by value because --help is appended to it. The trace is set first, so that it names
    // the command and not the option.
    for (std::vector<std::string> command : commands) {
        SCOPED_TRACE(command.back());
        command.push_back("--help");
        const CliRun help = Run(command);
        EXPECT_EQ(help.status, 0);
        // The heading must be followed directly by an indented sample command, so an empty
        // Examples section fails.
        EXPECT_NE(help.out.find("Examples:\n  orvan-cli "), std::string::npos) << help.out;
        EXPECT_EQ(help.err, "");
    }
}

}  // namespace
}  // namespace orvan::clitest
