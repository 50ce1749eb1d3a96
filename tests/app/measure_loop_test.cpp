#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/link_session.h"
#include "app/measure_run.h"
#include "audio/simulated_car_audio.h"
#include "link/dispatcher.h"
#include "link/operation_ui.h"
#include "link/register_map.h"
#include "link/tracing_transport.h"
#include "model/amp_record.h"
#include "model/device_words.h"
#include "panel/control_panel.h"
#include "tests/support/bus_fixture.h"
#include "tests/support/sim_car.h"
#include "tests/support/temp_folder.h"
#include "tuning/eq_fit.h"

// The loop an installer goes round on the demo bus: CH1 measured through the simulated car,
// its EQ fitted by the fit orvan-cli fit-eq runs, the bands sent as the window sends them, and
// CH1 measured again: the new measurement is as far from the target as the fit predicted.
namespace orvan {
namespace {

using testing::Bytes;
using testing::RegisterOf;

// The register writes a run sends, as the channel levels stand before it: the mute click's
// level 0 for every other channel of every amplifier, amplifier by amplifier, then each level
// as it was, the last muted first; every write twice, channel 5's with its two companions.
std::vector<Bytes> MuteAndRestoreFrames(const SimulatedBus& bus, const AmpChannel& measured) {
    const auto add = [&bus](std::vector<Bytes>& frames, int address, int channel,
                            std::optional<std::uint32_t> level) {
        std::vector<std::pair<reg::Register, std::uint32_t>> writes = {
            {reg::Level(channel), level.value_or(RegisterOf(bus, address, reg::Level(channel)))}};
        if (IsSubChannel(channel)) {
            for (const reg::Register companion : {reg::kLevelCompanionA, reg::kLevelCompanionB}) {
                writes.emplace_back(companion, level ? kChannel5LevelCompanion
                                                     : RegisterOf(bus, address, companion));
            }
        }
        for (const auto& [where, word] : writes) {
            const std::uint8_t sub = where.processor == reg::Processor::ChannelFive ? 0x22 : 0x12;
            const Bytes frame = testing::WriteFrame(sub, address, where.number, word);
            frames.push_back(frame);
            frames.push_back(frame);
        }
    };
    std::vector<Bytes> frames;
    std::vector<AmpChannel> muted;
    for (const int address : bus.AmplifierAddresses()) {
        for (const int channel : ChannelsOf(bus.AmplifierAt(address)->Kind())) {
            if (AmpChannel{address, channel} != measured) {
                add(frames, address, channel, LevelWord(0));
                muted.push_back({address, channel});
            }
        }
    }
    for (auto it = muted.rbegin(); it != muted.rend(); ++it) {
        add(frames, it->Address, it->Channel, std::nullopt);
    }
    return frames;
}

// The register writes of the trace between the comment lines `from` and `to`.
std::vector<Bytes> WritesBetween(const std::string& trace, const std::string& from,
                                 const std::string& to) {
    const std::size_t begin = trace.find("# " + from + "\n");
    const std::size_t end = trace.find("# " + to + "\n");
    EXPECT_NE(begin, std::string::npos) << from;
    EXPECT_NE(end, std::string::npos) << to;
    if (begin == std::string::npos || end == std::string::npos || end < begin) {
        return {};
    }
    const auto lines = ParseTrace(trace.substr(begin, end - begin));
    EXPECT_TRUE(lines);
    std::vector<Bytes> writes;
    for (const TraceLine& line : lines.value_or(std::vector<TraceLine>{})) {
        if (line.dir == 'W' && line.bytes.size() == 9 && line.bytes[1] == 0x02) {
            writes.push_back(line.bytes);
        }
    }
    return writes;
}

class MeasureLoop : public testing::TempFolder {
  protected:
    void SetUp() override {
        TempFolder::SetUp();
        LinkOptions options;
        options.Simulate = "demo";
        options.VirtualTime = true;
        options.Trace = Path("wire.txt").string();
        LinkSession::Created created = LinkSession::Create(options);
        ASSERT_TRUE(created.session) << created.error;
        session = std::move(created.session);
        SilentStatusWindow status;
        ASSERT_TRUE(session->StartUp(status));
        audio = std::make_unique<SimulatedCarAudio>(*session->Bus(), session->Car(),
                                                    session->Time(), 1);
        ASSERT_TRUE(audio->Open()) << audio->LastErrorText();
    }

    // CH1 of AMP-1 measured, between two comments of the trace; the frames it sent must be
    // the mutes and their restores.
    MeasureResult MeasureCh1(const std::string& name) {
        const std::vector<Bytes> expected = MuteAndRestoreFrames(*session->Bus(), {1, 1});
        session->Comment(name);
        MeasureRequest request;
        const MeasureResult result = MeasureChannel(session->Link(), *audio, request);
        session->Comment(name + " end");
        expectedFrames.push_back({name, expected});
        return result;
    }

