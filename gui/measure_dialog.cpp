/*
 * Builds the window in which a measurement is set up, then turns the same window into its progress
 * display. The widgets hold the state: Chosen() reads them into a Choices when Measure is pressed,
 * and the start handler gets that copy. The run reports back through ShowProgress(), which locks
 * the choices, and Finished(), which unlocks them. Between those two calls reject() asks for a
 * cancel and leaves the window open.
 */
#include "gui/measure_dialog.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "measure/sweep.h"

namespace orvan {

QString AmpChannelName(const AmpChannel& channel) {
    return QStringLiteral("AMP-%1 CH%2").arg(channel.Address).arg(channel.Channel);
}

MeasureDialog::MeasureDialog(const std::vector<AmpChannel>& channels,
                             const std::vector<AmpChannel>& checked, std::optional<int> positions,
                             QWidget* parent)
    : QDialog(parent), channels_(channels) {
    setWindowTitle(QString::fromLatin1(kTitle));
    auto* layout = new QVBoxLayout(this);
    choices_ = BuildChoices(positions);
    layout->addWidget(choices_);
    bar_ = new QProgressBar(this);
    bar_->setVisible(false);
    status_ = new QLabel(this);
    status_->setWordWrap(true);
    layout->addWidget(bar_);
    layout->addWidget(status_);
    auto* buttons = new QDialogButtonBox(this);
    // Nothing is connected to the box's accepted signal, so pressing Measure does not close the
    // dialog; it stays to show the progress.
    measureButton_ =
        buttons->addButton(QString::fromLatin1(kMeasureText), QDialogButtonBox::AcceptRole);
    cancelButton_ = buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    // running_ turns true only at the first ShowProgress(). A press while the audio interface is
    // still opening therefore reaches start_, and MeasureChannelsTool::Start() drops it by its own
    // Running().
    connect(measureButton_, &QPushButton::clicked, this, [this] {
        if (!running_ && start_) {
            start_(Chosen());
        }
    });
    connect(cancelButton_, &QPushButton::clicked, this, &MeasureDialog::reject);
    Check(checked);
}

QWidget* MeasureDialog::BuildChoices(std::optional<int> positions) {
    auto* box = new QWidget(this);
    auto* form = new QFormLayout(box);
    form->setContentsMargins(0, 0, 0, 0);
    list_ = new QListWidget(box);
    // Row n of the list stands for channels_[n]; Chosen() and Check() index by it, so the list
    // must not be sorted or filtered.
    for (const AmpChannel& channel : channels_) {
        auto* item = new QListWidgetItem(AmpChannelName(channel), list_);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    // Room for ten rows at most, the rest scroll: with rows 20 pixels high, 14 channels give 20 *
    // 10 + 8 = 208.
    list_->setMinimumHeight(list_->sizeHintForRow(0) * std::min<int>(10, list_->count()) + 8);
    form->addRow(QStringLiteral("Channels:"), list_);
    seconds_ = new QDoubleSpinBox(box);
    seconds_->setRange(kMinSweepSeconds, kMaxSweepSeconds);
    seconds_->setDecimals(1);
    seconds_->setSingleStep(0.5);
    seconds_->setSuffix(QStringLiteral(" s"));
    form->addRow(QStringLiteral("Sweep length:"), seconds_);
    level_ = new QDoubleSpinBox(box);
    // The range must be set before SetSweep() fills the value: a spin box starts with a minimum of
    // 0 and would clamp a negative level to it.
    level_->setRange(kMinSweepLevelDbfs, 0.0);
    level_->setDecimals(1);
    level_->setSuffix(QStringLiteral(" dBFS"));
    form->addRow(QStringLiteral("Sweep level:"), level_);
    SetSweep(SweepSettings{}.Seconds, SweepSettings{}.LevelDbfs);
    // Either position_ or the two port fields are created; the others stay null, which Chosen()
    // and SetPosition() test for.
    if (positions) {
        position_ = new QSpinBox(box);
        position_->setRange(1, std::max(1, *positions));
        form->addRow(QStringLiteral("Microphone position:"), position_);
    } else {
        playback_ = new QLineEdit(box);
        playback_->setPlaceholderText(QStringLiteral("node:port that feeds the amplifiers"));
        capture_ = new QLineEdit(box);
        capture_->setPlaceholderText(QStringLiteral("node:port of the microphone"));
        form->addRow(QStringLiteral("Playback port:"), playback_);
        form->addRow(QStringLiteral("Capture port:"), capture_);
    }
    auto* row = new QHBoxLayout;
    calibration_ = new QLineEdit(box);
    calibration_->setPlaceholderText(QStringLiteral("none"));
    auto* browse = new QToolButton(box);
    browse->setText(QStringLiteral("Browse..."));
    connect(browse, &QToolButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getOpenFileName(
            this, QStringLiteral("Microphone calibration"), calibration_->text(),
            QStringLiteral("Calibration files (*.txt *.cal *.frd);;All files (*)"));
        // The file dialog returns an empty name when it is dismissed; the path already entered is
        // then kept.
        if (!chosen.isEmpty()) {
            calibration_->setText(chosen);
        }
    });
    row->addWidget(calibration_);
    row->addWidget(browse);
    form->addRow(QStringLiteral("Calibration file:"), row);
    return box;
}

MeasureDialog::Choices MeasureDialog::Chosen() const {
    Choices chosen;
    for (int row = 0; row < list_->count(); ++row) {
        if (list_->item(row)->checkState() == Qt::Checked) {
            chosen.Channels.push_back(channels_[static_cast<std::size_t>(row)]);
        }
    }
    chosen.Seconds = seconds_->value();
    chosen.LevelDbfs = level_->value();
    chosen.Position = position_ != nullptr ? position_->value() : 1;
    chosen.Playback = playback_ != nullptr ? playback_->text().trimmed().toStdString() : "";
    chosen.Capture = capture_ != nullptr ? capture_->text().trimmed().toStdString() : "";
    chosen.Calibration = calibration_->text().trimmed().toStdString();
    return chosen;
}

void MeasureDialog::Check(const std::vector<AmpChannel>& channels) {
    for (int row = 0; row < list_->count(); ++row) {
        const bool on = std::find(channels.begin(), channels.end(),
                                  channels_[static_cast<std::size_t>(row)]) != channels.end();
        list_->item(row)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
}

// The spin boxes clamp to their ranges and round to one decimal, so 2.04 seconds reads back as
// 2.0.
void MeasureDialog::SetSweep(double seconds, double levelDbfs) {
    seconds_->setValue(seconds);
    level_->setValue(levelDbfs);
}

void MeasureDialog::SetPosition(int position) {
    if (position_ != nullptr) {
        position_->setValue(position);
    }
}

void MeasureDialog::SetCalibration(const QString& path) {
    calibration_->setText(path);
}

void MeasureDialog::ShowProgress(int done, int total, const QString& text) {
    running_ = true;
    choices_->setEnabled(false);
    measureButton_->setEnabled(false);
    bar_->setVisible(true);
    // `done` excludes the channel in progress: during the second of four the bar stands at 1 of 4.
    // A range of 0 to 0 would make Qt show a busy indicator, hence the minimum of 1.
    bar_->setRange(0, std::max(total, 1));
    bar_->setValue(done);
    status_->setText(text);
}

void MeasureDialog::Finished() {
    running_ = false;
    choices_->setEnabled(true);
    measureButton_->setEnabled(true);
    bar_->setVisible(false);
    status_->clear();
}

QString MeasureDialog::ProgressText() const {
    return status_->text();
}

// Qt brings Escape and the title bar's close here too. While running, the base class is not
// called, so the window stays until the run has put the levels back.
void MeasureDialog::reject() {
    if (running_) {
        if (cancel_) {
            cancel_();
        }
        return;
    }
    QDialog::reject();
}

}  // namespace orvan
