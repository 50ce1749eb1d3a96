#pragma once

#include <QDialog>
#include <string_view>

#include "link/operation_ui.h"

class QLabel;

namespace orvan {

// The dots status window: two centred lines over a row of twenty dots. Every Repaint
// lights the next dot, so a long operation that repaints at each step shows motion.
// The window has no close box and ignores Escape: only the operation that opened it
// closes it.
class DotsWindow : public QDialog, public StatusWindow {
    Q_OBJECT

  public:
    static constexpr int kDotCount = 20;
    static constexpr int kDotSize = 16;
    static constexpr int kDotPitch = 19;

    explicit DotsWindow(QWidget* owner = nullptr);

    void Open() override;
    void SetText(int line, std::string_view text) override;
    void Restore() override;
    void Repaint() override;
    void Close() override;

    // The lit dot, 0..19.
    int LitDot() const { return litDot_; }
    QString Line(int line) const;
    // Where dot `index` is drawn for the current client size.
    QRect DotRect(int index) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    QLabel* LineLabel(int line) const;

    QLabel* step_;
    QLabel* item_;
    int litDot_ = 0;
};

// One dot of the row: an unlit green bead or the lit blue one.
void DrawDot(QPainter& painter, const QRectF& box, bool lit);

}  // namespace orvan
