// orvan-cli under injected faults: it ends, keeps what it can, and says what struck.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cli_process.h"

namespace orvan::clitest {
namespace {

using CliFaults = CliFolder;

std::string LastLine(const std::string& text) {
    const std::vector<std::string> lines = Lines(text);
    return lines.empty() ? std::string() : lines.back();
}

TEST_F(CliFaults, AStruckFaultEndsWithStatusOneAndIsNamed) {
    struct Case {
        const char* faults;
        const char* lastLine;
    };
    const Case cases[] = {
        {"unplug=30", "orvan-cli: injected faults struck: link unplugged after 30 frames"},
        {"remote-silent",
         "orvan-cli: injected faults struck: remote controller silent (1 frame unanswered)"},
        {"corrupt=0.2", "orvan-cli: injected faults struck: 106 of 509 replies altered"},
        {"length=0.3", "orvan-cli: injected faults struck: 156 of 509 replies of the wrong length"},
        {"drop=0.1,seed=7", nullptr},  // some replies lost; the count depends on the seed
        // The command itself fails: its reason comes first, the faults after it.
        {"unplug=0",
         "orvan-cli: no amplifier found on the link (injected faults: link unplugged after 0 "
         "frames)"},
    };
    for (const Case& c : cases) {
        const CliRun run =
            Run({"--simulate", "demo", "--virtual-time", "--sim-faults", c.faults, "scan"});
        EXPECT_EQ(run.status, 1) << c.faults;
        if (c.lastLine != nullptr) {
            EXPECT_EQ(LastLine(run.err), c.lastLine) << c.faults;
        } else {
            EXPECT_TRUE(LastLine(run.err).starts_with("orvan-cli: injected faults struck: "))
                << run.err;
            EXPECT_NE(run.err.find("replies lost"), std::string::npos) << run.err;
        }
    }
}

TEST_F(CliFaults, FaultsThatNeverStruckLeaveAPlainSuccess) {
    for (const char* faults : {"none", "seed=9", "unplug=100000"}) {
        const CliRun run =
            Run({"--simulate", "demo", "--virtual-time", "--sim-faults", faults, "scan"});
        EXPECT_EQ(run.status, 0) << faults << ": " << run.err;
        EXPECT_EQ(run.err, "") << faults;
        EXPECT_NE(run.out.find("AMP-4  subwoofer"), std::string::npos) << faults;
    }
}

TEST_F(CliFaults, ASettingsFileIsStillSavedAfterTheLinkWentAway) {
    const std::filesystem::path file = Path("after-unplug.zov");
    const CliRun run = Run({"--simulate", "demo", "--virtual-time", "--sim-faults", "unplug=60",
                            "dump", file.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(LastLine(run.err),
              "orvan-cli: injected faults struck: link unplugged after 60 frames");
    ASSERT_TRUE(std::filesystem::exists(file));
    // Every amplifier found before the plug came out has its section.
    const std::string text = ReadWhole(file);
    for (const char* section : {"[AMP-1]", "[AMP-2]", "[AMP-3]", "[AMP-4]"}) {
        EXPECT_NE(text.find(section), std::string::npos) << section;
    }
}

// Lines of `a` that differ from the same line of `b` (both of the same length).
std::vector<std::string> ChangedLines(const std::string& a, const std::string& b) {
    const std::vector<std::string> left = Lines(a);
    const std::vector<std::string> right = Lines(b);
    EXPECT_EQ(left.size(), right.size());
    std::vector<std::string> changed;
    for (std::size_t i = 0; i < std::min(left.size(), right.size()); ++i) {
        if (left[i] != right[i]) {
            changed.push_back(right[i]);
        }
    }
    return changed;
}

// Transfers that failed are told, a line for each kind, before the line that ends the
// run, and the run ends with status 1 even though the command itself went through: a dump
// made of failed reads would otherwise pass for what the amplifiers hold.
TEST_F(CliFaults, FailedTransfersAreToldBeforeTheLastLineAndEndWithStatusOne) {
    const fs::path clean = Path("clean.zov");
    const CliRun cleanRun = Run({"--simulate", "demo", "--virtual-time", "dump", clean.string()});
    ASSERT_EQ(cleanRun.status, 0) << cleanRun.err;
    EXPECT_EQ(cleanRun.err, "") << "a healthy link reports no failure";

    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> err;
    };
    const Case cases[] = {
        // The 109th reply (a register of AMP-1) comes late.
        {{"--sim-faults", "late=0.005,seed=2", "dump", Path("late.zov").string()},
         {"orvan-cli: 1 register read failed; the values read may be wrong",
          "orvan-cli: injected faults struck: 1 of 509 replies late"}},
        {{"--sim-faults", "late=0.005,seed=3", "scan"},
         {"orvan-cli: 2 register reads failed; the values read may be wrong",
          "orvan-cli: injected faults struck: 2 of 509 replies late"}},
        // The plug comes out while the reply to a register read is awaited ...
        {{"--sim-faults", "unplug=60", "dump", Path("unplugged.zov").string()},
         {"orvan-cli: 1 register read failed; the values read may be wrong",
          "orvan-cli: injected faults struck: link unplugged after 60 frames"}},
        // ... or in the middle of an apply, where a frame finds it out.
        {{"--yes", "--sim-faults", "unplug=600", "apply", clean.string()},
         {"orvan-cli: 1 write failed; the devices may not have received everything that was "
          "sent",
          "orvan-cli: injected faults struck: link unplugged after 600 frames"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--simulate", "demo", "--virtual-time"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun run = Run(args);
        SCOPED_TRACE(c.args[1]);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(Lines(run.err), c.err);
    }

    // The late reply was read away: only the register whose read failed differs from the
    // clean dump (its failed word decodes to 200 Hz); every other value is its own.
    EXPECT_EQ(ChangedLines(ReadWhole(clean), ReadWhole(Path("late.zov"))),
              std::vector<std::string>{"EQ_Freq_B3_CH2=200\r"});
}

TEST_F(CliFaults, ABadFaultListIsRefusedBeforeAnythingIsOpened) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    const Case cases[] = {
        {{"--simulate", "demo", "--sim-faults", "drop=x", "scan"},
         "orvan-cli: --sim-faults: bad fraction in \"drop=x\" (expected a number from 0 to 1)"},
        {{"--sim-faults", "drop=0.1", "scan"},
         "orvan-cli: --sim-faults works only with --simulate"},
    };
    for (const Case& c : cases) {
        const CliRun run = Run(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(LastLine(run.err), c.error);
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
}  // namespace orvan::clitest
