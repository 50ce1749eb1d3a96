#include "sim/sim_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "sim/device_list.h"
#include "tests/sim/sim_test_support.h"
#include "tests/support/temp_folder.h"

namespace orvan {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using simtest::Snapshot;

// A bus whose every register, memory word and controller byte tells where it is, so
// that a value landing in the wrong place shows.
SimulatedBus MarkedBus() {
    SimulatedBus bus;
    EXPECT_TRUE(AddDevices(bus, *ParseDeviceList("1=5ch,2=4ch,6=2ch,10=sub,remote").devices));
    for (int address : bus.AmplifierAddresses()) {
        SimAmplifier& amplifier = *bus.AmplifierAt(address);
        for (SimProcessor processor : {SimProcessor::Main, SimProcessor::Channel5}) {
            const std::uint32_t side = processor == SimProcessor::Main ? 0x100000 : 0x200000;
            for (int reg = 0; reg < RegisterCount(processor); ++reg) {
                const auto word = static_cast<std::uint32_t>(address << 8 | reg);
                amplifier.SetRegister(processor, reg, side | word);
                amplifier.WriteMemory(processor, reg, 0x800000 | side | word);
            }
        }
    }
    for (std::size_t i = 0; i < kControllerMemorySize; ++i) {
        bus.SetControllerByte(i, static_cast<std::uint8_t>(i * 7 + i / 256));
    }
    bus.SetRegister(1, SimProcessor::Main, 0, 0xFFFFFF);  // the largest word survives too
    return bus;
}

// A bus that a refused document must leave exactly as it was.
SimulatedBus OtherBus() {
    SimulatedBus bus;
    EXPECT_TRUE(bus.AddAmplifier(7, AmpKind::FourChannel));
    EXPECT_TRUE(bus.SetRegister(7, SimProcessor::Main, 100, 0x0BADBA));
    bus.AddRemote();
    EXPECT_TRUE(bus.SetControllerByte(12, 0x34));
    return bus;
}

class SimStateFiles : public testing::TempFolder {
  protected:
    void WriteText(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    std::vector<fs::path> Entries() {
        std::vector<fs::path> entries;
        for (const auto& entry : fs::directory_iterator(dir)) {
            entries.push_back(entry.path().filename());
        }
        return entries;
    }
};

TEST(SimState, JsonRoundTripKeepsEverything) {
    const SimulatedBus original = MarkedBus();
    SimulatedBus loaded = OtherBus();
    const std::optional<std::string> error = SimStateFromJson(SimStateToJson(original), loaded);
    ASSERT_EQ(error, std::nullopt) << *error;
    EXPECT_EQ(Snapshot(loaded), Snapshot(original));
    for (int address : original.AmplifierAddresses()) {
        EXPECT_EQ(loaded.AmplifierAt(address)->Kind(), original.AmplifierAt(address)->Kind());
    }
}

TEST(SimState, NoRemoteInTheDocumentMeansNoRemoteAfterLoading) {
    SimulatedBus original;
    ASSERT_TRUE(original.AddAmplifier(3, AmpKind::Subwoofer));
    const json document = json::parse(SimStateToJson(original));
    EXPECT_FALSE(document.contains("remote"));

    SimulatedBus loaded = OtherBus();
    ASSERT_EQ(SimStateFromJson(document.dump(), loaded), std::nullopt);
    EXPECT_FALSE(loaded.HasRemote());
    EXPECT_EQ(loaded.AmplifierAddresses(), std::vector<int>{3});

    json withNull = document;
    withNull["remote"] = nullptr;
    SimulatedBus again = OtherBus();
    ASSERT_EQ(SimStateFromJson(withNull.dump(), again), std::nullopt);
    EXPECT_FALSE(again.HasRemote());
}

TEST(SimState, EmptyBusRoundTrips) {
    SimulatedBus loaded = OtherBus();
    ASSERT_EQ(SimStateFromJson(SimStateToJson(SimulatedBus()), loaded), std::nullopt);
    EXPECT_TRUE(loaded.AmplifierAddresses().empty());
    EXPECT_FALSE(loaded.HasRemote());
}

TEST(SimState, UnknownKeysAreIgnored) {
    json document = json::parse(SimStateToJson(MarkedBus()));
    document["comment"] = "written by hand";
    document["amplifiers"][0]["label"] = "front";
    SimulatedBus loaded;
    ASSERT_EQ(SimStateFromJson(document.dump(), loaded), std::nullopt);
    EXPECT_EQ(Snapshot(loaded), Snapshot(MarkedBus()));
}

TEST(SimState, RefusedDocumentsLeaveTheBusUnchanged) {
    const json good = json::parse(SimStateToJson(MarkedBus()));
    using Edit = std::function<void(json&)>;
    struct Case {
        const char* what;
        Edit edit;
    };
    const Case cases[] = {
        {"an array", [](json& d) { d = json::array(); }},
        {"null", [](json& d) { d = nullptr; }},
        {"a number", [](json& d) { d = 5; }},
        {"no format", [](json& d) { d.erase("format"); }},
        {"other format", [](json& d) { d["format"] = "orvan-settings"; }},
        {"format not a string", [](json& d) { d["format"] = 1; }},
        {"no version", [](json& d) { d.erase("version"); }},
        {"version 2", [](json& d) { d["version"] = 2; }},
        {"version as text", [](json& d) { d["version"] = "1"; }},
        {"no amplifiers", [](json& d) { d.erase("amplifiers"); }},
        {"amplifiers an object", [](json& d) { d["amplifiers"] = json::object(); }},
        {"amplifier a number", [](json& d) { d["amplifiers"][1] = 3; }},
        {"address 0", [](json& d) { d["amplifiers"][0]["address"] = 0; }},
        {"address 11", [](json& d) { d["amplifiers"][0]["address"] = 11; }},
        {"address -1", [](json& d) { d["amplifiers"][0]["address"] = -1; }},
        {"address 1.5", [](json& d) { d["amplifiers"][0]["address"] = 1.5; }},
        {"address as text", [](json& d) { d["amplifiers"][0]["address"] = "1"; }},
        {"address missing", [](json& d) { d["amplifiers"][0].erase("address"); }},
        {"address twice", [](json& d) { d["amplifiers"][1]["address"] = 1; }},
        {"kind unknown", [](json& d) { d["amplifiers"][2]["kind"] = "3ch"; }},
        {"kind a number", [](json& d) { d["amplifiers"][2]["kind"] = 0x40; }},
        {"kind missing", [](json& d) { d["amplifiers"][2].erase("kind"); }},
        {"registers missing", [](json& d) { d["amplifiers"][0].erase("registers"); }},
        {"memory missing", [](json& d) { d["amplifiers"][3].erase("memory"); }},
        {"registers an array", [](json& d) { d["amplifiers"][0]["registers"] = json::array(); }},
        {"main missing", [](json& d) { d["amplifiers"][0]["registers"].erase("main"); }},
        {"channel5 missing", [](json& d) { d["amplifiers"][0]["memory"].erase("channel5"); }},
        {"main one short", [](json& d) { d["amplifiers"][0]["registers"]["main"].erase(0); }},
        {"main one long", [](json& d) { d["amplifiers"][0]["registers"]["main"].push_back(0); }},
        {"channel5 one long",
         [](json& d) { d["amplifiers"][1]["memory"]["channel5"].push_back(0); }},
        {"main a string", [](json& d) { d["amplifiers"][0]["registers"]["main"] = "00"; }},
        {"word negative", [](json& d) { d["amplifiers"][0]["registers"]["main"][5] = -1; }},
        {"word of 25 bits",
         [](json& d) { d["amplifiers"][0]["registers"]["main"][5] = 0x1000000; }},
        {"word fractional", [](json& d) { d["amplifiers"][0]["memory"]["main"][218] = 0.5; }},
        {"word as text", [](json& d) { d["amplifiers"][3]["registers"]["channel5"][131] = "1"; }},
        {"word null", [](json& d) { d["amplifiers"][3]["memory"]["channel5"][0] = nullptr; }},
        {"remote a string", [](json& d) { d["remote"] = "FF"; }},
        {"remote memory missing", [](json& d) { d["remote"].erase("memory"); }},
        {"remote memory an array",
         [](json& d) {
             d["remote"]["memory"] = json::array({1, 2});
         }},
        {"remote memory one byte short",
         [](json& d) { d["remote"]["memory"] = std::string(2 * 35016, 'F'); }},
        {"remote memory one byte long",
         [](json& d) { d["remote"]["memory"] = std::string(2 * 35018, 'F'); }},
        {"remote memory odd digits",
         [](json& d) { d["remote"]["memory"] = std::string(2 * 35017 - 1, 'F'); }},
        {"remote memory not hex",
         [](json& d) {
             std::string hex(2 * 35017, '0');
             hex[1000] = 'G';
             d["remote"]["memory"] = hex;
         }},
    };
    for (const Case& c : cases) {
        json document = good;
        c.edit(document);
        SimulatedBus bus = OtherBus();
        const auto before = Snapshot(bus);
        const std::optional<std::string> error = SimStateFromJson(document.dump(), bus);
        EXPECT_TRUE(error.has_value() && !error->empty()) << c.what;
        EXPECT_EQ(Snapshot(bus), before) << c.what;
    }
}

TEST(SimState, TextThatIsNotAStateIsRefused) {
    const std::string good = SimStateToJson(MarkedBus());
    const std::string cases[] = {
        "",
        " ",
        "not json",
        "{",
        "{\"format\": \"orvan-sim-state\", \"version\": 1, \"amplifiers\": [",
        good.substr(0, good.size() / 2),
        good.substr(0, good.size() - 3),
        good + "}",
        std::string(1, '\0'),
        std::string(10000, '[') + std::string(10000, ']'),
    };
    for (const std::string& text : cases) {
        SimulatedBus bus = OtherBus();
        const auto before = Snapshot(bus);
        EXPECT_TRUE(SimStateFromJson(text, bus).has_value()) << text.substr(0, 40);
        EXPECT_EQ(Snapshot(bus), before) << text.substr(0, 40);
    }
}

TEST_F(SimStateFiles, SaveThenLoadRoundTripsWithoutLeavingTemporaryFiles) {
    const fs::path path = dir / "state.json";
    const SimulatedBus original = MarkedBus();
    ASSERT_EQ(SaveSimState(original, path), std::nullopt);
    EXPECT_EQ(Entries(), std::vector<fs::path>{"state.json"});

    SimulatedBus loaded = OtherBus();
    const auto error = LoadSimState(path, loaded);
    ASSERT_EQ(error, std::nullopt) << *error;
    EXPECT_EQ(Snapshot(loaded), Snapshot(original));
}

TEST_F(SimStateFiles, SaveReplacesAnOlderFile) {
    const fs::path path = dir / "state.json";
    WriteText(path, std::string(500000, 'x'));
    SimulatedBus small;
    ASSERT_TRUE(small.AddAmplifier(2, AmpKind::TwoChannel));
    ASSERT_EQ(SaveSimState(small, path), std::nullopt);
    SimulatedBus loaded = OtherBus();
    ASSERT_EQ(LoadSimState(path, loaded), std::nullopt);
    EXPECT_EQ(Snapshot(loaded), Snapshot(small));
    EXPECT_EQ(Entries(), std::vector<fs::path>{"state.json"});
}

TEST_F(SimStateFiles, SaveFailsCleanlyWhereNoFileCanBeWritten) {
    const SimulatedBus bus = MarkedBus();
    fs::create_directory(dir / "occupied");
    const fs::path cases[] = {dir / "missing" / "state.json", dir / "occupied"};
    for (const fs::path& path : cases) {
        const auto error = SaveSimState(bus, path);
        EXPECT_TRUE(error.has_value() && !error->empty()) << path;
    }
    EXPECT_EQ(Entries(), std::vector<fs::path>{"occupied"}) << "no temporary file left";
    EXPECT_TRUE(fs::is_empty(dir / "occupied"));
}

// A folder that nobody may write into, root included: the reason names the state file.
TEST_F(SimStateFiles, SaveIntoAFolderThatCannotBeWrittenIsReported) {
    const fs::path path = "/proc/orvan-state.json";
    const auto error = SaveSimState(MarkedBus(), path);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->rfind("cannot create a temporary file next to /proc/orvan-state.json: ", 0),
              0u)
        << *error;
    EXPECT_FALSE(fs::exists(path));
}

// Someone who can write into the folder plants links at the names a save might use for its
// temporary file, the one named after the process among them. The save must go round them:
// the links stay, and what they point at is neither written nor created.
TEST_F(SimStateFiles, SaveNeverWritesThroughALinkPlantedAtATemporaryName) {
    const fs::path path = dir / "state.json";
    WriteText(dir / "precious.txt", "keep me");
    const fs::path guessed = dir / ("state.json.tmp." + std::to_string(::getpid()));
    fs::create_symlink(dir / "precious.txt", guessed);
    fs::create_symlink(dir / "created-by-the-save.txt", dir / "state.json.tmp.XXXXXX");

    const SimulatedBus original = MarkedBus();
    ASSERT_EQ(SaveSimState(original, path), std::nullopt);
    ASSERT_EQ(SaveSimState(original, path), std::nullopt);  // and replacing it, too

    EXPECT_TRUE(fs::is_symlink(guessed));
    EXPECT_TRUE(fs::is_symlink(dir / "state.json.tmp.XXXXXX"));
    EXPECT_EQ(testing::ReadWhole(dir / "precious.txt"), "keep me");
    EXPECT_FALSE(fs::exists(dir / "created-by-the-save.txt"));
    EXPECT_FALSE(fs::is_symlink(path));
    std::vector<fs::path> entries = Entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<fs::path>{"precious.txt", "state.json", guessed.filename(),
                                              "state.json.tmp.XXXXXX"}))
        << "no temporary file left";
    SimulatedBus loaded = OtherBus();
    ASSERT_EQ(LoadSimState(path, loaded), std::nullopt);
    EXPECT_EQ(Snapshot(loaded), Snapshot(original));
}

