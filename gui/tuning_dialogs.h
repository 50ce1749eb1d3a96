#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files/filter_import.h"
#include "model/amp_record.h"
#include "tuning/time_alignment.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace orvan {

// Tools -> Time alignment: the distance from each speaker of the amplifier shown to the
// listening position, and the delays that follow, worked out again at every change. Apply
// hands the delays of channels 1 to 4 over; nothing is sent from here.
class TimeAlignmentDialog : public QDialog {
  public:
    static constexpr const char* kTitle = "Time alignment";

    // `channels`: the channels of the amplifier shown (bit 0 = CH1).
    explicit TimeAlignmentDialog(std::uint8_t channels, QWidget* parent = nullptr);

    void SetApplyHandler(std::function<void(const std::vector<ChannelDelay>&)> handler) {
        apply_ = std::move(handler);
    }

    // A distance of 0 leaves the channel out. Switching the unit converts the distances
    // shown: the speakers stay where they are.
    QDoubleSpinBox* DistanceBox(int channel) const;
    QComboBox* UnitBox() const { return unit_; }
    QPushButton* ApplyButton() const { return applyButton_; }
    // The delay shown beside a channel ("50 cm", "phase, not delay", or empty).
    QString DelayText(int channel) const;
    // The notes and warnings, or the reason there are no delays.
    QString NotesText() const;
    // The alignment of the distances entered now.
    const std::optional<Alignment>& Result() const { return result_; }

  private:
    void Recompute();
    // The unit box changed: the boxes show the same distances in the new unit.
    void ShowInUnit();
    double CentimetresPerUnit() const;

    std::array<QDoubleSpinBox*, kChannelCount> distances_{};
    // The distances as entered, in centimetres: switching the unit back and forth shows
    // them again exactly, not rounded twice to the boxes' decimals.
    std::array<double, kChannelCount> centimetres_{};
    std::array<QLabel*, kChannelCount> delays_{};
    QComboBox* unit_ = nullptr;
    QLabel* notes_ = nullptr;
    QPushButton* applyButton_ = nullptr;
    std::optional<Alignment> result_;
    std::function<void(const std::vector<ChannelDelay>&)> apply_;
};

// File -> Import filters: what became of every filter of the file, before anything is
// sent. Apply hands the imported channel over.
class FilterImportDialog : public QDialog {
  public:
    static constexpr const char* kTitle = "Import filters";

    FilterImportDialog(const ImportedFilters& imported, int channel, const QString& fileName,
                       QWidget* parent = nullptr);

    void SetApplyHandler(std::function<void()> handler) { apply_ = std::move(handler); }
    QString ReportText() const;
    QPushButton* ApplyButton() const { return applyButton_; }

  private:
    QPlainTextEdit* report_ = nullptr;
    QPushButton* applyButton_ = nullptr;
    std::function<void()> apply_;
};

}  // namespace orvan
