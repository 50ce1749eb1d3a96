#pragma once

#include <QObject>
#include <QPointer>
#include <array>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/amp_channel.h"
#include "app/link_session.h"
#include "audio/audio_io.h"
#include "gui/measure_dialog.h"
#include "link/dispatcher.h"
#include "link/operation_ui.h"
#include "model/working_settings.h"
#include "panel/control_panel.h"
#include "tuning/car_alignment.h"
#include "tuning/measurement.h"

class QWidget;

namespace orvan {

class MeasureRun;
struct MeasureRequest;
struct MeasureResult;

// Tools -> Measure channels…: the dialog, and the channels it names measured one after the
// other from the event loop, a step of the run at a time (app/measure_run.h), so that the
// window keeps painting. The whole run is one step of the edit history that changes nothing:
// every mute it makes is undone and checked, and the settings the window shows are the same
// afterwards, so no step is kept and an undo after it sends only what the step before it
// changed. Each channel measured becomes that channel's measured curve in the Frequency
// Response window.
class MeasureChannelsTool : public QObject {
  public:
    // What the tool tells the window: a channel's measurement, the run's end (the controls
    // are to show the model again).
    using MeasuredHandler = std::function<void(const AmpChannel&, Measurement)>;
    using FinishedHandler = std::function<void()>;

    // Everything must outlive the tool.
    MeasureChannelsTool(LinkSession& session, ControlPanel& panel, Dispatcher& live,
                        Questions& questions, QWidget* window);
    ~MeasureChannelsTool() override;

    void SetMeasuredHandler(MeasuredHandler handler) { measured_ = std::move(handler); }
    void SetFinishedHandler(FinishedHandler handler) { finished_ = std::move(handler); }

    // Opens the dialog (modal to every window of the program), or raises it; without
    // amplifiers, one message and no dialog.
    MeasureDialog* Open();
    MeasureDialog* Dialog() const { return dialog_.data(); }
    // The Measure button: the chosen channels measured. A choice that cannot be measured
    // (no channel, an unreadable calibration file, an audio interface that does not open)
    // is told, and nothing is sent.
    void Start(const MeasureDialog::Choices& choices);
    bool Running() const { return run_ != nullptr || opening_.valid(); }
    // The channels of the last run measured again with its choices, without the dialog;
    // before any run, one message.
    void MeasureAgain();
    // The lines the last run told, one per channel not measured.
    const std::vector<std::string>& Problems() const { return problems_; }
    // Every channel measured so far, its latest measurement's arrival and polarity with the
    // delay and phase it had then, in the order they were first measured.
    const std::vector<MeasuredArrival>& Arrivals() const { return arrivals_; }

  private:
    void Advance();
    void NextChannel();
    void TakeResult();
    void KeepArrival(const AmpChannel& channel, const MeasureResult& result);
    void Finish();
    QString StageText() const;
    bool Refuse(const std::string& text);
    bool TakeChoices(const MeasureDialog::Choices& choices);
    bool OpenAudio(const MeasureDialog::Choices& choices);
    void AwaitOpen(const MeasureDialog::Choices& choices);
    void BeginRun(const MeasureDialog::Choices& choices);

    LinkSession& session_;
    ControlPanel& panel_;
    Dispatcher& live_;
    Questions& questions_;
    QWidget* window_;
    QPointer<MeasureDialog> dialog_;
    MeasuredHandler measured_;
    FinishedHandler finished_;

    // The run: what is to be measured, the interface, the channel being measured.
    std::vector<AmpChannel> queue_;
    std::size_t next_ = 0;
    std::unique_ptr<MeasureRequest> request_;
    std::unique_ptr<AudioIo> audio_;
    std::future<bool> opening_;  // the interface opening on a worker
    std::unique_ptr<MeasureRun> run_;
    bool cancelled_ = false;
    bool stop_ = false;
    int measuredCount_ = 0;
    std::vector<std::string> problems_;
    std::vector<MeasuredArrival> arrivals_;
    // The channels measured, handed to the window once its settings are back.
    std::vector<std::pair<AmpChannel, Measurement>> taken_;
    std::vector<AmpChannel> lastChoice_;
    std::optional<MeasureDialog::Choices> lastChoices_;
    // The settings the window showed before the run, put back after it.
    WorkingSettings working_;
    std::array<AmpRecord, kAddressCount> records_{};
    std::uint8_t currentAddress_ = 0;
    std::uint8_t channelMask_ = 0;
    std::uint8_t availableChannels_ = 0;
};

// Told when Tools -> Measure channels… is chosen without amplifiers.
inline constexpr const char* kMeasureOffline =
    "The amplifiers are not connected: there is nothing to measure. Reconnect the USB cable "
    "and choose Amplifiers \u2192 Find amplifiers again to measure the car.";
// The name of the run's step in the edit history.
inline constexpr const char* kMeasureStepName = "measure channels";

}  // namespace orvan