    std::unique_ptr<LinkSession> session;
    std::unique_ptr<SimulatedCarAudio> audio;
    std::vector<std::pair<std::string, std::vector<Bytes>>> expectedFrames;
};

FitRequest Ch1Fit(const MeasureResult& measured, const AmpModel& model) {
    FitRequest request;
    request.Measured = {measured.Response.Hz, measured.Response.Db};
    request.Current = model.Working.Channel(1);
    request.Channel = 1;
    request.EqBypassed = model.Working.EqBypass[0];
    // Where the demo car's CH1, a tweeter, plays.
    request.LowHz = 2000.0;
    request.HighHz = 18000.0;
    return request;
}

TEST_F(MeasureLoop, TheFittedEqBringsTheMeasurementWhereTheFitSaidAndTheMutesComeBack) {
    ASSERT_EQ(session->Model().CurrentAddress, 1);
    const MeasureResult first = MeasureCh1("first");
    ASSERT_FALSE(first.Problem) << *first.Problem;
    EXPECT_EQ(first.Muted, 11u);  // 4 + 4 + 2 + 1 other channels

    const FitOutcome fitted = FitEq(Ch1Fit(first, session->Model()));
    ASSERT_TRUE(fitted.Result) << fitted.Error;
    const FitResult& fit = *fitted.Result;
    // The demo car's CH1 is far enough from flat for the fit to have work to do, and the fit
    // takes away most of it: what it leaves is the reflection comb, whose teeth lie closer
    // than bands may.
    ASSERT_GT(fit.Before.RmsDb, 1.0);
    ASSERT_LT(fit.After.RmsDb, 0.5 * fit.Before.RmsDb);

    // The bands go out as the window's Fit EQ sends them: one edit on the panel.
    {
        Dispatcher dispatcher(session->Link());
        ControlPanel panel(session->Link(), dispatcher);
        panel.BuildPages();
        session->Comment("apply");
        panel.ApplyEdit("fit EQ CH1", [&fit](WorkingSettings& working) {
            working.Channel(1).Bands = fit.Settings.Bands;
            working.Channel(1).EQ_Status = fit.Settings.EQ_Status;
            working.LiveEqBypass(1) = fit.Settings.EqBypass;
        });
    }

    const MeasureResult second = MeasureCh1("second");
    ASSERT_FALSE(second.Problem) << *second.Problem;
    // Measured again, the deviation from the target is the fit's: the same figures, taken
    // by the same fit off the new measurement with the bands now in place.
    const FitOutcome again = FitEq(Ch1Fit(second, session->Model()));
    ASSERT_TRUE(again.Result) << again.Error;
    const double predictedDrop = fit.Before.RmsDb - fit.After.RmsDb;
    const double measuredDrop = fit.Before.RmsDb - again.Result->Before.RmsDb;
    EXPECT_NEAR(measuredDrop, predictedDrop, 0.5)
        << "before " << fit.Before.RmsDb << " dB RMS, predicted " << fit.After.RmsDb
        << " dB, measured " << again.Result->Before.RmsDb << " dB";
    std::printf(
        "CH1 deviation from the flat target: before %.2f dB RMS, predicted %.2f dB RMS, "
        "measured again %.2f dB RMS\n",
        fit.Before.RmsDb, fit.After.RmsDb, again.Result->Before.RmsDb);

    ASSERT_FALSE(session->Finish());
    const std::string trace = testing::ReadWhole(Path("wire.txt"));
    for (const auto& [name, expected] : expectedFrames) {
        EXPECT_EQ(WritesBetween(trace, name, name + " end"), expected) << name;
    }
    // The fit's bands went out between the two measurements.
    EXPECT_FALSE(WritesBetween(trace, "apply", "second").empty());
}

// Cancelled while it mutes, the run mutes no more, puts back what it muted and says so.
TEST_F(MeasureLoop, ACancelledRunPutsBackWhatItMuted) {
    const std::vector<Bytes> all = MuteAndRestoreFrames(*session->Bus(), {1, 1});
    session->Comment("cancel");
    MeasureRun run(session->Link(), *audio, MeasureRequest{});
    int mutes = 0;
    while (run.Step()) {
        if (run.Stage() == MeasureStage::Muting && ++mutes == 4) {
            run.Cancel();
        }
    }
    session->Comment("cancel end");
    ASSERT_TRUE(run.Result().Problem);
    EXPECT_EQ(*run.Result().Problem, "the measurement was cancelled; nothing was measured");
    EXPECT_TRUE(run.Result().Unrestored.empty());
    EXPECT_EQ(run.Result().Response.Hz.size(), 0u);
    ASSERT_FALSE(session->Finish());
    const std::vector<Bytes> sent =
        WritesBetween(testing::ReadWhole(Path("wire.txt")), "cancel", "cancel end");
    // Three mutes (AMP-1 CH2..CH4, two frames each) and their three restores, last first.
    ASSERT_EQ(sent.size(), 12u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(sent[i], all[i]) << "mute frame " << i;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        // CH4, CH3, CH2 put back at the levels they had.
        const reg::Register where = reg::Level(4 - static_cast<int>(i));
        const Bytes level =
            testing::WriteFrame(0x12, 1, where.number, RegisterOf(*session->Bus(), 1, where));
        EXPECT_EQ(sent[6 + 2 * i], level) << "restore " << i;
        EXPECT_EQ(sent[7 + 2 * i], level) << "restore " << i;
    }
}

}  // namespace
}  // namespace orvan
