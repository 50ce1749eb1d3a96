/*
 * Measures one amplifier channel: notes every level register, mutes the other channels, plays a
 * sweep while recording, puts the levels back and works out the response. MeasureRun is a state
 * machine, and each Step does one piece of work for the stage it finds: reading the levels, one
 * mute, a wait on a future or the restore. Link traffic stays on the caller's thread, while
 * recording and analysis run on threads of their own. The words read at the start are what the
 * restore is checked against. Only Restore puts levels back, so a run must be stepped until Step
 * returns false, also after Cancel.
 */
#include "app/measure_run.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <utility>

#include "app/audio_setup.h"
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
    for (const AmpChannel& at : MeasurableChannels(model)) {
        registers.push_back({at.Address, at.Channel, reg::Level(at.Channel), 0});
        // These rows share the channel's address and number, so a companion that fails to come
        // back is reported as the channel itself.
        if (IsSubChannel(at.Channel)) {
            registers.push_back({at.Address, at.Channel, reg::kLevelCompanionA, 0});
            registers.push_back({at.Address, at.Channel, reg::kLevelCompanionB, 0});
        }
    }
    return registers;
}

// The word alone does not tell a failed read; callers compare the link's count of failed register
// reads before and after.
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

// The mute clicks and their undoing, on a control panel as the window has it, so that the
// frames are the window's.
class Muting {
  public:
    explicit Muting(DeviceLink& link)
        : link_(link),
          channels_(MeasurableChannels(link.Model())),
          startAddress_(link.Model().CurrentAddress) {
        panel_.emplace(link, dispatcher_);
        panel_->BuildPages();
    }
    ~Muting() { panel_.reset(); }
    Muting(const Muting&) = delete;
    Muting& operator=(const Muting&) = delete;

    enum class Next { Muted, Finished, LinkLost };

    // Mutes the next channel of every amplifier found but `measured` that is not muted yet.
    Next MuteNext(const AmpChannel& measured) {
        AmpModel& model = link_.Model();
        for (; next_ < channels_.size(); ++next_) {
            const AmpChannel& at = channels_[next_];
            // The working set belongs to the selected amplifier, so the selection must come before
            // the mute flag is looked up. A channel that was muted already is passed over and does
            // not enter muted_, so Unmute leaves it muted.
            panel_->SelectAmplifier(at.Address);
            if (at == measured || model.Working.IsMuted(at.Channel)) {
                continue;
            }
            panel_->MuteClick(at.Channel);
            ++next_;
            if (!link_.IsOpen()) {
                return Next::LinkLost;
            }
            muted_.push_back(at);
            return Next::Muted;
        }
        return Next::Finished;
    }

    // Unmutes what MuteNext muted, the last first, and goes back to the amplifier the panel
    // started on. The channels whose unmute did not go out.
    std::vector<UnrestoredChannel> Unmute() {
        std::vector<UnrestoredChannel> left;
        AmpModel& model = link_.Model();
        for (auto it = muted_.rbegin(); it != muted_.rend(); ++it) {
            if (!link_.IsOpen()) {
                left.push_back(*it);
                continue;
            }
            panel_->SelectAmplifier(it->Address);
            // MuteClick works as a toggle: clicking a channel that is no longer muted would mute
            // it.
            if (model.Working.IsMuted(it->Channel)) {
                panel_->MuteClick(it->Channel);
            }
            if (!link_.IsOpen()) {
                left.push_back(*it);
            }
        }
        if (link_.IsOpen()) {
            panel_->SelectAmplifier(startAddress_);
        }
        // The walk ran backwards; this puts the list back into the order of muting.
        std::reverse(left.begin(), left.end());
        return left;
    }

    std::size_t Count() const { return muted_.size(); }

  private:
    DeviceLink& link_;
    Dispatcher dispatcher_{link_};
    std::optional<ControlPanel> panel_;
    std::vector<AmpChannel> channels_;
    std::size_t next_ = 0;
    int startAddress_;
    std::vector<AmpChannel> muted_;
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
        // A failed read counts as a difference even if the returned word happens to match, so the
        // register is written again.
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
    // std::unique drops only neighbouring repeats, which is enough because the list of registers
    // holds a channel's rows side by side: channel 5 failing on all three gives one entry.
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
        // With a sweep of 20 to 20000 Hz, a high-pass at 2000 Hz starts it at 4000 Hz. One at
        // 12000 Hz would give 24000 Hz and is held at 10000 Hz, so at least an octave is left.
        // std::clamp needs StartHz to be at most half of EndHz.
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
    // At 48000 Hz with a lead of 240 samples, an onset at 336 becomes 96 samples, which is an
    // arrival of 2 ms.
    figures.OnsetIndex -= leadSamples;
    // A peak inside the lead is held at zero, since the unsigned subtraction would wrap round.
    figures.PeakIndex = figures.PeakIndex >= lead ? figures.PeakIndex - lead : 0;
    figures.ArrivalMs = figures.OnsetIndex / sampleRate * 1000.0;
    figures.DistanceCm = figures.OnsetIndex / sampleRate * kSpeedOfSoundMetresPerSecond * 100.0;
}

