// orvan-cli with the plug pulled at every phase of a run: presence, between presence and
// read-back, mid read-back, at the remote-controller check, and in the middle of the
// command's own work. Whatever the phase, the run fails, stdout claims nothing, and the
// last line says what was not done.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/cli/cli_process.h"

namespace orvan::clitest {
namespace {

// The suite is kept out of the valgrind tree's filter ("Cli*"): it starts the program
// some hundred times, and the same code paths run there through cli_faults_test.
class LostLink : public CliFolder {
  protected:
    static constexpr const char* kDevices = "1=5ch,2=4ch,remote";
    // On this bus discovery writes 34 presence queries, 378 register reads and the
    // controller check: 413 frames.
    static constexpr std::size_t kPresenceFrames = 34;
    static constexpr std::size_t kDiscoveryFrames = 413;

    void SetUp() override {
        CliFolder::SetUp();
        // A settings file to apply, the slot the reads need, and the state with it.
        ASSERT_EQ(Run(Args({"dump", "car.zov"})).status, 0);
        const CliRun saved =
            Run(Args({"--sim-state", "pristine.json", "--yes", "slot", "save", "1"}));
        ASSERT_EQ(saved.status, 0) << saved.err;
        pristine_ = ReadWhole(Path("pristine.json"));
    }

    std::vector<std::string> Args(std::vector<std::string> command) const {
        std::vector<std::string> args = {"--simulate", kDevices, "--virtual-time"};
        args.insert(args.end(), command.begin(), command.end());
        return args;
    }

    // One run from the pristine state, with the plug pulled after `unplug` frames (none:
    // a healthy run).
    CliRun RunFromPristine(const std::vector<std::string>& command,
                           std::optional<std::size_t> unplug) {
        EXPECT_TRUE(WriteWhole(Path("state.json"), pristine_));
        std::vector<std::string> options = {"--sim-state", "state.json", "--trace", "trace.txt",
                                            "--yes"};
        if (unplug) {
            options.insert(options.end(), {"--sim-faults", "unplug=" + std::to_string(*unplug)});
        }
        options.insert(options.end(), command.begin(), command.end());
        return Run(Args(options));
    }

    std::size_t FramesWritten() const {
        std::size_t frames = 0;
        for (const std::string& line : Lines(ReadWhole(Path("trace.txt")))) {
            frames += line.find(" W ") != std::string::npos ? 1 : 0;
        }
        return frames;
    }

    std::string pristine_;
};

std::string LastLine(const std::string& text) {
    const std::vector<std::string> lines = Lines(text);
    return lines.empty() ? std::string() : lines.back();
}

TEST_F(LostLink, EveryCommandFailsWhereverThePlugComesOut) {
    struct Command {
        std::vector<std::string> args;
        int failure;  // exit status of a failed run (diff tells trouble with 2)
    };
    const Command commands[] = {
        {{"apply", "car.zov"}, 1},
        {{"store"}, 1},
        {{"set", "1", "1", "gain", "-6"}, 1},
        {{"set", "1", "1", "gain", "-6", "--store"}, 1},
        {{"reset", "1"}, 1},
        {{"link", "2"}, 1},
        {{"slot", "save", "1"}, 1},
        {{"slot", "read", "1"}, 1},
        {{"scan"}, 1},
        {{"get", "1", "1", "gain"}, 1},
        {{"dump", "out.zov"}, 1},
        {{"diff", "car.zov", "amps"}, 2},
    };
    struct Phase {
        const char* name;
        std::size_t unplug;  // frames that reach the bus; kMidOperation: half the command's own
    };
    constexpr std::size_t kMidOperation = std::numeric_limits<std::size_t>::max();
    const Phase phases[] = {
        {"before the first presence query", 0},
        {"during the presence queries", 10},
        {"between presence and read-back", kPresenceFrames},
        {"in the middle of the read-back", 200},
        {"at the remote-controller check", kDiscoveryFrames - 1},
        {"in the middle of the command", kMidOperation},
    };
    for (const Command& command : commands) {
        const std::string name =
            command.args[0] +
            (command.args.size() > 1 && command.args[0] == "slot" ? " " + command.args[1] : "");
        SCOPED_TRACE(name);
        const CliRun healthy = RunFromPristine(command.args, std::nullopt);
        ASSERT_EQ(healthy.status, 0) << healthy.err;
        ASSERT_TRUE(name == "diff" || !healthy.out.empty()) << "a healthy run tells its result";
        const std::size_t total = FramesWritten();
        ASSERT_GE(total, kDiscoveryFrames);
        const std::size_t own = total - kDiscoveryFrames;
        for (const Phase& phase : phases) {
            SCOPED_TRACE(phase.name);
            if (phase.unplug == kMidOperation && own < 2) {
                continue;  // the command sends nothing of its own
            }
            const std::size_t unplug =
                phase.unplug == kMidOperation ? kDiscoveryFrames + own / 2 : phase.unplug;
            std::filesystem::remove(Path("out.zov"));
            const CliRun run = RunFromPristine(command.args, unplug);
            EXPECT_EQ(run.status, command.failure) << run.err;
            // The frame that found the plug out is traced; nothing after it goes out.
            EXPECT_LE(FramesWritten(), unplug + 1);
            EXPECT_GE(FramesWritten(), unplug);
            // Nothing on stdout passes for work done: a command that reports its result
            // there says nothing at all, a read that lists (scan, get, diff) lists nothing.
            // Only set's line for a value that did go out before the store was cut short
            // stays, as it is true.
            const bool storeCut = command.args.back() == "--store" && phase.unplug == kMidOperation;
            EXPECT_EQ(run.out, storeCut ? "AMP-1 CH1 gain: 0 \u2192 -6\n" : "") << run.out;
            const std::string last = LastLine(run.err);
            EXPECT_TRUE(last.starts_with("orvan-cli: " + name + ":") ||
                        (name == "diff" && last.starts_with("orvan-cli: diff:")))
                << last;
            EXPECT_NE(last.find("the link was lost"), std::string::npos) << last;
            EXPECT_FALSE(std::filesystem::exists(Path("out.zov")));
            if (phase.unplug == kMidOperation) {
                // How far it got, of how much, and what is left incomplete. A slot's frames
                // depend on what is read from the controller: how many were still to come
                // is not known there.
                const bool slot = command.args[0] == "slot";
                EXPECT_NE(last.find("the link was lost after " + std::to_string(own / 2) +
                                    (slot ? "" : " of " + std::to_string(own)) + " frames"),
                          std::string::npos)
                    << last;
                EXPECT_NE(last.find(" incomplete)"), std::string::npos) << last;
            } else {
                EXPECT_NE(last.find("the link was lost during discovery, after " +
                                    std::to_string(unplug) + " frame"),
                          std::string::npos)
                    << last;
            }
        }
    }
}

}  // namespace
}  // namespace orvan::clitest
