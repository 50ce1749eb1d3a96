#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "link/bulk_operations.h"
#include "link/device_link.h"
#include "link/tracing_transport.h"
#include "link/virtual_clock.h"
#include "model/amp_model.h"
#include "model/working_settings.h"
#include "sim/sim_amplifier.h"
#include "sim/simulated_bus.h"
#include "tests/cli/cli_process.h"

namespace orvan::clitest {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<TraceLine> Transfers(const std::string& text) {
    const auto lines = ParseTrace(text);
    EXPECT_TRUE(lines.has_value()) << text.substr(0, 2000);
    return lines.value_or(std::vector<TraceLine>{});
}

// What SendAll puts on the wire for a freshly reset amplifier, run here on its own
// without the command line around it.
std::vector<TraceLine> SendAllOfFactorySettings(int address, AmpKind kind) {
    SimulatedBus bus;
    bus.AddAmplifier(address, kind);
    VirtualClock clock;
    std::ostringstream trace;
    TracingTransport tracer(bus, clock, trace);
    AmpModel model;
    DeviceLink link(model, tracer, clock);
    for (int a = 1; a <= kAddressCount; ++a) {
        model.ResetRecord(a);
    }
    PutPanelStartValues(model.Working);
    link.OpenLink();
    model.AmpTable[address] =
        static_cast<std::uint16_t>(IdentityLowByte(kind, address) | IdentityHighByte(kind) << 8);
    model.AddressMask = 1u << (address - 1);
    SwitchToAmplifierModel(model, address);
    model.ResetRecord(address);
    ShowAmplifierModel(model, address, true);
    trace.str("");
    CountingProgressWindow bar;
    SendAll(link, link.Model(), bar);
    return Transfers(trace.str());
}

// The transfers after discovery, which ends with the remote controller's answer.
std::vector<TraceLine> AfterDiscovery(const std::vector<TraceLine>& lines) {
    const Bytes remoteAnswer = {0xAA, 0x06, 0x01, 0xAA};
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (lines[i].dir == 'R' && lines[i].bytes == remoteAnswer) {
            return {lines.begin() + static_cast<long>(i) + 1, lines.end()};
        }
    }
    ADD_FAILURE() << "no remote controller answer in the trace";
    return {};
}

using CliTrace = CliFolder;

struct ResetCase {
    int address;
    AmpKind kind;
    std::uint8_t lastSubCode;  // the last group sent: channel 5 (0x22) or CH4 (0x12)
};

TEST_F(CliTrace, ResetSendsExactlyWhatSendAllSendsForTheFactorySettings) {
    const ResetCase cases[] = {
        {1, AmpKind::FiveChannel, 0x22},
        {2, AmpKind::FourChannel, 0x12},
        {3, AmpKind::TwoChannel, 0x12},
        {4, AmpKind::Subwoofer, 0x22},
    };
    for (const ResetCase& c : cases) {
        SCOPED_TRACE("reset " + std::to_string(c.address));
        const CliRun run = Run(Simulated(
            "demo", {"--trace", "wire.txt", "--yes", "reset", std::to_string(c.address)}));
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<TraceLine> all = Transfers(ReadWhole(Path("wire.txt")));
        ASSERT_FALSE(all.empty());
        // Times count from the moment the link was opened; the first query goes out then.
        EXPECT_EQ(FormatTraceLine(all.front()), "0.000 W AA 01 01 01 00 00 00 00 AA");

        const std::vector<TraceLine> sent = AfterDiscovery(all);
        const std::vector<TraceLine> expected = SendAllOfFactorySettings(c.address, c.kind);
        ASSERT_EQ(sent.size(), expected.size());
        ASSERT_FALSE(sent.empty());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            ASSERT_EQ(sent[i].dir, expected[i].dir) << "transfer " << i;
            ASSERT_EQ(sent[i].bytes, expected[i].bytes) << "transfer " << i;
            // Same spacing: every wait of the operation is there, on the virtual clock.
            ASSERT_DOUBLE_EQ(sent[i].ms - sent[0].ms, expected[i].ms - expected[0].ms) << i;
        }
        // Only register writes to this amplifier, each sent twice 5 ms apart.
        for (std::size_t i = 0; i < sent.size(); i += 2) {
            ASSERT_EQ(sent[i].dir, 'W');
            ASSERT_EQ(sent[i].bytes.size(), 9u);
            EXPECT_EQ(sent[i].bytes[1], 0x02);
            EXPECT_EQ(sent[i].bytes[3], c.address);
            EXPECT_EQ(sent[i + 1].bytes, sent[i].bytes);
            EXPECT_DOUBLE_EQ(sent[i + 1].ms - sent[i].ms, 5.0);
        }
        // A channel 1 level (register 209) goes first on amplifiers that have channel 1.
        const Bytes& first = sent.front().bytes;
        EXPECT_EQ(first[2], c.kind == AmpKind::Subwoofer ? 0x22 : 0x12);
        if (c.kind != AmpKind::Subwoofer) {
            EXPECT_EQ(first[4], 209);
        }
        EXPECT_EQ(sent.back().bytes[2], c.lastSubCode);
    }
}

