#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <string>

#include "tuning/car_alignment.h"

class QPlainTextEdit;
class QPushButton;

namespace orvan {

// Tools -> Align from measurements…: what the channels measured last say of the car, channel
// by channel (the arrival, the delay that lines it up with the latest, what to do about a
// speaker that pushes the other way), before anything is sent. OK hands the delays over.
class AlignMeasuredDialog : public QDialog {
  public:
    static constexpr const char* kTitle = "Align from measurements";

    // `shown`: the amplifier the window shows, whose delays OK sets.
    AlignMeasuredDialog(const ArrivalAlignment& alignment, int shown, QWidget* parent = nullptr);

    void SetApplyHandler(std::function<void()> handler) { apply_ = std::move(handler); }
    QString ReportText() const;
    QPushButton* OkButton() const { return okButton_; }

  private:
    QPlainTextEdit* report_ = nullptr;
    QPushButton* okButton_ = nullptr;
    std::function<void()> apply_;
};

// The report the dialog shows, a line per measured channel, then the polarity advice and
// the notes.
std::string AlignmentReport(const ArrivalAlignment& alignment, int shown);

// Told when fewer than two channels were measured.
inline constexpr const char* kAlignNeedsTwo =
    "Measure at least two channels first (Tools \u2192 Measure channels\u2026): the delays are "
    "found from the times their sound arrives. Nothing was sent.";

}  // namespace orvan