// The temporary file is private until it takes the state's place; a state replaced keeps
// the permissions its owner gave it.
TEST_F(SimStateFiles, AReplacedStateKeepsItsPermissions) {
    const fs::path path = dir / "state.json";
    SimulatedBus bus;
    ASSERT_TRUE(bus.AddAmplifier(2, AmpKind::TwoChannel));
    ASSERT_EQ(SaveSimState(bus, path), std::nullopt);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    ASSERT_EQ(SaveSimState(bus, path), std::nullopt);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
}

TEST_F(SimStateFiles, LoadFailuresLeaveTheBusUnchanged) {
    const std::string good = SimStateToJson(MarkedBus());
    WriteText(dir / "truncated.json", good.substr(0, good.size() / 3));
    WriteText(dir / "empty.json", "");
    WriteText(dir / "wrong.json",
              R"({"format": "orvan-sim-state", "version": 1, "amplifiers": 3})");
    fs::create_directory(dir / "folder.json");
    const fs::path cases[] = {dir / "absent.json", dir / "truncated.json", dir / "empty.json",
                              dir / "wrong.json", dir / "folder.json"};
    for (const fs::path& path : cases) {
        SimulatedBus bus = OtherBus();
        const auto before = Snapshot(bus);
        const auto error = LoadSimState(path, bus);
        ASSERT_TRUE(error.has_value()) << path;
        EXPECT_NE(error->find(path.filename().string()), std::string::npos)
            << "the reason names the file: " << *error;
        EXPECT_EQ(Snapshot(bus), before) << path;
    }
}

}  // namespace
}  // namespace orvan
