/*
 * Builds the text of a read-back comparison and shows it in a read-only dialog. The constructor
 * formats the differences and notes once, so the report stays as it was when the dialog was made.
 * Sending is left to the handler given by the caller.
 */
#include "gui/verify_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvan {

std::string VerifyReportText(const std::vector<HeldDifference>& differences,
                             const std::vector<std::string>& notes) {
    std::string text;
    // Starts at 0, which no amplifier uses, so the first difference writes a heading. The input
    // must be grouped by address: 1, 1, 2 gives two headings, but 1, 2, 1 would give AMP-1 twice.
    int address = 0;
    for (const HeldDifference& difference : differences) {
        if (difference.Address != address) {
            address = difference.Address;
            text += "AMP-" + std::to_string(address) + "\n";
        }
        text += "    " + difference.Setting + ": panel " + difference.Shown + ", amplifier " +
                difference.Held + "\n";
    }
    for (const std::string& note : notes) {
        text += note + "\n";
    }
    // Drops the last line break; the check is needed because pop_back on an empty string is
    // undefined.
    if (!text.empty()) {
        text.pop_back();
    }
    return text;
}

VerifyDialog::VerifyDialog(const std::vector<HeldDifference>& differences,
                           const std::vector<std::string>& notes, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QString::fromLatin1(kTitle));
    auto* root = new QVBoxLayout(this);
    root->addWidget(new QLabel(
        QStringLiteral("The amplifiers were read back. Where they hold other values than the "
                       "window shows:"),
        this));
    report_ = new QPlainTextEdit(this);
    report_->setReadOnly(true);
    report_->setLineWrapMode(QPlainTextEdit::NoWrap);
    report_->setPlainText(QString::fromStdString(VerifyReportText(differences, notes)));
    report_->setMinimumSize(560, 220);
    root->addWidget(report_, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    sendButton_ = buttons->addButton(QString::fromLatin1(kSendText), QDialogButtonBox::AcceptRole);
    sendButton_->setToolTip(
        QStringLiteral("Sends the window's values for the settings listed, and nothing else, "
                       "as one step that Edit -> Undo takes back"));
    // With notes alone there is a report to read but no setting to send.
    sendButton_->setEnabled(!differences.empty());
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The handler runs before the dialog is accepted; with none set, the button just closes it.
    connect(sendButton_, &QPushButton::clicked, this, [this] {
        if (send_) {
            send_();
        }
        accept();
    });
    root->addWidget(buttons);
}

QString VerifyDialog::ReportText() const {
    return report_->toPlainText();
}

}  // namespace orvan
