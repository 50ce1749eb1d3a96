#pragma once

#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "gui/panel_labels.h"
#include "gui/skin_painter.h"

namespace orvan {

// The 799 x 562 client area of the main window: the skin with the panel's titles and
// labels painted over it. Mouse presses, releases and moves are passed on in panel pixels
// for hit testing.
class PanelSurface : public QWidget {
    Q_OBJECT

  public:
    explicit PanelSurface(QWidget* parent = nullptr);

    // The titles and labels to show, in drawing order. The first call also swaps the
    // start-up skin for the working one.
    void SetFaces(std::vector<LabelFace> faces);
    const std::vector<LabelFace>& Faces() const { return faces_; }
    SkinVariant Variant() const { return variant_; }
    // Whether the amplifier buttons say that no amplifier can be reached.
    void SetOffline(bool offline);
    bool Offline() const { return offline_; }
    // The tooltip of what lies under a point of the panel (empty: none).
    void SetToolTipSource(std::function<QString(QPoint)> source) { toolTipAt_ = std::move(source); }

  signals:
    void MousePressed(QPoint position);
    void MouseReleased(QPoint position);
    void MouseMoved(QPoint position);

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    // The skin rendered for this screen's pixel density, redrawn only when it changes.
    const QPixmap& Skin();

    SkinVariant variant_ = SkinVariant::StartUp;
    std::vector<LabelFace> faces_;
    bool offline_ = false;
    std::function<QString(QPoint)> toolTipAt_;
    QPixmap skin_;
    qreal skinRatio_ = 0;
    SkinVariant skinVariant_ = SkinVariant::StartUp;
};

}  // namespace orvan
