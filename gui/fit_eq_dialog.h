#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "model/scales.h"
#include "tuning/eq_fit.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimer;

namespace orvan {

// The Fit EQ dialog: the range, the target and the limits of a fit, the fit itself run in
// slices from a zero-interval timer (the window keeps painting and answering while it
// works), then the fitted bands and the figures before and after. Nothing is sent from
// here: Apply hands the result to whoever opened the dialog.
class FitEqDialog : public QDialog {
  public:
    static constexpr const char* kTitle = "Fit EQ";
    // Work done in one turn of the event loop, well below what a user notices.
    static constexpr int kSliceMs = 15;

    // What the user set in the fields, kept by whoever opens the dialog so that the next
    // one starts from it while the program runs.
    struct Choices {
        double LowHz = kFreqFloorHz;
        double HighHz = kFreqCeilingHz;
        int Target = 0;  // the target box's index: flat, tilt, curve from a file
        double TiltDbPerDecade = -1.0;
        double ShelfDb = 0.0;
        double ShelfHz = 100.0;
        double MaxBoostDb = 3.0;
        double MaxCutDb = 12.0;
        int Bands = kEqBandCount;
        bool KeepEnabledBands = false;
        double MinSpacingOctaves = FitLimits{}.MinSpacingOctaves;
        double TrebleAverageHz = FitRequest{}.TrebleAverageHz;
        bool SetGain = false;
        bool Shelves = false;
        std::optional<Measurement> TargetCurve;
        QString TargetPath;
    };

    // `base` holds the measurement, the channel and its settings; the dialog's fields fill
    // in the range, the target and the limits: `last` when given (what the dialog showed
    // when it last closed), otherwise their defaults and the range the measurement covers.
    explicit FitEqDialog(FitRequest base, const std::optional<Choices>& last = std::nullopt,
                         QWidget* parent = nullptr);
    ~FitEqDialog() override;

    Choices CurrentChoices() const;

    // Called with each new result (nothing while a fit runs or after an error), so that
    // the response window can draw it.
    void SetPreviewHandler(std::function<void(const FitResult*)> handler) {
        preview_ = std::move(handler);
    }
    void SetApplyHandler(std::function<void(const FitResult&)> handler) {
        apply_ = std::move(handler);
    }
    // Shows a request the fit cannot take (caption, text).
    void SetMessenger(std::function<void(const QString&, const QString&)> messenger) {
        messenger_ = std::move(messenger);
    }

    // The target curve for "Curve from a file": a file in the measurement format (only its
    // shape counts). A file that cannot be taken is told through the messenger and leaves
    // the curve loaded before; false then.
    bool LoadTargetFile(const QString& path);
    // Picks the target curve's file; nothing when the user cancelled.
    void SetTargetChooser(std::function<std::optional<QString>()> chooser) {
        chooseTarget_ = std::move(chooser);
    }
    QPushButton* TargetFileButton() const { return targetButton_; }
    QString TargetFileName() const;

    // The request the fields describe.
    FitRequest Request() const;
    // What the Fit button does: starts a fit of Request() (a running one is dropped).
    void StartFit();
    bool Running() const;
    const std::optional<FitResult>& Result() const { return result_; }
    // The work done in one turn; 0 makes every turn a single step of the fit.
    void SetSliceBudgetMs(int ms) { sliceMs_ = ms; }
    // How many timer turns the last fit took, and the longest of them.
    int Slices() const { return slices_; }
    qint64 LongestSliceMs() const { return longestSliceMs_; }

    // What Apply does: hands the result over and closes; nothing without a result.
    void ApplyResult();

    QDoubleSpinBox* LowHzBox() const { return lowHz_; }
    QDoubleSpinBox* HighHzBox() const { return highHz_; }
    QComboBox* TargetBox() const { return target_; }
    QDoubleSpinBox* TiltBox() const { return tilt_; }
    QDoubleSpinBox* ShelfDbBox() const { return shelfDb_; }
    QDoubleSpinBox* ShelfHzBox() const { return shelfHz_; }
    QDoubleSpinBox* MaxBoostBox() const { return maxBoost_; }
    QDoubleSpinBox* MaxCutBox() const { return maxCut_; }
    QSpinBox* BandsBox() const { return bands_; }
    QCheckBox* KeepBox() const { return keep_; }
    QPushButton* FitButton() const { return fitButton_; }
    QPushButton* ApplyButton() const { return applyButton_; }
    QProgressBar* Progress() const { return progress_; }
    QTableWidget* BandTable() const { return table_; }
    QString FiguresText() const;

  private:
    void BuildControls();
    // The band spacing, the treble average and the gain option, into `form`.
    void AddRuleControls(QFormLayout* form);
    void Restore(const Choices& last);
    // The range the measurement covers within the channel's reach, in whole hertz.
    std::pair<double, double> CoveredRange() const;
    void RunSlice();
    void ShowOutcome(const FitOutcome& outcome);
    void ClearResult();

    FitRequest base_;
    std::unique_ptr<EqFitJob> job_;
    QTimer* timer_ = nullptr;
    QElapsedTimer clock_;
    int sliceMs_ = kSliceMs;
    int slices_ = 0;
    qint64 longestSliceMs_ = 0;
    std::optional<FitResult> result_;
    // The bands the running or last fit was told to keep (bit 0: band 1).
    std::uint16_t keptBands_ = 0;
    std::function<void(const FitResult*)> preview_;
    std::function<void(const FitResult&)> apply_;
    std::function<void(const QString&, const QString&)> messenger_;

    QDoubleSpinBox* lowHz_ = nullptr;
    QDoubleSpinBox* highHz_ = nullptr;
    QComboBox* target_ = nullptr;
    std::optional<Measurement> targetCurve_;
    QLabel* targetFile_ = nullptr;
    QPushButton* targetButton_ = nullptr;
    std::function<std::optional<QString>()> chooseTarget_;
    QDoubleSpinBox* tilt_ = nullptr;
    QDoubleSpinBox* shelfDb_ = nullptr;
    QDoubleSpinBox* shelfHz_ = nullptr;
    QDoubleSpinBox* maxBoost_ = nullptr;
    QDoubleSpinBox* maxCut_ = nullptr;
    QSpinBox* bands_ = nullptr;
    QCheckBox* keep_ = nullptr;
    QDoubleSpinBox* minSpacing_ = nullptr;
    QDoubleSpinBox* trebleHz_ = nullptr;
    QCheckBox* setGain_ = nullptr;
    QCheckBox* shelves_ = nullptr;
    QPushButton* fitButton_ = nullptr;
    QPushButton* applyButton_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* figures_ = nullptr;
};

}  // namespace orvan
