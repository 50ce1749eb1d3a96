#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "link/tracing_transport.h"
#include "tests/cli/cli_process.h"

namespace orvan::clitest {
namespace {

// Register writes after the remote controller's answer that ends discovery.
int WritesAfterDiscovery(const std::string& traceText) {
    const auto lines = ParseTrace(traceText);
    EXPECT_TRUE(lines.has_value());
    if (!lines) {
        // -1 fits neither caller, one expecting 0 and the other more than 0.
        return -1;
    }
    int writes = 0;
    bool discovered = false;
    for (const TraceLine& line : *lines) {
        if (line.dir == 'R' && line.bytes == std::vector<std::uint8_t>{0xAA, 0x06, 0x01, 0xAA}) {
            discovered = true;
        } else if (discovered && line.dir == 'W') {
            ++writes;
        }
    }
    // Without the answer the count would stay 0 and pass for "nothing was sent", so its absence is
    // a failure of its own.
    EXPECT_TRUE(discovered);
    return writes;
}

class CliTerminal : public CliFolder {
  protected:
    void SetUp() override {
        CliFolder::SetUp();
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a run opens it.
        std::ofstream(Path("file.zov")) << "[AMP-1]\nDevice Info=833\nGain_CH1=12\n";
    }
};

TEST_F(CliTerminal, AnsweredNoNothingIsSent) {
    std::vector<std::string> asked;
    const CliRun run =
        RunOnTerminal(Simulated("demo", {"--trace", "wire.txt", "apply", "file.zov"}),
                      [&](const std::string& so) {
                          asked.push_back(so);
                          return "n";
                      });
    EXPECT_EQ(run.status, 1) << run.out;
    ASSERT_EQ(asked.size(), 1u);
    // The question, then what the file changes per amplifier (file.zov names two keys of
    // AMP-1; every other value of every amplifier takes its default).
    // The terminal ends its lines with CR LF.
    EXPECT_TRUE(std::regex_search(
        run.out,
        std::regex("Orvan: Do you want to read this file\\?All of the AMP settings will be "
                   "change!\r?\n\r?\nValues this file changes: AMP-1 [0-9]+ of 191, "
                   "AMP-2 [0-9]+ of 156, AMP-3 [0-9]+ of 78, AMP-4 [0-9]+ of 35\\. "
                   "\\[y/n\\] ")))
        << run.out;
    EXPECT_NE(run.out.find("orvan-cli: not done: the question was answered no"), std::string::npos)
        << run.out;
    EXPECT_EQ(WritesAfterDiscovery(ReadWhole(Path("wire.txt"))), 0);
}

TEST_F(CliTerminal, AnUnclearAnswerIsAskedAgain) {
    // The first two replies are neither yes nor no and bring the question back; the third shows
    // that case is ignored.
    const std::vector<std::string> replies = {"maybe", "", "YES"};
    std::size_t next = 0;
    const CliRun run =
        RunOnTerminal(Simulated("demo", {"--trace", "wire.txt", "apply", "file.zov"}),
                      [&](const std::string&) { return replies.at(next++); });
    EXPECT_EQ(run.status, 0) << run.out;
    // All three replies were used, so neither unclear one was taken as an answer.
    EXPECT_EQ(next, replies.size());
    EXPECT_NE(run.out.find("apply: file.zov sent to AMP-1, AMP-2, AMP-3, AMP-4"), std::string::npos)
        << run.out;
    EXPECT_GT(WritesAfterDiscovery(ReadWhole(Path("wire.txt"))), 0);
}

TEST_F(CliTerminal, ProgressIsDrawnOnATerminalAndClearedAfterwards) {
    // With --yes no question is expected; if one came, the "n" would turn it down and the status
    // check would fail.
    const CliRun run = RunOnTerminal(Simulated("demo", {"--yes", "store"}),
                                     [](const std::string&) { return "n"; });
    EXPECT_EQ(run.status, 0) << run.out;
    // Discovery's dots window, then the store command's bar, full at the end.
    EXPECT_NE(run.out.find("[o...................] "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Devices found:"), std::string::npos);
    // The carriage return redraws the bar in place on one line.
    EXPECT_NE(run.out.find("\r[####################] 100% Saving to AMP-"), std::string::npos)
        << run.out;
    // Each progress line is wiped before the result is printed.
    EXPECT_NE(run.out.find("\r\033[Kstore: settings stored in the memory of AMP-1, AMP-2, AMP-3, "
                           "AMP-4"),
              std::string::npos)
        << run.out;
}

}  // namespace
}  // namespace orvan::clitest
