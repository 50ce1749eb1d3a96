/*
 * Collects the range, target and limits of an EQ fit, runs the fit without blocking the window,
 * and shows the outcome for the user to apply or drop. StartFit turns the controls into a request
 * and a job, a timer calls RunSlice until the job is done, and ShowOutcome fills the table and
 * hands the result to the preview handler. The result lives in result_, and ClearResult is the one
 * place that drops it and withdraws the preview. Apply passes a copy to the apply handler, while
 * rejecting the dialog stops the job and clears the result. Choices carry the controls' values
 * from one dialog to the next.
 */
#include "gui/fit_eq_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "files/measurement_import.h"
#include "model/amp_record.h"
#include "model/scales.h"
#include "tuning/eq_grid.h"

namespace orvan {
namespace {

// The bar's range. The job's progress is multiplied by it, so 0.25 shows as 250.
constexpr int kProgressSteps = 1000;

// The range and decimals are set before the value because a new QDoubleSpinBox ends at 99.99 and
// rounds to two decimals: 20000 set first would be cut to 99.99.
QDoubleSpinBox* SpinBox(QWidget* parent, double low, double high, double value, int decimals,
                        const QString& suffix) {
    auto* box = new QDoubleSpinBox(parent);
    box->setRange(low, high);
    box->setDecimals(decimals);
    box->setValue(value);
    box->setSuffix(suffix);
    return box;
}

QString Figures(const char* what, const FitFigures& figures) {
    return QStringLiteral("%1: largest deviation %2 dB, RMS %3 dB")
        .arg(QString::fromLatin1(what))
        .arg(figures.MaxDb, 0, 'f', 2)
        .arg(figures.RmsDb, 0, 'f', 2);
}

// The fitted shelves, a line, when the fit set them.
QString ShelfNotes(const FitResult& result) {
    if (!result.ShelvesFitted) {
        return {};
    }
    const ToneSettings& tone = result.Settings.Tone;
    // A shelf gain code sits 16 above its value in dB, so code 19 reads as 3 dB and code 13 as -3
    // dB.
    return QStringLiteral("Shelves: bass %1 Hz %2 dB, treble %3 Hz %4 dB\n")
        .arg(tone.Bass_Freq)
        .arg(static_cast<int>(tone.Bass_Gain) - 16)
        .arg(tone.Treble_Freq)
        .arg(static_cast<int>(tone.Treble_Gain) - 16);
}

// The level change the new EQ makes, what the gain does about it, and the notches the fit
// left alone, a line each.
QString FitNotes(const FitResult& result) {
    QString text = QStringLiteral("Level change: %1 dB").arg(result.LevelChangeDb, 0, 'f', 1);
    // One gain code counts as 1 dB here. Going from 18 to 21 prints +3; a negative step brings its
    // own sign, so only the plus has to be added.
    const int step = result.GainCodeAfter - result.GainCodeBefore;
    if (step != 0) {
        const QString signedStep =
            step > 0 ? QStringLiteral("+%1").arg(step) : QString::number(step);
        text += QStringLiteral(", taken up by the gain (%1 dB)").arg(signedStep);
    } else if (std::fabs(result.LevelChangeDb) >= 0.5) {
        // Reached when the gain code did not move and the level changed by at least 0.5 dB either
        // way. The advice has the opposite sign: a change of 1.8 dB says the gain would take -1.8
        // dB.
        text += QStringLiteral(" (the channel's gain would take %1 dB to keep its level)")
                    .arg(QString::asprintf("%+.1f", -result.LevelChangeDb));
    }
    for (const FitNotch& notch : result.NotchesLeft) {
        text += QStringLiteral("\nNotch left alone: %1 Hz (%2..%3 Hz), %4 dB deep")
                    .arg(std::lround(notch.Hz))
                    .arg(std::lround(notch.LowHz))
                    .arg(std::lround(notch.HighHz))
                    .arg(notch.DepthDb, 0, 'f', 1);
    }
    return text;
}

}  // namespace

FitEqDialog::FitEqDialog(FitRequest base, const std::optional<Choices>& last, QWidget* parent)
    : QDialog(parent), base_(std::move(base)) {
    // The title reads base_, since the parameter has been moved from by now.
    setWindowTitle(QStringLiteral("%1 CH%2").arg(QString::fromLatin1(kTitle)).arg(base_.Channel));
    timer_ = new QTimer(this);
    // A zero interval fires whenever the event loop has worked through its waiting events, so
    // slices follow each other closely while input and painting still get their turn.
    timer_->setInterval(0);
    connect(timer_, &QTimer::timeout, this, [this] { RunSlice(); });
    BuildControls();
    if (last) {
        // The old choices are written into the controls, so this has to come after BuildControls.
        Restore(*last);
    }
}

FitEqDialog::~FitEqDialog() = default;

void FitEqDialog::BuildControls() {
    const auto [low, high] = CoveredRange();

    auto* root = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto* range = new QHBoxLayout;
    lowHz_ = SpinBox(this, kFreqFloorHz, kFreqCeilingHz, low, 0, QStringLiteral(" Hz"));
    highHz_ = SpinBox(this, kFreqFloorHz, kFreqCeilingHz, high, 0, QStringLiteral(" Hz"));
    range->addWidget(lowHz_);
    range->addWidget(new QLabel(QStringLiteral("to"), this));
    range->addWidget(highHz_);
    form->addRow(QStringLiteral("Range:"), range);

    target_ = new QComboBox(this);
    // The order of these entries carries meaning: 0 is flat, 1 tilt and 2 a curve. Request,
    // LoadTargetFile, the enabling below and the stored Choices all use the bare index, so a new
    // entry belongs at the end.
    target_->addItem(QStringLiteral("Flat"));
    target_->addItem(QStringLiteral("Tilt"));
    target_->addItem(QStringLiteral("Curve from a file"));
    form->addRow(QStringLiteral("Target:"), target_);
    auto* file = new QHBoxLayout;
    targetFile_ = new QLabel(QStringLiteral("none"), this);
    targetButton_ = new QPushButton(QStringLiteral("Choose…"), this);
    targetButton_->setToolTip(
        QStringLiteral("A target curve in the measurement format; only its shape counts"));
    file->addWidget(targetFile_, 1);
    file->addWidget(targetButton_);
    form->addRow(QStringLiteral("Target file:"), file);
    connect(targetButton_, &QPushButton::clicked, this, [this] {
        std::optional<QString> path;
        // A handler, when set, takes the place of the file dialog. Either way an empty path
        // optional means the user cancelled, and the current target stays.
        if (chooseTarget_) {
            path = chooseTarget_();
        } else {
            const QString chosen = QFileDialog::getOpenFileName(
                this, QStringLiteral("Choose a target curve"), QString(),
                QStringLiteral("Measurement exports (*.txt *.frd *.csv);;All files (*)"));
            if (!chosen.isEmpty()) {
                path = chosen;
            }
        }
        if (path) {
            LoadTargetFile(*path);
        }
    });
    tilt_ = SpinBox(this, -6.0, 6.0, -1.0, 1, QStringLiteral(" dB/decade"));
    form->addRow(QStringLiteral("Tilt:"), tilt_);
    auto* shelf = new QHBoxLayout;
    shelfDb_ = SpinBox(this, -20.0, 20.0, 0.0, 1, QStringLiteral(" dB"));
    shelfHz_ = SpinBox(this, 20.0, 500.0, 100.0, 0, QStringLiteral(" Hz"));
    shelfDb_->setToolTip(QStringLiteral("A bass shelf on top of the tilt; 0 dB: none"));
    shelf->addWidget(shelfDb_);
    shelf->addWidget(new QLabel(QStringLiteral("at"), this));
    shelf->addWidget(shelfHz_);
    form->addRow(QStringLiteral("Bass shelf:"), shelf);
    // Only the controls that the chosen target uses can be changed. The others keep their values,
    // so switching to Flat and back does not lose the tilt.
    const auto tiltUsed = [this] {
        const bool tilt = target_->currentIndex() == 1;
        tilt_->setEnabled(tilt);
        shelfDb_->setEnabled(tilt);
        shelfHz_->setEnabled(tilt);
        targetButton_->setEnabled(target_->currentIndex() == 2);
    };
    connect(target_, &QComboBox::currentIndexChanged, this, tiltUsed);
    // Connecting does not fire the signal for the entry already selected, so the first state is
    // set by hand.
    tiltUsed();

    maxBoost_ = SpinBox(this, 0.0, 6.0, 3.0, 1, QStringLiteral(" dB"));
    maxCut_ = SpinBox(this, 0.0, 30.0, 12.0, 1, QStringLiteral(" dB"));
    form->addRow(QStringLiteral("Largest boost:"), maxBoost_);
    form->addRow(QStringLiteral("Largest cut:"), maxCut_);
    bands_ = new QSpinBox(this);
    bands_->setRange(1, kEqBandCount);
    bands_->setValue(kEqBandCount);
    form->addRow(QStringLiteral("Bands:"), bands_);
    keep_ = new QCheckBox(QStringLiteral("Keep the bands that are on"), this);
    form->addRow(QString(), keep_);
    AddRuleControls(form);
    root->addLayout(form);

    auto* run = new QHBoxLayout;
    fitButton_ = new QPushButton(QStringLiteral("Fit"), this);
    connect(fitButton_, &QPushButton::clicked, this, [this] { StartFit(); });
    progress_ = new QProgressBar(this);
    progress_->setRange(0, kProgressSteps);
    progress_->setValue(0);
    run->addWidget(fitButton_);
    run->addWidget(progress_, 1);
    root->addLayout(run);

    table_ = new QTableWidget(kEqBandCount, 4, this);
    table_->setHorizontalHeaderLabels({QStringLiteral("Frequency (Hz)"),
                                       QStringLiteral("Gain (dB)"), QStringLiteral("Q (oct)"),
                                       QString()});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Height for one row per band and one more for the headings, with a few pixels to spare for
    // the frame.
    table_->setMinimumHeight(table_->verticalHeader()->defaultSectionSize() * (kEqBandCount + 1) +
                             8);
    root->addWidget(table_, 1);
    // Room for the four columns' headings.
    setMinimumWidth(440);
    figures_ = new QLabel(this);
    figures_->setWordWrap(true);
    root->addWidget(figures_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    applyButton_ = buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::AcceptRole);
    applyButton_->setEnabled(false);
    // Apply is wired through the button's own click, not the box's accepted signal; ApplyResult
    // closes the dialog itself once the handler has run.
    connect(applyButton_, &QPushButton::clicked, this, [this] { ApplyResult(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    root->addWidget(buttons);
    // Whatever ends the dialog without Apply leaves the amplifier as it was.
    connect(this, &QDialog::rejected, this, [this] {
        // The timer stops before the job goes, and ClearResult then tells the preview handler to
        // withdraw what it was showing.
        timer_->stop();
        job_.reset();
        ClearResult();
    });
}

// The part of the measurement that a fit on this channel can use, taken from its first and last
// frequency, so the points must be in ascending order. A measurement from 35.4 Hz to 18000 Hz
// gives 35 to 500 on channel 5. With no points it is 20 Hz up to the channel's ceiling.
std::pair<double, double> FitEqDialog::CoveredRange() const {
    const std::vector<double>& hz = base_.Measured.Hz;
    // Channel 5's bands reach 500 Hz only; a fit above it could not change anything.
    const double top = IsSubChannel(base_.Channel) ? kSubwooferCeilingHz : kFreqCeilingHz;
    // In whole hertz, as the boxes show them: the fit takes a measurement's end as
    // covering the whole hertz it rounds to.
    const double low =
        hz.empty() ? 20.0 : std::clamp(std::round(hz.front()), double{kFreqFloorHz}, top);
    const double high =
        hz.empty() ? top : std::clamp(std::round(hz.back()), double{kFreqFloorHz}, top);
    return {low, high};
}

void FitEqDialog::Restore(const Choices& last) {
    // The last range as far as this measurement covers it; one it leaves less than an
    // octave of would not fit, so the measurement's own range stays then.
    const auto [low, high] = CoveredRange();
    const double lastLow = std::clamp(last.LowHz, low, high);
    const double lastHigh = std::clamp(last.HighHz, low, high);
    // For example, a last range of 20 to 200 Hz on a measurement that starts at 150 Hz is clamped
    // to 150 to 200. That is short of the 300 Hz an octave needs, so the boxes keep the range
    // BuildControls gave them.
    if (lastHigh >= 2.0 * lastLow) {
        lowHz_->setValue(lastLow);
        highHz_->setValue(lastHigh);
    }
    tilt_->setValue(last.TiltDbPerDecade);
    shelfDb_->setValue(last.ShelfDb);
    shelfHz_->setValue(last.ShelfHz);
    maxBoost_->setValue(last.MaxBoostDb);
    maxCut_->setValue(last.MaxCutDb);
    bands_->setValue(last.Bands);
    keep_->setChecked(last.KeepEnabledBands);
    minSpacing_->setValue(last.MinSpacingOctaves);
    trebleHz_->setValue(last.TrebleAverageHz);
    setGain_->setChecked(last.SetGain);
    // The box is disabled on the last channel. Without this test a tick remembered from another
    // channel would be set there, and the user could not remove it.
    shelves_->setChecked(last.Shelves && shelves_->isEnabled());
    if (last.TargetCurve) {
        targetCurve_ = last.TargetCurve;
        targetFile_->setText(QFileInfo(last.TargetPath).fileName());
        targetFile_->setToolTip(last.TargetPath);
    }
    // The clamp keeps a stored index within the list. Changing the entry also runs the handler
    // that enables the matching target controls.
    target_->setCurrentIndex(std::clamp(last.Target, 0, target_->count() - 1));
}

// Reads every control, including those disabled for the current target, so that Restore can bring
// back settings not in use at the moment.
FitEqDialog::Choices FitEqDialog::CurrentChoices() const {
    Choices choices;
    choices.LowHz = lowHz_->value();
    choices.HighHz = highHz_->value();
    choices.Target = target_->currentIndex();
    choices.TiltDbPerDecade = tilt_->value();
    choices.ShelfDb = shelfDb_->value();
    choices.ShelfHz = shelfHz_->value();
    choices.MaxBoostDb = maxBoost_->value();
    choices.MaxCutDb = maxCut_->value();
    choices.Bands = bands_->value();
    choices.KeepEnabledBands = keep_->isChecked();
    choices.MinSpacingOctaves = minSpacing_->value();
    choices.TrebleAverageHz = trebleHz_->value();
    choices.SetGain = setGain_->isChecked();
    choices.Shelves = shelves_->isChecked();
    choices.TargetCurve = targetCurve_;
    // The label shows just the file name; its tool tip holds the full path, and is set together
    // with targetCurve_ in Restore and LoadTargetFile. Changing the tool tip's text would change
    // the path that is remembered.
    choices.TargetPath = targetFile_->toolTip();
    return choices;
}

FitRequest FitEqDialog::Request() const {
    // Works on a copy, so base_ stays as it was given and each press of Fit starts from the same
    // settings, not from the previous result.
    FitRequest request = base_;
    request.LowHz = lowHz_->value();
    request.HighHz = highHz_->value();
    if (target_->currentIndex() == 2) {
        // Without a curve loaded the fit says so (the request is unusable).
        request.Target.Shape = TargetShape::Curve;
        request.Target.Curve = targetCurve_.value_or(Measurement{});
    } else if (target_->currentIndex() == 1) {
        request.Target.Shape = TargetShape::Tilt;
        request.Target.TiltDbPerDecade = tilt_->value();
        request.Target.BassShelfDb = shelfDb_->value();
        request.Target.BassShelfHz = shelfHz_->value();
    } else {
        request.Target.Shape = TargetShape::Flat;
    }
    request.Limits.MaxBoostDb = maxBoost_->value();
    request.Limits.MaxCutDb = maxCut_->value();
    request.Limits.Bands = bands_->value();
    request.Limits.KeepEnabledBands = keep_->isChecked();
    request.Limits.MinSpacingOctaves = minSpacing_->value();
    request.Limits.SetGain = setGain_->isChecked();
    request.Limits.Shelves = shelves_->isChecked();
    request.TrebleAverageHz = trebleHz_->value();
    return request;
}

void FitEqDialog::AddRuleControls(QFormLayout* form) {
    // The starting values here and for the treble frequency come from default-made FitLimits and
    // FitRequest, so the dialog follows those defaults when they change.
    minSpacing_ = SpinBox(this, 0.0, 1.0, FitLimits{}.MinSpacingOctaves, 2, QStringLiteral(" oct"));
    // A step is a twelfth of an octave, rounded to the box's two decimals: the first step up from
    // 0 gives 0.08.
    minSpacing_->setSingleStep(1.0 / 12.0);
    minSpacing_->setToolTip(QStringLiteral("No two bands closer than this"));
    form->addRow(QStringLiteral("Bands apart by at least:"), minSpacing_);
    trebleHz_ =
        SpinBox(this, 20.0, 20000.0, FitRequest{}.TrebleAverageHz, 0, QStringLiteral(" Hz"));
    trebleHz_->setToolTip(
        QStringLiteral("Above this only the average level is matched, not the shape"));
    form->addRow(QStringLiteral("Treble by its average above:"), trebleHz_);
    setGain_ = new QCheckBox(QStringLiteral("Let the gain take up the level change"), this);
    setGain_->setToolTip(QStringLiteral(
        "The limits hold relative to the new EQ's mean level; the level it adds or takes away "
        "goes to the channel's gain, as far as it reaches"));
    form->addRow(QString(), setGain_);
    shelves_ = new QCheckBox(QStringLiteral("Fit the bass and treble shelves for the tilts"), this);
    shelves_->setToolTip(QStringLiteral(
        "The shelves take the broad tilts first, and the bands the rest (CH1 to CH4)"));
    // Request reads only the tick, not whether the box is enabled. The box starts unticked and
    // cannot be clicked while disabled, and Restore respects that, so the last channel does not
    // ask for shelves.
    shelves_->setEnabled(base_.Channel != kChannelCount);
    form->addRow(QString(), shelves_);
}

bool FitEqDialog::LoadTargetFile(const QString& path) {
    // A target is often a handful of points drawn by hand: two are enough.
    ImportedMeasurement imported = ReadMeasurementFile(path.toStdString(), 2);
    // A file that cannot be used leaves the earlier curve, its name and the selected target in
    // place; the reason is shown if a messenger is set.
    if (!imported.measurement) {
        if (messenger_) {
            messenger_(QString::fromLatin1(kTitle), QString::fromStdString(imported.error));
        }
        return false;
    }
    targetCurve_ = std::move(*imported.measurement);
    targetFile_->setText(QFileInfo(path).fileName());
    targetFile_->setToolTip(path);
    target_->setCurrentIndex(2);
    // A result on show was fitted to the earlier target, so it and its preview are dropped.
    ClearResult();
    return true;
}

QString FitEqDialog::TargetFileName() const {
    // Tests the curve and not the label, which reads "none" before a file is loaded.
    return targetCurve_ ? targetFile_->text() : QString();
}

void FitEqDialog::StartFit() {
    ClearResult();
    const FitRequest request = Request();
    // Remembers which bands were on when the fit began, for the table's last column. Taking it now
    // means that a change of the check box during the run cannot alter how the result is labelled.
    // Zero marks no band as kept.
    keptBands_ = request.Limits.KeepEnabledBands ? request.Current.EQ_Status : 0;
    job_ = std::make_unique<EqFitJob>(request);
    slices_ = 0;
    longestSliceMs_ = 0;
    progress_->setValue(0);
    // The button stays off until RunSlice sees the job done, so a second press cannot replace a
    // running job.
    fitButton_->setEnabled(false);
    timer_->start();
}

bool FitEqDialog::Running() const {
    return job_ != nullptr && timer_->isActive();
}

// A slice steps the job until its time is up; the steps are a few milliseconds each, so
// the event loop turns again well within what the user notices.
void FitEqDialog::RunSlice() {
    // A timeout with no job to step just stops the timer.
    if (!job_) {
        timer_->stop();
        return;
    }
    clock_.start();
    // The time is checked after a step, so each slice makes at least one, whatever the budget, and
    // may overrun by part of a step. With a budget of 10 ms and steps of 4 ms, it would check at 4
    // and 8 and stop at 12.
    do {
        job_->Step();
    } while (!job_->Done() && clock_.elapsed() < sliceMs_);
    ++slices_;
    longestSliceMs_ = std::max(longestSliceMs_, clock_.elapsed());
    progress_->setValue(static_cast<int>(job_->Progress() * kProgressSteps));
    if (!job_->Done()) {
        return;
    }
    timer_->stop();
    fitButton_->setEnabled(true);
    // The outcome is copied out before the job is destroyed. The job goes before ShowOutcome, so
    // Running() is already false when the messenger or preview handler is called.
    const FitOutcome outcome = job_->Outcome();
    job_.reset();
    ShowOutcome(outcome);
}

void FitEqDialog::ShowOutcome(const FitOutcome& outcome) {
    // StartFit cleared the old result, so after a failure the table is blank and Apply stays off.
    // The user can change the settings and fit again.
    if (!outcome.Result) {
        if (messenger_) {
            messenger_(QString::fromLatin1(kTitle),
                       QStringLiteral("The EQ was not fitted: %1")
                           .arg(QString::fromStdString(outcome.Error)));
        }
        return;
    }
    result_ = outcome.Result;
    const ChannelSettings& settings = result_->Settings;
    for (int band = 1; band <= kEqBandCount; ++band) {
        const EqBand& slot = settings.Band(band);
        const bool on = IsEqBandOn(settings.EQ_Status, band);
        const bool kept = IsEqBandOn(keptBands_, band);
        // Bands count from 1, while Fitted and the table rows count from 0: band 1 is entry 0 and
        // row 0.
        const bool fitted = result_->Fitted[static_cast<std::size_t>(band - 1)];
        // Q is stored in hundredths, so 43 shows as 0.43. For the last cell "fitted" wins; "kept"
        // is for a band held from the start, or one that is on with a gain other than flat; the
        // remaining bands read "flat".
        const QStringList cells = {
            QString::number(slot.EQ_Freq),
            QString::number(EqGainDb(slot.EQ_Gain)),
            QString::number(slot.EQ_Q / 100.0, 'f', 2),
            fitted                                            ? QStringLiteral("fitted")
            : kept || (on && slot.EQ_Gain != kFlatEqGainCode) ? QStringLiteral("kept")
                                                              : QStringLiteral("flat"),
        };
        for (int column = 0; column < cells.size(); ++column) {
            // The table owns the items it is given and deletes the one it replaces.
            table_->setItem(band - 1, column, new QTableWidgetItem(cells[column]));
        }
    }
    figures_->setText(Figures("Before", result_->Before) + QStringLiteral("\n") +
                      Figures("After", result_->After) + QStringLiteral("\n") +
                      ShelfNotes(*result_) + FitNotes(*result_));
    applyButton_->setEnabled(true);
    if (preview_) {
        // The handler gets a pointer into result_, which is good only until ClearResult. The call
        // with nullptr marks that end, so a handler must not hold the pointer beyond it.
        preview_(&*result_);
    }
}

void FitEqDialog::ClearResult() {
    // Noted before the reset, so that the preview is withdrawn only if there was a result to show.
    // StartFit calls this on each run, also when nothing has been fitted yet.
    const bool had = result_.has_value();
    result_.reset();
    applyButton_->setEnabled(false);
    table_->clearContents();
    figures_->clear();
    if (had && preview_) {
        preview_(nullptr);
    }
}

void FitEqDialog::ApplyResult() {
    if (!result_) {
        return;
    }
    // A copy, because ClearResult empties result_. Clearing first withdraws the preview before the
    // apply handler makes the change, so the two do not overlap.
    const FitResult result = *result_;
    ClearResult();
    if (apply_) {
        apply_(result);
    }
    // Accepting does not emit rejected, so the clean-up connected to that signal does not run
    // after an Apply.
    accept();
}

QString FitEqDialog::FiguresText() const {
    return figures_->text();
}

}  // namespace orvan