// Reads the recording: the loopback's impulse, when there is one, is time zero.
void Analyse(const DuplexRecording& recording, const MeasureRequest& request,
             MeasureResult& result) {
    // The played sweep is used, not the requested one, because SweepFor may have raised its start.
    const SweepSettings& sweep = result.Played;
    std::size_t zero = recording.OffsetSamples;
    // At 48000 Hz the lead is 240 samples. It is never more than the position itself, so
    // subtracting it cannot go below the first sample: position 100 gets a lead of 100.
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
        // The peak index counts from where that analysis began. With an offset of 1000, a lead of
        // 240 and a peak at 300, time zero moves to 1060.
        zero = zero - lead + loop.figures.PeakIndex;
    }
    const std::size_t lead = leadFor(zero);
    const SweepAnalysis analysis =
        AnalyseSweep(sweep, recording.Channels.at(kMicrophoneChannel), zero - lead, request.Window,
                     sweep.StartHz, sweep.EndHz);
    // Copied before the refusal check, so clipping is told even when the sweep was refused.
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

std::vector<AmpChannel> MeasurableChannels(const AmpModel& model) {
    std::vector<AmpChannel> channels;
    for (int address = 1; address <= kAddressCount; ++address) {
        // Address 3 is tested with bit 2 of the mask; the shift binds tighter than the bitwise
        // and.
        if ((model.AddressMask >> (address - 1) & 1u) == 0) {
            continue;
        }
        const std::uint8_t available = AvailableChannelsFor(model.KindOf(address));
        for (int channel = 1; channel <= kChannelCount; ++channel) {
            if ((available & ChannelBit(channel)) != 0) {
                channels.push_back({address, channel});
            }
        }
    }
    return channels;
}

// Holds the state of one measurement between steps. The futures are declared last and so destroyed
// first: a future from std::async waits in its destructor, so the recording thread has finished
// with audio before the other members go.
struct MeasureRun::Run {
    Run(DeviceLink& l, AudioIo& a, MeasureRequest r) : link(l), audio(a), request(std::move(r)) {}

    DeviceLink& link;
    AudioIo& audio;
    MeasureRequest request;
    MeasureStage stage = MeasureStage::Reading;
    MeasureResult result;
    std::vector<LevelRegister> before;
    LinkMark mark;
    std::optional<Muting> muting;
    std::optional<std::string> muteProblem;
    bool cancelled = false;
    std::future<DuplexRecording> recording;
    std::future<MeasureResult> analysis;

    void Read();
    void MuteOne();
    void StartRecording();
    void Restore(DuplexRecording recorded);
    void StartAnalysis(DuplexRecording recorded);
};

void MeasureRun::Run::Read() {
    // Done is set up front, so each early return below ends the run with its problem; only the
    // last line moves on to muting.
    stage = MeasureStage::Done;
    result.Played = SweepFor(link.Model(), request);
    before = LevelRegisters(link.Model());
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
        return;
    }
    // Checked while nothing has been changed, so a refusal here needs no restore. The test on
    // Where leaves out the companions of channel 5, whose words are not judged as levels.
    for (const LevelRegister& level : before) {
        if (level.Address == request.Address && level.Channel == request.Channel &&
            level.Where == reg::Level(request.Channel) && LevelFromWord(level.Word) == 0) {
            result.Problem = AmpChannelName(request.Address, request.Channel) +
                             " is at level 0 (muted): it would play nothing; give it a level first";
            return;
        }
    }
    // Marked after the reads and before the first click, so the shortfall looked up in MuteOne
    // does not include the reads.
    mark = MarkLink(link);
    muting.emplace(link);
    stage = MeasureStage::Muting;
}

void MeasureRun::Run::MuteOne() {
    // A cancel takes effect between two channels and goes through Restoring, because earlier steps
    // may already have muted some.
    if (cancelled) {
        muteProblem = "the measurement was cancelled; nothing was measured";
        stage = MeasureStage::Restoring;
        return;
    }
    const Muting::Next next = muting->MuteNext({request.Address, request.Channel});
    result.Muted = muting->Count();
    if (next == Muting::Next::Muted) {
        return;
    }
    // Restoring is the stage for both failures below; on success StartRecording replaces it with
    // Recording.
    stage = MeasureStage::Restoring;
    if (next == Muting::Next::LinkLost) {
        muteProblem = "the link was lost while muting; nothing was measured";
    } else if (auto why = ShortfallSince(link, mark)) {
        muteProblem = "the mutes did not all go out: " + *why + "; nothing was measured";
    } else {
        StartRecording();
    }
}

