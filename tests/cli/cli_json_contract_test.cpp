/*
 * Reads the man page into a map from subsection heading to key names, then runs the command line
 * program and holds the key names of its JSON against that map. The fixture prepares the input
 * files before each test, and JsonOf runs one command, checks its exit status and hands back the
 * parsed output. The first test pools the keys of several runs before it compares them, since one
 * run need not print every optional key. The other two tests pin values, units and key names for
 * inputs whose results are known.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "files/profile_file.h"
#include "files/zov_file.h"
#include "model/amp_model.h"
#include "tests/cli/cli_process.h"

// Every --json output against the man page's JSON OUTPUT section: the keys a command
// prints are exactly the keys its part of that section documents, so neither can change
// without the other.
namespace orvan::clitest {
namespace {

using Json = nlohmann::ordered_json;
using KeySet = std::set<std::string>;

// "show \-\-json" as roff writes it, "show --json" as a reader sees it.
std::string Unescaped(std::string text) {
    // After the erase, `at` stands on the character that was escaped, and stepping past it keeps
    // an escaped backslash: two in a row leave one.
    for (std::size_t at = text.find('\\'); at != std::string::npos; at = text.find('\\', at)) {
        text.erase(at, 1);
        ++at;
    }
    // Takes off one pair of quotes around a macro's argument; the size check keeps a lone quote
    // from counting as both ends.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text = text.substr(1, text.size() - 2);
    }
    return text;
}

// The keys of each subsection of JSON OUTPUT: a ".TP" whose next line is ".B key".
std::map<std::string, KeySet> DocumentedKeys() {
    // If the page cannot be opened the map stays empty, and the first test stops at its first row
    // with "no part".
    std::ifstream page(ORVAN_CLI_MANPAGE);
    std::map<std::string, KeySet> keys;
    std::string line;
    std::string subsection;
    bool inside = false;
    bool afterTp = false;
    while (std::getline(page, line)) {
        if (line.starts_with(".SH ")) {
            inside = line == ".SH JSON OUTPUT";
            continue;
        }
        if (!inside) {
            continue;
        }
        if (line.starts_with(".SS ")) {
            subsection = Unescaped(line.substr(4));
            // The bare lookup enters the heading even when no key follows, so the check at the end
            // of the first test sees an empty subsection too.
            keys[subsection];
        } else if (afterTp && line.starts_with(".B ")) {
            EXPECT_FALSE(subsection.empty()) << line;
            const std::string key = Unescaped(line.substr(3));
            // Nested objects share one flat set with their parent, so a key used at two depths is
            // documented once in its subsection.
            EXPECT_TRUE(keys[subsection].insert(key).second) << key << " twice in " << subsection;
        }
        // Set last, so that the test above still speaks of the previous line. A ".B" line anywhere
        // else in the text is not taken for a key.
        afterTp = line == ".TP";
    }
    return keys;
}

// Every object key anywhere in `value`.
void CollectKeys(const Json& value, KeySet& keys) {
    if (value.is_object()) {
        // Only names are kept, not paths: {"bands": [{"band": 1}]} gives "bands" and "band".
        for (const auto& [key, inner] : value.items()) {
            keys.insert(key);
            CollectKeys(inner, keys);
        }
    } else if (value.is_array()) {
        for (const Json& inner : value) {
            CollectKeys(inner, keys);
        }
    }
}

// The peak filter comes out as band 1 and the LS line as the bass gain of 3 dB; the last test
// checks both.
const std::string kRewFilters =
    "Filter Settings file\n"
    "\n"
    "Room EQ V5.20\n"
    "Filter  1: ON  PK       Fc   63.0 Hz  Gain  -5.0 dB  Q  4.00\n"
    "Filter  2: ON  LS       Fc   80.0 Hz  Gain   3.0 dB\n"
    "Filter  3: ON  HP       Fc   40.0 Hz\n";

class CliJsonContract : public CliFolder {
  protected:
    void SetUp() override {
        CliFolder::SetUp();
        AmpModel model;
        // Every record is reset before channel 3 of address 1 gets its own values below, which the
        // second test expects to find again.
        for (int address = 1; address <= kAddressCount; ++address) {
            model.ResetRecord(address);
        }
        model.AmpTable[1] = 0x0341;  // five-channel at 1
        model.AmpTable[2] = 0x0352;  // four-channel at 2
        // Bit address - 1 stands for an amplifier, so 0x03 is addresses 1 and 2, the two entered
        // in AmpTable above.
        model.AddressMask = 0x03;
        model.DeviceOpen = true;
        ChannelSettings& ch3 = model.Record(1).Channel(3);
        ch3.Delay_Time = 11;
        ch3.LP_Freq_B1 = 80;
        // Q is held in hundredths: 35 is shown as 0.35. The band's gain is passed through
        // unchanged.
        ch3.Band(8) = {9000, 35, ch3.Band(8).EQ_Gain};
        ASSERT_TRUE(SaveSettingsFile(model, Path("car.zov")));
        // A section whose Device Info names no kind the program knows.
        ProfileDocument withUnknown = ProfileDocument::Load(Path("car.zov"));
        ASSERT_TRUE(withUnknown.Set("AMP-3", kDeviceInfoKey, "153"));
        ASSERT_TRUE(withUnknown.Save(Path("unknown.zov")));
        // Loaded afresh from car.zov, so edited.zov differs from it in one key alone, 80 to 63,
        // and diff ends with status 1.
        ProfileDocument edited = ProfileDocument::Load(Path("car.zov"));
        ASSERT_TRUE(edited.Set("AMP-1", "LP_Freq_B1_CH3", "63"));
        ASSERT_TRUE(edited.Save(Path("edited.zov")));
        Write("filters.txt", kRewFilters);
        Write("room.txt", RoomText());
    }

    void Write(const std::string& name, const std::string& text) const {
        // The temporary stream closes at the end of the statement, so the text is flushed before a
        // later command opens the file.
        std::ofstream(Path(name), std::ios::binary) << text;
    }

    // A room with one broad 6 dB peak at 200 Hz, something for fit-eq to take out, and a
    // cancellation notch at 2 kHz for it to leave alone.
    static std::string RoomText() {
        std::string text =
            "* Measurement data measured by REW V5.20\n* Freq(Hz) SPL(dB) Phase(degrees)\n";
        // Steps of 1/48 octave from 10 Hz give 539 points, the last just under 24 kHz.
        for (double hz = 10.0; hz <= 24000.0; hz *= std::exp2(1.0 / 48.0)) {
            const double octaves = std::log2(hz / 200.0);
            char line[64];
            // Both bumps are Gaussian in octaves. The peak has fallen from 6 dB to 2.2 dB half an
            // octave away, while the notch falls from 15 dB to 5.5 dB within a tenth of an octave.
            std::snprintf(line, sizeof line, "%.4f %.4f 0.0\n", hz,
                          80.0 + 6.0 * std::exp(-octaves * octaves * 4.0) -
                              15.0 * std::exp(-std::pow(std::log2(hz / 2000.0) * 10.0, 2.0)));
            text += line;
        }
        return text;
    }

    // The output of a successful --json run, parsed, its first key format_version 1.
    Json JsonOf(const std::vector<std::string>& arguments, int status = 0) {
        const CliRun run = Run(arguments);
        EXPECT_EQ(run.status, status) << run.err;
        // With exceptions off, bad JSON gives a discarded value, which is no object, so the output
        // is printed as a test failure instead of a throw.
        Json parsed = Json::parse(run.out, nullptr, false);
        EXPECT_TRUE(parsed.is_object()) << run.out;
        // A function that returns a value cannot use ASSERT, so it leaves by hand here;
        // begin().key() needs at least one entry.
        if (!parsed.is_object() || parsed.empty()) {
            return Json::object();
        }
        // This relies on ordered_json, which keeps the printed order; plain nlohmann::json would
        // sort the keys.
        EXPECT_EQ(parsed.begin().key(), "format_version");
        EXPECT_EQ(parsed["format_version"], 1);
        return parsed;
    }
};

TEST_F(CliJsonContract, EachCommandPrintsExactlyTheKeysItsPartOfTheManPageNames) {
    const std::map<std::string, KeySet> documented = DocumentedKeys();
    // These names must equal the page's .SS headings after Unescaped, character for character.
    const std::string kShow = "show --json, get --json";
    const std::string kChannel = "channel objects (show --json, get --json)";
    const std::string kTuning = "fit-eq --json, import-filters --json";
    // What align --from-measurements reads: measure's figures, kept as a script keeps them.
    for (const auto& [channel, file] : {std::pair{"1.1", "m1.json"}, std::pair{"2.2", "m2.json"}}) {
        // "2.2" is address 2, channel 2: one digit, a dot, then the channel.
        const std::string name(channel);
        const CliRun measured =
            Run(Simulated("demo", {"measure", "--address", name.substr(0, 1), "--channel",
                                   name.substr(2), "--out", name + ".txt", "--json"}));
        ASSERT_EQ(measured.status, 0) << measured.err;
        Write(file, measured.out);
    }
    const struct {
        std::vector<std::string> parts;  // subsections of JSON OUTPUT
        std::vector<std::vector<std::string>> runs;
        // One status holds for all runs of a row; diff gives 1 because its files differ.
        int status;
    } rows[] = {
        {{"scan --json"}, {Simulated("demo", {"scan", "--json"})}, 0},
        {{kShow, kChannel},
         {{"show", "--json", "unknown.zov"},
          Simulated("demo", {"get", "1", "--json"}),
          Simulated("demo", {"get", "2", "3", "lp.frequency", "--json"}),
          Simulated("demo", {"get", "1", "5", "eq.2.q", "--json"})},
         0},
        {{"diff --json"},
         {{"diff", "--json", "car.zov", "edited.zov"},
          {"diff", "--json", "car.zov", "unknown.zov"}},
         1},
        {{kTuning},
         {{"fit-eq", "car.zov", "room.txt", "--address", "1", "--channel", "2", "--range",
           "30:8000", "--out", "f.zov", "--json"},
          {"fit-eq", "car.zov", "room.txt", "--address", "1", "--channel", "2", "--range",
           "30:8000", "--shelves", "--out", "s.zov", "--json"},
          {"import-filters", "car.zov", "filters.txt", "--address", "1", "--channel", "1", "--out",
           "i.zov", "--json"}},
         0},
        {{"align --json"},
         {{"align", "car.zov", "--address", "1", "--distances", "1=100,2=150,5=120", "--out",
           "a.zov", "--json"}},
         0},
        {{"align --from-measurements --json"},
         {{"align", "car.zov", "--from-measurements", "m1.json,m2.json", "--out", "b.zov",
           "--json"},
          {"align", "car.zov", "--from-measurements", "m1.json,m2.json", "--crossover",
           "1.CH1:2.CH2@1000", "--out", "c.zov", "--json"}},
         0},
        {{"measure --json"},
         {Simulated("demo",
                    {"measure", "--address", "1", "--channel", "1", "--out", "m.txt", "--json"})},
         0},
    };
    KeySet everyPart;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.parts.front());
        KeySet expected;
        for (const std::string& part : row.parts) {
            ASSERT_TRUE(documented.contains(part)) << "no part " << part << " in the man page";
            everyPart.insert(part);
            // A row with two parts expects the union of their keys, as channel objects are printed
            // inside the show and get output.
            expected.insert(documented.at(part).begin(), documented.at(part).end());
        }
        KeySet printed;
        for (const std::vector<std::string>& run : row.runs) {
            // Simulated runs begin with --simulate and two more arguments, which puts the command
            // at index 3.
            SCOPED_TRACE(run.front() == "--simulate" ? run[3] : run.front());
            CollectKeys(JsonOf(run, row.status), printed);
        }
        // Equality fails both for a key printed but not documented and for one documented that no
        // run of the row printed.
        EXPECT_EQ(printed, expected);
    }
    // A part of the man page no command prints would be documentation of nothing.
    for (const auto& [part, keys] : documented) {
        EXPECT_TRUE(everyPart.contains(part)) << part;
    }
}

TEST_F(CliJsonContract, ChannelValuesCarryTheirUnitsUnderTheNamesSetUses) {
    const Json show = JsonOf({"show", "--json", "car.zov"});
    // Indexes count from 0, so channels[2] is CH3 and eq[7] below is band 8; the values are those
    // SetUp stored.
    const Json& ch3 = show["amplifiers"][0]["channels"][2];
    EXPECT_EQ(ch3["channel"], "CH3");
    EXPECT_EQ(ch3["delay_cm"], 11);
    EXPECT_EQ(ch3["lp"]["frequency_hz"], 80);
    EXPECT_EQ(ch3["eq"][7]["frequency_hz"], 9000);
    EXPECT_EQ(ch3["eq"][7]["q"], 0.35);

    // get with a parameter keeps that key in its place and nothing else of the channel.
    const CliRun set = Run(Simulated("demo", {"--sim-state", "s.json", "set", "2", "3",
                                              "lp.frequency", "80", "delay", "42", "gain", "-6"}));
    // The later get runs are processes of their own and see these settings only through the same
    // s.json.
    ASSERT_EQ(set.status, 0) << set.err;
    const struct {
        const char* parameter;
        Json channel;
    } picked[] = {
        {"lp.frequency", {{"channel", "CH3"}, {"lp", {{"frequency_hz", 80}}}}},
        {"delay", {{"channel", "CH3"}, {"delay_cm", 42}}},
        {"gain", {{"channel", "CH3"}, {"gain_db", -6}}},
    };
    for (const auto& p : picked) {
        SCOPED_TRACE(p.parameter);
        const Json get = JsonOf(
            Simulated("demo", {"--sim-state", "s.json", "get", "2", "3", p.parameter, "--json"}));
        // The whole object is compared, so an extra key fails, and with ordered_json so does
        // another key order.
        EXPECT_EQ(get["amplifiers"][0]["channels"][0], p.channel);
    }
}

TEST_F(CliJsonContract, TuningOutputsNameBandsAndDelaysAsShowDoes) {
    const Json imported = JsonOf({"import-filters", "car.zov", "filters.txt", "--address", "1",
                                  "--channel", "1", "--out", "i.zov", "--json"});
    EXPECT_EQ(imported["bands"][0],
              Json::parse(R"({"band":1,"frequency_hz":63,"gain_db":-5,"q":0.35,"on":true})"));
    EXPECT_EQ(imported["bass"]["gain_db"], 3);

    const Json aligned = JsonOf({"align", "car.zov", "--address", "1", "--distances",
                                 "1=100,2=150,5=120", "--out", "a.zov", "--json"});
    // ASSERT, because the lines below index up to 2.
    ASSERT_EQ(aligned["delays"].size(), 3u);
    EXPECT_EQ(aligned["delays"][0]["channel"], "CH1");
    EXPECT_EQ(aligned["delays"][0]["distance_cm"], 100.0);
    // The farthest speaker, at 150 cm, sets the mark: CH1 at 100 cm waits 150 - 100 = 50, and CH2
    // waits 0.
    EXPECT_EQ(aligned["delays"][0]["delay_cm"], 50);
    EXPECT_EQ(aligned["delays"][1]["delay_cm"], 0);
    EXPECT_TRUE(aligned["delays"][2]["delay_cm"].is_null());  // CH5 has phase
}

}  // namespace
}  // namespace orvan::clitest
