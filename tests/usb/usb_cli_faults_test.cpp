#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/sim_state_file.h"
#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/terminal_ui.h"
#include "files/profile_file.h"
#include "link/command_frame.h"
#include "link/discovery.h"
#include "link/register_map.h"
#include "link/virtual_clock.h"
#include "model/amp_kind.h"
#include "model/device_words.h"
#include "sim/device_list.h"
#include "tests/support/temp_folder.h"
#include "tests/usb/usb_fixture.h"

// orvan-cli over the emulated interface when the cable comes out at any point of a run, and
// when an amplifier's presence reply comes late: a command that did not finish never says
// it did, and a late reply never moves an amplifier's settings to another one.
namespace orvan::testing {
namespace {

namespace fs = std::filesystem;

using ::testing::HasSubstr;
using ::testing::StartsWith;

// What one run of orvan-cli did, and the frames of it that reached the bus.
struct CliRun {
    int exitStatus = -1;
    std::string out;
    std::string err;
    std::vector<Bytes> frames;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string LastLine(const std::string& text) {
    const std::vector<std::string> lines = Lines(text);
    return lines.empty() ? std::string() : lines.back();
}

// What a run said, short enough for a failure message: the first lines of stdout, the last
// ones of stderr.
std::string Summary(const CliRun& run) {
    constexpr std::size_t kShown = 3;
    const std::vector<std::string> out = Lines(run.out);
    const std::vector<std::string> err = Lines(run.err);
    std::string text = "exit " + std::to_string(run.exitStatus) + "\nstdout:";
    for (std::size_t i = 0; i < std::min(out.size(), kShown); ++i) {
        text += "\n  " + out[i];
    }
    if (out.size() > kShown) {
        text += "\n  (" + std::to_string(out.size() - kShown) + " more lines)";
    }
    text += "\nstderr:";
    for (std::size_t i = err.size() > kShown ? err.size() - kShown : 0; i < err.size(); ++i) {
        text += "\n  " + err[i];
    }
    return text;
}

// Runs orvan-cli in this process with `arguments` (what follows the program's name); with a
// clock, every protocol wait goes to it.
CliRun RunOrvanCli(const std::vector<std::string>& arguments, Clock* clock = nullptr) {
    std::vector<const char*> argv{"orvan-cli"};
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    CliRun run;
    const ParsedCli parsed = ParseCli(static_cast<int>(argv.size()), argv.data());
    if (!parsed.request) {
        ADD_FAILURE() << "orvan-cli refused its arguments: " << parsed.error;
        return run;
    }
    std::istringstream in;
    std::ostringstream err;
    std::ostringstream out;
    TerminalIo io{in, err};
    run.exitStatus = clock != nullptr ? RunCli(*parsed.request, io, out, *clock)
                                      : RunCli(*parsed.request, io, out);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// Byte 1 of a frame, and the address nibble a register frame carries.
bool Is(const Bytes& frame, Command command) {
    return frame.size() == kFrameLength && frame[1] == static_cast<std::uint8_t>(command);
}

bool IsRegisterFrameTo(const Bytes& frame, int nibble) {
    return (Is(frame, Command::RegisterWrite) || Is(frame, Command::RegisterRead)) &&
           (frame[3] & 0x0F) == nibble;
}

std::size_t CountOf(const std::vector<Bytes>& frames, Command command) {
    return static_cast<std::size_t>(std::ranges::count_if(
        frames, [command](const Bytes& frame) { return Is(frame, command); }));
}

// The level code of a channel as the amplifier at `address` holds it.
std::optional<int> HeldGain(const SimulatedBus& bus, int address, int channel) {
    const reg::Register where = reg::Level(channel);
    const SimProcessor processor = where.processor == reg::Processor::ChannelFive
                                       ? SimProcessor::Channel5
                                       : SimProcessor::Main;
    const std::optional<std::uint32_t> word = bus.Register(address, processor, where.number);
    return word ? std::optional<int>(LevelFromWord(*word)) : std::nullopt;
}

// A level code for every channel of AMP-1 to AMP-3, each one of its own and none the
// factory's (30, 0 dB), so that settings that reached the wrong amplifier show.
int GainCode(int address, int channel) {
    return 10 + 5 * (address - 1) + (channel - 1);
}

class UsbCliTest : public TempFolder {
  protected:
    static constexpr int kFirstGainAddress = 1;
    static constexpr int kLastGainAddress = 3;

    void SetUp() override {
        TempFolder::SetUp();
        previousFolder_ = fs::current_path();
        // The slot commands keep Config_N.zov in the current folder.
        fs::current_path(dir);
    }
    void TearDown() override {
        fs::current_path(previousFolder_);
        TempFolder::TearDown();
    }

    // Puts the devices of a --simulate list on the bus behind the chip.
    void PutOnTheBus(const std::string& devices) {
        const ParsedDeviceList parsed = ParseDeviceList(devices);
        ASSERT_TRUE(parsed.devices) << parsed.error;
        ASSERT_TRUE(AddDevices(device.Bus(), *parsed.devices));
    }

    void Plug() { ASSERT_TRUE(device.Plug(kVendorId, kProductId)) << device.Error(); }

    // A settings file for the amplifiers of `devices` with GainCode on every channel of
    // AMP-1 to AMP-3: a dump of fresh amplifiers, so that it has every key the program
    // writes, with the gains changed.
    void WriteSettingsFile(const std::string& devices, const fs::path& path) {
        const fs::path fresh = Path("fresh.zov");
        const CliRun dump = RunOrvanCli({"--simulate", devices, "--virtual-time", "dump", fresh});
        ASSERT_EQ(dump.exitStatus, 0) << dump.err;
        ProfileDocument file = ProfileDocument::Load(fresh);
        for (int address = kFirstGainAddress; address <= kLastGainAddress; ++address) {
            for (int channel = 1; channel <= kChannelCount; ++channel) {
                ASSERT_TRUE(file.Set("AMP-" + std::to_string(address),
                                     "Gain_CH" + std::to_string(channel),
                                     std::to_string(GainCode(address, channel))));
            }
        }
        ASSERT_TRUE(file.Save(path));
    }

    // One run over the emulated interface, on a virtual clock of its own.
    CliRun RunOverUsb(const std::vector<std::string>& arguments) {
        const std::size_t before = device.Frames().size();
        VirtualClock clock;
        CliRun run = RunOrvanCli(arguments, &clock);
        const std::vector<Bytes> all = device.Frames();
        run.frames.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        return run;
    }

    Watchdog watchdog{std::chrono::seconds(60),
                      ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    EmulatedCh375 device;

  private:
    fs::path previousFolder_;
};

// ---- The cable pulled at every phase of every command -------------------------------

// Two amplifiers the commands work on and subwoofers at every other address (an empty
// address costs four read timeouts; a subwoofer is read back in a fraction of that), and a
// remote controller for the slot commands.
constexpr const char* kDevices =
    "1=2ch,2=4ch,3=sub,4=sub,5=sub,6=sub,7=sub,8=sub,9=sub,10=sub,remote";

// What a command that did its work says it did; none of it may stand on stdout when the
// link was lost before the work was done.
const std::vector<std::string> kDoneClaims = {"sent to", "stored in", "saved to", "copied",
                                              "set to"};

// What a command needs in the folder: nothing, a settings file CAR, a file KEPT that dump
// replaces, or config 1 saved (Config_1.zov and the controller's slot).
enum class Files { None, Car, DumpOverKept, SlotSaved };

struct CommandCase {
    const char* name;
    std::vector<std::string> arguments;  // CAR and KEPT stand for the files of the case
    Files files;
    // What the command says on stdout when it worked; empty: it prints a result.
    const char* done;
    int healthyExit;  // diff: 1, the file differs from the amplifiers
    int lostExit;     // diff: 2, trouble
};

void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

// Where the plug comes out: after how many frames of the run, as found in a healthy run.
struct Pull {
    std::string phase;
    std::size_t afterFrames = 0;
};

// The phases of a healthy run's frames: the presence queries, the register reads of the
// read-back, the remote controller's check, then the command's own frames (if any).
std::vector<Pull> PullPoints(const std::vector<Bytes>& frames) {
    std::size_t presenceEnd = 0;  // one past the last presence query
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (Is(frames[i], Command::Presence)) {
            presenceEnd = i + 1;
        }
    }
    std::size_t check = presenceEnd;
    while (check < frames.size() && !Is(frames[check], Command::ControllerCheck)) {
        ++check;
    }
    if (presenceEnd == 0 || check == frames.size() || check == presenceEnd) {
        ADD_FAILURE() << "the healthy run has no presence queries, read-back and remote check";
        return {};
    }
    std::vector<Pull> pulls = {
        {"during presence", presenceEnd / 2},
        {"between presence and read-back", presenceEnd},
        {"mid read-back", (presenceEnd + check) / 2},
        {"at the remote controller check", check},
    };
    const std::size_t operationFrames = frames.size() - check - 1;
    if (operationFrames > 0) {
        pulls.push_back({"mid-operation", check + 1 + operationFrames / 2});
    }
    return pulls;
}

class UsbCliUnplugTest : public UsbCliTest, public ::testing::WithParamInterface<CommandCase> {
  protected:
    void SetUp() override {
        UsbCliTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        PutOnTheBus(kDevices);
        const CommandCase& c = GetParam();
        if (c.files == Files::Car) {
            WriteSettingsFile(kDevices, car);
        }
        if (c.files == Files::SlotSaved) {
            SaveSlotOnTheBus();
        }
    }

    // Config 1 saved as orvan-cli saves it, but on the simulated bus alone: the remote
    // controller then holds the slot, and the current folder Config_1.zov.
    void SaveSlotOnTheBus() {
        const fs::path state = Path("state.json");
        ASSERT_EQ(SaveSimState(device.Bus(), state), std::nullopt);
        const CliRun save = RunOrvanCli({"--simulate", kDevices, "--sim-state", state,
                                         "--virtual-time", "--yes", "slot", "save", "1"});
        ASSERT_EQ(save.exitStatus, 0) << save.err;
        ASSERT_EQ(LoadSimState(state, device.Bus()), std::nullopt);
    }

    std::vector<std::string> Arguments() const {
        std::vector<std::string> arguments = GetParam().arguments;
        for (std::string& argument : arguments) {
            if (argument == "CAR") {
                argument = car.string();
            } else if (argument == "KEPT") {
                argument = kept.string();
            }
        }
        return arguments;
    }

    const fs::path car = Path("car.zov");
    const fs::path kept = Path("kept.zov");
};

// A healthy run first, over the same emulated interface: it does the work and says so, and
// its frames tell where each phase lies. Then, from the same devices each time, the cable
// comes out before the first frame of each phase: the command fails (exit 1, diff 2), says
// nothing on stdout that claims the work was done, ends on one line of orvan-cli that says
// the link was lost, and a file that dump would have replaced keeps its bytes.
TEST_P(UsbCliUnplugTest, CommandFailsWhereverTheCableComesOut) {
    const CommandCase& c = GetParam();
    const SimulatedBus before = device.Bus();
    Plug();

    const CliRun healthy = RunOverUsb(Arguments());
    ASSERT_EQ(healthy.exitStatus, c.healthyExit) << healthy.err;
    if (*c.done != '\0') {
        EXPECT_THAT(healthy.out, HasSubstr(c.done));
    } else {
        EXPECT_NE(healthy.out, "");
    }
    const std::vector<Pull> pulls = PullPoints(healthy.frames);
    ASSERT_FALSE(pulls.empty());

    for (const Pull& pull : pulls) {
        SCOPED_TRACE(pull.phase + ", after frame " + std::to_string(pull.afterFrames) + " of " +
                     std::to_string(healthy.frames.size()));
        device.Bus() = before;
        if (device.WaitUntilGone(std::chrono::milliseconds(0))) {
            Plug();  // pulled in the run before
        }
        std::string keptBytes;
        if (c.files == Files::DumpOverKept) {
            WriteSettingsFile(kDevices, kept);
            keptBytes = ReadWhole(kept);
            ASSERT_NE(keptBytes, "");
        }
        device.UnplugAfterFrame(device.Frames().size() + pull.afterFrames);

        const CliRun run = RunOverUsb(Arguments());

        EXPECT_TRUE(device.WaitUntilGone(std::chrono::seconds(5))) << "the plug was not pulled";
        EXPECT_EQ(run.frames.size(), pull.afterFrames);
        EXPECT_EQ(run.exitStatus, c.lostExit) << Summary(run);
        const std::vector<std::string> out = Lines(run.out);
        const auto claims = [](const std::string& line) {
            return std::ranges::any_of(kDoneClaims, [&line](const std::string& claim) {
                return line.find(claim) != std::string::npos;
            });
        };
        const auto claim = std::ranges::find_if(out, claims);
        EXPECT_TRUE(claim == out.end()) << "claims the work was done: " << *claim;
        if (*c.done == '\0') {
            EXPECT_EQ(out.size(), 0u) << "a result made of what could not be read\n"
                                      << Summary(run);
        }
        const std::string last = LastLine(run.err);
        EXPECT_THAT(last, StartsWith("orvan-cli: ")) << Summary(run);
        EXPECT_THAT(last, HasSubstr("the link was lost")) << Summary(run);
        if (c.files == Files::DumpOverKept) {
            EXPECT_TRUE(ReadWhole(kept) == keptBytes) << "dump changed the file it could not fill";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, UsbCliUnplugTest,
    ::testing::Values(
        CommandCase{"Apply", {"--yes", "apply", "CAR"}, Files::Car, "sent to", 0, 1},
        CommandCase{"Store", {"--yes", "store"}, Files::None, "stored in", 0, 1},
        CommandCase{"Set", {"set", "1", "1", "gain", "-6"}, Files::None, "sent to", 0, 1},
        CommandCase{"SetAndStore",
                    {"--yes", "set", "1", "1", "gain", "-6", "--store"},
                    Files::None,
                    "stored in",
                    0,
                    1},
        CommandCase{"Reset", {"--yes", "reset", "1"}, Files::None, "set to", 0, 1},
        CommandCase{"Link", {"--yes", "link", "2"}, Files::None, "copied", 0, 1},
        CommandCase{"SlotSave", {"--yes", "slot", "save", "1"}, Files::None, "saved to", 0, 1},
        CommandCase{"SlotRead", {"--yes", "slot", "read", "1"}, Files::SlotSaved, "sent to", 0, 1},
        CommandCase{"Scan", {"scan"}, Files::None, "", 0, 1},
        CommandCase{"Get", {"get", "1", "1", "gain"}, Files::None, "", 0, 1},
        CommandCase{"Dump", {"dump", "KEPT"}, Files::DumpOverKept, "saved to", 0, 1},
        CommandCase{"Diff", {"diff", "CAR", "amps"}, Files::Car, "", 1, 2}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

// ---- A late presence reply ------------------------------------------------------------

constexpr const char* kTwoAmplifiers = "1=5ch,2=4ch,remote";

struct LateReplyCase {
    const char* name;
    std::size_t lateQuery;  // the presence query of the run whose reply comes late
};

void PrintTo(const LateReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class UsbLatePresenceReplyTest : public UsbCliTest,
                                 public ::testing::WithParamInterface<LateReplyCase> {
  protected:
    void SetUp() override {
        UsbCliTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        PutOnTheBus(kTwoAmplifiers);
        WriteSettingsFile(kTwoAmplifiers, car);
    }

    // The same command over the simulated bus with every reply in time; `state` keeps
    // what the devices hold afterwards.
    CliRun RunInTime(const std::vector<std::string>& arguments, const fs::path& state) {
        std::vector<std::string> all = {"--simulate", kTwoAmplifiers, "--sim-state", state,
                                        "--virtual-time"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return RunOrvanCli(all);
    }

    // The next run's `query`-th presence query is answered late.
    void LateReplyInTheNextRun(std::size_t query) {
        device.LatePresenceReply(device.PresenceQueries() + query);
    }

    const fs::path car = Path("car.zov");
};

// AMP-1's first presence reply comes late: it lands on AMP-1's second query, whose own
// reply then waits for AMP-2's. AMP-2's comes late: its second query's reply waits for the
// query of the empty address 3. Either way scan finds the two amplifiers as they are, and
// apply leaves each holding its own section of the file, the AMP-3 section going nowhere.
TEST_P(UsbLatePresenceReplyTest, EveryAmplifierKeepsItsOwnPlace) {
    const LateReplyCase& c = GetParam();
    const CliRun scanInTime = RunInTime({"scan"}, Path("scanned.json"));
    const CliRun applyInTime = RunInTime({"--yes", "apply", car}, Path("applied.json"));
    ASSERT_EQ(scanInTime.exitStatus, 0) << scanInTime.err;
    ASSERT_EQ(applyInTime.exitStatus, 0) << applyInTime.err;
    SimulatedBus applied;
    ASSERT_EQ(LoadSimState(Path("applied.json"), applied), std::nullopt);
    Plug();

    LateReplyInTheNextRun(c.lateQuery);
    const CliRun scan = RunOverUsb({"scan"});
    EXPECT_EQ(scan.exitStatus, 0) << scan.err;
    std::vector<std::string> amplifiers;
    for (const std::string& line : Lines(scan.out)) {
        if (line.starts_with("AMP-")) {
            amplifiers.push_back(line);
        }
    }
    EXPECT_EQ(amplifiers, (std::vector<std::string>{"AMP-1  five-channel  CH1-CH5",
                                                    "AMP-2  four-channel  CH1-CH4"}));
    EXPECT_EQ(scan.out, scanInTime.out);
    // The late reply struck: an address was asked once more than an answer in time needs.
    EXPECT_GT(CountOf(scan.frames, Command::Presence), 2 + (kAddressCount - 2) * kPresenceTries);

    LateReplyInTheNextRun(c.lateQuery);
    const CliRun apply = RunOverUsb({"--yes", "apply", car});
    EXPECT_EQ(apply.exitStatus, 0) << apply.err;
    EXPECT_EQ(apply.out, applyInTime.out);
    for (int address : {1, 2}) {
        SCOPED_TRACE("AMP-" + std::to_string(address));
        const SimAmplifier* amp = device.Bus().AmplifierAt(address);
        ASSERT_NE(amp, nullptr);
        for (int channel = 1; channel <= kChannelCount; ++channel) {
            if ((AvailableChannelsFor(amp->Kind()) >> (channel - 1) & 1) != 0) {
                EXPECT_EQ(HeldGain(device.Bus(), address, channel), GainCode(address, channel))
                    << "CH" << channel;
            }
        }
        // Every register as the same apply with every reply in time leaves it.
        for (const SimProcessor processor : {SimProcessor::Main, SimProcessor::Channel5}) {
            std::vector<int> differing;
            for (int r = 0; applied.Register(address, processor, r); ++r) {
                if (device.Bus().Register(address, processor, r) !=
                    applied.Register(address, processor, r)) {
                    differing.push_back(r);
                }
            }
            EXPECT_EQ(differing, std::vector<int>{})
                << "registers of processor " << static_cast<int>(processor);
        }
    }
    for (const CliRun* run : {&scan, &apply}) {
        EXPECT_EQ(std::ranges::count_if(
                      run->frames, [](const Bytes& frame) { return IsRegisterFrameTo(frame, 3); }),
                  0)
            << "a register frame went to address 3";
        EXPECT_GT(std::ranges::count_if(
                      run->frames, [](const Bytes& frame) { return IsRegisterFrameTo(frame, 2); }),
                  0);
    }
}

INSTANTIATE_TEST_SUITE_P(LateReplies, UsbLatePresenceReplyTest,
                         ::testing::Values(LateReplyCase{"OfAmp1", 1}, LateReplyCase{"OfAmp2", 2}),
                         [](const ::testing::TestParamInfo<LateReplyCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- What an installer reads ------------------------------------------------------------

// One five-channel amplifier and nothing else: discovery is 37 presence queries, 210
// register reads and the remote controller's check (248 frames), and an apply sends 498
// more. The plug pulled after frame 2 (AMP-1 has answered, no register read yet) and
// after frame 250 (two frames into the apply): each command's every line.
struct TellCase {
    const char* name;
    std::vector<std::string> args;
    std::size_t pullAfter;
    std::vector<std::string> err;
};

void PrintTo(const TellCase& c, std::ostream* os) {
    *os << c.name;
}

class UsbCliTellsTest : public UsbCliTest, public ::testing::WithParamInterface<TellCase> {};

TEST_P(UsbCliTellsTest, EveryLineOfARunCutShort) {
    const TellCase& c = GetParam();
    PutOnTheBus("1=5ch");
    WriteSettingsFile("1=5ch", Path("car.zov"));
    const std::string kept = "[System]\r\nAMP Found=1\r\n";
    ASSERT_TRUE(WriteWhole(Path("car-kept.zov"), kept));
    Plug();
    device.UnplugAfterFrame(c.pullAfter);
    const CliRun run = RunOverUsb(c.args);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Lines(run.err), c.err);
    EXPECT_EQ(run.frames.size(), c.pullAfter);
    EXPECT_EQ(ReadWhole(Path("car-kept.zov")), kept) << "dump replaced a file it could not fill";
}

const char* const kUnplugged =
    "orvan: the CH375 USB interface was disconnected; working without amplifiers";
const char* const kOneWriteFailed =
    "orvan-cli: 1 write failed; the devices may not have received everything that was sent";

INSTANTIATE_TEST_SUITE_P(
    OneAmplifier, UsbCliTellsTest,
    ::testing::Values(
        TellCase{"ApplyPulledAtFrame2",
                 {"--yes", "apply", "car.zov"},
                 2,
                 {kUnplugged,
                  "orvan-cli: the link was lost; 245 frames that were still to be sent were not "
                  "sent",
                  kOneWriteFailed,
                  "orvan-cli: apply: car.zov not sent: the link was lost during discovery, after 2 "
                  "frames"}},
        TellCase{"ApplyPulledAtFrame250",
                 {"--yes", "apply", "car.zov"},
                 250,
                 {kUnplugged,
                  "orvan-cli: the link was lost; 495 frames that were still to be sent were not "
                  "sent",
                  kOneWriteFailed,
                  "orvan-cli: apply: car.zov not fully sent: the link was lost after 2 of 498 "
                  "frames (AMP-1 incomplete)"}},
        TellCase{"DumpPulledAtFrame2",
                 {"dump", "car-kept.zov"},
                 2,
                 {kUnplugged,
                  "orvan-cli: the link was lost; 245 frames that were still to be sent were not "
                  "sent",
                  kOneWriteFailed,
                  "orvan-cli: dump: nothing was written to car-kept.zov: the link was lost during "
                  "discovery, after 2 frames"}},
        TellCase{
            "DumpPulledMidReadBack",
            {"dump", "car-kept.zov"},
            100,
            {kUnplugged,
             "orvan-cli: the link was lost; 147 frames that were still to be sent were not "
             "sent",
             "orvan-cli: 1 register read failed; the values read may be wrong", kOneWriteFailed,
             "orvan-cli: dump: nothing was written to car-kept.zov: the link was lost during "
             "discovery, after 100 frames"}},
        TellCase{"ScanPulledAtFrame2",
                 {"scan"},
                 2,
                 {kUnplugged,
                  "orvan-cli: the link was lost; 245 frames that were still to be sent were not "
                  "sent",
                  kOneWriteFailed,
                  "orvan-cli: scan: the scan is incomplete: the link was lost during discovery, "
                  "after 2 frames"}},
        TellCase{"ScanPulledAtTheRemoteCheck",
                 {"scan"},
                 247,
                 {kUnplugged, "orvan-cli: the link was lost", kOneWriteFailed,
                  "orvan-cli: scan: the scan is incomplete: the link was lost during discovery, "
                  "after 247 frames"}}),
    [](const ::testing::TestParamInfo<TellCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvan::testing
