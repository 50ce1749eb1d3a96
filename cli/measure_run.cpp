#include "cli/measure_run.h"

#include <algorithm>
#include <cmath>

#include "app/audio_setup.h"
#include "cli/amp_report.h"
#include "link/command_frame.h"
#include "link/dispatcher.h"
#include "link/link_outcome.h"
#include "link/register_map.h"
#include "model/channel_names.h"
#include "model/crossover_mode.h"
#include "model/device_words.h"
#include "model/response.h"
#include "panel/control_panel.h"

namespace orvan {

namespace {

std::string AmpChannelName(int address, int channel) {
    return "AMP-" + std::to_string(address) + " " + ChannelName(channel);
}

// One register that carries a level: a channel's level, or one of the two companions written
// with channel 5's.
struct LevelRegister {
    int Address = 0;
    int Channel = 0;
    reg::Register Where;
    std::uint32_t Word = 0;
};

// Every level register of every amplifier found, in the order of the amplifiers and their
// channels.
std::vector<LevelRegister> LevelRegisters(const AmpModel& model) {
    std::vector<LevelRegister> registers;
    for (const int address : FoundAddresses(model)) {
        for (const int channel : ChannelsOf(model.KindOf(address))) {
            registers.push_back({address, channel, reg::Level(channel), 0});
            if (IsSubChannel(channel)) {
                registers.push_back({address, channel, reg::kLevelCompanionA, 0});
                registers.push_back({address, channel, reg::kLevelCompanionB, 0});
            }
        }
    }
    return registers;
}

std::uint32_t ReadLevel(DeviceLink& link, const LevelRegister& level) {
    const bool five = level.Where.processor == reg::Processor::ChannelFive;
    return link.ReadRegister(level.Where.number, level.Address,
                             five ? kCh5Processor : kMainProcessor);
}

// Reads every register's word; false when a read failed (the words are then not known).
bool ReadLevels(DeviceLink& link, std::vector<LevelRegister>& levels) {
    const std::size_t failedBefore = link.Failures().registerReads;
    for (LevelRegister& level : levels) {
        level.Word = ReadLevel(link, level);
    }
    return link.IsOpen() && link.Failures().registerReads == failedBefore;
}

struct Muted {
    int Address = 0;
    int Channel = 0;
};

// The mute clicks and their undoing, on a control panel as the window has it, so that the
// frames are the window's.
class Muting {
  public:
    explicit Muting(DeviceLink& link)
        : link_(link), panel_(link, dispatcher_), startAddress_(link.Model().CurrentAddress) {
        panel_.BuildPages();
    }

    // Mutes every channel of every amplifier found but the one measured. False when the link
    // was lost on the way.
    bool MuteAllBut(int address, int channel) {
        AmpModel& model = link_.Model();
        for (const int a : FoundAddresses(model)) {
            panel_.SelectAmplifier(a);
            for (const int c : ChannelsOf(model.KindOf(a))) {
                if ((a == address && c == channel) || model.Working.IsMuted(c)) {
                    continue;
                }
                panel_.MuteClick(c);
                if (!link_.IsOpen()) {
                    return false;
                }
                muted_.push_back({a, c});
            }
        }
        return true;
    }

    // Unmutes what MuteAllBut muted, the last first, and goes back to the amplifier the panel
    // started on. The channels whose unmute did not go out.
    std::vector<UnrestoredChannel> Unmute() {
        std::vector<UnrestoredChannel> left;
        AmpModel& model = link_.Model();
        for (auto it = muted_.rbegin(); it != muted_.rend(); ++it) {
            if (!link_.IsOpen()) {
                left.push_back({it->Address, it->Channel});
                continue;
            }
            panel_.SelectAmplifier(it->Address);
            if (model.Working.IsMuted(it->Channel)) {
                panel_.MuteClick(it->Channel);
            }
            if (!link_.IsOpen()) {
                left.push_back({it->Address, it->Channel});
            }
        }
        if (link_.IsOpen()) {
            panel_.SelectAmplifier(startAddress_);
        }
        std::reverse(left.begin(), left.end());
        return left;
    }

