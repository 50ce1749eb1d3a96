/*
 * Sends settings files to simulated amplifiers through orvan-cli, reads the devices back and
 * compares the two, allowing for the rounding on the way. A table of cases holds, for each key,
 * the number put into the file and the number expected back; the fixture writes the file from it
 * and the tests check dumps against it. Runs are separate processes, so device settings pass from
 * one to the next only through the file named after --sim-state. Tests that build on an earlier
 * run therefore name the same state file and keep the order apply, change, dump. The last two
 * tests check how show prints a settings file, as tables and as JSON.
 */
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "files/profile_file.h"
#include "tests/cli/cli_process.h"

namespace orvan::clitest {
namespace {

// One key of a settings file: what the file sends and what the amplifier gives back,
// after the device words have rounded it (frequency steps, Q steps, the tone scale).
struct KeyCase {
    // Complete key within its section, channel suffix included, such as EQ_Gain_B3_CH2.
    std::string key;
    int written;
    // Equals written where the device word can hold the number exactly.
    int readBack;
};

// The address also goes into many of the values, so a section taken from the wrong amplifier shows
// up as wrong numbers.
struct AmpCase {
    int address;
    std::vector<int> channels;
};

// The demo amplifiers and the channels each one has.
const std::vector<AmpCase> kDemoAmps = {
    {1, {1, 2, 3, 4, 5}}, {2, {1, 2, 3, 4}}, {3, {1, 2}}, {4, {5}}};

// Crossover modes: bit 7 off, bits 4-5 family (0x10 Butterworth, 0x20 Bessel, 0 Linkwitz-
// Riley), bit 2 high-pass, bits 0-1 slope (0 = 6 ... 3 = 24 dB per octave). Both sections
// of a channel share one family and slope, as the panel makes them.
struct Crossover {
    // Already in its place within the mode byte (0x10, not 1), because it is ORed in without a
    // shift.
    int family;
    int slope;
    // The mode byte stores the opposite sense: false here sets bit 7.
    bool lowOn;
    bool highOn;
};
// Indexed by channel number minus one; an amplifier with fewer channels uses only the entries of
// those it has.
constexpr std::array<Crossover, 5> kCrossovers = {{
    {0x10, 2, true, true},    // CH1 Butterworth 18, both on
    {0x20, 0, false, true},   // CH2 Bessel 6, high-pass only
    {0x00, 3, true, false},   // CH3 Linkwitz-Riley 24, low-pass only
    {0x20, 3, false, false},  // CH4 Bessel 24, both off
    {0x10, 1, true, true},    // CH5 Butterworth 12 with the subsonic filter on
}};

// Band frequencies as sent, and as the frequency words bring them back: 1 Hz steps below
// 100 Hz, 10 Hz steps below 1 kHz, 100 Hz steps above.
constexpr std::array<int, 8> kEqFreqs = {33, 157, 480, 999, 1001, 4321, 12000, 19999};
// Rounding goes down, never to the nearest: 999 comes back as 990 and 19999 as 19900. The pair 999
// and 1001 tests both sides of the change from 10 Hz to 100 Hz steps.
constexpr std::array<int, 8> kEqFreqsBack = {33, 150, 480, 990, 1000, 4300, 12000, 19900};
// Channel 5 gets lower frequencies, up to 500 Hz; 99 and 101 lie on both sides of the change from
// 1 Hz to 10 Hz steps.
constexpr std::array<int, 8> kSubEqFreqs = {21, 45, 99, 101, 250, 333, 499, 500};
constexpr std::array<int, 8> kSubEqFreqsBack = {21, 45, 99, 100, 250, 330, 490, 500};
// For channels 1 to 4 only: channel 5 has a phase key instead of a delay.
constexpr std::array<int, 4> kDelays = {7, 60, 121, 135};

// Band 4 of CH2 of AMP-1 is switched off in the file: it is sent flat.
constexpr int kSwitchedOffAddress = 1;
constexpr int kSwitchedOffChannel = 2;
constexpr int kSwitchedOffBand = 4;

// The channel digit comes last in the key; the link test relies on that when it turns a channel 1
// key into one of another channel.
std::string Key(const std::string& name, int channel) {
    return name + "_CH" + std::to_string(channel);
}

// Appends the cases of one channel: 38 for channels 1 to 4, 34 for channel 5, which has a phase in
// place of the delay and the four tone keys. Channel c must be 1 to 5, since it indexes the tables
// above.
void AddChannelCases(std::vector<KeyCase>& cases, int address, int c) {
    const Crossover& x = kCrossovers[c - 1];
    // CH2, for example, is Bessel 6 with only the high-pass on: low becomes 0x20 | 0 | 0x80 = 0xA0
    // and high becomes 0x20 | 0x04 = 0x24.
    const int low = x.family | x.slope | (x.lowOn ? 0 : 0x80);
    const int high = x.family | 0x04 | x.slope | (x.highOn ? 0 : 0x80);
    cases.push_back({Key("Gain", c), 10 + c + address, 10 + c + address});
    // Channel 5 numbers its high-pass mode keys B1 and B2.
    const std::string hpModes[2] = {c == 5 ? "HP_Mode_B1" : "HP_Mode_B3",
                                    c == 5 ? "HP_Mode_B2" : "HP_Mode_B4"};
    for (const char* stage : {"LP_Mode_B1", "LP_Mode_B2"}) {
        cases.push_back({Key(stage, c), low, low});
    }
    for (const std::string& stage : hpModes) {
        cases.push_back({Key(stage, c), high, high});
    }
    const int lowFreq = c == 5 ? 450 + address : 1234 + 100 * c;
    // Integer division drops what the step cannot hold. Channel 5 of AMP-4 sends 454 and expects
    // 450 (10 Hz steps); CH1 sends 1334 and expects 1300 (100 Hz steps).
    const int lowBack = c == 5 ? lowFreq / 10 * 10 : lowFreq / 100 * 100;
    for (const char* stage : {"LP_Freq_B1", "LP_Freq_B2"}) {
        cases.push_back({Key(stage, c), lowFreq, lowBack});
    }
    for (const char* stage : {"HP_Freq_B3", "HP_Freq_B4"}) {
        // These stay between 42 and 49 Hz, where steps are 1 Hz, so nothing is lost.
        cases.push_back({Key(stage, c), 40 + c + address, 40 + c + address});
    }
    if (c == 5) {
        cases.push_back({"Phase_CH5", 70 + address, 70 + address});
    } else {
        cases.push_back({Key("Delay_Time", c), kDelays[c - 1], kDelays[c - 1]});
        // Tone frequencies travel as points of the 361-point scale.
        cases.push_back({Key("Bass_Freq", c), 155, 150});
        cases.push_back({Key("Treble_Freq", c), 12345, 12300});
        // Bass codes run from 2 to 6 and treble codes from 20 to 23, on either side of code 16 (0
        // dB), so an exchange of the two would show.
        cases.push_back({Key("Bass_Gain", c), c + address, c + address});
        cases.push_back({Key("Treble_Gain", c), 24 - c, 24 - c});
    }
    for (int band = 1; band <= 8; ++band) {
        const std::string b = "_B" + std::to_string(band);
        // The remainder keeps the code within 0 to 36, while neighbouring bands still differ: band
        // 8 of CH5 on AMP-4 gives 41 % 37 = 4.
        const int gain = (band * 4 + c + address) % 37;
        const bool flat =
            address == kSwitchedOffAddress && c == kSwitchedOffChannel && band == kSwitchedOffBand;
        // The switched-off band has code 19 in the file but comes back as 30, which is 0 dB: the
        // amplifier has no switch, so a flat gain is the only way to turn the band off.
        cases.push_back({Key("EQ_Gain" + b, c), gain, flat ? 30 : gain});
        const auto& freqs = c == 5 ? kSubEqFreqs : kEqFreqs;
        const auto& back = c == 5 ? kSubEqFreqsBack : kEqFreqsBack;
        cases.push_back({Key("EQ_Freq" + b, c), freqs[band - 1], back[band - 1]});
        // Q travels in steps of 0.05.
        const int q = band * 30 + c;
        // Q is in hundredths. As band * 30 divides by 5, channels 1 to 4 lose exactly c: band 1 of
        // CH2 goes from 32 to 30. Channel 5 loses nothing.
        cases.push_back({Key("EQ_Q" + b, c), q, q - q % 5});
    }
}

// The result depends on the amplifier alone, so the writer of the file and the later check can
// each build the list and get the same numbers.
std::vector<KeyCase> CasesFor(const AmpCase& amp) {
    std::vector<KeyCase> cases;
    for (int c : amp.channels) {
        AddChannelCases(cases, amp.address, c);
    }
    return cases;
}

std::string Section(int address) {
    return "AMP-" + std::to_string(address);
}

// A missing key reads as -1, which no case expects, so the comparison fails and names the key
// instead of an exception ending the test.
int Number(const ProfileDocument& file, int address, const std::string& key) {
    return std::stoi(file.Get(Section(address), key, "-1"));
}

class CliRoundTrip : public CliFolder {
  protected:
    // A complete settings file with the values of every case, built on a dump of fresh
    // amplifiers so that it has every key the program writes.
    void WriteSettingsFile(const std::string& name) {
        // fresh.zov stays in the folder, and two tests below use it as the reference for untouched
        // devices. Without --sim-state this dump leaves no device state behind for the runs that
        // follow.
        ASSERT_EQ(Run(Simulated("demo", {"dump", "fresh.zov"})).status, 0);
        ProfileDocument file = ProfileDocument::Load(Path("fresh.zov"));
        for (const AmpCase& amp : kDemoAmps) {
            for (const KeyCase& c : CasesFor(amp)) {
                ASSERT_TRUE(file.Set(Section(amp.address), c.key, std::to_string(c.written)));
            }
        }
        // Bit band - 1 set means on, so band 4 off gives 0xF7. This key is not among the cases
        // because it does not come back as sent.
        ASSERT_TRUE(file.Set(Section(kSwitchedOffAddress), Key("EQ_Status", kSwitchedOffChannel),
                             std::to_string(0xFF & ~(1 << (kSwitchedOffBand - 1)))));
        ASSERT_TRUE(file.Save(Path(name)));
    }
};

TEST_F(CliRoundTrip, ApplyThenDumpReadsBackWhatWasApplied) {
    WriteSettingsFile("settings.zov");
    // Run connects stdin to /dev/null, so nobody could answer a question; --yes is given instead.
    const CliRun apply =
        Run(Simulated("demo", {"--sim-state", "state.json", "--yes", "apply", "settings.zov"}));
    ASSERT_EQ(apply.status, 0) << apply.err;
    EXPECT_EQ(apply.out, "apply: settings.zov sent to AMP-1, AMP-2, AMP-3, AMP-4\n");
    EXPECT_EQ(apply.err, "");

    // A second run: the devices come back from the state file.
    const CliRun dump = Run(Simulated("demo", {"--sim-state", "state.json", "dump", "back.zov"}));
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(dump.out, "dump: AMP-1, AMP-2, AMP-3, AMP-4 read back and saved to back.zov\n");

    const ProfileDocument back = ProfileDocument::Load(Path("back.zov"));
    for (const AmpCase& amp : kDemoAmps) {
        for (const KeyCase& c : CasesFor(amp)) {
            EXPECT_EQ(Number(back, amp.address, c.key), c.readBack)
                << Section(amp.address) << " " << c.key << " written as " << c.written;
        }
        // The low byte holds the kind in its upper half and the address in its lower half: 0x41,
        // 0x52, 0x63 and 0x74 for AMP-1 to AMP-4. The mask leaves the upper byte out.
        EXPECT_EQ(Number(back, amp.address, "Device Info") & 0xFF,
                  (amp.address == 4 ? 0x70 : 0x30 + 0x10 * amp.address) | amp.address);
        // The amplifiers have no band switches: everything read back is switched on.
        for (int c : amp.channels) {
            // The eight low bits are bands 1 to 8. Band 4 of CH2 on AMP-1 reads as on too; that it
            // was off shows only in its flat gain.
            EXPECT_EQ(Number(back, amp.address, Key("EQ_Status", c)) & 0xFF, 0xFF);
        }
    }
}

// A file edited by hand down to the one setting wanted is still a settings file: any key
// of the format counts, not only the ones a saved file starts its sections with.
TEST_F(CliRoundTrip, HandEditedFileWithOneKeyIsApplied) {
    std::ofstream(Path("delay.zov")) << "[AMP-2]\r\nDelay_Time_CH1=40\r\n";
    const CliRun apply =
        Run(Simulated("demo", {"--sim-state", "state.json", "--yes", "apply", "delay.zov"}));
    ASSERT_EQ(apply.status, 0) << apply.err;
    // The file has a section for AMP-2 alone, yet apply sends to every amplifier on the link.
    EXPECT_EQ(apply.out, "apply: delay.zov sent to AMP-1, AMP-2, AMP-3, AMP-4\n");
    ASSERT_EQ(Run(Simulated("demo", {"--sim-state", "state.json", "dump", "back.zov"})).status, 0);
    EXPECT_EQ(Number(ProfileDocument::Load(Path("back.zov")), 2, "Delay_Time_CH1"), 40);
}

TEST_F(CliRoundTrip, WithoutSimStateEveryRunStartsFresh) {
    WriteSettingsFile("settings.zov");
    ASSERT_EQ(Run(Simulated("demo", {"--yes", "apply", "settings.zov"})).status, 0);
    ASSERT_EQ(Run(Simulated("demo", {"dump", "back.zov"})).status, 0);
    // The whole text is compared, so a dump must not contain its own file name or anything else
    // that changes from run to run.
    EXPECT_EQ(ReadWhole(Path("back.zov")), ReadWhole(Path("fresh.zov")));
}

TEST_F(CliRoundTrip, ResetPutsTheFactorySettingsBackOnOneAmplifier) {
    WriteSettingsFile("settings.zov");
    ASSERT_EQ(
        Run(Simulated("demo", {"--sim-state", "s.json", "--yes", "apply", "settings.zov"})).status,
        0);
    const CliRun reset = Run(Simulated("demo", {"--sim-state", "s.json", "--yes", "reset", "2"}));
    ASSERT_EQ(reset.status, 0) << reset.err;
    EXPECT_EQ(reset.out, "reset: AMP-2 set to factory defaults and sent\n");
    ASSERT_EQ(Run(Simulated("demo", {"--sim-state", "s.json", "dump", "back.zov"})).status, 0);

    const ProfileDocument fresh = ProfileDocument::Load(Path("fresh.zov"));
    const ProfileDocument back = ProfileDocument::Load(Path("back.zov"));
    for (const AmpCase& amp : kDemoAmps) {
        for (const KeyCase& c : CasesFor(amp)) {
            // fresh.zov was itself read back from devices, so its numbers need no further
            // rounding. The other three amplifiers must still hold the applied values, which shows
            // that reset touched only AMP-2.
            const int expected = amp.address == 2 ? Number(fresh, 2, c.key) : c.readBack;
            EXPECT_EQ(Number(back, amp.address, c.key), expected)
                << Section(amp.address) << " " << c.key;
        }
    }
}

TEST_F(CliRoundTrip, LinkCopiesChannelOneToEveryChannel) {
    WriteSettingsFile("settings.zov");
    ASSERT_EQ(
        Run(Simulated("demo", {"--sim-state", "s.json", "--yes", "apply", "settings.zov"})).status,
        0);
    const CliRun link = Run(Simulated("demo", {"--sim-state", "s.json", "--yes", "link", "2"}));
    ASSERT_EQ(link.status, 0) << link.err;
    EXPECT_EQ(link.out, "link: channel 1 of AMP-2 copied to every channel and sent\n");
    ASSERT_EQ(Run(Simulated("demo", {"--sim-state", "s.json", "dump", "back.zov"})).status, 0);

    const ProfileDocument back = ProfileDocument::Load(Path("back.zov"));
    std::vector<KeyCase> channelOne;
    // The expected values are those of channel 1 with AMP-2's address in them: the gain must be 10
    // + 1 + 2 = 13 on all channels, where CH3 had 15 before.
    AddChannelCases(channelOne, 2, 1);
    for (int c = 2; c <= 4; ++c) {
        for (const KeyCase& k : channelOne) {
            // Swaps the last character, so Gain_CH1 becomes Gain_CH3; this works because channel
            // numbers have one digit.
            const std::string key = k.key.substr(0, k.key.size() - 1) + std::to_string(c);
            EXPECT_EQ(Number(back, 2, key), k.readBack) << key;
        }
    }
    // The other amplifiers keep what the file gave them.
    for (const KeyCase& c : CasesFor(kDemoAmps[2])) {
        EXPECT_EQ(Number(back, 3, c.key), c.readBack) << c.key;
    }
}

// Splits at any run of blanks, so the table tests do not depend on column widths.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

// The line of `text` that starts with `label`, after the heading `after`.
std::string LineAfter(const std::string& text, const std::string& after, const std::string& label) {
    // A missing heading or label gives an empty string, which then fails the comparison of words.
    // The search does not stop at the end of the heading's block, so the label has to occur within
    // it.
    const std::size_t from = text.find(after);
    if (from == std::string::npos) {
        return {};
    }
    // The newline ties the label to the start of a line, so leading blanks, as in "  family", are
    // part of it.
    const std::size_t at = text.find("\n" + label, from);
    if (at == std::string::npos) {
        return {};
    }
    // Skips the newline that was matched and stops before the next one. On a last line without a
    // newline the length becomes huge, and substr cuts it at the end of the text.
    return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

TEST_F(CliRoundTrip, ShowPrintsADumpedFileAsTables) {
    WriteSettingsFile("settings.zov");
    ASSERT_EQ(
        Run(Simulated("demo", {"--sim-state", "s.json", "--yes", "apply", "settings.zov"})).status,
        0);
    ASSERT_EQ(Run(Simulated("demo", {"--sim-state", "s.json", "dump", "back.zov"})).status, 0);

    const CliRun show = Run({"show", "back.zov"});
    ASSERT_EQ(show.status, 0) << show.err;
    EXPECT_EQ(show.err, "");
    const std::vector<std::string> lines = Lines(show.out);
    // Guards the fixed indexes below, which would otherwise read past the end of a short output.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "AMP-1  five-channel  CH1-CH5");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(Words(lines[2]), (std::vector<std::string>{"CH1", "CH2", "CH3", "CH4", "CH5"}));
    for (const char* heading :
         {"AMP-2  four-channel  CH1-CH4", "AMP-3  two-channel  CH1-CH2", "AMP-4  subwoofer  CH5"}) {
        EXPECT_NE(show.out.find(std::string("\n") + heading + "\n"), std::string::npos) << heading;
    }
    // Gains relative to 0 dB at code 30; the crossover as the panel names it.
    const std::string amp1 = "AMP-1  ";
    // CH1 of AMP-1 holds code 10 + 1 + 1 = 12, which prints as 12 - 30 = -18.
    EXPECT_EQ(Words(LineAfter(show.out, amp1, "Gain (dB)")),
              (std::vector<std::string>{"Gain", "(dB)", "-18", "-17", "-16", "-15", "-14"}));
    EXPECT_EQ(Words(LineAfter(show.out, amp1, "Low-pass")),
              (std::vector<std::string>{"Low-pass", "on", "off", "on", "off", "on"}));
    EXPECT_EQ(Words(LineAfter(show.out, amp1, "  family")),
              (std::vector<std::string>{"family", "BUTTERWORTH", "BESSEL", "LINKWITZ-RILEY",
                                        "BESSEL", "BUTTERWORTH"}));
    EXPECT_EQ(Words(LineAfter(show.out, amp1, "  slope (dB/oct)")),
              (std::vector<std::string>{"slope", "(dB/oct)", "18", "6", "24", "24", "12"}));
    EXPECT_EQ(Words(LineAfter(show.out, amp1, "High-pass")),
              (std::vector<std::string>{"High-pass", "on", "on", "off", "off", "on"}));
    // A dash marks a setting the channel does not have: no delay on CH5, and no phase on the other
    // four.
    EXPECT_EQ(Words(LineAfter(show.out, amp1, "Delay")),
              (std::vector<std::string>{"Delay", "7", "60", "121", "135", "-"}));
    EXPECT_EQ(Words(LineAfter(show.out, amp1, "Phase (deg)")),
              (std::vector<std::string>{"Phase", "(deg)", "-", "-", "-", "-", "71"}));
    // The dumped values appear, not those sent: CH2 sent 32, 62, 92 and so on, and each lost 2.
    // The first "EQ CH2" in the output belongs to AMP-1.
    EXPECT_EQ(Words(LineAfter(show.out, "EQ CH2", "  Q")),
              (std::vector<std::string>{"Q", "0.30", "0.60", "0.90", "1.20", "1.50", "1.80", "2.10",
                                        "2.40"}));
    EXPECT_EQ(Words(LineAfter(show.out, "AMP-4  ", "EQ CH5")),
              (std::vector<std::string>{"EQ", "CH5", "1", "2", "3", "4", "5", "6", "7", "8"}));
}

TEST_F(CliRoundTrip, ShowJsonCarriesEveryValueOfTheFile) {
    WriteSettingsFile("settings.zov");
    // The file goes to show directly, with no amplifier in between, so the values are compared
    // unrounded and the switched-off band keeps its own gain.
    const CliRun show = Run({"show", "--json", "settings.zov"});
    ASSERT_EQ(show.status, 0) << show.err;
    const nlohmann::json doc = nlohmann::json::parse(show.out);
    const ProfileDocument file = ProfileDocument::Load(Path("settings.zov"));
    ASSERT_EQ(doc["amplifiers"].size(), kDemoAmps.size());
    for (std::size_t i = 0; i < kDemoAmps.size(); ++i) {
        const AmpCase& amp = kDemoAmps[i];
        const nlohmann::json& shown = doc["amplifiers"][i];
        EXPECT_EQ(shown["address"], amp.address);
        ASSERT_EQ(shown["channels"].size(), amp.channels.size());
        for (std::size_t j = 0; j < amp.channels.size(); ++j) {
            const int c = amp.channels[j];
            // The array is indexed by position, not channel number: the subwoofer's CH5 is at
            // index 0.
            const nlohmann::json& ch = shown["channels"][j];
            auto value = [&](const std::string& name) {
                return Number(file, amp.address, Key(name, c));
            };
            EXPECT_EQ(ch["channel"], "CH" + std::to_string(c));
            EXPECT_EQ(ch["gain_db"], value("Gain") - 30);
            const int low = value("LP_Mode_B1");
            EXPECT_EQ(ch["lp"]["on"], (low & 0x80) == 0);
            // Slope code 2, for example, gives 6 * 3 = 18 dB per octave.
            EXPECT_EQ(ch["lp"]["slope_db_per_octave"], 6 * ((low & 3) + 1));
            EXPECT_EQ(ch["lp"]["frequency_hz"], value("LP_Freq_B1"));
            EXPECT_EQ(ch["hp"]["frequency_hz"], value("HP_Freq_B3"));
            if (c == 5) {
                EXPECT_EQ(ch["phase_degrees"], value("Phase"));
            } else {
                EXPECT_EQ(ch["delay_cm"], value("Delay_Time"));
                EXPECT_EQ(ch["bass"]["frequency_hz"], value("Bass_Freq"));
                EXPECT_EQ(ch["bass"]["gain_db"], value("Bass_Gain") - 16);
                EXPECT_EQ(ch["treble"]["gain_db"], value("Treble_Gain") - 16);
            }
            const int status = value("EQ_Status");
            for (int band = 1; band <= 8; ++band) {
                const nlohmann::json& b = ch["eq"][band - 1];
                const std::string suffix = "_B" + std::to_string(band);
                EXPECT_EQ(b["gain_db"], value("EQ_Gain" + suffix) - 30);
                EXPECT_EQ(b["frequency_hz"], value("EQ_Freq" + suffix));
                EXPECT_DOUBLE_EQ(b["q"].get<double>(), value("EQ_Q" + suffix) / 100.0);
                // The shift binds tighter than the mask, so this takes the band's own bit: with
                // status 0xF7, band 4 gives 0xF7 >> 3 = 0x1E, whose lowest bit is 0.
                EXPECT_EQ(b["on"], (status >> (band - 1) & 1) == 1);
            }
        }
    }
    // Band 4 of CH2 of AMP-1 is switched off in the file.
    EXPECT_EQ(doc["amplifiers"][0]["channels"][1]["eq"][3]["on"], false);
}

}  // namespace
}  // namespace orvan::clitest
