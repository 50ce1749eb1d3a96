#include "audio/pipewire_audio_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include <memory>
#include <nlohmann/json.hpp>

#include "files/measurement_import.h"
#include "measure/analysis.h"
#include "tests/audio/pipewire_daemon.h"
#include "tests/cli/cli_process.h"

// Real audio, end to end: a sweep played through a PipeWire graph of the test's own and
// recorded from the sink's monitor, as the measurement does it in a car.
namespace orvan {
namespace {

using testing::kDaemonQuantum;
using testing::PipeWireDaemon;

class PipeWireAudio : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!daemon_.Installed()) {
            GTEST_SKIP() << "pipewire is not installed (scripts/deps.sh installs pipewire-bin); "
                            "the real-audio test needs its daemon";
        }
        ASSERT_TRUE(daemon_.Running()) << daemon_.Problem();
    }

    static PipeWireSettings Loop(std::vector<std::string> playback = {"ci_sink:playback_FL"},
                                 std::vector<std::string> capture = {"ci_sink:monitor_FL"}) {
        PipeWireSettings settings;
        settings.PlaybackPorts = std::move(playback);
        settings.CapturePorts = std::move(capture);
        return settings;
    }

    PipeWireDaemon daemon_;
};

SweepSettings Sweep() {
    SweepSettings sweep;
    sweep.Seconds = 1.0;
    sweep.LevelDbfs = -6.0;
    return sweep;
}

TEST_F(PipeWireAudio, TheRecordingIsWhatWasPlayedExactlyOneCycleLater) {
    const auto started = std::chrono::steady_clock::now();
    PipeWireAudioIo audio(Loop());
    ASSERT_TRUE(audio.Open()) << audio.LastErrorText() << "\n" << daemon_.Log();
    EXPECT_EQ(audio.Quantum(), static_cast<std::size_t>(kDaemonQuantum));
    const SweepSettings settings = Sweep();
    const std::vector<float> sweep = MakeSweep(settings);
    const std::vector<std::vector<float>> playback{sweep};
    const std::size_t tail = 12000;
    const DuplexRecording recording = audio.PlayAndRecord(playback, tail);
    ASSERT_FALSE(RecordingProblem(recording)) << *RecordingProblem(recording);
    EXPECT_EQ(recording.LostBlocks, 0u);
    EXPECT_EQ(recording.OffsetSamples, static_cast<std::size_t>(kDaemonQuantum));
    EXPECT_FALSE(recording.AbsoluteTiming);
    ASSERT_EQ(recording.Channels.size(), 1u);
    const std::vector<float>& heard = recording.Channels[0];
    ASSERT_EQ(heard.size(), sweep.size() + tail + kDaemonQuantum);

    // Sample for sample: silence for one cycle, then the sweep unchanged, then silence.
    float worst = 0.0f;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        const bool inSweep =
            i >= recording.OffsetSamples && i - recording.OffsetSamples < sweep.size();
        const float played = inSweep ? sweep[i - recording.OffsetSamples] : 0.0f;
        worst = std::max(worst, std::fabs(heard[i] - played));
    }
    EXPECT_EQ(worst, 0.0f);

    // The impulse stands exactly at the graph's offset, and the loop is flat. (It is read with
    // the offset left in, so that the window has the millisecond before the impulse it
    // takes in.)
    ResponseWindow window;
    window.CrossoverHz = 0.0;
    const SweepAnalysis raw = AnalyseSweep(settings, heard, 0, window, 50.0, 16000.0);
    ASSERT_FALSE(raw.refusal) << *raw.refusal;
    EXPECT_EQ(raw.figures.PeakIndex, static_cast<std::size_t>(kDaemonQuantum));
    EXPECT_FALSE(raw.figures.Inverted);
    ASSERT_FALSE(raw.response.Db.empty());
    for (std::size_t i = 0; i < raw.response.Db.size(); ++i) {
        EXPECT_NEAR(raw.response.Db[i], 0.0, 0.1) << raw.response.Hz[i] << " Hz";
    }
    const auto [low, high] = std::minmax_element(raw.response.Db.begin(), raw.response.Db.end());
    std::printf(
        "through ci_sink: offset %zu samples, %zu blocks lost, largest difference from "
        "the sweep %g, impulse at sample %zu, 50 Hz-16 kHz within %+.4f..%+.4f dB\n",
        recording.OffsetSamples, recording.LostBlocks, static_cast<double>(worst),
        raw.figures.PeakIndex, *low, *high);
    const SweepAnalysis aligned =
        AnalyseSweep(settings, heard, recording.OffsetSamples, window, 50.0, 16000.0);
    ASSERT_FALSE(aligned.refusal) << *aligned.refusal;
    EXPECT_EQ(aligned.figures.PeakIndex, 0u);
    audio.Close();
    // Daemon, node, links, a second of sweep and the analysis: bounded well below the test's
    // limit even on a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST_F(PipeWireAudio, TwoChannelsEachComeBackOnTheirOwn) {
    PipeWireAudioIo audio(Loop({"ci_sink:playback_FL", "ci_sink:playback_FR"},
                               {"ci_sink:monitor_FR", "ci_sink:monitor_FL"}));
    ASSERT_TRUE(audio.Open()) << audio.LastErrorText();
    std::vector<float> left(4800, 0.0f);
    std::vector<float> right(4800, 0.0f);
    left[100] = 0.5f;
    right[200] = -0.25f;
    const std::vector<std::vector<float>> playback{left, right};
    const DuplexRecording recording = audio.PlayAndRecord(playback, 2048);
    ASSERT_FALSE(RecordingProblem(recording));
    ASSERT_EQ(recording.Channels.size(), 2u);
    const std::size_t offset = recording.OffsetSamples;
    for (std::size_t i = 0; i < recording.Channels[0].size(); ++i) {
        EXPECT_EQ(recording.Channels[0][i], i == offset + 200 ? -0.25f : 0.0f) << i;
        EXPECT_EQ(recording.Channels[1][i], i == offset + 100 ? 0.5f : 0.0f) << i;
    }
}

