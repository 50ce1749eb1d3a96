/*
 * Shows a running operation as two lines of text over a row of painted dots. Open resets and
 * places the window, SetText changes one line, each Repaint moves the lit dot on and paints it at
 * once, and Close only hides the window, so the same object can be opened again. Closing by the
 * user is held off in closeEvent, reject and keyPressEvent together.
 */
#include "gui/dots_window.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QRadialGradient>

#include "gui/progress_layout.h"

namespace orvan {

DotsWindow::DotsWindow(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      step_(new QLabel(this)),
      item_(new QLabel(this)) {
    setWindowTitle(QString::fromLatin1(progress::kCaption));
    setModal(false);
    setFixedSize(progress::kClientWidth, progress::kClientHeight);
    step_->setGeometry(progress::UnitsRect(7, 11, 331, 15));
    item_->setGeometry(progress::UnitsRect(7, 31, 331, 15));
    for (QLabel* label : {step_, item_}) {
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setFont(progress::LineFont());
    }
}

void DotsWindow::Open() {
    litDot_ = 0;
    step_->clear();
    item_->clear();
    move(progress::kScreenX, progress::kScreenY);
    show();
}

QLabel* DotsWindow::LineLabel(int line) const {
    if (line == kStepLine) {
        return step_;
    }
    if (line == kItemLine) {
        return item_;
    }
    return nullptr;
}

void DotsWindow::SetText(int line, std::string_view text) {
    if (QLabel* label = LineLabel(line)) {
        label->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        // Shown at once: the operation may not return to the event loop for a while.
        label->repaint();
    }
}

QString DotsWindow::Line(int line) const {
    const QLabel* label = LineLabel(line);
    return label != nullptr ? label->text() : QString();
}

void DotsWindow::Restore() {
    showNormal();
    raise();
}

void DotsWindow::Repaint() {
    // After dot 19 the index returns to 0. The repaint below draws immediately, without waiting
    // for the event loop.
    litDot_ = (litDot_ + 1) % kDotCount;
    repaint();
}

void DotsWindow::Close() {
    hide();
}

QRect DotsWindow::DotRect(int index) const {
    // Places the dots from the middle of the window: the first starts 190 pixels left of it (-209
    // + 19), and the last ends 187 pixels right of it (-209 + 380 + 16).
    const int x0 = width() / 2 - 209;
    const int bottom = height();
    return QRect(x0 + kDotPitch * (index + 1), bottom - 32, kDotSize, kDotSize);
}

void DotsWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (int i = 0; i < kDotCount; ++i) {
        DrawDot(painter, DotRect(i), i == litDot_);
    }
}

void DotsWindow::keyPressEvent(QKeyEvent* event) {
    // QDialog answers Escape with reject, so the key is consumed here; other keys keep their usual
    // handling.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void DotsWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
}

// Left empty because the base version would hide the dialog.
void DotsWindow::reject() {}

void DrawDot(QPainter& painter, const QRectF& box, bool lit) {
    const QColor rim = lit ? QColor(10, 40, 150) : QColor(12, 80, 24);
    const QColor body = lit ? QColor(40, 110, 255) : QColor(40, 170, 60);
    const QColor shine = lit ? QColor(200, 230, 255) : QColor(190, 245, 190);
    const QRectF bead = box.adjusted(1.5, 1.5, -1.5, -1.5);

    if (lit) {
        // A soft glow around the lit dot.
        QRadialGradient glow(box.center(), box.width() / 2);
        // The glow fades to nothing at the edge of the box, and the bead drawn later covers its
        // middle.
        glow.setColorAt(0.6, QColor(80, 150, 255, 120));
        glow.setColorAt(1.0, QColor(80, 150, 255, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(box);
    }
    // The highlight sits up and left of the centre, which makes the bead look round.
    QRadialGradient fill(bead.center() - QPointF(bead.width() * 0.18, bead.height() * 0.2),
                         bead.width() * 0.65);
    fill.setColorAt(0.0, shine);
    fill.setColorAt(0.45, body);
    fill.setColorAt(1.0, rim);
    painter.setPen(QPen(rim, 1.0));
    painter.setBrush(fill);
    painter.drawEllipse(bead);
}

}  // namespace orvan
