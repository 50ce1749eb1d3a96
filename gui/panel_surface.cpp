#include "gui/panel_surface.h"

#include "gui/panel_placement.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QSlider>
#include <QStyle>
#include <QStyleFactory>
#include <QToolTip>
#include <QtMath>
#include <algorithm>

#include "gui/label_painter.h"
#include "panel/focus_order.h"
#include "panel/skin_layout.h"

namespace orvan {
namespace {

// Between the two rows of amplifier buttons, which are all grey while offline.
constexpr skin::SkinRect kOfflineNotice{skin::kAmpButtons[0].Left, skin::kAmpButtons[0].Bottom + 2,
                                        skin::kAmpButtons[4].Right, skin::kAmpButtons[5].Top - 2};
constexpr const char* kOfflineText = "OFFLINE \u2013 NO AMPLIFIER CONNECTED";

}  // namespace

// The focus ring in a layer of its own over the boxes and sliders, so that no slider that
// touches a label or box hides a stretch of it. The mouse goes through it.
class PanelSurface::RingLayer : public QWidget {
  public:
    explicit RingLayer(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(parent->rect());
    }

    void SetRing(std::optional<skin::SkinRect> ring) {
        for (const std::optional<skin::SkinRect>& changed : {ring_, ring}) {
            if (changed) {
                update(ToQRect(*changed));
            }
        }
        ring_ = ring;
        setVisible(ring_.has_value());
        raise();  // above the controls made after it
    }

  protected:
    // Four bars just inside the ring's rectangle: they frame what it surrounds and leave
    // it as it is drawn.
    void paintEvent(QPaintEvent*) override {
        if (!ring_) {
            return;
        }
        QPainter painter(this);
        const QColor colour = ToQColor(skin::kFocusRing);
        const skin::SkinRect& ring = *ring_;
        const int w = kFocusRingWidth;
        painter.fillRect(QRect(ring.Left, ring.Top, ring.Width(), w), colour);
        painter.fillRect(QRect(ring.Left, ring.Bottom - w, ring.Width(), w), colour);
        painter.fillRect(QRect(ring.Left, ring.Top + w, w, ring.Height() - 2 * w), colour);
        painter.fillRect(QRect(ring.Right - w, ring.Top + w, w, ring.Height() - 2 * w), colour);
    }

