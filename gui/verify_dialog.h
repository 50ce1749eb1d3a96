#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "panel/held_differences.h"

class QPlainTextEdit;
class QPushButton;

namespace orvan {

// Amplifiers -> Verify amplifiers, when the amplifiers read back hold other values than the
// window shows: every such setting by amplifier and channel, in the window's units, and a
// button that sends the window's values for exactly those settings.
class VerifyDialog : public QDialog {
  public:
    static constexpr const char* kTitle = "Verify amplifiers";
    static constexpr const char* kSendText = "Send the window's values";

    // `notes`: amplifiers that could not be compared, a line each.
    VerifyDialog(const std::vector<HeldDifference>& differences,
                 const std::vector<std::string>& notes, QWidget* parent = nullptr);

    void SetSendHandler(std::function<void()> handler) { send_ = std::move(handler); }
    QString ReportText() const;
    QPushButton* SendButton() const { return sendButton_; }

  private:
    QPlainTextEdit* report_ = nullptr;
    QPushButton* sendButton_ = nullptr;
    std::function<void()> send_;
};

// The report: each amplifier's line, then its settings that differ, indented, one a line,
// "CH3 EQ band 2 gain: panel -3 dB, amplifier 0 dB"; the notes after them.
std::string VerifyReportText(const std::vector<HeldDifference>& differences,
                             const std::vector<std::string>& notes);

}  // namespace orvan
