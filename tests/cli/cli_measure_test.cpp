/*
 * Runs orvan-cli as a user would and judges each run by its exit status, its two output streams,
 * the file it writes, the frames in its trace and the registers left in state.json. That state
 * file is the only link between runs: the fixture fills it, each simulated run works on it, and
 * the tests load it before and after to see whether a measurement left the amplifiers as they
 * were. The free functions rebuild the expected register writes from such a snapshot, so the wire
 * can be compared frame by frame. Successful, refused, interrupted and mistyped measurements are
 * all covered.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "files/measurement_import.h"
#include "link/register_map.h"
#include "link/tracing_transport.h"
#include "model/device_words.h"
#include "sim/car_file.h"
#include "sim/sim_state.h"
#include "tests/cli/cli_process.h"
#include "tests/support/bus_fixture.h"
#include "tests/support/sim_car.h"

// orvan-cli measure, end to end on the demo bus and the simulated car.
namespace orvan::clitest {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::RegisterOf;

// The amplifiers' state lives in the file, not in this object. A test that wants a comparison must
// therefore call State() before the run it examines, because a later call sees whatever that run
// left behind.
class CliMeasure : public CliFolder {
  protected:
    // The demo bus kept in state.json, with levels an installer would have left: a few
    // channels turned down, one muted at the window (level 0).
    void SetUp() override {
        CliFolder::SetUp();
        // The edits make levels differ between channels, so a restore that wrote one common level
        // would show up. AMP-1 CH5 is included because channel 5 has companion registers besides
        // its level. AMP-3 CH2 has to be muted here, as a later test expects measuring it to be
        // turned down.
        const std::vector<std::vector<std::string>> edits = {
            {"set", "2", "3", "gain", "-7"},
            {"set", "1", "5", "gain", "-3"},
            {"set", "3", "2", "mute", "on"},
        };
        // Each edit is a run of its own on the same state file, so the changes add up.
        for (const auto& edit : edits) {
            std::vector<std::string> args = {"--simulate", "demo", "--virtual-time", "--sim-state",
                                             "state.json"};
            args.insert(args.end(), edit.begin(), edit.end());
            const CliRun run = Run(args);
            // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test
            // starts from half-prepared levels.
            ASSERT_EQ(run.status, 0) << run.err;
        }
    }

    // Puts the simulation options before the command name and the caller's options after it. The
    // result comes back unchecked, since several tests expect the run to fail. A test that must
    // not have --simulate calls Run directly.
    CliRun Measure(std::vector<std::string> options) const {
        std::vector<std::string> args = {"--simulate",  "demo",       "--virtual-time",
                                         "--sim-state", "state.json", "measure"};
        args.insert(args.end(), options.begin(), options.end());
        return Run(args);
    }

    SimulatedBus State() const {
        SimulatedBus bus;
        // Loading gives an optional problem text. The dereference in the message below is
        // evaluated only when the expectation fails, which is when there is a text to print.
        const auto problem = SimStateFromJson(testing::ReadWhole(Path("state.json")), bus);
        EXPECT_FALSE(problem) << *problem;
        return bus;
    }
};

void ExpectSameRegisters(const SimulatedBus& before, const SimulatedBus& after) {
    // The address lists must match before the loop, which looks up every address in both buses and
    // dereferences the result. ASSERT leaves only this function, so the calling test goes on after
    // a failure here.
    ASSERT_EQ(before.AmplifierAddresses(), after.AmplifierAddresses());
    for (int address : before.AmplifierAddresses()) {
        EXPECT_EQ(before.AmplifierAt(address)->Registers(), after.AmplifierAt(address)->Registers())
            << "AMP-" << address;
        EXPECT_EQ(before.AmplifierAt(address)->Memory(), after.AmplifierAt(address)->Memory())
            << "AMP-" << address;
    }
}

// Gives the sub-code that WriteFrame needs for a register. It depends on the processor holding the
// register, not on the channel number passed around elsewhere, so a register on the ChannelFive
// processor gets 0x22 and any other gets 0x12.
std::uint8_t SubCode(reg::Register where) {
    return where.processor == reg::Processor::ChannelFive ? 0x22 : 0x12;
}

// The register writes after discovery, each frame as it went out.
std::vector<TraceLine> WritesAfterDiscovery(const std::string& trace) {
    const auto lines = ParseTrace(trace);
    // An unreadable trace is reported here, and the loop then runs over an empty list. The caller
    // gets no writes and its comparison fails as well, instead of the test crashing.
    EXPECT_TRUE(lines);
    std::vector<TraceLine> writes;
    const Bytes remoteAnswer = {0xAA, 0x06, 0x01, 0xAA};
    bool discovered = false;
    for (const TraceLine& line : lines.value_or(std::vector<TraceLine>{})) {
        // The remote controller's answer marks the end of discovery, and the flag stays set from
        // then on. Without that exact answer in the trace the result is empty.
        if (line.dir == 'R' && line.bytes == remoteAnswer) {
            discovered = true;
        } else if (discovered && line.dir == 'W' && line.bytes.size() == 9 &&
                   line.bytes[1] == 0x02) {
            // Only nine-byte frames with 0x02 in the second byte count as register writes. The
            // length is tested first, so a shorter frame is never indexed out of range.
            writes.push_back(line);
        }
    }
    return writes;
}

// The frames of one register write as the link sends it: twice.
void AddWrite(std::vector<Bytes>& frames, int address, reg::Register where, std::uint32_t word) {
    const Bytes frame = testing::WriteFrame(SubCode(where), address, where.number, word);
    // Both copies go into the list, so a link that sent a write once, or three times, would no
    // longer match.
    frames.push_back(frame);
    frames.push_back(frame);
}

// A channel's level writes: its level, and for channel 5 the two companions after it.
void AddLevel(std::vector<Bytes>& frames, const SimulatedBus& bus, int address, int channel,
              std::optional<std::uint32_t> level) {
    const reg::Register where = reg::Level(channel);
    // With a level given, that word is expected; without one, the word the snapshot holds. The
    // same function thus describes muting and restoring. Most channels add two frames, channel 5
    // adds six: three registers, each sent twice.
    AddWrite(frames, address, where, level.value_or(RegisterOf(bus, address, where)));
    if (channel == 5) {
        for (const reg::Register companion : {reg::kLevelCompanionA, reg::kLevelCompanionB}) {
            // When a level is set, both companions get the same fixed word whatever the level is.
            // When it is restored, each gets back its own old value from the snapshot.
            AddWrite(frames, address, companion,
                     level ? kChannel5LevelCompanion : RegisterOf(bus, address, companion));
        }
    }
}

TEST_F(CliMeasure, MeasuresChannel1OfTheDemoBusAndPutsEveryLevelBackFrameForFrame) {
    const SimulatedBus before = State();
    const CliRun run = Measure(
        {"--address", "1", "--channel", "1", "--out", "fl.txt", "--json", "--trace", "wire.txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    // The figures: the tweeter is 75 cm from the driver's seat, wired the right way round.
    const auto figures = nlohmann::ordered_json::parse(run.out, nullptr, false);
    ASSERT_FALSE(figures.is_discarded()) << run.out;
    std::vector<std::string> keys;
    for (const auto& item : figures.items()) {
        keys.push_back(item.key());
    }
    // ordered_json keeps the keys as they were printed, so this checks their order as well as
    // their names.
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "format_version", "address", "channel", "position", "delay_cm", "phase_deg",
                        "measurement_file", "arrival_ms", "distance_cm", "polarity",
                        "peak_to_noise_db", "clipped", "absolute_timing", "xruns"}));
    EXPECT_NEAR(figures["distance_cm"].get<double>(), 75.0, 1.0);
    // Sound covers 34.3 cm in a millisecond, so 75 cm takes about 2.187 ms. The tolerance, about
    // 0.029 ms, is the same 1 cm allowed for the distance above.
    EXPECT_NEAR(figures["arrival_ms"].get<double>(), 75.0 / 34.3, 1.0 / 34.3);
    EXPECT_EQ(figures["polarity"], "normal");
    EXPECT_GT(figures["peak_to_noise_db"].get<double>(), 60.0);
    EXPECT_EQ(figures["clipped"], false);
    EXPECT_EQ(figures["absolute_timing"], true);
    EXPECT_EQ(figures["xruns"], 0);

    // The file is a measurement the program's own importer reads: the sweep's band.
    const ImportedMeasurement measurement = ReadMeasurementFile(Path("fl.txt"));
    ASSERT_TRUE(measurement.measurement) << measurement.error;
    EXPECT_NEAR(measurement.measurement->Hz.front(), 20.0, 1e-6);
    EXPECT_GT(measurement.measurement->Hz.back(), 19800.0);  // 48 points an octave from 20 Hz
    EXPECT_LE(measurement.measurement->Hz.back(), 20000.0);
    EXPECT_GT(measurement.measurement->Hz.size(), 400u);
    EXPECT_TRUE(testing::ReadWhole(Path("fl.txt"))
                    .starts_with("* Orvan measurement: AMP-1 CH1, sweep 20-20000 Hz, 2.0 s at "
                                 "-20.0 dBFS, simulated car, microphone position 1\n"));

    // Every register of every amplifier as it was, the muted one included.
    ExpectSameRegisters(before, State());

    // The frames: the window's mute click for every other channel, amplifier by amplifier,
    // then each channel's level as it was read before, the last muted first.
    std::vector<Bytes> mutes;
    // Records the order of muting, so the restores can be derived by walking it backwards.
    std::vector<std::pair<int, int>> muted;
    for (int address : before.AmplifierAddresses()) {
        for (int channel : ChannelsOf(before.AmplifierAt(address)->Kind())) {
            // Only the measured channel is left out. AMP-3 CH2 is already at level 0 but is still
            // expected to be muted and restored like the others.
            if (address != 1 || channel != 1) {
                AddLevel(mutes, before, address, channel, LevelWord(0));
                muted.emplace_back(address, channel);
            }
        }
    }
    std::vector<Bytes> restores;
    for (auto it = muted.rbegin(); it != muted.rend(); ++it) {
        // No level is passed, so the words come from the snapshot taken before the run.
        AddLevel(restores, before, it->first, it->second, std::nullopt);
    }
    std::vector<Bytes> expected = mutes;
    expected.insert(expected.end(), restores.begin(), restores.end());
    const std::vector<TraceLine> writes =
        WritesAfterDiscovery(testing::ReadWhole(Path("wire.txt")));
    std::vector<Bytes> written;
    for (const TraceLine& line : writes) {
        written.push_back(line.bytes);
    }
    // One comparison covers the frames' content, their number and their order, and it also fails
    // on any extra register write after discovery.
    EXPECT_EQ(written, expected);
    EXPECT_EQ(muted.size(), 11u);  // 4 + 4 + 2 + 1 channels
    // On the virtual clock: each write's two frames 5 ms apart and 5 ms before the next, and
    // between the last mute and the first restore the session of the sweep: 2 s, half a second
    // of tail and the interface's 1024 samples, 2521.3 ms, waited as 2522.
    ASSERT_EQ(writes.size(), expected.size());
    // Starts at 1 because each gap is measured from the frame before. Index mutes.size() is the
    // first restore frame, so its gap spans the sweep: 5 + 2522 = 2527 ms. The 1024 samples make
    // 21.3 ms at 48 kHz, which gives the 2521.3 ms above.
    for (std::size_t i = 1; i < writes.size(); ++i) {
        const double gap = writes[i].ms - writes[i - 1].ms;
        EXPECT_DOUBLE_EQ(gap, i == mutes.size() ? 5.0 + 2522.0 : 5.0) << "frame " << i;
    }
}

TEST_F(CliMeasure, TheMeasurementIsWhatFitEqTakes) {
    ASSERT_EQ(Run({"--simulate", "demo", "--virtual-time", "--sim-state", "state.json", "dump",
                   "car.zov"})
                  .status,
              0);
    // The settings were dumped before this run from the same state file, so the fit below gets
    // settings and a measurement that belong together.
    const CliRun measure = Measure({"--address", "1", "--channel", "3", "--out", "door.txt"});
    ASSERT_EQ(measure.status, 0) << measure.err;
    const std::vector<std::string> lines = Lines(measure.out);
    ASSERT_EQ(lines.size(), 2u) << measure.out;
    EXPECT_TRUE(lines[0].starts_with("measure: AMP-1 CH3: arrival ")) << lines[0];
    EXPECT_NE(lines[0].find(", polarity normal, "), std::string::npos) << lines[0];
    // From 20 to 20000 Hz is log2(1000), about 9.966 octaves. At 48 points an octave that is 478.4
    // steps, so 478 whole steps and the starting point make 479 points.
    EXPECT_EQ(lines[1], "measure: 479 points from 20 to 20000 Hz written to door.txt");
    // The fit works from the two files alone: no simulated bus is given. Address and channel must
    // be those just measured.
    const CliRun fit = Run({"fit-eq", "car.zov", "door.txt", "--address", "1", "--channel", "3",
                            "--range", "60:4000", "--out", "fitted.zov", "--json"});
    ASSERT_EQ(fit.status, 0) << fit.err;
    const auto report = nlohmann::json::parse(fit.out, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << fit.out;
    // The door's cabin and break-up are there to be fitted: the fit makes them flatter.
    EXPECT_LT(report["after"]["rms_db"].get<double>(), report["before"]["rms_db"].get<double>());
}

TEST_F(CliMeasure, ARecordingThatLostBlocksIsRefusedAndTheLevelsAreBack) {
    std::string car = testing::ReadWhole(ORVAN_DEFAULT_CAR_FILE);
    const std::string clean = "\"lost_blocks\": []";
    // The replacement depends on this exact text in the default car file. If its spelling or
    // spacing changes, the test stops here, where replace() would otherwise throw on the missing
    // position.
    ASSERT_NE(car.find(clean), std::string::npos);
    car.replace(car.find(clean), clean.size(), "\"lost_blocks\": [30]");
    ASSERT_TRUE(testing::WriteWhole(Path("flaky.json"), car));
    const SimulatedBus before = State();
    const CliRun run = Measure({"--address", "1", "--channel", "2", "--out", "fr.txt", "--json",
                                "--sim-car", "flaky.json"});
    EXPECT_EQ(run.status, 1);
    // A refused measurement prints no JSON even though --json was asked for; the reason goes to
    // stderr alone.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "orvan-cli: measure: AMP-1 CH2 not measured: the audio system lost 1 block of the "
              "recording (xruns): the measurement is refused; measure again, with fewer programs "
              "running\n");
    EXPECT_FALSE(fs::exists(Path("fr.txt")));
    // The recording is refused only after the other channels were muted for it, so this shows that
    // the restore also happens on the failing path.
    ExpectSameRegisters(before, State());
}

TEST_F(CliMeasure, AClippedRecordingIsRefused) {
    ASSERT_TRUE(testing::WriteWhole(Path("loud.json"), testing::PlainCarJson({{1, 4, {20.0}}})));
    // A level of -1 dBFS is within the accepted -80..0 range, so the run gets as far as recording.
    // The first test, which gives no level, shows a sweep at -20 dBFS.
    const CliRun run = Measure({"--address", "1", "--channel", "4", "--level", "-1", "--out",
                                "x.txt", "--sim-car", "loud.json"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "orvan-cli: measure: AMP-1 CH4 not measured: the recording clipped: lower the sweep "
              "level or the microphone's gain\n");
    EXPECT_FALSE(fs::exists(Path("x.txt")));
}

// The cable comes out two mute clicks in: the two channels muted stay muted, and are named.
TEST_F(CliMeasure, ALostLinkNamesTheChannelsItLeftMuted) {
    // A complete run first, to learn from its trace how many frames go out before muting starts.
    // It puts the levels back, so the second run begins from the same state and sends the same
    // frames up to the cut.
    const CliRun clean =
        Measure({"--address", "1", "--channel", "1", "--out", "a.txt", "--trace", "clean.txt"});
    ASSERT_EQ(clean.status, 0) << clean.err;
    const auto lines = ParseTrace(testing::ReadWhole(Path("clean.txt")));
    ASSERT_TRUE(lines);
    std::size_t framesBeforeMuting = 0;
    for (const TraceLine& line : *lines) {
        // Only written frames count, as the unplug fault is given in frames sent.
        if (line.dir != 'W') {
            continue;
        }
        if (line.bytes.size() == 9 && line.bytes[1] == 0x02 && line.bytes[4] == 210) {
            break;  // the first mute: CH2's level
        }
        ++framesBeforeMuting;
    }
    const SimulatedBus before = State();
    // Four more frames are let through: CH2 and CH3, one level register each, sent twice. CH1 is
    // being measured and is not muted, so the cut falls before the first frame for CH4.
    const CliRun run =
        Measure({"--address", "1", "--channel", "1", "--out", "b.txt", "--sim-faults",
                 "unplug=" + std::to_string(framesBeforeMuting + 4)});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    const std::vector<std::string> err = Lines(run.err);
    ASSERT_FALSE(err.empty());
    // Only the last line of stderr is compared.
    EXPECT_EQ(err.back(),
              "orvan-cli: measure: AMP-1 CH1 not measured: the link was lost while muting; nothing "
              "was measured; AMP-1 CH2 and AMP-1 CH3 may still be muted: set their levels again "
              "(injected faults: link unplugged after " +
                  std::to_string(framesBeforeMuting + 4) + " frames)")
        << run.err;
    EXPECT_FALSE(fs::exists(Path("b.txt")));
    // What the message says is what the amplifiers hold.
    const SimulatedBus after = State();
    // With the link gone nothing could be put back, so the two channels still hold the level 0
    // word.
    for (int channel : {2, 3}) {
        EXPECT_EQ(RegisterOf(after, 1, reg::Level(channel)), LevelWord(0)) << channel;
    }
    for (int address : before.AmplifierAddresses()) {
        for (int channel : ChannelsOf(before.AmplifierAt(address)->Kind())) {
            if (address == 1 && (channel == 2 || channel == 3)) {
                continue;
            }
            // The channels after the cut must hold their old levels, which also shows that the
            // message names no channel too few.
            EXPECT_EQ(RegisterOf(after, address, reg::Level(channel)),
                      RegisterOf(before, address, reg::Level(channel)))
                << "AMP-" << address << " CH" << channel;
        }
    }
}

TEST_F(CliMeasure, TheCalibrationIsTakenOffTheResponse) {
    const CarMicrophone& mic = DefaultCarModel().Microphone;
    // The calibration is made from the default car's microphone, and the runs below name no other
    // car, so it describes the microphone that does the recording.
    ASSERT_TRUE(testing::WriteWhole(Path("mic.cal"), MicrophoneCalibrationText(mic, 24)));
    ASSERT_EQ(Measure({"--address", "2", "--channel", "3", "--out", "raw.txt"}).status, 0);
    const CliRun calibrated = Measure(
        {"--address", "2", "--channel", "3", "--out", "cal.txt", "--calibration", "mic.cal"});
    ASSERT_EQ(calibrated.status, 0) << calibrated.err;
    const auto raw = ReadMeasurementFile(Path("raw.txt")).measurement;
    const auto cal = ReadMeasurementFile(Path("cal.txt")).measurement;
    ASSERT_TRUE(raw && cal);
    // The two responses are compared point by point by index, so they must be equally long.
    ASSERT_EQ(raw->Hz.size(), cal->Hz.size());
    for (std::size_t i = 0; i < raw->Hz.size(); ++i) {
        const double deviation = 20.0 * std::log10(std::abs(MicrophoneResponse(mic, raw->Hz[i])));
        // Calibrating subtracts the microphone's deviation and its sensitivity, both in dB. With a
        // deviation of +2 dB and a sensitivity of -3 dB, for example, the calibrated value would
        // lie 1 dB above the raw one. The level set for this channel affects both runs alike and
        // drops out of the difference.
        EXPECT_NEAR(cal->Db[i] - raw->Db[i], -(deviation + mic.SensitivityDb), 0.02)
            << raw->Hz[i] << " Hz";
    }
}

TEST_F(CliMeasure, ALoopbackTimesFromItselfAndTheMicrophonePositionMoves) {
    // Runs one measurement of AMP-1 CH3 with extra options and returns its figures. The lambda
    // returns a value, so it checks with EXPECT: ASSERT works only in functions returning void.
    const auto figures = [this](std::vector<std::string> extra) {
        std::vector<std::string> args = {"--address", "1",     "--channel", "3",
                                         "--out",     "m.txt", "--json"};
        args.insert(args.end(), extra.begin(), extra.end());
        const CliRun run = Measure(args);
        EXPECT_EQ(run.status, 0) << run.err;
        return nlohmann::json::parse(run.out, nullptr, false);
    };
    const auto plain = figures({});
    const auto looped = figures({"--loopback", "car:loopback_1"});
    // Timing from the loopback port must give the same distance as timing without it, to within
    // half a millimetre.
    EXPECT_NEAR(looped["distance_cm"].get<double>(), plain["distance_cm"].get<double>(), 0.05);
    EXPECT_EQ(looped["absolute_timing"], true);
    // The left door is 68 cm from the driver and 172 cm from the rear right seat.
    const auto rear = figures({"--position", "4"});
    // Comparing the difference, 104 cm, cancels any constant offset common to both distances.
    EXPECT_NEAR(rear["distance_cm"].get<double>() - plain["distance_cm"].get<double>(),
                172.0 - 68.0, 1.0);
}

TEST_F(CliMeasure, MistakesAreToldInOneLineBeforeAnythingIsSent) {
    const SimulatedBus before = State();
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--sweep-seconds", "0.01"}, "the sweep must last 0.1..60 s (not 0.01 s)"},
        {{"--sweep-seconds", "two"}, "--sweep-seconds: 'two' is not a number of seconds"},
        {{"--level", "3"}, "the sweep level must be -80..0 dBFS (not 3 dBFS)"},
        {{"--level", "-6dB"}, "--level: '-6dB' is not a level in dBFS"},
        {{"--calibration", "none.cal"}, "--calibration none.cal: no such file"},
        {{"--sim-car", "none.json"}, "--sim-car none.json: no such file"},
        {{"--position", "5"},
         "measure: the audio interface could not be opened: the simulated car has microphone "
         "positions 1..4, not 5; nothing was sent"},
        {{"--playback", "car:input_3"},
         "measure: the audio interface could not be opened: the simulated car has no playback "
         "port 'car:input_3' (it has car:input_1, car:input_2); nothing was sent"},
        {{"--audio", "pipewire"},
         "measure: --audio pipewire needs the ports to use: --playback PORT (the output that "
         "feeds the amplifiers) and --capture PORT (the microphone); pw-link -io lists them; "
         "nothing was sent"},
    };
    for (const auto& c : cases) {
        // The base command is complete and valid, so the option added from the table is the only
        // reason to fail.
        std::vector<std::string> args = {"--address", "1", "--channel", "1", "--out", "m.txt"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun run = Measure(args);
        EXPECT_EQ(run.status, 1) << c.error;
        EXPECT_EQ(run.out, "");
        // The whole of stderr is compared, which proves that there is exactly one line and no
        // further message. Mistakes in an option's value come without the "measure:" prefix; those
        // found on opening the audio have it.
        EXPECT_EQ(run.err, "orvan-cli: " + c.error + "\n");
        EXPECT_FALSE(fs::exists(Path("m.txt")));
    }
    const struct {
        std::vector<std::string> args;
        std::string error;
    } targets[] = {
        {{"--address", "7", "--channel", "1"},
         "measure: no amplifier at address 7 (found: AMP-1, AMP-2, AMP-3, AMP-4); nothing was "
         "sent"},
        {{"--address", "3", "--channel", "4"},
         "measure: AMP-3 (two-channel) has no CH4 (it has CH1-CH2); nothing was sent"},
        {{"--address", "3", "--channel", "2"},
         "measure: AMP-3 CH2 not measured: AMP-3 CH2 is at level 0 (muted): it would play "
         "nothing; give it a level first"},
    };
    // These targets are well-formed and fail only against the amplifiers found on the bus. The
    // last one depends on the mute made in SetUp.
    for (const auto& c : targets) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--out", "m.txt"});
        const CliRun run = Measure(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "orvan-cli: " + c.error + "\n");
    }
    // Without simulated amplifiers there is no simulated car to play into.
    const CliRun real =
        Run({"measure", "--address", "1", "--channel", "1", "--audio", "sim", "--out", "m.txt"});
    // This run goes through Run because Measure would add --simulate, the very option whose
    // absence is tested.
    EXPECT_EQ(real.status, 1);
    EXPECT_EQ(real.err,
              "orvan-cli: --audio sim plays into the simulated car, which needs --simulate\n");
    const CliRun carWithoutBus = Run({"--sim-car", "car.json", "scan"});
    EXPECT_EQ(carWithoutBus.err, "orvan-cli: --sim-car works only with --simulate\n");
    // One comparison at the end covers all the failed runs above that used state.json, since any
    // change they made would have stayed in the file.
    ExpectSameRegisters(before, State());
}

}  // namespace
}  // namespace orvan::clitest
