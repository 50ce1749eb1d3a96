#pragma once

#include <QFont>
#include <QPalette>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "gui/panel_labels.h"
#include "gui/skin_painter.h"
#include "panel/accessible_text.h"

namespace orvan {

// The palette of every control drawn on the skin (edit boxes, sliders): fixed, whatever the
// desktop's theme. Menus and dialogs keep the desktop's.
QPalette SkinControlPalette();
// Gives a control on the skin that palette, and a slider the fixed style too.
void UseSkinLook(QWidget& control);

// The 799 x 562 client area of the main window: the skin with the panel's titles and
// labels painted over it. Mouse presses, releases and moves are passed on in panel pixels
// for hit testing.
//
// On a screen too small for the panel (a small laptop at 200 %) the surface is drawn at a
// scale below 1: the skin and the labels are painted, not stretched pictures, so they are
// drawn again at the new size and stay sharp; the edit boxes and sliders placed on it move
// and shrink with it, and every mouse position is taken back to panel pixels.
class PanelSurface : public QWidget {
    Q_OBJECT

  public:
    explicit PanelSurface(QWidget* parent = nullptr);

    // Puts a control (edit box, slider) at its panel rectangle, at the surface's scale now
    // and at every later one; its font is scaled from the one it has now. It takes the
    // skin's look (UseSkinLook).
    void Place(QWidget* control, QRect panelRect);
    // 1 draws the panel at its own size; less shrinks it, more is not taken.
    void SetScale(qreal scale);
    qreal Scale() const { return scale_; }
    // A point of the surface in panel pixels, and a panel rectangle on the surface.
    QPoint ToPanel(QPointF at) const;
    QRect ToSurface(QRect panelRect) const;

    // The titles and labels to show, in drawing order. The first call also swaps the
    // start-up skin for the working one.
    void SetFaces(std::vector<LabelFace> faces);
    const std::vector<LabelFace>& Faces() const { return faces_; }
    // Whether the amplifier buttons say that no amplifier can be reached.
    void SetOffline(bool offline);
    bool Offline() const { return offline_; }
    // The tooltip of what lies under a point of the panel (empty: none).
    void SetToolTipSource(std::function<QString(QPoint)> source) { toolTipAt_ = std::move(source); }

    // The keyboard's focus: the ring drawn around the focused box or label (nothing: no
    // ring), and what a screen reader is told has the focus, the label or the field's box.
    void SetKeyFocus(std::optional<skin::SkinRect> ring, std::optional<LabelId> label,
                     QWidget* fieldBox);
    std::optional<skin::SkinRect> FocusRing() const { return ring_; }
    std::optional<LabelId> FocusedLabel() const { return focusedLabel_; }
    QWidget* FocusedFieldBox() const { return focusedBox_; }
    // The painted labels as a screen reader is told about them, in Tab order; they are the
    // children of the surface's accessible interface, before its widgets.
    void SetAccessibleLabels(std::vector<AccessibleLabel> labels);
    const std::vector<AccessibleLabel>& AccessibleLabels() const { return accessibleLabels_; }
    // The layer the ring is painted in, over the controls; not a control itself.
    const QWidget* RingLayerWidget() const;
    // A screen reader's press of a label: the program presses it as a click would.
    void RequestLabelPress(LabelId label) { emit LabelPressRequested(label); }

  signals:
    void MousePressed(QPoint position);
    void MouseReleased(QPoint position);
    void MouseMoved(QPoint position);
    void LabelPressRequested(LabelId label);

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    class RingLayer;

    // The skin rendered for this screen's pixel density and the scale, redrawn only when
    // either changes.
    const QPixmap& Skin();
    void PlaceAtScale(QWidget& control, QRect panelRect, const QFont& font) const;

    struct PlacedControl {
        QPointer<QWidget> Control;
        QRect PanelRect;
        QFont Font;  // at scale 1
    };

    SkinVariant variant_ = SkinVariant::StartUp;
    std::vector<LabelFace> faces_;
    bool offline_ = false;
    std::function<QString(QPoint)> toolTipAt_;
    std::optional<skin::SkinRect> ring_;
    RingLayer* ringLayer_ = nullptr;  // owned as a child, made with the first ring
    std::optional<LabelId> focusedLabel_;
    QWidget* focusedBox_ = nullptr;
    std::vector<AccessibleLabel> accessibleLabels_;
    std::vector<PlacedControl> placed_;
    qreal scale_ = 1.0;
    QPixmap skin_;
    qreal skinRatio_ = 0;
    SkinVariant skinVariant_ = SkinVariant::StartUp;
};

}  // namespace orvan
