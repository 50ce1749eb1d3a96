#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/fit_eq_dialog.h"
#include "gui/response_files.h"
#include "gui/response_placement.h"
#include "gui/response_plot.h"
#include "model/amp_model.h"
#include "model/response.h"
#include "model/response_export.h"
#include "model/working_settings.h"
#include "tuning/measurement.h"

class QAbstractButton;
class QHBoxLayout;
class QImage;
class QToolButton;

namespace orvan {

class MeasurementOverlay;
class ReadoutLine;

// The live frequency-response window: one curve per channel of the current amplifier,
// worked out from the working settings the panel edits, the selected channels in bold.
// It only reads the model; whoever changes the model calls Refresh().
class ResponseWindow : public QWidget {
  public:
    static constexpr const char* kTitle = "Frequency Response";
    static constexpr int kPoints = 500;

    // Which blocks the curves take in.
    enum class View { CrossoverOnly, EqOnly, All };
    using ExportKind = ResponseFileKind;

    // Picks the file to export to; nothing when the user cancelled.
    using FileChooser = std::function<std::optional<QString>(ExportKind)>;
    // Shows a message to the user (caption, text).
    using Messenger = std::function<void(const QString&, const QString&)>;
    // Puts an edit of the working settings on the amplifier shown, as one undoable step
    // named `name` (ControlPanel::ApplyEdit).
    using EditApplier =
        std::function<void(const std::string& name, const std::function<void(WorkingSettings&)>&)>;

    // `model` must outlive the window.
    explicit ResponseWindow(const AmpModel& model, QWidget* parent = nullptr);
    ~ResponseWindow() override;

    // Reads the model again: the current amplifier, its channels, the selection and the
    // working settings. While the window is hidden this only notes that the curves are
    // out of date; they are worked out when next needed.
    void Refresh();
    // Shows and raises the window; a window that was not showing is first placed beside
    // `panel` (see ResponsePlacement) on the panel's screen.
    void ShowBeside(const QWidget& panel);

    void SetView(View view);
    View CurrentView() const { return view_; }
    // channel 1..5; a hidden channel is neither drawn nor exported.
    void SetChannelShown(int channel, bool shown);
    bool ChannelShown(int channel) const;

    // The files, written without a dialog. False when the file could not be written;
    // LastError() then says why.
    bool ExportPng(const QString& path);
    bool ExportSvg(const QString& path);
    bool ExportCsv(const QString& path);
    const QString& LastError() const { return lastError_; }
    // What an export button does: asks for the file, writes it, reports a failure.
    void ExportWithDialog(ExportKind kind);
    void SetFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    void SetMessenger(Messenger messenger) { messenger_ = std::move(messenger); }
    void SetEditApplier(EditApplier applier) { applyEdit_ = std::move(applier); }

    // A measurement of the lowest selected channel of the amplifier shown, taken with the
    // settings the channel has now: those are kept with it, so that the prediction
    // (measured − then + now) follows every later edit. False, with one message, when the
    // file cannot be taken or no channel is selected; the measurement loaded before stays.
    bool LoadMeasurement(const std::filesystem::path& path);
    // What the Load measurement button does: asks for the file and loads it.
    void LoadMeasurementWithDialog();
    // A measurement of channel `channel` of the amplifier at `address` taken just now (Tools →
    // Measure channels…), with the settings the channel has now. Each channel keeps its own:
    // the one drawn is that of the lowest selected channel of the amplifier shown, as the
    // selection changes; a file loaded for the channel takes its place.
    void SetMeasured(int address, int channel, Measurement measured);
    // The channel measured, 0 when no measurement is loaded.
    int MeasuredChannel() const;
    // The measurement's curves as drawn (measured, predicted, and the fit's target while
    // the Fit EQ dialog shows a result), each level less MeasurementLevelDb().
    const std::vector<PlotCurve>& MeasurementCurves();
    double MeasurementLevelDb() const;
    // What the Fit EQ button does: opens the dialog for the measured channel; nothing
    // (and one message) without a measurement.
    FitEqDialog* OpenFitDialog();
    QAbstractButton* FitButton() const;
    // The Measure again button: the channels measured last measured once more, with the same
    // choices (whoever measures sets the handler). Each new measurement of a channel that had
    // one is compared with what the earlier one predicted, and the read-out line tells it
    // while the pointer is off the chart.
    void SetMeasureAgainHandler(std::function<void()> handler) {
        measureAgain_ = std::move(handler);
    }
    QAbstractButton* MeasureAgainButton() const;
    QString MeasuredAgainText() const { return againText_; }

    // What is drawn: the frequencies and the shown channels' curves, in channel order.
    const std::vector<double>& Frequencies();
    const std::vector<ResponseCurve>& Curves();
    // The chart's title: the amplifier and what the curves take in.
    QString Title();
    // The channels drawn bold.
    std::vector<int> BoldChannels();
    // The chart as it is exported, at the plot's size.
    QImage Render();
    QSize PictureSize() const;
    // The chart into `image`, at the image's size (the benchmark's redraw).
    void PaintInto(QImage& image);
    ResponsePlot& Plot() { return *plot_; }

    // The read-out for the pointer at a chart point, as moving the pointer there shows it;
    // nothing clears it.
    void PointAt(std::optional<PlotPoint> point);
    QString ReadoutText() const;
    // The read-out as drawn: one line, cut with an ellipsis where the window is too narrow
    // for it (its tooltip holds the whole text).
    QString ReadoutShownText() const;
    const QWidget& Readout() const;
    // Each shown channel's level at the pointer's frequency.
    std::vector<std::pair<int, double>> ReadoutLevels() const { return readoutLevels_; }
    std::optional<double> ReadoutHz() const { return readoutHz_; }

    QAbstractButton* ChannelButton(int channel) const;
    QAbstractButton* ViewButton(View view) const;
    QAbstractButton* ExportButton(ExportKind kind) const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void BuildControls();
    void AddChannelButtons(QHBoxLayout& row);
    void AddViewButtons(QHBoxLayout& row);
    void AddMeasurementButtons(QHBoxLayout& row);
    void EnsureCurrent();
    void Rebuild();
    void UpdateChannelButtons();
    void UpdateReadout();
    ResponseParts Parts() const;
    QString ChartTitle() const;
    std::uint8_t ChannelsOfAmplifier() const;
    void Tell(const QString& text);
    void ShowMeasuredOfSelection();

    const AmpModel& model_;
    ResponsePlot* plot_ = nullptr;
    ReadoutLine* readout_ = nullptr;
    std::array<QToolButton*, kChannelCount> channelButtons_{};
    std::array<QToolButton*, 3> viewButtons_{};
    std::array<QToolButton*, 3> exportButtons_{};

    View view_ = View::All;
    std::array<bool, kChannelCount> shown_{true, true, true, true, true};
    bool stale_ = true;
    std::vector<double> frequencies_;
    std::vector<ResponseCurve> curves_;
    std::vector<ChannelFilters> filters_;  // one per curve, for the read-out
    std::optional<PlotPoint> pointer_;
    std::optional<double> readoutHz_;
    std::vector<std::pair<int, double>> readoutLevels_;
    QString lastError_;
    FileChooser chooseFile_;
    Messenger messenger_;
    EditApplier applyEdit_;
    QToolButton* fitButton_ = nullptr;
    QToolButton* againButton_ = nullptr;
    std::function<void()> measureAgain_;
    QString againText_;
    std::unique_ptr<MeasurementOverlay> measurement_;
    std::vector<PlotCurve> measurementCurves_;  // as last drawn
};

}  // namespace orvan