    std::size_t Count() const { return muted_.size(); }

  private:
    DeviceLink& link_;
    Dispatcher dispatcher_{link_};
    ControlPanel panel_;
    int startAddress_;
    std::vector<Muted> muted_;
};

// Checks every level register against the word it held before; one that differs is written
// back with that word, as the amplifier held it, and checked again.
void CheckRestored(DeviceLink& link, const std::vector<LevelRegister>& before,
                   MeasureResult& result) {
    const AmpModel& model = link.Model();
    for (const LevelRegister& level : before) {
        if (!link.IsOpen()) {
            result.Unrestored.push_back({level.Address, level.Channel});
            continue;
        }
        const std::size_t failedBefore = link.Failures().registerReads;
        std::uint32_t now = ReadLevel(link, level);
        if (link.Failures().registerReads == failedBefore && now == level.Word) {
            continue;
        }
        const auto nibble =
            static_cast<std::uint8_t>(model.AmpTable[level.Address] & kIdentityAddressNibble);
        link.WriteRegister(nibble, level.Where, level.Word);
        ++result.Rewritten;
        const std::size_t failedAgain = link.Failures().registerReads;
        now = ReadLevel(link, level);
        if (!link.IsOpen() || link.Failures().registerReads != failedAgain || now != level.Word) {
            result.Unrestored.push_back({level.Address, level.Channel});
        }
    }
    auto& list = result.Unrestored;
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

std::string RestoreReport(const MeasureResult& result) {
    if (result.Unrestored.empty()) {
        return {};
    }
    return "; " + UnrestoredText(result.Unrestored) +
           (result.Unrestored.size() == 1 ? " may still be muted: set its level again"
                                          : " may still be muted: set their levels again");
}

// The sweep actually played: from an octave above an active high-pass, which protects a
// tweeter and spends the sweep's time where the channel plays.
SweepSettings SweepFor(const AmpModel& model, const MeasureRequest& request) {
    SweepSettings sweep = request.Sweep;
    const ChannelSettings& settings = model.Record(request.Address).Channel(request.Channel);
    if (!ModeIsOff(settings.HP_Mode_B3)) {
        const double above = 2.0 * SentFrequencyHz(settings.HP_Freq_B3);
        sweep.StartHz = std::clamp(above, sweep.StartHz, sweep.EndHz / 2.0);
    }
    return sweep;
}

// Before time zero the analysis keeps this much of the recording: a speaker a few
// centimetres from the microphone (or a loopback's own impulse) has its direct sound right at
// time zero, and the window that starts a millisecond before the onset must not lose the rise
// of the impulse to the edge of the recording.
constexpr double kLeadMs = 5.0;

// The figures read off an impulse that starts `lead` samples before time zero, as they are
// from time zero.
void TakeOffLead(ImpulseFigures& figures, std::size_t lead, double sampleRate) {
    const auto leadSamples = static_cast<double>(lead);
    figures.OnsetIndex -= leadSamples;
    figures.PeakIndex = figures.PeakIndex >= lead ? figures.PeakIndex - lead : 0;
    figures.ArrivalMs = figures.OnsetIndex / sampleRate * 1000.0;
    figures.DistanceCm = figures.OnsetIndex / sampleRate * kSpeedOfSoundMetresPerSecond * 100.0;
}

// Reads the recording: the loopback's impulse, when there is one, is time zero.
void Analyse(const DuplexRecording& recording, const MeasureRequest& request,
             MeasureResult& result) {
    const SweepSettings& sweep = result.Played;
    std::size_t zero = recording.OffsetSamples;
    const auto leadFor = [&sweep](std::size_t at) {
        return std::min(
            at, static_cast<std::size_t>(std::llround(kLeadMs * sweep.SampleRate / 1000.0)));
    };
    if (request.Loopback) {
        const std::size_t lead = leadFor(zero);
        const SweepAnalysis loop =
            AnalyseSweep(sweep, recording.Channels.at(kLoopbackChannel), zero - lead,
                         ResponseWindow{}, sweep.StartHz, sweep.EndHz);
        if (loop.refusal) {
            result.Problem = "the loopback channel does not hold the sweep (" + *loop.refusal +
                             "): is it wired to the first playback output?";
            return;
        }
        zero = zero - lead + loop.figures.PeakIndex;
    }
    const std::size_t lead = leadFor(zero);
    const SweepAnalysis analysis =
        AnalyseSweep(sweep, recording.Channels.at(kMicrophoneChannel), zero - lead, request.Window,
                     sweep.StartHz, sweep.EndHz);
    result.Clipped = analysis.clipped;
    if (analysis.refusal) {
        result.Problem = *analysis.refusal;
        return;
    }
    result.Figures = analysis.figures;
    TakeOffLead(result.Figures, lead, sweep.SampleRate);
    result.Response = analysis.response;
    if (request.Calibration) {
        ApplyCalibration(result.Response, *request.Calibration);
    }
    result.AbsoluteTiming = request.Loopback || recording.AbsoluteTiming;
}

}  // namespace

std::string UnrestoredText(const std::vector<UnrestoredChannel>& channels) {
    std::string text;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        if (i > 0) {
            text += i + 1 == channels.size() ? " and " : ", ";
        }
        text += AmpChannelName(channels[i].Address, channels[i].Channel);
    }
    return text;
}

MeasureResult MeasureChannel(DeviceLink& link, AudioIo& audio, const MeasureRequest& request) {
    MeasureResult result;
    result.Played = SweepFor(link.Model(), request);
    std::vector<LevelRegister> before = LevelRegisters(link.Model());
    const std::size_t failedBefore = link.Failures().registerReads;
    if (!ReadLevels(link, before)) {
        const std::size_t failed = link.Failures().registerReads - failedBefore;
        result.Problem = !link.IsOpen()
                             ? std::string(
                                   "the link was lost while the levels were read; nothing "
                                   "was changed")
                             : "the levels could not be read before muting (" +
                                   std::to_string(failed) +
                                   (failed == 1 ? " register read" : " register reads") +
                                   " failed); nothing was changed";
        return result;
    }
    for (const LevelRegister& level : before) {
        if (level.Address == request.Address && level.Channel == request.Channel &&
            level.Where == reg::Level(request.Channel) && LevelFromWord(level.Word) == 0) {
            result.Problem = AmpChannelName(request.Address, request.Channel) +
                             " is at level 0 (muted): it would play nothing; give it a level first";
            return result;
        }
    }

    const LinkMark mark = MarkLink(link);
    Muting muting(link);
    const bool allMuted = muting.MuteAllBut(request.Address, request.Channel);
    result.Muted = muting.Count();
    std::optional<std::string> muteProblem;
    if (!allMuted) {
        muteProblem = "the link was lost while muting; nothing was measured";
    } else if (auto why = ShortfallSince(link, mark)) {
        muteProblem = "the mutes did not all go out: " + *why + "; nothing was measured";
    }
    DuplexRecording recording;
    if (!muteProblem) {
        const std::vector<std::vector<float>> playback(audio.PlaybackChannels(),
                                                       MakeSweep(result.Played));
        const auto tail =
            static_cast<std::size_t>(std::llround(kMeasureTailSeconds * result.Played.SampleRate));
        recording = audio.PlayAndRecord(playback, tail);
        result.LostBlocks = recording.LostBlocks;
    }
    result.Unrestored = muting.Unmute();
    if (result.Unrestored.empty()) {
        CheckRestored(link, before, result);
    }
    if (muteProblem) {
        result.Problem = *muteProblem + RestoreReport(result);
        return result;
    }
    if (!result.Unrestored.empty()) {
        // The recording may be good, but a measurement that leaves the car muted is not one
        // to carry on with.
        result.Problem = std::string(link.IsOpen() ? "the levels did not all come back as they were"
                                                   : "the link was lost while the levels were "
                                                     "put back") +
                         "; the measurement is not kept" + RestoreReport(result);
        return result;
    }
    if (auto problem = RecordingProblem(recording)) {
        result.Problem = *problem;
        return result;
    }
    Analyse(recording, request, result);
    return result;
}

}  // namespace orvan