void MeasureRun::Run::StartRecording() {
    stage = MeasureStage::Recording;
    // Each playback channel carries the same sweep; the mutes decide which speaker is heard.
    std::vector<std::vector<float>> playback(audio.PlaybackChannels(), MakeSweep(result.Played));
    const auto tail =
        static_cast<std::size_t>(std::llround(kMeasureTailSeconds * result.Played.SampleRate));
    // The thread reaches audio through this, which stays valid because Run lives on the heap
    // behind run_. It touches only audio and its own copies, not the link or the result.
    recording = std::async(std::launch::async, [this, playback = std::move(playback), tail] {
        return audio.PlayAndRecord(playback, tail);
    });
}

// Puts every level back and checks it; the recording is kept only when they all are.
void MeasureRun::Run::Restore(DuplexRecording recorded) {
    stage = MeasureStage::Done;
    result.LostBlocks = recorded.LostBlocks;
    result.Unrestored = muting->Unmute();
    muting.reset();
    if (result.Unrestored.empty()) {
        CheckRestored(link, before, result);
    }
    // The reasons are tried in this order: a mute failure, unrestored levels, a cancel, then a
    // problem with the recording. A cancel that came during recording is therefore given as the
    // reason only when every level is back.
    if (muteProblem) {
        result.Problem = *muteProblem + RestoreReport(result);
    } else if (!result.Unrestored.empty()) {
        // The recording may be good, but a measurement that leaves the car muted is not one
        // to carry on with.
        result.Problem = std::string(link.IsOpen() ? "the levels did not all come back as they were"
                                                   : "the link was lost while the levels were "
                                                     "put back") +
                         "; the measurement is not kept" + RestoreReport(result);
    } else if (cancelled) {
        result.Problem = "the measurement was cancelled; nothing was measured";
    } else if (auto problem = RecordingProblem(recorded)) {
        result.Problem = *problem;
    } else {
        StartAnalysis(std::move(recorded));
    }
}

void MeasureRun::Run::StartAnalysis(DuplexRecording recorded) {
    stage = MeasureStage::Analysing;
    // The thread works on copies, so the caller can go on reading Result while it runs; Step puts
    // the finished copy in place.
    analysis = std::async(std::launch::async,
                          [recorded = std::move(recorded), request = request, result = result] {
                              MeasureResult analysed = result;
                              Analyse(recorded, request, analysed);
                              return analysed;
                          });
}

MeasureRun::MeasureRun(DeviceLink& link, AudioIo& audio, MeasureRequest request)
    : run_(std::make_unique<Run>(link, audio, std::move(request))) {}

MeasureRun::~MeasureRun() = default;

bool MeasureRun::Step(std::chrono::milliseconds slice) {
    Run& run = *run_;
    const auto ready = [slice](auto& future) {
        // Waits at most one slice, so the caller gets control back between steps; a slice of zero
        // only looks.
        return future.wait_for(slice) == std::future_status::ready;
    };
    switch (run.stage) {
        case MeasureStage::Reading:
            run.Read();
            break;
        case MeasureStage::Muting:
            run.MuteOne();
            break;
        case MeasureStage::Recording:
            if (ready(run.recording)) {
                // The stage changes before get, which rethrows whatever the recording thread
                // threw: the next Step would then still put the levels back.
                run.stage = MeasureStage::Restoring;
                run.Restore(run.recording.get());
            }
            break;
        case MeasureStage::Restoring:
            // There is no recording to hand over on this path. After a failed or cancelled muting,
            // muteProblem is set, so the empty one is not judged.
            run.Restore(DuplexRecording{});
            break;
        case MeasureStage::Analysing:
            if (ready(run.analysis)) {
                run.result = run.analysis.get();
                run.stage = MeasureStage::Done;
            }
            break;
        case MeasureStage::Done:
            break;
    }
    return run.stage != MeasureStage::Done;
}

void MeasureRun::Cancel() {
    // Only a flag, read by MuteOne and Restore: a playing sweep runs to its end and its recording
    // is dropped, and a cancel during the analysis changes nothing. The flag is a plain bool, so
    // call this from the thread that calls Step.
    run_->cancelled = true;
}

MeasureStage MeasureRun::Stage() const {
    return run_->stage;
}

const MeasureRequest& MeasureRun::Request() const {
    return run_->request;
}

const MeasureResult& MeasureRun::Result() const {
    return run_->result;
}

MeasureResult MeasureChannel(DeviceLink& link, AudioIo& audio, const MeasureRequest& request) {
    MeasureRun run(link, audio, request);
    while (run.Step()) {
    }
    return run.Result();
}

}  // namespace orvan
