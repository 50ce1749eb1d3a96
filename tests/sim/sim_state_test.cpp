/*
 * Writes a simulated bus out as JSON text, reads it into a second bus and compares the two through
 * Snapshot. SimStateFromJson fills the bus passed to it and returns nullopt on success or an error
 * text on refusal, so each test looks at both the result and the bus. Successful loads must
 * replace what the target held, while refused ones must leave it as it was. The refusal tests
 * start from a good document and spoil one thing at a time, or feed text that is no state document
 * at all.
 */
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

using simtest::MarkedBus;
using simtest::OtherBus;

TEST(SimState, JsonRoundTripKeepsEverything) {
    const SimulatedBus original = MarkedBus();
    // The target starts as a different bus, so anything the load fails to replace shows up in the
    // snapshot comparison.
    SimulatedBus loaded = OtherBus();
    const std::optional<std::string> error = SimStateFromJson(SimStateToJson(original), loaded);
    // The streamed *error is evaluated only when the assertion fails, and then the optional does
    // hold a value.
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
    // With braces this is a list holding the one address 3, not three zeros.
    EXPECT_EQ(loaded.AmplifierAddresses(), std::vector<int>{3});

    // An explicit null is a separate case from a missing key: the document now contains "remote",
    // yet it must load as a bus without one.
    json withNull = document;
    withNull["remote"] = nullptr;
    SimulatedBus again = OtherBus();
    ASSERT_EQ(SimStateFromJson(withNull.dump(), again), std::nullopt);
    EXPECT_FALSE(again.HasRemote());
}

// An empty amplifier list is a valid state and must clear the target, not count as nothing to
// load.
TEST(SimState, EmptyBusRoundTrips) {
    SimulatedBus loaded = OtherBus();
    ASSERT_EQ(SimStateFromJson(SimStateToJson(SimulatedBus()), loaded), std::nullopt);
    EXPECT_TRUE(loaded.AmplifierAddresses().empty());
    EXPECT_FALSE(loaded.HasRemote());
}

TEST(SimState, UnknownKeysAreIgnored) {
    json document = json::parse(SimStateToJson(MarkedBus()));
    // One stray key goes in at the top level and one inside an amplifier, since each level of the
    // document has to tolerate them.
    document["comment"] = "written by hand";
    document["amplifiers"][0]["label"] = "front";
    SimulatedBus loaded;
    ASSERT_EQ(SimStateFromJson(document.dump(), loaded), std::nullopt);
    EXPECT_EQ(Snapshot(loaded), Snapshot(MarkedBus()));
}

// Several edits spoil only a late part, such as a word in the fourth amplifier or the remote
// memory, when everything before it is readable. A loader that wrote into the bus while still
// checking would pass the error check but fail the snapshot check. The word limit is tested right
// at its edge: 0x1000000 is 2^24, one more than the largest 24-bit value 0xFFFFFF.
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
             // Two hex digits stand for one byte, so 35017 bytes take 70034 digits. The length is
             // right here, and only the 'G' at index 1000, the first digit of byte 500, can cause
             // the refusal.
             std::string hex(2 * 35017, '0');
             hex[1000] = 'G';
             d["remote"]["memory"] = hex;
         }},
    };
    for (const Case& c : cases) {
        // Each edit works on its own copy, so damage from one case never carries into the next.
        json document = good;
        c.edit(document);
        SimulatedBus bus = OtherBus();
        const auto before = Snapshot(bus);
        const std::optional<std::string> error = SimStateFromJson(document.dump(), bus);
        // An empty error text counts as a failure too; has_value() is tested first because error->
        // needs a value.
        EXPECT_TRUE(error.has_value() && !error->empty()) << c.what;
        EXPECT_EQ(Snapshot(bus), before) << c.what;
    }
}

TEST(SimState, TextThatIsNotAStateIsRefused) {
    const std::string good = SimStateToJson(MarkedBus());
    // The two substr cases cut off the object's closing brace, and good + "}" has one too many.
    // The null character is built by count because a "\0" literal would convert to an empty
    // string. The 10000 nested brackets are balanced, so they are well-formed JSON that still has
    // to come back as an error.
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
        // Only the first 40 characters are printed, which keeps the long cases readable; substr
        // from 0 is also valid on the empty text.
        EXPECT_TRUE(SimStateFromJson(text, bus).has_value()) << text.substr(0, 40);
        EXPECT_EQ(Snapshot(bus), before) << text.substr(0, 40);
    }
}

}  // namespace
}  // namespace orvan
