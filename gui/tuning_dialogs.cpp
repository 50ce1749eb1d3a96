/*
 * Builds two dialogs that show what would change and hand it on only when Apply is pressed,
 * through a handler their owner sets. In the time alignment dialog an edited distance is stored in
 * centimetres, then Recompute runs the alignment and brings the delays, the notes, the result and
 * the Apply button in step; a change of unit redraws the boxes from the stored centimetres and
 * ends in the same place. The filter import dialog works once, in its constructor: it lists a
 * finished report and sizes the view to fit it.
 */
#include "gui/tuning_dialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>

#include "model/amp_model.h"
#include "model/channel_names.h"

namespace orvan {
namespace {

// Up to 100 m, as far as any car or listening room reaches.
constexpr double kMaxDistanceCm = 10000.0;

// Cancel is wired here, but Apply is only returned: its click does not close the dialog until the
// caller connects it and calls accept. The button box belongs to the dialog, so the returned
// pointer lives as long as the dialog does.
QPushButton* AddApplyCancel(QDialog& dialog, QVBoxLayout& root) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, &dialog);
    QPushButton* apply = buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::AcceptRole);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    root.addWidget(buttons);
    return apply;
}

}  // namespace

TimeAlignmentDialog::TimeAlignmentDialog(std::uint8_t channels, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromLatin1(kTitle));
    auto* root = new QVBoxLayout(this);
    root->addWidget(new QLabel(
        QStringLiteral("The distance from each speaker to the listening position. Every "
                       "speaker is delayed to sound together with the farthest one; 0 leaves "
                       "a channel out."),
        this));
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Unit:"), this), 0, 0);
    unit_ = new QComboBox(this);
    unit_->addItem(QStringLiteral("cm"));
    unit_->addItem(QStringLiteral("inches"));
    grid->addWidget(unit_, 0, 1);
    // Row 0 of the grid holds the unit, so a channel's number is also its row, while the arrays
    // start at 0.
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        const auto index = static_cast<std::size_t>(channel - 1);
        auto* box = new QDoubleSpinBox(this);
        box->setRange(0.0, kMaxDistanceCm);
        box->setDecimals(1);
        box->setSuffix(QStringLiteral(" cm"));
        // A spin box shows this text in place of its minimum, so a distance of 0 reads as a
        // channel left out.
        box->setSpecialValueText(QStringLiteral("not used"));
        auto* delay = new QLabel(this);
        // An absent channel keeps its row, but its box is disabled, and Recompute passes over
        // disabled boxes.
        const bool present = (channels & ChannelBit(channel)) != 0;
        box->setEnabled(present);
        // Channel 5 has a phase control instead of a delay: its distance only counts when
        // it is the farthest speaker.
        const QString name = IsSubChannel(channel) ? QStringLiteral("CH5 (phase, not delay)")
                                                   : QString::fromStdString(ChannelName(channel));
        grid->addWidget(new QLabel(name, this), channel, 0);
        grid->addWidget(box, channel, 1);
        grid->addWidget(delay, channel, 2);
        distances_[index] = box;
        delays_[index] = delay;
        // Connected after the range is set, so that building the box counts as no edit. The value
        // arrives in the unit shown and is stored in centimetres: 40 inches become 101.6.
        connect(box, &QDoubleSpinBox::valueChanged, this, [this, index](double value) {
            centimetres_[index] = value * CentimetresPerUnit();
            Recompute();
        });
    }
    root->addLayout(grid);
    notes_ = new QLabel(this);
    notes_->setWordWrap(true);
    root->addWidget(notes_);
    applyButton_ = AddApplyCancel(*this, *root);
    // The handler gets a reference into the current result and runs before the dialog closes. With
    // no handler set, Apply just closes the dialog.
    connect(applyButton_, &QPushButton::clicked, this, [this] {
        if (!result_) {
            return;
        }
        if (apply_) {
            apply_(result_->Delays);
        }
        accept();
    });
    // Connected last: adding the first unit already changes the current index, and ShowInUnit
    // needs each distance box, the notes and the Apply button to exist. The same goes for the
    // first Recompute.
    connect(unit_, &QComboBox::currentIndexChanged, this, [this] { ShowInUnit(); });
    Recompute();
}

// Index 1 is inches because of the order in which the constructor adds the units; ShowInUnit and
// Recompute rely on that order too.
double TimeAlignmentDialog::CentimetresPerUnit() const {
    return unit_->currentIndex() == 1 ? kCentimetresPerInch : 1.0;
}

// Works from the stored centimetres, never from the boxes: 100 cm shows as 39.4 inches and returns
// as 100.0, where converting the rounded 39.4 back would give 100.1.
void TimeAlignmentDialog::ShowInUnit() {
    const double perUnit = CentimetresPerUnit();
    const QString suffix =
        unit_->currentIndex() == 1 ? QStringLiteral(" in") : QStringLiteral(" cm");
    for (std::size_t i = 0; i < distances_.size(); ++i) {
        QDoubleSpinBox* box = distances_[i];
        // Not an edit: the distance in centimetres stays as entered.
        const QSignalBlocker quiet(box);
        // The range goes before the value, since a box holds its value within its range: going
        // back to centimetres, 9000 would be cut to the old inch limit of about 3937.
        box->setRange(0.0, kMaxDistanceCm / perUnit);
        box->setSuffix(suffix);
        box->setValue(centimetres_[i] / perUnit);
    }
    // The boxes were silenced, so nothing else has started the new alignment.
    Recompute();
}

// Channels count from 1; a number outside the range gives null, so callers have to check.
QDoubleSpinBox* TimeAlignmentDialog::DistanceBox(int channel) const {
    return channel >= 1 && channel <= kChannelCount
               ? distances_[static_cast<std::size_t>(channel - 1)]
               : nullptr;
}

