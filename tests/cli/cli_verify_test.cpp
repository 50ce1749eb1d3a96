// orvan-cli --verify: what an operation wrote, read back, sent once more where it differs,
// and named where it still does.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_options.h"
#include "cli/commands.h"
#include "link/register_map.h"
#include "link/tracing_transport.h"
#include "model/device_words.h"
#include "sim/simulated_bus.h"
#include "tests/cli/cli_process.h"
#include "tests/support/bus_fixture.h"
#include "tests/support/fault_wires.h"
#include "tests/support/lossy_writes.h"

namespace orvan::clitest {
namespace {

using orvan::testing::LossyWrites;

std::string Hex(std::uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(word));
    return text;
}

std::string LastLine(const std::string& text) {
    const std::vector<std::string> lines = Lines(text);
    return lines.empty() ? std::string() : lines.back();
}

// ---- The whole program, as a script runs it ----------------------------------------

using CliVerify = CliFolder;

// Every command that sends settings takes --verify and ends with what the check found;
// the others refuse it.
TEST_F(CliVerify, EveryCommandThatSendsSettingsTakesItAndTellsWhatItFound) {
    ASSERT_EQ(Run(Simulated("demo", {"--sim-state", "s.json", "dump", "car.zov"})).status, 0);
    ASSERT_EQ(
        Run(Simulated("demo", {"--sim-state", "s.json", "--yes", "slot", "save", "2"})).status, 0);
    struct Case {
        std::vector<std::string> command;
        const char* lastLine;
    };
    const Case cases[] = {
        {{"apply", "car.zov"}, "verify: 502 registers read back, all as sent"},
        // Five-channel CH1..CH4 and channel 5 with its companions; a four-channel amplifier.
        {{"reset", "1"}, "verify: 209 registers read back, all as sent"},
        {{"link", "2"}, "verify: 168 registers read back, all as sent"},
        {{"set", "3", "2", "gain", "-4", "delay", "20"},
         "verify: 2 registers read back, all as sent"},
        {{"slot", "read", "2"}, "verify: 502 registers read back, all as sent"},
        {{"store"},
         "verify: AMP-1, AMP-2, AMP-3, AMP-4 read back after the store, every setting as "
         "before"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--sim-state", "s.json", "--yes"};
        arguments.insert(arguments.end(), c.command.begin(), c.command.end());
        arguments.push_back("--verify");
        const CliRun run = Run(Simulated("demo", arguments));
        EXPECT_EQ(run.status, 0) << c.command[0] << ": " << run.err;
        EXPECT_EQ(run.err, "") << c.command[0];
        EXPECT_EQ(LastLine(run.out), c.lastLine) << c.command[0];
        EXPECT_EQ(Lines(run.out).size(), c.command[0] == "set" ? 4u : 2u) << run.out;
    }
    for (const std::vector<std::string>& refused : {std::vector<std::string>{"scan", "--verify"},
                                                    {"dump", "d.zov", "--verify"},
                                                    {"slot", "save", "1", "--verify"},
                                                    {"get", "1", "--verify"}}) {
        const CliRun run = Run(Simulated("demo", refused));
        EXPECT_EQ(run.status, 1) << refused[0];
        EXPECT_NE(run.err.find("--verify"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// Without --verify a run sends exactly what it always did; with it, the same frames come
// first and nothing but the check's reads follows them.
TEST_F(CliVerify, TheOperationsFramesAreTheSameWithAndWithoutIt) {
    const auto frames = [this](const std::string& trace) {
        std::vector<std::string> written;
        for (const std::string& line : Lines(ReadWhole(Path(trace)))) {
            if (const auto w = line.find(" W "); w != std::string::npos) {
                written.push_back(line.substr(w + 3));
            }
        }
        return written;
    };
    ASSERT_EQ(Run(Simulated("demo", {"--trace", "plain.txt", "--yes", "reset", "3"})).status, 0);
    ASSERT_EQ(Run(Simulated("demo", {"--trace", "checked.txt", "--yes", "reset", "3", "--verify"}))
                  .status,
              0);
    const std::vector<std::string> plain = frames("plain.txt");
    const std::vector<std::string> checked = frames("checked.txt");
    ASSERT_EQ(checked.size(), plain.size() + 84);  // a two-channel amplifier's registers
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), checked.begin()));
    for (std::size_t i = plain.size(); i < checked.size(); ++i) {
        EXPECT_EQ(checked[i].substr(0, 12), "AA 03 13 03 ") << i;
    }
}

// ---- In the same process, with frames lost on their way ---------------------------

struct VerifyRun {
    int status = -1;
    std::string out;
    std::string err;
};

class VerifyWithLostWrites : public orvan::testing::TempFolder {
  protected:
    // orvan-cli with `arguments` on the demo bus on virtual time, a wire between the bus
    // and the program that `prepare` tells which writes to lose.
    VerifyRun Run(std::vector<std::string> arguments,
                  const std::function<void(LossyWrites&, Transport& below)>& prepare) {
        return RunWith(std::move(arguments), [&prepare](Transport& below) {
            auto wire = std::make_unique<LossyWrites>(below);
            prepare(*wire, below);
            return wire;
        });
    }
    VerifyRun RunWith(std::vector<std::string> arguments,
                      const LinkSession::WireDecorator& decorate) {
        std::vector<std::string> all = {"orvan-cli",      "--simulate", "demo",
                                        "--virtual-time", "--trace",    Path("wire.txt").string()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<const char*> argv;
        for (const std::string& argument : all) {
            argv.push_back(argument.c_str());
        }
        const ParsedCli parsed = ParseCli(static_cast<int>(argv.size()), argv.data());
        EXPECT_TRUE(parsed.request.has_value()) << parsed.error;
        if (!parsed.request) {
            return {};
        }
        std::istringstream in;
        std::ostringstream err;
        std::ostringstream out;
        TerminalIo io{in, err};
        const int status = RunCli(*parsed.request, io, out, decorate);
        return {status, out.str(), err.str()};
    }

    // How often `frame` was written.
    std::size_t TimesWritten(const orvan::testing::Bytes& frame) const {
        const auto lines = ParseTrace(ReadWhole(Path("wire.txt")));
        EXPECT_TRUE(lines.has_value());
        std::size_t count = 0;
        for (const TraceLine& line : lines.value_or(std::vector<TraceLine>{})) {
            count += line.dir == 'W' && line.bytes == frame ? 1 : 0;
        }
        return count;
    }
};

TEST_F(VerifyWithLostWrites, AWriteLostOnTheWayIsSentOnceMoreAndTheRunSucceeds) {
    const reg::Register band = reg::EqBand(3, 2, reg::EqItem::Gain);
    const VerifyRun run = Run({"set", "1", "3", "eq.2.gain", "-3", "--verify"},
                              [](LossyWrites& wire, Transport&) { wire.LoseWrite(1); });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(
        Lines(run.out),
        (std::vector<std::string>{
            "AMP-1 CH3 eq.2.gain: 0 \u2192 -3",
            "set: sent to AMP-1 CH3; not stored (--store stores it)",
            "verify: 1 register read back, all as sent (1 only after it was sent once more)"}));
    // Twice lost, twice again.
    EXPECT_EQ(TimesWritten(orvan::testing::WriteFrame(0x12, 1, band.number, EqGainWord(27))), 4u);
}

TEST_F(VerifyWithLostWrites, AWriteLostDuringAnApplyIsSentOnceMoreAndSoIsTheStoreOfASet) {
    const std::string state = Path("s.json").string();
    const std::string file = Path("car.zov").string();
    const auto none = [](LossyWrites&, Transport&) {};
    // A file whose CH1 gain of AMP-1 the amplifier, back at its factory values, lacks.
    ASSERT_EQ(Run({"--sim-state", state, "set", "1", "1", "gain", "-6"}, none).status, 0);
    ASSERT_EQ(Run({"--sim-state", state, "dump", file}, none).status, 0);
    ASSERT_EQ(Run({"--sim-state", state, "--yes", "reset", "1"}, none).status, 0);
    // The first write of the apply is that gain.
    VerifyRun run = Run({"--sim-state", state, "--yes", "apply", file, "--verify"},
                        [](LossyWrites& wire, Transport&) { wire.LoseWrite(1); });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(LastLine(run.out),
              "verify: 502 registers read back, all as sent (1 only after it was sent once more)");
    EXPECT_EQ(
        TimesWritten(orvan::testing::WriteFrame(0x12, 1, reg::Level(1).number, LevelWord(24))), 4u);

    // A value stored by set --store and sent once more is stored once more.
    run = Run({"--yes", "set", "2", "1", "delay", "30", "--store", "--verify"},
              [](LossyWrites& wire, Transport&) { wire.LoseWrite(1); });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(LastLine(run.out),
              "verify: 1 register read back, all as sent (1 only after it was sent once more "
              "and stored again)");
    const orvan::testing::Bytes store = orvan::testing::WriteFrame(0x12, 2, reg::kMainStore, 0);
    EXPECT_EQ(TimesWritten(store), 4u);  // the memory save, then once more for AMP-2
}

TEST_F(VerifyWithLostWrites, AnAmplifierThatKeepsAWrongValueIsNamedAndTheRunFails) {
    const reg::Register band = reg::EqBand(3, 2, reg::EqItem::Gain);
    const VerifyRun run =
        Run({"set", "1", "3", "eq.2.gain", "-3", "gain", "-2", "--verify"},
            [&band](LossyWrites& wire, Transport&) { wire.IgnoreRegister(1, band); });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Lines(run.err),
              (std::vector<std::string>{
                  "orvan-cli: verify: AMP-1 CH3 EQ band 2 gain (main register 135): sent " +
                      Hex(EqGainWord(27)) + ", reads " + Hex(EqGainWord(30)),
                  "orvan-cli: set: 1 register differs from what was sent after one retry"}));
    EXPECT_EQ(LastLine(run.out), "set: sent to AMP-1 CH3; not stored (--store stores it)");
}

// A read that fails during the check is no match: the register is sent once more, and
// when its read fails again it is named and the run fails, with the failed reads told.
TEST_F(VerifyWithLostWrites, ARegisterThatCannotBeReadBackIsNamedAndTheRunFails) {
    // Discovery never reads the channel-5 gain's companions; the check reads every
    // register written.
    const VerifyRun run =
        RunWith({"set", "1", "5", "gain", "-3", "--verify"}, [](Transport& below) {
            auto wire = std::make_unique<orvan::testing::FaultyWire>(below);
            wire->LoseReadReplies(0x23, reg::kCh5LevelCompanionA);
            return wire;
        });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Lines(run.err),
              (std::vector<std::string>{
                  "orvan-cli: verify: AMP-1 CH5 gain companion (channel-5 register 124): sent " +
                      Hex(kChannel5LevelCompanion) + ", could not be read back",
                  "orvan-cli: 2 register reads failed; the values read may be wrong",
                  "orvan-cli: set: 1 register differs from what was sent after one retry"}));
}

// Between the program and the bus: once the first store command has gone by, `change`
// is done to the bus, as if the amplifier lost a setting while it stored.
class ChangesOnStore : public LossyWrites {
  public:
    ChangesOnStore(Transport& below, std::function<void(SimulatedBus&)> change)
        : LossyWrites(below),
          bus_(dynamic_cast<SimulatedBus&>(below)),
          change_(std::move(change)) {}
    std::size_t Write(std::span<const std::uint8_t> bytes) override {
        const std::size_t written = LossyWrites::Write(bytes);
        if (change_ && bytes.size() == 9 && bytes[1] == 0x02 && bytes[4] == reg::kMainStore) {
            std::exchange(change_, {})(bus_);
        }
        return written;
    }

  private:
    SimulatedBus& bus_;
    std::function<void(SimulatedBus&)> change_;
};

TEST_F(VerifyWithLostWrites, AStoreIsVerifiedByReadingTheAmplifiersBackAndSendsNothing) {
    struct Case {
        const char* what;
        std::function<void(SimulatedBus&)> change;
        std::vector<std::string> err;
    };
    const reg::Register delay = reg::Delay(3);
    const Case cases[] = {
        {"nothing changed", nullptr, {}},
        {"a delay that changed",
         [&delay](SimulatedBus& bus) {
             bus.SetRegister(2, SimProcessor::Main, delay.number, DelayByte(60));
         },
         {"orvan-cli: verify: AMP-2 CH3 delay: 0 cm before the store, reads 60 cm",
          "orvan-cli: store: 1 setting does not read back as before the store"}},
        {"a phase and a gain that changed",
         [](SimulatedBus& bus) {
             bus.SetRegister(4, SimProcessor::Channel5, reg::kCh5Phase, PhaseWord(90));
             bus.SetRegister(4, SimProcessor::Channel5, reg::kCh5Level, LevelWord(24));
         },
         {"orvan-cli: verify: AMP-4 CH5 gain: 0 dB before the store, reads -6 dB",
          "orvan-cli: verify: AMP-4 CH5 phase: 180 degrees before the store, reads 90 degrees",
          "orvan-cli: store: 2 settings do not read back as before the store"}},
    };
    for (const Case& c : cases) {
        const VerifyRun run = RunWith({"--yes", "store", "--verify"}, [&c](Transport& below) {
            return std::make_unique<ChangesOnStore>(below, c.change);
        });
        EXPECT_EQ(run.status, c.err.empty() ? 0 : 1) << c.what;
        EXPECT_EQ(Lines(run.err), c.err) << c.what;
        // The store's line, then the check's when all was as before; no frame but reads
        // after the store.
        EXPECT_EQ(Lines(run.out).size(), c.err.empty() ? 2u : 1u) << run.out;
        const auto lines =
            ParseTrace(ReadWhole(Path("wire.txt"))).value_or(std::vector<TraceLine>{});
        ASSERT_GT(lines.size(), 2000u) << c.what;
        std::size_t lastStore = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].dir == 'W' && lines[i].bytes[1] == 0x02) {
                lastStore = i;
            }
        }
        // The subwoofer at address 4 is stored last, its channel-5 processor alone.
        ASSERT_EQ(lines[lastStore].bytes, orvan::testing::WriteFrame(0x22, 4, reg::kCh5Store, 0));
        // Every amplifier read back: 210 + 168 + 84 + 42 reads and their replies.
        EXPECT_EQ(lines.size() - lastStore - 1, 2u * (210 + 168 + 84 + 42)) << c.what;
        for (std::size_t i = lastStore + 1; i < lines.size(); ++i) {
            EXPECT_TRUE(lines[i].dir == 'R' || lines[i].bytes[1] == 0x03) << c.what << " " << i;
        }
    }
}

}  // namespace
}  // namespace orvan::clitest
