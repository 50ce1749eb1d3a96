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
        // A scan cut short by the plug is no list of what is on the link.
        {"unplug=30",
         "orvan-cli: scan: the scan is incomplete: the link was lost during discovery, after 30 "
         "frames (injected faults: link unplugged after 30 frames)"},
        {"unplug=0",
         "orvan-cli: scan: the scan is incomplete: the link was lost during discovery, after 0 "
         "frames (injected faults: link unplugged after 0 frames)"},
        {"remote-silent",
         "orvan-cli: injected faults struck: remote controller silent (1 frame unanswered)"},
        // The list stands, but not what was read of the amplifiers.
        {"corrupt=0.2",
         "orvan-cli: scan: AMP-1, AMP-2, AMP-3, AMP-4 were found but not read back whole "
         "(injected faults: 106 of 509 replies altered)"},
        {"length=0.3",
         "orvan-cli: scan: AMP-1, AMP-2, AMP-3, AMP-4 were found but not read back whole "
         "(injected faults: 156 of 509 replies of the wrong length)"},
        {"drop=0.1,seed=7", nullptr},  // some replies lost; the count depends on the seed
    };
    for (const Case& c : cases) {
        const CliRun run =
            Run({"--simulate", "demo", "--virtual-time", "--sim-faults", c.faults, "scan"});
        EXPECT_EQ(run.status, 1) << c.faults;
        if (c.lastLine != nullptr) {
            EXPECT_EQ(LastLine(run.err), c.lastLine) << c.faults;
        } else {
            EXPECT_TRUE(LastLine(run.err).starts_with("orvan-cli: scan: ")) << run.err;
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

// A dump that could not read everything leaves the file it would replace exactly as it
// was; --partial writes what was read to a new file, the rest marked absent.
TEST_F(CliFaults, ADumpThatCouldNotReadEverythingKeepsTheOldFile) {
    const std::filesystem::path file = Path("car.zov");
    const std::string good = "[System]\r\nAmpFound=1\r\n; the installer's tuning\r\n";
    struct Case {
        const char* faults;
        const char* why;
    };
    const Case cases[] = {
        {"unplug=60", "the link was lost during discovery, after 60 frames"},
        {"unplug=400", "the link was lost during discovery, after 400 frames"},
        {"late=0.005,seed=2", "AMP-1 was not read back whole (1 register read failed)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        WriteWhole(file, good);
        const CliRun run = Run({"--simulate", "demo", "--virtual-time", "--sim-faults", c.faults,
                                "dump", file.string()});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(LastLine(run.err).find("orvan-cli: dump: nothing was written to " +
                                         file.string() + ": " + c.why),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(ReadWhole(file), good);
    }

    // --partial: only into a new file, and only what was read whole.
    const CliRun refused = Run({"--simulate", "demo", "--virtual-time", "--sim-faults",
                                "late=0.005,seed=2", "dump", "--partial", file.string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("exists; --partial writes only a file that does not exist yet"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(ReadWhole(file), good);
    const std::filesystem::path partial = Path("partial.zov");
    const CliRun run = Run({"--simulate", "demo", "--virtual-time", "--sim-faults",
                            "late=0.005,seed=2", "dump", "--partial", partial.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(LastLine(run.err),
              "orvan-cli: dump: AMP-2, AMP-3, AMP-4 saved to " + partial.string() +
                  "; AMP-1 not read back whole and left out (injected faults: 1 of 509 replies "
                  "late)");
    const std::string text = ReadWhole(partial);
    EXPECT_NE(text.find("[AMP-1]\r\nDevice Info=0\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("AMP Found=14\r\n"), std::string::npos) << "AMP-2..4 only";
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
        // The 109th reply (a register of AMP-1) comes late: --partial keeps the rest.
        {{"--sim-faults", "late=0.005,seed=2", "dump", "--partial", Path("late.zov").string()},
         {"orvan-cli: 1 register read failed; the values read may be wrong",
          "orvan-cli: dump: AMP-2, AMP-3, AMP-4 saved to " + Path("late.zov").string() +
              "; AMP-1 not read back whole and left out (injected faults: 1 of 509 replies "
              "late)"}},
        {{"--sim-faults", "late=0.005,seed=3", "scan"},
         {"orvan-cli: 2 register reads failed; the values read may be wrong",
          "orvan-cli: scan: AMP-1 was found but not read back whole (injected faults: 2 of 509 "
          "replies late)"}},
        // The plug comes out while the reply to a register read is awaited ...
        {{"--sim-faults", "unplug=60", "dump", Path("unplugged.zov").string()},
         {"orvan-cli: the link was lost; 473 frames that were still to be sent were not sent",
          "orvan-cli: 1 register read failed; the values read may be wrong",
          "orvan-cli: dump: nothing was written to " + Path("unplugged.zov").string() +
              ": the link was lost during discovery, after 60 frames (injected faults: link "
              "unplugged after 60 frames)"}},
        // ... or in the middle of an apply (discovery takes 533 frames), where a frame finds
        // it out: the last line says how far it got and which amplifiers are left incomplete.
        {{"--yes", "--sim-faults", "unplug=600", "apply", clean.string()},
         {"orvan-cli: the link was lost; 1128 frames that were still to be sent were not sent",
          "orvan-cli: 1 write failed; the devices may not have received everything that was "
          "sent",
          "orvan-cli: apply: " + clean.string() +
              " not fully sent: the link was lost after 67 of 1196 frames (AMP-1, AMP-2, AMP-3, "
              "AMP-4 incomplete) (injected faults: link unplugged after 600 frames)"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--simulate", "demo", "--virtual-time"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun run = Run(args);
        SCOPED_TRACE(c.args[1]);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(Lines(run.err), c.err);
    }

    // The late reply was read away: AMP-1, whose read failed, is left out and marked
    // absent; every value of the others is their own.
    std::vector<std::string> changed = ChangedLines(ReadWhole(clean), ReadWhole(Path("late.zov")));
    EXPECT_TRUE(std::ranges::find(changed, "Device Info=0\r") != changed.end());
    EXPECT_TRUE(std::ranges::find(changed, "EQ_Freq_B3_CH2=200\r") == changed.end());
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