TEST_F(PipeWireAudio, ACycleThatCameLateIsALostBlockAndTheRecordingIsRefused) {
    PipeWireAudioIo audio(Loop());
    ASSERT_TRUE(audio.Open()) << audio.LastErrorText();
    // Three cycles' time (64 ms) held in one cycle, as a program hogging the CPU would.
    audio.StallCycleForTest(5, std::chrono::milliseconds(3 * kDaemonQuantum * 1000 / 48000));
    const std::vector<std::vector<float>> playback{std::vector<float>(24000, 0.1f)};
    const DuplexRecording recording = audio.PlayAndRecord(playback, 2048);
    ASSERT_FALSE(recording.Error) << *recording.Error;
    EXPECT_GE(recording.LostBlocks, 1u);
    std::printf("lost blocks after a stall of three cycles: %zu\n", recording.LostBlocks);
    const auto problem = RecordingProblem(recording);
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("(xruns): the measurement is refused"), std::string::npos) << *problem;
    // The next session, without the stall, is whole again.
    const DuplexRecording again = audio.PlayAndRecord(playback, 2048);
    EXPECT_EQ(again.LostBlocks, 0u);
}

TEST_F(PipeWireAudio, APortThatIsNotThereIsNamedWithThoseThatAre) {
    PipeWireAudioIo playback(Loop({"ci_sink:playback_RL"}));
    EXPECT_FALSE(playback.Open());
    EXPECT_EQ(playback.LastErrorText(),
              "PipeWire: no playback port 'ci_sink:playback_RL' (there are: ci_sink:playback_FL, "
              "ci_sink:playback_FR)");
    PipeWireAudioIo capture(Loop({"ci_sink:playback_FL"}, {"ci_sink:playback_FR"}));
    EXPECT_FALSE(capture.Open());
    EXPECT_EQ(capture.LastErrorText(),
              "PipeWire: no capture port 'ci_sink:playback_FR' (there are: ci_sink:monitor_FL, "
              "ci_sink:monitor_FR)");
    const std::vector<std::vector<float>> silence{std::vector<float>(10, 0.0f)};
    EXPECT_EQ(capture.PlayAndRecord(silence, 0).Error,
              "PipeWire: the measurement node is not open");
}