QString TimeAlignmentDialog::DelayText(int channel) const {
    return channel >= 1 && channel <= kChannelCount
               ? delays_[static_cast<std::size_t>(channel - 1)]->text()
               : QString();
}

QString TimeAlignmentDialog::NotesText() const {
    return notes_->text();
}

// Rebuilds everything that follows from the distances, so it must run after each change to a box
// or the unit.
void TimeAlignmentDialog::Recompute() {
    std::vector<SpeakerDistance> speakers;
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        const QDoubleSpinBox* box = distances_[static_cast<std::size_t>(channel - 1)];
        // The box decides whether a channel takes part, the stored centimetres how far away it is.
        // A distance that rounds to 0.0 in the unit shown is left out, as the box then says.
        if (box->isEnabled() && box->value() > 0.0) {
            // In the unit shown, as the alignment takes them.
            speakers.push_back({channel, centimetres_[static_cast<std::size_t>(channel - 1)] /
                                             CentimetresPerUnit()});
        }
    }
    // Cleared first, so that a channel missing from the new result does not keep an old delay.
    for (QLabel* label : delays_) {
        label->clear();
    }
    const DistanceUnit unit =
        unit_->currentIndex() == 1 ? DistanceUnit::Inches : DistanceUnit::Centimetres;
    const AlignmentOutcome outcome = AlignByDistance(speakers, unit);
    // Kept even for a single speaker, whose outcome can still be shown; only the Apply button
    // depends on there being two.
    result_ = outcome.Result;
    // A single speaker has nothing to be aligned with.
    const bool usable = result_ && speakers.size() > 1;
    applyButton_->setEnabled(usable);
    if (!result_) {
        notes_->setText(speakers.empty()
                            ? QStringLiteral("Enter the distances of at least two speakers.")
                            : QString::fromStdString(outcome.Error));
        return;
    }
    for (const ChannelDelay& delay : result_->Delays) {
        QLabel* label = delays_[static_cast<std::size_t>(delay.Channel - 1)];
        if (!delay.DelayCode) {
            label->setText(QStringLiteral("phase, not delay"));
            continue;
        }
        // A delay of 50 reads "50 cm", and "50 cm (held at the limit)" if the alignment had to
        // clamp it.
        label->setText(
            QStringLiteral("%1 cm%2")
                .arg(*delay.DelayCode)
                .arg(delay.Clamped ? QStringLiteral(" (held at the limit)") : QString()));
    }
    QStringList notes;
    for (const std::string& note : result_->Notes) {
        notes.append(QString::fromStdString(note));
    }
    // Reached with a result for one speaker: the prompt goes above the alignment's own notes and
    // explains why Apply is grey.
    if (!usable) {
        notes.prepend(QStringLiteral("Enter the distances of at least two speakers."));
    }
    notes_->setText(notes.join(QStringLiteral("\n")));
}

// What is needed of the import is copied into the widgets here, so the caller's object need not
// outlive the constructor.
FilterImportDialog::FilterImportDialog(const ImportedFilters& imported, int channel,
                                       const QString& fileName, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QString::fromLatin1(kTitle));
    auto* root = new QVBoxLayout(this);
    root->addWidget(new QLabel(
        QStringLiteral("The filters of %1, taken into CH%2:").arg(fileName).arg(channel), this));
    report_ = new QPlainTextEdit(this);
    report_->setReadOnly(true);
    QStringList lines;
    for (const FilterReport& line : imported.Report) {
        lines.append(QString::fromStdString(line.Text));
    }
    report_->setPlainText(lines.join(QStringLiteral("\n")));
    // Every line whole and every line in view: as wide as the longest line and as tall as
    // all of them, as far as the screen allows; what the screen cannot take wraps (never a
    // line cut at the edge) or scrolls.
    report_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    const QFontMetrics metrics(report_->font());
    int widest = 0;
    for (const QString& line : lines) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    const QRect screen = parent != nullptr && parent->screen() != nullptr
                             ? parent->screen()->availableGeometry()
                             : QRect(0, 0, 1024, 768);
    // The space around the text: both frame edges, both document margins, a scroll bar and 8 to
    // spare. It is added to the width and the height alike.
    const int chrome = 2 * report_->frameWidth() +
                       2 * static_cast<int>(report_->document()->documentMargin()) +
                       report_->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
    // The inner max keeps the upper limit from falling below 560, which std::clamp does not allow:
    // a screen 600 wide would give 520. At 1024 the limit is 944.
    const int wide = std::clamp(widest + chrome, 560, std::max(560, screen.width() - 80));
    // The rows the lines take at that width, the wrapped ones counted as often as they wrap.
    const int textWidth = std::max(1, wide - chrome);
    // Starting at 1 leaves a spare row below the last line.
    int rows = 1;
    for (const QString& line : lines) {
        rows += std::max(1, (metrics.horizontalAdvance(line) + textWidth - 1) / textWidth);
    }
    const int tall = metrics.lineSpacing() * rows + chrome;
    report_->setMinimumSize(wide, std::clamp(tall, 220, std::max(220, screen.height() * 2 / 3)));
    // The stretch gives the report the extra height when the dialog is enlarged.
    root->addWidget(report_, 1);
    applyButton_ = AddApplyCancel(*this, *root);
    applyButton_->setEnabled(imported.Settings.has_value());
    // The handler takes no arguments, so its owner has to put the imported settings into it
    // beforehand.
    connect(applyButton_, &QPushButton::clicked, this, [this] {
        if (apply_) {
            apply_();
        }
        accept();
    });
}

QString FilterImportDialog::ReportText() const {
    return report_->toPlainText();
}

}  // namespace orvan
