/*
 * Turns an arrival alignment into readable text and shows it for confirmation. AlignmentReport
 * builds the text through ChannelLine, and the dialog puts it in a read-only box once, at
 * construction, without keeping the alignment itself. The dialog sends nothing on its own: OK
 * calls the handler given through SetApplyHandler, and Cancel just closes.
 */
#include "gui/align_measured_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>

#include "model/amp_record.h"

namespace orvan {

namespace {

std::string Fixed(double value, const char* format) {
    // Longer text would be cut to 47 characters. The format must take exactly one double.
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string ChannelLine(const ArrivalDelay& delay, int shown) {
    std::string line = AmpChannelName(delay.Address, delay.Channel) + ": arrives at " +
                       Fixed(delay.ArrivalMs, "%.3f ms") + " (" +
                       Fixed(delay.ArrivalMs * kSoundCentimetresPerMillisecond, "%.1f cm") + ")";
    // A channel without a delay code ends its line here, which also keeps the dereference below
    // from reading an empty optional.
    if (!delay.DelayCode) {
        return line + "; phase, not delay: no delay is set on it";
    }
    line += "; delay " + std::to_string(*delay.DelayCode) + " cm";
    if (delay.Clamped) {
        line += " (held at the longest delay)";
    }
    // OK sets delays on the shown amplifier only, so a channel of another one is told how to get
    // its delay set.
    if (delay.Address != shown) {
        line += "; not on the amplifier shown: show AMP-" + std::to_string(delay.Address) +
                " and align again to set it";
    }
    return line;
}

}  // namespace

// Each entry ends its own line, so an alignment with no entries gives an empty string.
std::string AlignmentReport(const ArrivalAlignment& alignment, int shown) {
    std::string text;
    for (const ArrivalDelay& delay : alignment.Delays) {
        text += ChannelLine(delay, shown) + "\n";
    }
    for (const PolarityFlag& flag : alignment.Inverted) {
        text += flag.Advice + "\n";
    }
    for (const std::string& note : alignment.Notes) {
        text += note + "\n";
    }
    return text;
}

AlignMeasuredDialog::AlignMeasuredDialog(const ArrivalAlignment& alignment, int shown,
                                         QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QString::fromLatin1(kTitle));
    auto* root = new QVBoxLayout(this);
    root->addWidget(new QLabel(
        QStringLiteral("Every channel measured is delayed to sound together with the one whose "
                       "sound arrives last. OK sets the delays of AMP-%1 as one step.")
            .arg(shown),
        this));
    report_ = new QPlainTextEdit(this);
    report_->setReadOnly(true);
    report_->setPlainText(QString::fromStdString(AlignmentReport(alignment, shown)));
    root->addWidget(report_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    okButton_ = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The handler runs before the dialog closes. With none set, OK only closes it.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (apply_) {
            apply_();
        }
        accept();
    });
    root->addWidget(buttons);
    resize(560, 300);
}

QString AlignMeasuredDialog::ReportText() const {
    return report_->toPlainText();
}

}  // namespace orvan
