#include "gui/measure_channels.h"

#include <QTimer>
#include <QWidget>
#include <chrono>
#include <future>
#include <utility>

#include "app/audio_setup.h"
#include "app/measure_run.h"
#include "files/mic_calibration.h"
#include "measure/sweep.h"

namespace orvan {

namespace {

// How often the event loop looks whether the worker is done.
constexpr int kWorkerPollMs = 5;
// How long the window waits for an audio interface to open before it goes on without it.
constexpr int kQuickOpenMs = 20;

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += (text.empty() ? "" : "\n") + line;
    }
    return text;
}

}  // namespace

MeasureChannelsTool::MeasureChannelsTool(LinkSession& session, ControlPanel& panel,
                                         Dispatcher& live, Questions& questions, QWidget* window)
    : session_(session), panel_(panel), live_(live), questions_(questions), window_(window) {}

MeasureChannelsTool::~MeasureChannelsTool() = default;

MeasureDialog* MeasureChannelsTool::Open() {
    if (dialog_ && dialog_->isVisible()) {
        dialog_->raise();
        return dialog_;
    }
    const AmpModel& model = session_.Model();
    if (!session_.Link().IsOpen() || session_.AmplifierCount() == 0) {
        questions_.Inform(MeasureDialog::kTitle, kMeasureOffline);
        return nullptr;
    }
    std::vector<AmpChannel> checked = lastChoice_;
    if (checked.empty()) {
        for (int channel = 1; channel <= kChannelCount; ++channel) {
            if ((model.ChannelMask & model.AvailableChannels & ChannelBit(channel)) != 0) {
                checked.push_back({model.CurrentAddress, channel});
            }
        }
    }
    std::optional<int> positions;
    if (session_.Simulated()) {
        positions = static_cast<int>(session_.Car().Positions.size());
    }
    auto* dialog = new MeasureDialog(MeasurableChannels(model), checked, positions, window_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->SetStartHandler([this](const MeasureDialog::Choices& choices) { Start(choices); });
    dialog->SetCancelHandler([this] { cancelled_ = true; });
    dialog_ = dialog;
    // Modal to every window: the response window's Fit EQ, say, would send while a run mutes.
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    return dialog;
}

bool MeasureChannelsTool::Refuse(const std::string& text) {
    questions_.Inform(MeasureDialog::kTitle, text);
    audio_.reset();
    return false;
}

// The sweep and the calibration chosen, into the request; false (and told) when they cannot
// be taken.
bool MeasureChannelsTool::TakeChoices(const MeasureDialog::Choices& choices) {
    if (choices.Channels.empty()) {
        return Refuse("Tick the channels to measure first; nothing was sent.");
    }
    request_ = std::make_unique<MeasureRequest>();
    request_->Sweep.Seconds = choices.Seconds;
    request_->Sweep.LevelDbfs = choices.LevelDbfs;
    if (auto why = SweepProblem(request_->Sweep)) {
        return Refuse("The sweep cannot be played: " + *why + "; nothing was sent.");
    }
    if (!choices.Calibration.empty()) {
        ImportedCalibration calibration = ReadMicCalibrationFile(choices.Calibration);
        if (!calibration.calibration) {
            return Refuse("The calibration file was not taken: " + calibration.error +
                          "; nothing was sent.");
        }
        request_->Calibration = std::move(calibration.calibration);
    }
    return true;
}

// The simulated car's interface, or PipeWire's with the ports chosen, opened; false (and
// told) when there is none to open.
bool MeasureChannelsTool::OpenAudio(const MeasureDialog::Choices& choices) {
    if (!session_.Simulated() && (choices.Playback.empty() || choices.Capture.empty())) {
        return Refuse(
            "Name the sound card's playback port (the output that feeds the amplifiers) and its "
            "capture port (the microphone) first; pw-link -io lists them. Nothing was sent.");
    }
    AudioOptions options;
    options.Position = choices.Position;
    if (!choices.Playback.empty()) {
        options.Playback = {choices.Playback};
    }
    options.Capture = choices.Capture;
    CreatedAudio created = CreateAudio(session_, options);
    if (!created.audio) {
        return Refuse("There is no audio interface to measure with: " + created.error +
                      "; nothing was sent.");
    }
    audio_ = std::move(created.audio);
    // PipeWire's interface opens when its ports are linked, which can take seconds: it opens
    // on a worker while the window goes on, and the run begins once it is open.
    opening_ = std::async(std::launch::async, [audio = audio_.get()] { return audio->Open(); });
    return true;
}

void MeasureChannelsTool::Start(const MeasureDialog::Choices& choices) {
    if (Running() || !TakeChoices(choices) || !OpenAudio(choices)) {
        return;
    }
    cancelled_ = false;
    // An interface that opens at once (the simulated car's) is waited for, briefly, well
    // inside what the window may be held up; a slow one is looked at from the event loop.
    opening_.wait_for(std::chrono::milliseconds(kQuickOpenMs));
    AwaitOpen(choices);
}

void MeasureChannelsTool::AwaitOpen(const MeasureDialog::Choices& choices) {
    if (opening_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        QTimer::singleShot(kWorkerPollMs, this, [this, choices] { AwaitOpen(choices); });
        return;
    }
    if (!opening_.get()) {
        Refuse("The audio interface could not be opened: " + audio_->LastErrorText() +
               "; nothing was sent.");
        return;
    }
    BeginRun(choices);
}

void MeasureChannelsTool::BeginRun(const MeasureDialog::Choices& choices) {
    // What the panel still has to send goes first: the window already shows it.
    live_.Flush();
    const AmpModel& model = session_.Model();
    working_ = model.Working;
    records_ = model.Records;
    currentAddress_ = model.CurrentAddress;
    channelMask_ = model.ChannelMask;
    availableChannels_ = model.AvailableChannels;
    panel_.BeginStep(kMeasureStepName);
    lastChoice_ = choices.Channels;
    lastChoices_ = choices;
    queue_ = choices.Channels;
    next_ = 0;
    stop_ = false;
    measuredCount_ = 0;
    problems_.clear();
    taken_.clear();
    NextChannel();
}

void MeasureChannelsTool::MeasureAgain() {
    if (!lastChoices_) {
        questions_.Inform(MeasureDialog::kTitle,
                          "Measure the channels first (Tools \u2192 Measure channels\u2026); "
                          "nothing was sent.");
        return;
    }
    Start(*lastChoices_);
}

void MeasureChannelsTool::NextChannel() {
    if (stop_ || cancelled_ || next_ >= queue_.size()) {
        Finish();
        return;
    }
    request_->Address = queue_[next_].Address;
    request_->Channel = queue_[next_].Channel;
    run_ = std::make_unique<MeasureRun>(session_.Link(), *audio_, *request_);
    QTimer::singleShot(0, this, [this] { Advance(); });
}

QString MeasureChannelsTool::StageText() const {
    switch (run_ != nullptr ? run_->Stage() : MeasureStage::Done) {
        case MeasureStage::Reading:
            return QStringLiteral("reading the levels");
        case MeasureStage::Muting:
            return QStringLiteral("muting the other channels");
        case MeasureStage::Recording:
            return QStringLiteral("playing the sweep and recording");
        case MeasureStage::Restoring:
            return QStringLiteral("putting the levels back");
        case MeasureStage::Analysing:
            return QStringLiteral("working out the response");
        case MeasureStage::Done:
            break;
    }
    return QStringLiteral("done");
}

void MeasureChannelsTool::Advance() {
    if (run_ == nullptr) {
        return;
    }
    if (dialog_) {
        dialog_->ShowProgress(static_cast<int>(next_), static_cast<int>(queue_.size()),
                              QStringLiteral("%1 (%2 of %3): %4")
                                  .arg(AmpChannelName(queue_[next_]))
                                  .arg(next_ + 1)
                                  .arg(queue_.size())
                                  .arg(StageText()));
    }
    if (cancelled_) {
        run_->Cancel();
    }
    // The window never waits for the worker: while it plays or works the response out, the
    // next look comes a little later from the event loop.
    if (run_->Step(std::chrono::milliseconds(0))) {
        const MeasureStage stage = run_->Stage();
        const bool working = stage == MeasureStage::Recording || stage == MeasureStage::Analysing;
        QTimer::singleShot(working ? kWorkerPollMs : 0, this, [this] { Advance(); });
        return;
    }
    TakeResult();
    ++next_;
    NextChannel();
}

void MeasureChannelsTool::TakeResult() {
    const MeasureResult& result = run_->Result();
    const AmpChannel& channel = queue_[next_];
    if (result.Problem) {
        problems_.push_back(AmpChannelName(channel).toStdString() +
                            " not measured: " + *result.Problem);
        // A channel left muted, or a link gone: the channels after it are not tried.
        stop_ = !result.Unrestored.empty() || !session_.Link().IsOpen();
    } else {
        taken_.emplace_back(channel, Measurement{result.Response.Hz, result.Response.Db});
        KeepArrival(channel, result);
        ++measuredCount_;
    }
    run_.reset();
}

void MeasureChannelsTool::KeepArrival(const AmpChannel& channel, const MeasureResult& result) {
    // The delay and phase the channel had while it was measured: the run changes neither.
    const SettingsBlocks& held = channel.Address == currentAddress_
                                     ? static_cast<const SettingsBlocks&>(working_)
                                     : records_[static_cast<std::size_t>(channel.Address - 1)];
    MeasuredArrival arrival{
        .Address = channel.Address,
        .Channel = channel.Channel,
        .ArrivalMs = result.Figures.ArrivalMs,
        .DelayCm =
            IsSubChannel(channel.Channel) ? 0.0 : double(held.Channel(channel.Channel).Delay_Time),
        .PhaseDegrees = IsSubChannel(channel.Channel) ? double(held.ChannelFive.Phase) : 0.0,
        .Inverted = result.Figures.Inverted};
    for (MeasuredArrival& kept : arrivals_) {
        if (kept.Address == arrival.Address && kept.Channel == arrival.Channel) {
            kept = arrival;
            return;
        }
    }
    arrivals_.push_back(arrival);
}

void MeasureChannelsTool::Finish() {
    run_.reset();
    if (audio_) {
        audio_->Close();
        audio_.reset();
    }
    // The window shows what it showed before; the amplifiers hold it again.
    AmpModel& model = session_.Model();
    model.Working = working_;
    model.Records = records_;
    model.CurrentAddress = currentAddress_;
    model.ChannelMask = channelMask_;
    model.AvailableChannels = availableChannels_;
    panel_.FinishStep();
    if (finished_) {
        finished_();
    }
    for (auto& [channel, measurement] : taken_) {
        if (measured_) {
            measured_(channel, std::move(measurement));
        }
    }
    taken_.clear();
    if (dialog_) {
        dialog_->Finished();
    }
    if (problems_.empty() && !cancelled_) {
        if (dialog_) {
            dialog_->accept();
        }
        return;
    }
    std::string text = Joined(problems_);
    if (cancelled_ &&
        (problems_.empty() || problems_.back().find("cancelled") == std::string::npos)) {
        text += std::string(text.empty() ? "" : "\n") + "The measurement was cancelled.";
    }
    text += "\n\n" + (measuredCount_ == 0 ? std::string("No channel was measured.")
                                          : std::to_string(measuredCount_) +
                                                (measuredCount_ == 1 ? " channel was measured."
                                                                     : " channels were measured."));
    questions_.Inform(MeasureDialog::kTitle, text);
}

}  // namespace orvan
