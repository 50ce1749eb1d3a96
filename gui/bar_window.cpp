#include "gui/bar_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>

#include "gui/progress_layout.h"

namespace orvan {
namespace {

constexpr int kBarMaximum = 100;

}  // namespace

BarWindow::BarWindow(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      step_(new QLabel(this)),
      percent_(new QLabel(this)),
      bar_(new QProgressBar(this)) {
    setWindowTitle(QString::fromLatin1(progress::kCaption));
    setModal(false);
    setFixedSize(progress::kClientWidth, progress::kClientHeight);
    step_->setGeometry(progress::UnitsRect(7, 7, 331, 12));
    percent_->setGeometry(progress::UnitsRect(7, 39, 331, 12));
    for (QLabel* label : {step_, percent_}) {
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setFont(progress::LineFont());
    }
    bar_->setGeometry(progress::UnitsRect(7, 53, 331, 14));
    bar_->setRange(0, kBarMaximum);
    bar_->setTextVisible(false);
    bar_->setValue(0);
}

void BarWindow::Open() {
    step_->clear();
    percent_->clear();
    bar_->setRange(0, kBarMaximum);
    bar_->setValue(0);
    move(progress::kScreenX, progress::kScreenY);
    show();
}

QLabel* BarWindow::LineLabel(int line) const {
    if (line == kStepLine) {
        return step_;
    }
    if (line == kPercentLine) {
        return percent_;
    }
    return nullptr;
}

void BarWindow::SetText(int line, std::string_view text) {
    if (QLabel* label = LineLabel(line)) {
        label->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        // Shown at once: the operation may not return to the event loop for a while.
        label->repaint();
    }
}

QString BarWindow::Line(int line) const {
    const QLabel* label = LineLabel(line);
    return label != nullptr ? label->text() : QString();
}

int BarWindow::Step() {
    const int previous = bar_->value();
    if (previous < kBarMaximum) {
        bar_->setValue(previous + 1);
        bar_->repaint();
    }
    return previous;
}

int BarWindow::Position() const {
    return bar_->value();
}

void BarWindow::Close() {
    hide();
}

// The operation that opened the window closes it; the close box and Escape do not, so
// the user never loses sight of an operation that is still sending.
void BarWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
}

void BarWindow::reject() {}

}  // namespace orvan
