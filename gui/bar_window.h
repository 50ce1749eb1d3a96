#pragma once

#include <QDialog>
#include <string_view>

#include "link/operation_ui.h"

class QLabel;
class QProgressBar;

namespace orvan {

// The bar progress window: a line of what is being done, a percentage line and a smooth
// bar from 0 to 100 that the operation steps. It stays until the operation closes it.
class BarWindow : public QDialog, public ProgressWindow {
    Q_OBJECT

  public:
    explicit BarWindow(QWidget* owner = nullptr);

    void Open() override;
    void SetText(int line, std::string_view text) override;
    int Step() override;
    void Close() override;

    int Position() const;
    QString Line(int line) const;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    QLabel* LineLabel(int line) const;

    QLabel* step_;
    QLabel* percent_;
    QProgressBar* bar_;
};

}  // namespace orvan
