// orvan-cli under injected faults: it ends, keeps what it can, and says what struck.
#include <gtest/gtest.h>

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
        {"length=0.3",
         "orvan-cli: injected faults struck: 156 of 509 replies of the wrong length"},
        {"drop=0.1,seed=7", nullptr},  // some replies lost; the count depends on the seed
        // The command itself fails: its reason comes first, the faults after it.
        {"unplug=0",
         "orvan-cli: no amplifier found on the link (injected faults: link unplugged after 0 "
         "frames)"},
    };
    for (const Case& c : cases) {
        const CliRun run = Run({"--simulate", "demo", "--virtual-time", "--sim-faults", c.faults,
                                "scan"});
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
        const CliRun run = Run({"--simulate", "demo", "--virtual-time", "--sim-faults", faults,
                                "scan"});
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
    EXPECT_EQ(LastLine(run.err), "orvan-cli: injected faults struck: link unplugged after 60 frames");
    ASSERT_TRUE(std::filesystem::exists(file));
    // Every amplifier found before the plug came out has its section.
    const std::string text = ReadWhole(file);
    for (const char* section : {"[AMP-1]", "[AMP-2]", "[AMP-3]", "[AMP-4]"}) {
        EXPECT_NE(text.find(section), std::string::npos) << section;
    }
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