// Needs the library only: no daemon is started for it.
TEST(PipeWireAudioWithoutDaemon, OpenSaysThereIsNone) {
    std::string pattern =
        (std::filesystem::path(::testing::TempDir()) / "orvan_nodaemon_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    ::setenv("PIPEWIRE_RUNTIME_DIR", pattern.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
    ::unsetenv("PIPEWIRE_REMOTE");
    PipeWireSettings settings;
    settings.PlaybackPorts = {"ci_sink:playback_FL"};
    settings.CapturePorts = {"ci_sink:monitor_FL"};
    PipeWireAudioIo audio(settings);
    EXPECT_FALSE(audio.Open());
    EXPECT_TRUE(audio.LastErrorText().starts_with("PipeWire: no daemon to connect to ("))
        << audio.LastErrorText();
    std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace orvan

namespace orvan::clitest {
namespace {

// orvan-cli measure with real audio: the simulated amplifiers, the daemon's null sink as the
// car, its monitor as the microphone. The loop has no delay and no colour of its own.
class PipeWireCli : public CliFolder {
  protected:
    void SetUp() override {
        CliFolder::SetUp();
        daemon_ = std::make_unique<testing::PipeWireDaemon>();
        if (!daemon_->Installed()) {
            GTEST_SKIP() << "pipewire is not installed (scripts/deps.sh installs pipewire-bin); "
                            "the real-audio test needs its daemon";
        }
        ASSERT_TRUE(daemon_->Running()) << daemon_->Problem();
    }
    void TearDown() override {
        daemon_.reset();
        CliFolder::TearDown();
    }

    nlohmann::json Measure(const std::vector<std::string>& ports) const {
        std::vector<std::string> args = {"--simulate", "demo",     "--virtual-time",  "measure",
                                         "--address",  "1",        "--channel",       "1",
                                         "--audio",    "pipewire", "--sweep-seconds", "1",
                                         "--out",      "loop.txt", "--json"};
        args.insert(args.end(), ports.begin(), ports.end());
        const CliRun run = Run(args);
        EXPECT_EQ(run.status, 0) << run.err << daemon_->Log();
        EXPECT_EQ(run.err, "");
        return nlohmann::json::parse(run.out, nullptr, false);
    }

    std::unique_ptr<testing::PipeWireDaemon> daemon_;
};

TEST_F(PipeWireCli, MeasuresTheLoopFlatAndWithoutDelay) {
    const auto plain =
        Measure({"--playback", "ci_sink:playback_FL", "--capture", "ci_sink:monitor_FL"});
    ASSERT_FALSE(plain.is_discarded());
    EXPECT_EQ(plain["xruns"], 0);
    EXPECT_EQ(plain["clipped"], false);
    EXPECT_EQ(plain["polarity"], "normal");
    // Without a loopback the graph's own cycle is all the program knows of the latency.
    EXPECT_EQ(plain["absolute_timing"], false);
    EXPECT_NEAR(plain["distance_cm"].get<double>(), 0.0, 1.0);
    const ImportedMeasurement loop = ReadMeasurementFile(Path("loop.txt"));
    ASSERT_TRUE(loop.measurement) << loop.error;
    std::size_t compared = 0;
    for (std::size_t i = 0; i < loop.measurement->Hz.size(); ++i) {
        const double hz = loop.measurement->Hz[i];
        if (hz >= 50.0 && hz <= 16000.0) {
            EXPECT_NEAR(loop.measurement->Db[i], 0.0, 0.1) << hz << " Hz";
            ++compared;
        }
    }
    EXPECT_GT(compared, 390u);  // 48 points an octave over 8.3 octaves

    // Both outputs play the sweep; the right one comes back as the loopback, time zero.
    const auto looped =
        Measure({"--playback", "ci_sink:playback_FL", "ci_sink:playback_FR", "--capture",
                 "ci_sink:monitor_FL", "--loopback", "ci_sink:monitor_FR"});
    ASSERT_FALSE(looped.is_discarded());
    EXPECT_EQ(looped["absolute_timing"], true);
    EXPECT_EQ(looped["xruns"], 0);
    EXPECT_NEAR(looped["distance_cm"].get<double>(), 0.0, 1.0);
}

}  // namespace
}  // namespace orvan::clitest
