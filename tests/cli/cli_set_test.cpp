/*
 * Runs orvan-cli against the simulated "demo" bus and checks its exit status, its printed text and
 * the frames it put on the wire. The set tests write a trace file, which Transfers parses;
 * AfterDiscovery cuts off the start-up traffic, and IsRegisterWrite or StoreWrites pick out the
 * writes that matter. WindowUser drives the real control panel on the same kind of bus, so its
 * trace can serve as the expected one for set. The get tests chain several runs through one
 * simulator state file, so a later run sees what an earlier one left. Files live in the CliFolder
 * fixture and are reached through Path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/link_session.h"
#include "link/dispatcher.h"
#include "link/tracing_transport.h"
#include "model/device_words.h"
#include "panel/control_panel.h"
#include "panel/label_ids.h"
#include "tests/cli/cli_process.h"
#include "tests/support/bus_fixture.h"
#include "tests/support/recording_ui.h"

namespace orvan::clitest {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A trace that does not parse is recorded as a failure and comes back as an empty list, so the
// caller carries on and needs its own check before indexing. EXPECT is used because a fatal ASSERT
// cannot return from a function with a result. The message is cut to 2000 characters to keep a
// long trace out of the log.
std::vector<TraceLine> Transfers(const std::string& text) {
    const auto lines = ParseTrace(text);
    EXPECT_TRUE(lines.has_value()) << text.substr(0, 2000);
    return lines.value_or(std::vector<TraceLine>{});
}

// The transfers after discovery, which ends with the remote controller's answer.
std::vector<TraceLine> AfterDiscovery(const std::vector<TraceLine>& lines) {
    const Bytes remoteAnswer = {0xAA, 0x06, 0x01, 0xAA};
    // Searches from the end, so the cut falls after the last matching answer. The test i-- > 0
    // hands the body size-1 down to 0 and is false at once for an empty trace, without the
    // unsigned index wrapping inside the body.
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (lines[i].dir == 'R' && lines[i].bytes == remoteAnswer) {
            // The + 1 leaves out the answer itself. If it is the last transfer the result is empty
            // with no failure recorded, which means the run sent nothing after discovery.
            return {lines.begin() + static_cast<long>(i) + 1, lines.end()};
        }
    }
    ADD_FAILURE() << "no remote controller answer in the trace";
    return {};
}

// The size is tested before bytes[1] is read, so a short transfer is turned down without reading
// past its end.
bool IsRegisterWrite(const TraceLine& line) {
    return line.dir == 'W' && line.bytes.size() == 9 && line.bytes[1] == 0x02;
}

// The window's edit boxes, by the control ids the panel gives them.
int GainBox(int channel) {
    // Channels count from 1: GainBox(3) is 1053.
    return 1050 + channel;
}
constexpr int kHighPassFrequencyBox = 1056;
constexpr int kLowPassFrequencyBox = 1057;
constexpr int kPhaseBox = 1062;
// Bands count from 1 here and in the helpers below. With eight bands the frequency boxes are 1091
// to 1098, the gain boxes 1099 to 1106 and the Q boxes 1107 to 1114. A band of 0 would land on the
// last box of the block before: EqGainBox(0) is 1098, the frequency box of band 8.
int EqFrequencyBox(int band) {
    return 1090 + band;
}
int EqGainBox(int band) {
    return 1098 + band;
}
int EqQBox(int band) {
    return 1106 + band;
}
// CH5 has its own EQ boxes, and their blocks lie the other way round: gain from 1067, frequency
// from 1075.
int ChannelFiveEqFrequencyBox(int band) {
    return 1074 + band;
}
int ChannelFiveEqGainBox(int band) {
    return 1066 + band;
}

// A technician at the window on the demo bus: the program started as the window starts it,
// then clicks on the drawn labels and values typed into the edit boxes and entered.
class WindowUser {
  public:
    // Discovery is part of the compared trace, so the order of the steps here counts as much as
    // the edit itself: moving one can change the frames or their times.
    explicit WindowUser(const fs::path& trace) {
        LinkOptions options;
        options.Simulate = "demo";
        // The trace times are compared as well as the bytes, which works only when waits advance a
        // virtual clock and not the real one.
        options.VirtualTime = true;
        options.Trace = trace.string();
        LinkSession::Created created = LinkSession::Create(options);
        // A constructor cannot hold a fatal ASSERT, so a failed creation is reported with EXPECT
        // and the session's own error text.
        EXPECT_TRUE(created.session) << created.error;
        session_ = std::move(created.session);
        dispatcher_ = std::make_unique<Dispatcher>(session_->Link());
        panel_ = std::make_unique<ControlPanel>(session_->Link(), *dispatcher_);
        session_->ResetAndOpen();
        panel_->PutStartValues();
        testing::RecordingUi dots;
        session_->DiscoverAmplifiers(dots);
        panel_->BuildPages();
        panel_->SetActivePanel(skin::PanelId::AmplifierAddress);
    }
    // The panel goes first, while the session it was built on is still open, and only then is the
    // session finished. The trace should be read after this has run.
    ~WindowUser() {
        panel_.reset();
        session_->Finish();
    }

    // Presses and releases at the middle of the label's rectangle. The default index serves groups
    // that the cases click without a number, such as LowPass. A failed ASSERT leaves only this
    // method; the lambda that called it goes on with its next click.
    void Click(LabelGroup group, int index = 1) {
        const auto rect = LabelRect({group, index});
        ASSERT_TRUE(rect.has_value());
        panel_->MouseDown((rect->Left + rect->Right) / 2, (rect->Top + rect->Bottom) / 2);
        panel_->MouseUp();
    }
    // ApplyTypedValue is given no box id, so the focus set just before decides where the text
    // goes.
    void Type(int editId, const std::string& text) {
        ASSERT_TRUE(panel_->FocusEditBox(editId)) << "edit box " << editId;
        panel_->ApplyTypedValue(text);
    }

  private:
    // Members are destroyed in reverse order, so the session must stay first: the dispatcher and
    // the panel are both built on its link, and the panel also on the dispatcher.
    std::unique_ptr<LinkSession> session_;
    std::unique_ptr<Dispatcher> dispatcher_;
    std::unique_ptr<ControlPanel> panel_;
};

using CliSet = CliFolder;

// One edit told twice: as command line arguments and as the clicks and typing that should put the
// same transfers on the bus. The steps must come in the same order on both sides, since the traces
// are compared transfer by transfer.
struct SameEditCase {
    const char* what;
    // Amplifier address first, then the channel, then the parameter and value pairs.
    std::vector<std::string> set;  // the arguments after "set"
    std::function<void(WindowUser&)> atTheWindow;
};

// For each edit, the whole wire trace of orvan-cli set (discovery, then the edit) is the
// trace of the window started on the same devices with the same edit made by hand: the
// same frames, in the same order, with the same waits on the virtual clock.
TEST_F(CliSet, SendsTheFramesThePanelSendsForTheSameEdit) {
    using G = LabelGroup;
    const std::vector<SameEditCase> cases = {
        {"level, low-pass frequency and slope",
         {"1", "3", "gain", "-6", "lp.frequency", "80", "lp.slope", "24"},
         [](WindowUser& u) {
             // Channel clicks change a selection, and the crossover and EQ edits after them go to
             // what is selected. So the selection has to be narrowed to the one channel named in
             // the arguments before such a value is typed.
             u.Click(G::Channel, 2);  // CH1
             u.Click(G::Channel, 3);  // CH1, CH3, CH4
             u.Click(G::Channel, 1);
             u.Click(G::Channel, 4);  // CH3 alone
             u.Type(GainBox(3), "-6");
             u.Type(kLowPassFrequencyBox, "80");
             // Slope labels go up by 6 dB/oct: label 4 is 24 here, and label 1 in the Bessel case
             // is 6.
             u.Click(G::Slope, 4);
         }},
        {"crossover family",
         {"2", "1", "lp.family", "butterworth"},
         [](WindowUser& u) {
             // The window starts on AMP-1, so only cases for another amplifier begin with this
             // click.
             u.Click(G::Amplifier, 2);
             u.Click(G::Channel, 2);
             u.Click(G::Family, kFamilyButterworth);
         }},
        {"crossover sections switched on, another family and slope",
         {"3", "2", "hp.family", "Bessel", "lp", "on", "hp", "on", "hp.slope", "6"},
         [](WindowUser& u) {
             u.Click(G::Amplifier, 3);
             u.Click(G::Channel, 1);  // CH2 alone
             // The same label stands for hp.family here and lp.family in the case above, because
             // the two sections share one family. It has to come before the slope: 6 dB/oct is
             // refused while the family is Linkwitz-Riley.
             u.Click(G::Family, kFamilyBessel);
             u.Click(G::LowPass);
             u.Click(G::HighPass);
             u.Click(G::Slope, 1);
         }},
        {"a switch already as asked is not clicked",
         {"1", "1", "hp", "off", "lp", "on", "lp", "off"},
         [](WindowUser& u) {
             u.Click(G::Channel, 2);
             // There is no click for "hp off", since that section is already off. "lp on" and "lp
             // off" stay two clicks: pairs are carried out one by one, not reduced to their end
             // result.
             u.Click(G::LowPass);
             u.Click(G::LowPass);
         }},
        {"EQ band switch, gain, Q and frequency",
         {"2", "4", "eq.3", "off", "eq.5.gain", "-4", "eq.5.q", "2", "eq.5.frequency", "1234"},
         [](WindowUser& u) {
             u.Click(G::Amplifier, 2);
             u.Click(G::Channel, 4);
             u.Click(G::Channel, 1);
             u.Click(G::Channel, 2);  // CH4 alone
             u.Click(G::BandCh1to4, 3);
             u.Type(EqGainBox(5), "-4");
             u.Type(EqQBox(5), "2");
             u.Type(EqFrequencyBox(5), "1234");
         }},
        {"mute, then a level",
         {"1", "2", "mute", "on", "gain", "-3"},
         [](WindowUser& u) {
             // Mute labels and level boxes are numbered by channel, so this case selects no
             // channel first.
             u.Click(G::Mute, 2);
             u.Type(GainBox(2), "-3");
         }},
        {"the subwoofer's channel",
         {"4", "5", "subsonic", "off", "hp.frequency", "25", "phase", "90", "eq.2.gain", "3",
          "eq.2.frequency", "45"},
         [](WindowUser& u) {
             // This amplifier has CH5 alone, so no channel click is needed.
             u.Click(G::Amplifier, 4);
             u.Click(G::Subsonic);
             u.Type(kHighPassFrequencyBox, "25");
             u.Type(kPhaseBox, "90");
             u.Type(ChannelFiveEqGainBox(2), "3");
             u.Type(ChannelFiveEqFrequencyBox(2), "45");
         }},
        {"EQ bypass, EQ FLAT and a band of CH5",
         {"1", "5", "eq.2.gain", "-5", "eq.bypass", "on", "eq.flat", "on", "eq.1", "off"},
         [](WindowUser& u) {
             u.Click(G::Channel, 5);
             // The gain is entered before the bypass is switched on, because a band value set
             // under the bypass is not sent.
             u.Type(ChannelFiveEqGainBox(2), "-5");
             u.Click(G::EqBypass);
             u.Click(G::EqFlat);
             u.Click(G::BandCh5, 1);
         }},
    };
    for (const SameEditCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments = {"--trace", "cli.txt", "set"};
        arguments.insert(arguments.end(), c.set.begin(), c.set.end());
        const CliRun run = Run(Simulated("demo", arguments));
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<TraceLine> cli = Transfers(ReadWhole(Path("cli.txt")));
        {
            // The inner block ends the window's life before its trace is read, as the destructor
            // is what finishes the session.
            WindowUser user(Path("window.txt"));
            c.atTheWindow(user);
        }
        const std::vector<TraceLine> window = Transfers(ReadWhole(Path("window.txt")));
        // Without this check, two traces holding nothing but discovery would match and the case
        // would pass without testing its edit.
        ASSERT_FALSE(AfterDiscovery(window).empty()) << "the edit sent nothing";
        // Equal lengths are required first, so window[i] in the loop below stays in range.
        ASSERT_EQ(cli.size(), window.size());
        for (std::size_t i = 0; i < cli.size(); ++i) {
            // Lines are compared in their printed form, which makes a mismatch readable. The first
            // difference ends the whole test, including the cases after this one.
            ASSERT_EQ(FormatTraceLine(cli[i]), FormatTraceLine(window[i])) << "transfer " << i;
        }
    }
}

TEST_F(CliSet, ALevelIsTheTwoWritesOfItsRegisterAndNothingElse) {
    const CliRun run =
        Run(Simulated("demo", {"--trace", "wire.txt", "set", "1", "3", "gain", "-6"}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "AMP-1 CH3 gain: 0 \u2192 -6\n"
              "set: sent to AMP-1 CH3; not stored (--store stores it)\n");
    const std::vector<TraceLine> sent = AfterDiscovery(Transfers(ReadWhole(Path("wire.txt"))));
    // CH3's level register, main processor, level code 24 (-6 dB); every register write
    // goes out twice, 5 ms apart.
    const Bytes level = testing::WriteFrame(0x12, 1, 216, LevelWord(24));
    // Fatal, because the checks below index both entries.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].bytes, level);
    EXPECT_EQ(sent[1].bytes, level);
    // Such an exact comparison holds because the times come from the virtual clock.
    EXPECT_DOUBLE_EQ(sent[1].ms - sent[0].ms, 5.0);
}

TEST_F(CliSet, EachPairIsReportedAsTheChannelWentFromOneValueToTheNext) {
    // The order of the pairs matters: 18 dB/oct is accepted only because the family has just
    // become Bessel, as Linkwitz-Riley takes 12 or 24.
    const CliRun run = Run(Simulated("demo", {"set", "2", "1", "lp.family", "bessel", "lp.slope",
                                              "18", "hp", "off", "lp", "on", "eq.4.q", "0.57"}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Lines(run.out),
              (std::vector<std::string>{
                  "AMP-2 CH1 lp.family: LINKWITZ-RILEY \u2192 BESSEL",
                  "AMP-2 CH1 lp.slope: 12 \u2192 18",
                  "AMP-2 CH1 hp: off (already; nothing sent)",
                  "AMP-2 CH1 lp: off \u2192 on",
                  // The amplifier plays 0.57 as 0.55; that is the value taken and told.
                  "AMP-2 CH1 eq.4.q: 0.35 \u2192 0.55",
                  "set: sent to AMP-2 CH1; not stored (--store stores it)",
              }));
}

// Under EQ BYPASS the amplifier plays every band flat: a band value set after it is kept by
// the panel for the end of the bypass, which this run never reaches, so it is not sent and
// set says so.
TEST_F(CliSet, ABandValueUnderTheBypassIsToldAsNotSent) {
    // The bypass comes first, so both band values after it fall under it.
    const CliRun run = Run(Simulated("demo", {"--trace", "wire.txt", "set", "1", "1", "eq.bypass",
                                              "on", "eq.2.frequency", "1000", "eq.2.gain", "-3"}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Lines(run.out),
              (std::vector<std::string>{
                  "AMP-1 CH1 eq.bypass: off \u2192 on",
                  "AMP-1 CH1 eq.2.frequency: 120 \u2192 1000 (the EQ is bypassed; not sent)",
                  "AMP-1 CH1 eq.2.gain: 0 \u2192 -3 (the EQ is bypassed; not sent)",
                  "set: sent to AMP-1 CH1; not stored (--store stores it)",
              }));
    // After discovery: the eight band gains sent flat, twice each, and nothing else.
    std::vector<TraceLine> writes;
    // AfterDiscovery returns its own vector, so the loop does not depend on the temporary list it
    // was cut from.
    for (const TraceLine& line : AfterDiscovery(Transfers(ReadWhole(Path("wire.txt"))))) {
        if (IsRegisterWrite(line)) {
            writes.push_back(line);
        }
    }
    ASSERT_EQ(writes.size(), 16u);
    for (std::size_t i = 0; i < writes.size(); ++i) {
        // Each band's gain is written twice in a row, so writes 0 and 1 belong to band 1, and 14
        // and 15 to band 8.
        const int band = static_cast<int>(i / 2) + 1;
        // Bands lie three registers apart with the gain at offset 2: band 1 gives 82 + 0 + 2 = 84,
        // band 8 gives 82 + 21 + 2 = 105.
        EXPECT_EQ(writes[i].bytes, testing::WriteFrame(0x12, 1, 82 + 3 * (band - 1) + 2,
                                                       EqGainWord(kFlatEqGainCode)))
            << "band " << band << " gain";
    }
}

// The text in says is only a part of the expected error line, so a row can leave out the rest of
// the message.
struct RefusalCase {
    std::vector<std::string> arguments;
    const char* says;
};

// Whatever is wrong with any pair, nothing at all is sent: no pair before it either.
TEST_F(CliSet, RefusesWithOneLineAndSendsNothing) {
    // Several rows put a valid "gain -6" before the faulty pair, which would show up as a write if
    // pairs were sent as they are read. The row ending in linkwitz-riley shows that a pair is
    // judged against the values left by the pairs before it: its slope of 18 was fine under
    // Bessel.
    const std::vector<RefusalCase> cases = {
        {{"set", "1", "3", "gain", "5"}, "gain 5: CH3 takes -30 to 0 dB"},
        {{"set", "1", "5", "gain", "-6", "lp.frequency", "800"},
         "lp.frequency 800: CH5 takes 20 to 500 Hz"},
        {{"set", "3", "3", "gain", "-6"},
         "AMP-3 (two-channel) has no CH3 (it has CH1-CH2); nothing was sent"},
        {{"set", "4", "1", "gain", "-6"}, "AMP-4 (subwoofer) has no CH1 (it has CH5)"},
        {{"set", "7", "1", "gain", "-6"},
         "no amplifier at address 7 (found: AMP-1, AMP-2, AMP-3, AMP-4); nothing was sent"},
        {{"set", "1", "3", "gain", "-6", "lp.slope", "6"},
         "lp.slope 6: the family is Linkwitz-Riley, which takes 12 or 24 dB/oct; nothing was "
         "sent"},
        {{"set", "2", "1", "lp.family", "bessel", "lp.slope", "18", "lp.family", "linkwitz-riley"},
         "lp.family linkwitz-riley: the slope is 18 dB/oct, which Linkwitz-Riley lacks"},
        {{"set", "4", "5", "delay", "10"}, "delay: CH5 has none (CH1-CH4 have it)"},
        {{"set", "1", "5", "hp", "off"}, "use subsonic on or off"},
        {{"set", "1", "1", "gain", "-6", "eq.1.gain"}, "'eq.1.gain' has no value"},
        {{"set", "1", "1", "volume", "3"}, "no parameter 'volume'"},
        {{"set", "1", "1", "gain", "-6", "--store"},
         "cannot ask \"Do you want to save settings to current AMP?\" without a terminal"},
    };
    for (const RefusalCase& c : cases) {
        std::vector<std::string> arguments = {"--trace", "wire.txt"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        // Removes the trace of the case before, so it cannot be mistaken for what this run wrote.
        std::filesystem::remove(Path("wire.txt"));
        const CliRun run = Run(Simulated("demo", arguments));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // The whole trace is searched, discovery included. AfterDiscovery would add a failure of
        // its own for a run that stopped before the remote controller answered.
        for (const TraceLine& line : Transfers(ReadWhole(Path("wire.txt")))) {
            ASSERT_FALSE(IsRegisterWrite(line)) << FormatTraceLine(line);
        }
    }
}

// The store commands in a trace: the address and the register of each.
std::vector<std::pair<int, int>> StoreWrites(const std::vector<TraceLine>& lines) {
    // Neighbouring repeats are folded into one entry, because each register write goes out twice.
    // The same store coming again after a different one is kept, so the result still shows the
    // order.
    std::vector<std::pair<int, int>> stores;
    for (const TraceLine& line : lines) {
        // Register 131 is the store of channel 5's processor and 218 that of the main one. The
        // size is checked before bytes[4] is read.
        const bool store = line.bytes.size() == 9 && (line.bytes[4] == 218 || line.bytes[4] == 131);
        // Adding 0 turns the bytes into int, so the pair built here has the same type as those in
        // the list. The empty() test must stay in front of back().
        if (IsRegisterWrite(line) && store &&
            (stores.empty() || stores.back() != std::pair{line.bytes[3] + 0, line.bytes[4] + 0})) {
            stores.emplace_back(line.bytes[3], line.bytes[4]);
        }
    }
    return stores;
}

TEST_F(CliSet, StoreRunsSaveSettingsToAmpsAfterTheValues) {
    // Here --yes stands in for the answer to the save question, which cannot be asked without a
    // terminal. Only AMP-2 is edited, yet the store reaches all four amplifiers.
    const CliRun run = Run(Simulated(
        "demo", {"--trace", "wire.txt", "--yes", "set", "2", "1", "gain", "-10", "--store"}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Lines(run.out).back(),
              "set: sent to AMP-2 CH1 and stored in the memory of AMP-1, AMP-2, AMP-3, AMP-4");
    const std::vector<TraceLine> sent = AfterDiscovery(Transfers(ReadWhole(Path("wire.txt"))));
    // The level first, then every amplifier stores each of its processors: the
    // five-channel one both (channel 5's, then the main one for both), the others theirs.
    ASSERT_FALSE(sent.empty());
    // The first transfer has to be the level write; a store going out before it would save the old
    // level.
    EXPECT_EQ(sent.front().bytes[4], 209);
    EXPECT_EQ(StoreWrites(sent),
              (std::vector<std::pair<int, int>>{{1, 131}, {1, 218}, {2, 218}, {3, 218}, {4, 131}}));

    // The same edit without --store must contain no store command, so the stores above come from
    // the option alone.
    const CliRun live =
        Run(Simulated("demo", {"--trace", "live.txt", "set", "2", "1", "gain", "-10"}));
    ASSERT_EQ(live.status, 0) << live.err;
    EXPECT_TRUE(StoreWrites(Transfers(ReadWhole(Path("live.txt")))).empty());
}

using CliGet = CliFolder;

TEST_F(CliGet, ShowsWhatAnEarlierSetLeftInTheAmplifiers) {
    const std::vector<std::string> state = {"--sim-state", "demo.json"};
    // Puts the state file option in front of the command on each run, which is what carries the
    // settings from one run to the next. The arguments are taken by value, so the rows of the
    // table below are not altered.
    auto run = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), state.begin(), state.end());
        return Run(Simulated("demo", arguments));
    };
    // The family is set before the slope, since 18 dB/oct is not allowed with Linkwitz-Riley.
    const CliRun set =
        run({"set",      "2",         "3",  "gain",   "-6",           "lp.family", "butterworth",
             "lp.slope", "18",        "lp", "on",     "lp.frequency", "80",        "delay",
             "35",       "bass.gain", "-4", "eq.2.q", "1.5",          "eq.2.gain", "3"});
    ASSERT_EQ(set.status, 0) << set.err;

    const CliRun json = run({"get", "2", "3", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json document = nlohmann::json::parse(json.out);
    // Fatal, so that element 0 is only read when it is there.
    ASSERT_EQ(document["amplifiers"].size(), 1u);
    const nlohmann::json& amp = document["amplifiers"][0];
    EXPECT_EQ(amp["address"], 2);
    EXPECT_EQ(amp["kind"], "four-channel");
    ASSERT_EQ(amp["channels"].size(), 1u);
    const nlohmann::json& ch = amp["channels"][0];
    EXPECT_EQ(ch["channel"], "CH3");
    EXPECT_EQ(ch["gain_db"], -6);
    EXPECT_EQ(ch["lp"], nlohmann::json::parse(R"({"on": true, "family": "BUTTERWORTH",
        "slope_db_per_octave": 18, "frequency_hz": 80})"));
    // One family and slope for both sections, as the crossover page makes them.
    EXPECT_EQ(ch["hp"]["family"], "BUTTERWORTH");
    EXPECT_EQ(ch["hp"]["slope_db_per_octave"], 18);
    EXPECT_EQ(ch["delay_cm"], 35);
    EXPECT_EQ(ch["bass"]["gain_db"], -4);
    // The array counts from 0, so eq[1] is band 2, the one set above, while eq[0] is band 1 and
    // must still have its gain of 0.
    EXPECT_EQ(ch["eq"][1]["q"], 1.5);
    EXPECT_EQ(ch["eq"][1]["gain_db"], 3);
    EXPECT_EQ(ch["eq"][0]["gain_db"], 0);

    // The output is compared whole, down to the final newline. A Q set as 1.5 is printed as 1.50,
    // and with --json a single parameter comes with just the amplifier, channel and band that lead
    // to it.
    const struct {
        std::vector<std::string> arguments;
        const char* printed;
    } values[] = {
        {{"get", "2", "3", "eq.2.q"}, "1.50\n"},
        {{"get", "2", "3", "lp.family"}, "BUTTERWORTH\n"},
        {{"get", "2", "3", "lp"}, "on\n"},
        {{"get", "2", "3", "gain"}, "-6\n"},
        {{"get", "2", "4", "gain"}, "0\n"},  // the channel next to it kept its level
        {{"get", "2", "3", "eq.2.gain", "--json"},
         R"({
  "format_version": 1,
  "amplifiers": [
    {
      "address": 2,
      "kind": "four-channel",
      "channels": [
        {
          "channel": "CH3",
          "eq": [
            {
              "band": 2,
              "gain_db": 3
            }
          ]
        }
      ]
    }
  ],
  "unknown": []
}
)"},
    };
    for (const auto& v : values) {
        SCOPED_TRACE(::testing::PrintToString(v.arguments));
        const CliRun get = run(v.arguments);
        EXPECT_EQ(get.status, 0) << get.err;
        EXPECT_EQ(get.out, v.printed);
    }
    // What get prints, set takes.
    const CliRun again = run({"set", "2", "3", "lp.family", "BUTTERWORTH", "eq.2.q", "1.50"});
    EXPECT_EQ(again.status, 0) << again.err;
}

TEST_F(CliGet, AnAmplifierIsShownAsShowShowsItsSection) {
    ASSERT_EQ(Run(Simulated("demo", {"--sim-state", "demo.json", "set", "1", "2", "gain", "-9",
                                     "eq.7.frequency", "9000"}))
                  .status,
              0);
    // Dumps the state that the set above left, so show reads from a file the same settings that
    // get reads from the simulated amplifiers.
    ASSERT_EQ(Run(Simulated("demo", {"--sim-state", "demo.json", "dump", "demo.zov"})).status, 0);
    const CliRun show = Run({"show", "demo.zov"});
    const CliRun get = Run(Simulated("demo", {"--sim-state", "demo.json", "get", "1"}));
    ASSERT_EQ(get.status, 0) << get.err;
    // show's first block is AMP-1, up to the blank line before AMP-2.
    const std::size_t next = show.out.find("\nAMP-2 ");
    // Without a match, substr would take the whole output and the comparison would fail with a
    // confusing message.
    ASSERT_NE(next, std::string::npos);
    EXPECT_EQ(get.out, show.out.substr(0, next));
    // The level set before shows in CH2's column.
    const std::vector<std::string> lines = Lines(get.out);
    const auto gains = std::ranges::find_if(
        lines, [](const std::string& line) { return line.starts_with("Gain (dB) "); });
    ASSERT_NE(gains, lines.end());
    // The label is cut off first because it contains a space and would otherwise be read as two
    // extra cells. What remains splits into five levels, CH1 to CH5, with CH2 second.
    std::istringstream cells(gains->substr(std::string("Gain (dB)").size()));
    std::vector<std::string> levels{std::istream_iterator<std::string>(cells), {}};
    EXPECT_EQ(levels, (std::vector<std::string>{"0", "-9", "0", "0", "0"}));

    const CliRun showJson = Run({"show", "--json", "demo.zov"});
    const CliRun getJson =
        Run(Simulated("demo", {"--sim-state", "demo.json", "get", "1", "--json"}));
    ASSERT_EQ(getJson.status, 0) << getJson.err;
    // Parsed values are compared, so differences in spacing or key order between the two commands
    // do not matter.
    EXPECT_EQ(nlohmann::json::parse(getJson.out)["amplifiers"][0],
              nlohmann::json::parse(showJson.out)["amplifiers"][0]);
}

TEST_F(CliGet, RefusesWhatIsNotThere) {
    // The channel rows fail for different reasons: 6 is outside the accepted range of 1 to 5,
    // while 5 is a valid number that the two-channel AMP-3 does not have. Mute can be set but not
    // read back.
    const struct {
        std::vector<std::string> arguments;
        const char* says;
    } cases[] = {
        {{"get", "9"}, "no amplifier at address 9"},
        {{"get", "3", "5"}, "AMP-3 (two-channel) has no CH5 (it has CH1-CH2)"},
        {{"get", "1", "5", "delay"}, "delay: CH5 has none"},
        {{"get", "1", "1", "mute"}, "mute is not a value the amplifier keeps"},
        {{"get", "1", "1", "loudness"}, "no parameter 'loudness'"},
        {{"get", "1", "6"}, "CHANNEL: expected a number from 1 to 5, not '6'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const CliRun run = Run(Simulated("demo", c.arguments));
        EXPECT_EQ(run.status, 1);
        // A refusal must leave standard output empty, so a script reading it never takes an error
        // for a value.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace orvan::clitest
