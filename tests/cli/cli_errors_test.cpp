/*
 * Checks that orvan-cli turns down bad input, unusable files, unanswerable questions and absent
 * hardware in one uniform way. Each test pairs a command line with a piece of the expected
 * message, starts the program as a separate process in a per-test folder, and passes the result to
 * one shared check of status, stdout and stderr. Several tests then look for a trace, state or
 * output file, because its absence shows how early the program stopped. Relative names in the
 * arguments resolve in that folder, so fixtures must be written there before the run.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/cli_process.h"

namespace orvan::clitest {
namespace {

using CliErrors = CliFolder;

struct ErrorCase {
    // Passed to the program in this order, without its own name. Some tests put further options in
    // front of them.
    std::vector<std::string> arguments;
    std::string message;  // part of the one line on stderr
};

// Every failure: status 1, nothing on stdout, exactly one line on stderr that says why.
void ExpectRefusal(const CliRun& run, const std::string& message) {
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // The assertion returns from this helper only, so a caller's own checks after it still run.
    // The line count comes before the text checks: a message spread over two lines fails here even
    // if it contains the expected words.
    ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(run.err.rfind("orvan-cli: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
}

TEST_F(CliErrors, BadArgumentsAreRefusedInOneLine) {
    // Numeric cases sit just outside the accepted range: addresses 0 and 11 for 1 to 10, slots 0
    // and 5 for 1 to 4. The value 2x begins with a valid number and must still be refused as a
    // whole.
    const std::vector<ErrorCase> cases = {
        {Simulated("demo", {"reset", "11"}), "ADDRESS: expected a number from 1 to 10, not '11'"},
        {Simulated("demo", {"reset", "0"}), "ADDRESS: expected a number from 1 to 10, not '0'"},
        {Simulated("demo", {"link", "-1"}), "ADDRESS"},
        {Simulated("demo", {"reset", "2x"}), "ADDRESS: expected a number from 1 to 10, not '2x'"},
        {Simulated("demo", {"reset"}), "ADDRESS"},
        {Simulated("demo", {"slot", "save", "5"}), "N: expected a number from 1 to 4, not '5'"},
        {Simulated("demo", {"slot", "read", "0"}), "N: expected a number from 1 to 4, not '0'"},
        {Simulated("demo", {"slot"}), "slot needs save N or read N"},
        {Simulated("demo", {"slot", "erase", "1"}), "erase"},
        {Simulated("demo", {"dump"}), "FILE"},
        {Simulated("demo", {"scan", "--frobnicate"}), "--frobnicate"},
        {{"--frobnicate", "scan"}, "--frobnicate"},
        {{"frobnicate"}, "frobnicate"},
        {{}, "a command is required"},
        {{"--simulate", "1=9ch", "scan"}, "--simulate:"},
        {{"--simulate", "11=5ch", "scan"}, "--simulate:"},
        {{"--simulate", "1=5ch,,2=4ch", "scan"}, "--simulate:"},
        {{"--simulate", "1=5ch,1=4ch", "scan"}, "--simulate:"},
        {{"--simulate", "", "scan"}, "--simulate:"},
        {{"--simulate", "demo,remote", "scan"}, "--simulate:"},
        {{"--virtual-time", "scan"}, "--virtual-time works only with --simulate"},
        {{"--sim-state", "s.json", "scan"}, "--sim-state works only with --simulate"},
        {Simulated("demo", {"--trace", "no/such/folder/t.txt", "scan"}),
         "cannot create the trace file no/such/folder/t.txt"},
    };
    for (const ErrorCase& c : cases) {
        // The brackets keep an empty argument visible: --simulate with an empty value shows as
        // [--simulate] [] [scan].
        std::string shown;
        for (const std::string& a : c.arguments) {
            shown += "[" + a + "] ";
        }
        SCOPED_TRACE(shown);
        ExpectRefusal(Run(c.arguments), c.message);
    }
}

TEST_F(CliErrors, FilesThatCannotBeUsedAreRefusedBeforeAnythingIsSent) {
    // Each temporary stream closes at the end of its statement, so the contents are on disk before
    // the program starts.
    std::ofstream(Path("notes.txt")) << "[Shopping]\nmilk=1\n";
    // Amplifier sections alone are not enough: AMP-1 is empty and AMP-3 has only an unknown key,
    // so the message must name both. The System section is not listed among them.
    std::ofstream(Path("bare.zov")) << "[AMP-1]\n[AMP-3]\nmilk=1\n[System]\nAMP Found=1\n";
    // Slot 3 has an empty file while Config_2.zov is never created, which separates the empty-file
    // refusal from the missing-file one.
    std::ofstream(Path("Config_3.zov")) << "";
    // One folder serves as input for apply and as output for dump, each with its own message.
    fs::create_directory(Path("folder.zov"));
    const std::vector<ErrorCase> cases = {
        {Simulated("demo", {"--yes", "apply", "missing.zov"}),
         "missing.zov: no such file; nothing was sent"},
        {Simulated("demo", {"--yes", "apply", "notes.txt"}),
         "notes.txt: no amplifier settings in it (no AMP-1 to AMP-10 section); nothing was sent"},
        {Simulated("demo", {"--yes", "apply", "bare.zov"}),
         "bare.zov: no amplifier settings in it (sections AMP-1, AMP-3 hold no setting key); "
         "nothing was sent"},
        {Simulated("demo", {"--yes", "apply", "folder.zov"}), "folder.zov: cannot be read"},
        {Simulated("demo", {"dump", "no/such/folder/out.zov"}), "does not exist"},
        {Simulated("demo", {"dump", "folder.zov"}), "folder.zov: is a folder"},
        {{"show", "missing.zov"}, "missing.zov: no such file"},
        {{"show", "notes.txt"}, "notes.txt: no amplifier settings in it"},
        {Simulated("demo", {"--yes", "slot", "read", "2"}),
         "Config_2.zov is not in the current folder (" + fs::canonical(dir).string() +
             "); nothing was sent"},
        {Simulated("demo", {"--yes", "slot", "read", "3"}),
         "Config_3.zov: no amplifier settings in it (no AMP-1 to AMP-10 section); nothing was "
         "sent"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.message);
        // The trace option goes before the case's own arguments, ahead of the command word.
        const std::vector<std::string> traced = [&] {
            std::vector<std::string> a = {"--trace", "wire.txt"};
            a.insert(a.end(), c.arguments.begin(), c.arguments.end());
            return a;
        }();
        ExpectRefusal(Run(traced), c.message);
        // Refused before the link was opened: not a single transfer.
        EXPECT_FALSE(fs::exists(Path("wire.txt")));
    }
}

// Neither any.zov nor Config_3.zov exists here, yet the expected text is the question, so asking
// comes before looking at the file. Run gives the program /dev/null as stdin, so nobody can
// answer.
TEST_F(CliErrors, WithoutATerminalNoQuestionIsGuessed) {
    const std::vector<ErrorCase> cases = {
        {Simulated("demo", {"apply", "any.zov"}), "Do you want to read this file?"},
        {Simulated("demo", {"store"}), "Do you want to save settings to current AMP?"},
        {Simulated("demo", {"reset", "1"}), "Do you want to set current AMP with default setting?"},
        {Simulated("demo", {"link", "2"}), "as same as channel-1,are you sure?"},
        {Simulated("demo", {"slot", "save", "1"}), "to Config_1.zov file?"},
        {Simulated("demo", {"slot", "read", "3"}), "Do you want to read Config_3.zov file?"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> arguments = {"--sim-state", "state.json", "--trace", "wire.txt"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const CliRun run = Run(arguments);
        ExpectRefusal(run, c.message);
        EXPECT_NE(run.err.find("without a terminal; pass --yes to answer yes"), std::string::npos);
        EXPECT_FALSE(fs::exists(Path("wire.txt")));
        // A successful simulated scan with this option does create the state file, so its absence
        // shows that the run stopped earlier.
        EXPECT_FALSE(fs::exists(Path("state.json")));
    }
}

TEST_F(CliErrors, OperationsTheAmplifiersRefuse) {
    // With --yes the question is passed and the refusal comes from the devices. The demo set has a
    // five-channel amplifier at 1, a subwoofer at 4 and nothing at 5; the set 1=5ch has no remote
    // controller for the slot command to reach.
    const std::vector<ErrorCase> cases = {
        {Simulated("demo", {"--yes", "reset", "5"}),
         "no amplifier at address 5 (found: AMP-1, AMP-2, AMP-3, AMP-4)"},
        {Simulated("demo", {"--yes", "link", "1"}),
         "link: This function is not valid,when current AMP is 5CH or subwoofer!"},
        {Simulated("demo", {"--yes", "link", "4"}),
         "link: This function is not valid,when current AMP is 5CH or subwoofer!"},
        {Simulated("remote", {"scan"}), "no amplifier found on the link"},
        {Simulated("remote", {"dump", "out.zov"}), "no amplifier found on the link"},
        {Simulated("1=5ch", {"--yes", "slot", "save", "1"}),
         "no DORVEX remote controller answered"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.message);
        ExpectRefusal(Run(c.arguments), c.message);
    }
    // A dump or slot save that fails must not leave an output file behind, not even an empty one.
    EXPECT_FALSE(fs::exists(Path("out.zov")));
    EXPECT_FALSE(fs::exists(Path("Config_1.zov")));
}

// Whether a CH375 is plugged into this machine, from what the kernel lists.
bool Ch375Present() {
    // With an error code, opening a missing directory gives an empty range instead of throwing, so
    // a machine without this path counts as having no device.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/sys/bus/usb/devices", error)) {
        const std::string vendor = ReadWhole(entry.path() / "idVendor");
        const std::string product = ReadWhole(entry.path() / "idProduct");
        // Prefixes are compared because these kernel files end with a newline after the id.
        if ((vendor.starts_with("4348") || vendor.starts_with("1a86")) &&
            product.starts_with("5537")) {
            return true;
        }
    }
    return false;
}

TEST_F(CliErrors, WithoutADeviceEveryDeviceCommandRefuses) {
    // This must come before the first run: the commands below carry no --simulate, and several
    // would write to connected hardware.
    if (Ch375Present()) {
        GTEST_SKIP() << "a CH375 is plugged in; these runs would talk to real amplifiers";
    }
    // One real setting key gets apply past the file check, so the refusal it meets is the missing
    // device.
    std::ofstream(Path("file.zov")) << "[AMP-1]\nGain_CH1=30\n";
    const std::vector<std::vector<std::string>> commands = {
        {"scan"},
        {"dump", "out.zov"},
        {"--yes", "apply", "file.zov"},
        {"--yes", "store"},
        {"--yes", "reset", "1"},
        {"--yes", "link", "2"},
        {"--yes", "slot", "save", "1"},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command.back());
        ExpectRefusal(Run(command),
                      "no device: no CH375 USB interface found (USB id 4348:5537 or 1a86:5537)");
    }
    EXPECT_FALSE(fs::exists(Path("out.zov")));
    EXPECT_FALSE(fs::exists(Path("Config_1.zov")));
}

TEST_F(CliErrors, SimStateOfOtherDevicesOrBrokenIsRefused) {
    // This run creates the state file that the rest of the test relies on, hence the assertions.
    ASSERT_EQ(Run(Simulated("demo", {"--sim-state", "state.json", "scan"})).status, 0);
    ASSERT_TRUE(fs::exists(Path("state.json")));
    const std::string kept = ReadWhole(Path("state.json"));
    ExpectRefusal(Run(Simulated("1=5ch", {"--sim-state", "state.json", "scan"})),
                  "--sim-state state.json holds other devices (1=5ch,2=4ch,3=2ch,4=sub,remote) "
                  "than --simulate asks for (1=5ch)");
    // The refused run left the kept devices alone.
    EXPECT_EQ(ReadWhole(Path("state.json")), kept);

    // The JSON stops after a key, so it cannot be parsed. Only the prefix naming the option and
    // file is compared.
    std::ofstream(Path("broken.json")) << "{ \"format\": ";
    ExpectRefusal(Run(Simulated("demo", {"--sim-state", "broken.json", "scan"})),
                  "--sim-state broken.json: ");
}

}  // namespace
}  // namespace orvan::clitest