TEST_F(CliTrace, ScanSendsNothingAfterDiscoveryAndNamesItsCommand) {
    const CliRun run = Run(Simulated("demo", {"--trace", "wire.txt", "scan"}));
    ASSERT_EQ(run.status, 0);
    const std::vector<TraceLine> sent = AfterDiscovery(Transfers(ReadWhole(Path("wire.txt"))));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(ReadWhole(Path("wire.txt")).rfind("# orvan-cli scan\n", 0), 0u);
}

// A trace cut short by a full disk would pass for the whole run; the run fails instead, on
// one line that says which file and why, and the same for a state that cannot be kept.
TEST_F(CliTrace, ATraceOrStateThatCannotBeWrittenFailsTheRun) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    const std::string traceLine = "--trace /dev/full: the trace could not be written (" +
                                  std::string(std::strerror(ENOSPC)) + ")";
    const CliRun traced = Run(Simulated("demo", {"--trace", "/dev/full", "scan"}));
    EXPECT_EQ(traced.status, 1);
    EXPECT_EQ(traced.err, "orvan-cli: " + traceLine + "\n");
    // The command itself ran: the amplifiers were found and listed.
    EXPECT_NE(traced.out.find("AMP-4"), std::string::npos) << traced.out;

    // Both told on the one line, the state first.
    const CliRun both =
        Run(Simulated("demo", {"--trace", "/dev/full", "--sim-state", "none/s.json", "scan"}));
    EXPECT_EQ(both.status, 1);
    EXPECT_EQ(both.err.rfind("orvan-cli: --sim-state none/s.json: ", 0), 0u) << both.err;
    EXPECT_TRUE(both.err.ends_with("; " + traceLine + "\n")) << both.err;
    EXPECT_EQ(std::count(both.err.begin(), both.err.end(), '\n'), 1) << both.err;

    // A trace that could be written leaves the same run a success.
    const CliRun written = Run(Simulated("demo", {"--trace", "wire.txt", "scan"}));
    EXPECT_EQ(written.status, 0);
    EXPECT_EQ(written.err, "");
}

TEST_F(CliTrace, StoreCopiesEveryAmplifiersRegistersToItsMemory) {
    std::ofstream(Path("loud.zov")) << "[AMP-1]\nDevice Info=833\nGain_CH1=7\nGain_CH5=9\n"
                                       "[AMP-3]\nGain_CH2=11\n";
    ASSERT_EQ(
        Run(Simulated("demo", {"--sim-state", "s.json", "--yes", "apply", "loud.zov"})).status, 0);
    auto state = nlohmann::json::parse(ReadWhole(Path("s.json")));
    for (const auto& amp : state["amplifiers"]) {
        // Applied, not stored: the memory still holds what the amplifier was made with.
        EXPECT_NE(amp["registers"], amp["memory"]) << amp["address"];
    }
    const CliRun store =
        Run(Simulated("demo", {"--sim-state", "s.json", "--trace", "wire.txt", "--yes", "store"}));
    ASSERT_EQ(store.status, 0) << store.err;
    EXPECT_EQ(store.out, "store: settings stored in the memory of AMP-1, AMP-2, AMP-3, AMP-4\n");
    state = nlohmann::json::parse(ReadWhole(Path("s.json")));
    ASSERT_EQ(state["amplifiers"].size(), 4u);
    for (const auto& amp : state["amplifiers"]) {
        EXPECT_EQ(amp["registers"], amp["memory"]) << amp["address"];
    }
    // One store command per processor: register 218 of the main one, 131 of channel 5's.
    std::vector<std::pair<int, int>> stores;
    for (const TraceLine& line : AfterDiscovery(Transfers(ReadWhole(Path("wire.txt"))))) {
        if (line.dir == 'W' && line.bytes.size() == 9 && line.bytes[1] == 0x02) {
            stores.emplace_back(line.bytes[3], line.bytes[4]);
        }
    }
    stores.erase(std::unique(stores.begin(), stores.end()), stores.end());
    std::sort(stores.begin(), stores.end());
    // The five-channel amplifier stores both of its processors.
    EXPECT_EQ(stores,
              (std::vector<std::pair<int, int>>{{1, 131}, {1, 218}, {2, 218}, {3, 218}, {4, 131}}));
}

}  // namespace
}  // namespace orvan::clitest
