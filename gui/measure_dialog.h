#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/amp_channel.h"

class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace orvan {

// Tools -> Measure channels…: which channels of the amplifiers found to sweep through the car,
// the sweep's length and level, where the microphone is (the simulated car's positions) or
// which ports of the sound card to use (PipeWire), and the microphone's calibration file.
// While the channels are measured it shows how far the run is, and its Cancel ends the run.
class MeasureDialog : public QDialog {
  public:
    static constexpr const char* kTitle = "Measure channels";
    static constexpr const char* kMeasureText = "Measure";

    struct Choices {
        std::vector<AmpChannel> Channels;  // in the list's order
        double Seconds = 2.0;
        double LevelDbfs = -20.0;
        int Position = 1;         // the simulated car's microphone position
        std::string Playback;     // PipeWire: the port the sweep is played into
        std::string Capture;      // PipeWire: the microphone's port
        std::string Calibration;  // the calibration file, empty for none
    };

    // `channels`: every channel that can be measured, those in `checked` ticked.
    // `positions`: the simulated car's microphone positions (its audio is the car's);
    // nothing: the sound card is PipeWire's, and its ports are asked for.
    MeasureDialog(const std::vector<AmpChannel>& channels, const std::vector<AmpChannel>& checked,
                  std::optional<int> positions, QWidget* parent = nullptr);

    Choices Chosen() const;
    // Ticks exactly `channels` (tests, and the next opening keeping the last choice).
    void Check(const std::vector<AmpChannel>& channels);
    void SetSweep(double seconds, double levelDbfs);
    void SetPosition(int position);
    void SetCalibration(const QString& path);

    // The Measure button; the run itself is the caller's.
    void SetStartHandler(std::function<void(const Choices&)> handler) {
        start_ = std::move(handler);
    }
    // Pressed while running, Cancel (the dialog's close, Escape) asks the run to end.
    void SetCancelHandler(std::function<void()> handler) { cancel_ = std::move(handler); }

    // The run's progress: the choices are locked, the bar shows `done` of `total` channels,
    // the line what is being done. Finished() unlocks them.
    void ShowProgress(int done, int total, const QString& text);
    void Finished();
    bool Running() const { return running_; }
    QString ProgressText() const;

    QPushButton* MeasureButton() const { return measureButton_; }
    QPushButton* CancelButton() const { return cancelButton_; }

    void reject() override;

  private:
    QWidget* BuildChoices(std::optional<int> positions);

    std::vector<AmpChannel> channels_;
    QListWidget* list_ = nullptr;
    QDoubleSpinBox* seconds_ = nullptr;
    QDoubleSpinBox* level_ = nullptr;
    QSpinBox* position_ = nullptr;
    QLineEdit* playback_ = nullptr;
    QLineEdit* capture_ = nullptr;
    QLineEdit* calibration_ = nullptr;
    QWidget* choices_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* measureButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    std::function<void(const Choices&)> start_;
    std::function<void()> cancel_;
    bool running_ = false;
};

// "AMP-2 CH3".
QString AmpChannelName(const AmpChannel& channel);

}  // namespace orvan
