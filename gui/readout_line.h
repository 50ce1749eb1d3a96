#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

class QEvent;
class QPaintEvent;

namespace orvan {

// The pointer read-out: always one line, whatever its text, so that moving the pointer
// never changes the height left to the chart. Its width comes from the layout alone; a
// text longer than the line ends in an ellipsis and shows whole in the tooltip.
class ReadoutLine : public QWidget {
  public:
    explicit ReadoutLine(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    void SetText(const QString& text) {
        if (text == text_) {
            return;
        }
        text_ = text;
        setToolTip(text);
        update();
    }
    const QString& Text() const { return text_; }
    QString ShownText() const {
        return fontMetrics().elidedText(text_, Qt::ElideRight, contentsRect().width());
    }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QString text_;
};

}  // namespace orvan
