#pragma once

#include <QDialog>
#include <QImage>

class QPainter;

namespace orvan {

// The About box: one picture drawn in code, the emblem with the program's name and
// version, and nothing to press. A click anywhere, Escape or Enter closes it.
class AboutWindow : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 160;
    static constexpr const char* kCaption = "About Orvan ...";

    explicit AboutWindow(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// The picture of the About box, at kWidth x kHeight from the painter's origin.
void DrawAboutPicture(QPainter& painter);
// The same picture as an image of exactly kWidth x kHeight pixels.
QImage RenderAboutPicture();

}  // namespace orvan