  private:
    std::optional<skin::SkinRect> ring_;
};

namespace {

// The light grey the controls were drawn in on the desktops the skin was made on; a
// palette built from it has every shade the style needs, and none from the desktop. The
// filled part of a slider's groove is the highlight: a light blue, which stands out from
// the skin's dark blue (about 5 : 1) where the desktop's usual mid blue did not (2.3 : 1).
constexpr QRgb kControlGrey = 0xffefefef;
constexpr QRgb kControlHighlight = 0xff6cb4ee;

// One style for every slider of every panel, made on first use and gone with the
// application.
QStyle* SkinSliderStyle() {
    static QPointer<QStyle> style;
    if (style.isNull()) {
        style = QStyleFactory::create(QStringLiteral("Fusion"));
        if (style != nullptr) {
            style->setParent(qApp);
        }
    }
    return style.data();
}

}  // namespace

QPalette SkinControlPalette() {
    QPalette palette{QColor::fromRgba(kControlGrey)};
    palette.setColor(QPalette::Highlight, QColor::fromRgba(kControlHighlight));
    palette.setColor(QPalette::HighlightedText, Qt::black);
    return palette;
}

void UseSkinLook(QWidget& control) {
    // The skin's colours are its own: a dark desktop palette or style would put a dark
    // handle on the dark skin, and the sliders would all but vanish. The style of the
    // sliders goes too, since a desktop style may paint them from its own colours whatever
    // the palette says.
    control.setPalette(SkinControlPalette());
    if (qobject_cast<QSlider*>(&control) != nullptr) {
        if (QStyle* style = SkinSliderStyle()) {
            control.setStyle(style);
        }
    }
}

PanelSurface::PanelSurface(QWidget* parent) : QWidget(parent) {
    setFixedSize(skin::kWidth, skin::kHeight);
    // Qt no longer clears the background before a paint, so the skin has to cover the whole
    // widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves would arrive only while a button is held down.
    setMouseTracking(true);
}

void PanelSurface::Place(QWidget* control, QRect panelRect) {
    UseSkinLook(*control);
    placed_.push_back({control, panelRect, control->font()});
    PlaceAtScale(*control, panelRect, control->font());
}

void PanelSurface::PlaceAtScale(QWidget& control, QRect panelRect, const QFont& font) const {
    control.setGeometry(ToSurface(panelRect));
    control.setFont(ScaledFont(font, scale_));
}

void PanelSurface::SetScale(qreal scale) {
    const qreal taken = std::clamp(scale, 0.1, 1.0);
    if (taken == scale_) {
        return;
    }
    scale_ = taken;
    setFixedSize(qCeil(skin::kWidth * scale_), qCeil(skin::kHeight * scale_));
    for (const PlacedControl& placed : placed_) {
        if (placed.Control) {
            PlaceAtScale(*placed.Control, placed.PanelRect, placed.Font);
        }
    }
    update();
}

QPoint PanelSurface::ToPanel(QPointF at) const {
    return PanelPoint(at, scale_);
}

QRect PanelSurface::ToSurface(QRect panelRect) const {
    return ScaledRect(panelRect, scale_);
}

void PanelSurface::SetFaces(std::vector<LabelFace> faces) {
    faces_ = std::move(faces);
    variant_ = SkinVariant::Paint;
    update();
}

const QPixmap& PanelSurface::Skin() {
    // At the scale's own density, so that every pixel of the screen is painted for it.
    const qreal ratio = devicePixelRatioF() * scale_;
    if (skin_.isNull() || skinRatio_ != ratio || skinVariant_ != variant_) {
        skin_ = RenderSkin(variant_, ratio);
        skinRatio_ = ratio;
        skinVariant_ = variant_;
    }
    return skin_;
}

bool PanelSurface::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) {
        return QWidget::event(event);
    }
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString text = toolTipAt_ ? toolTipAt_(ToPanel(help->pos())) : QString();
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), text, this);
    }
    return true;
}

void PanelSurface::SetKeyFocus(std::optional<skin::SkinRect> ring, std::optional<LabelId> label,
                               QWidget* fieldBox) {
    if (ring != ring_) {
        if (ringLayer_ == nullptr) {
            ringLayer_ = new RingLayer(this);
        }
        ringLayer_->SetRing(ring);
        ring_ = ring;
    }
    focusedLabel_ = label;
    focusedBox_ = fieldBox;
}

const QWidget* PanelSurface::RingLayerWidget() const {
    return ringLayer_;
}

void PanelSurface::SetAccessibleLabels(std::vector<AccessibleLabel> labels) {
    accessibleLabels_ = std::move(labels);
}

void PanelSurface::SetOffline(bool offline) {
    if (offline != offline_) {
        offline_ = offline;
        update(ToSurface(ToQRect(kOfflineNotice)));
    }
}

void PanelSurface::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // The region is in surface pixels: clipped before the scale applies.
    painter.setClipRegion(event->region());
    painter.scale(scale_, scale_);
    painter.drawPixmap(0, 0, Skin());
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    for (const LabelFace& face : faces_) {
        DrawLabelFace(painter, face);
    }
    if (offline_) {
        DrawPanelText(painter, kOfflineNotice, QString::fromUtf8(kOfflineText), skin::kYellow,
                      skin::kLabelPoints, skin::kBoldWeight);
    }
}

void PanelSurface::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit MousePressed(ToPanel(event->position()));
    }
}

void PanelSurface::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit MouseReleased(ToPanel(event->position()));
    }
}

void PanelSurface::mouseMoveEvent(QMouseEvent* event) {
    emit MouseMoved(ToPanel(event->position()));
}

}  // namespace orvan
