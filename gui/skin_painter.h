#pragma once

#include <QPainter>
#include <QPixmap>
#include <array>

#include "panel/skin_layout.h"

// The panel's skin, drawn in code: the dark blue surface, a light frame around every
// control group, dark boxes behind the labels and edit boxes, the short rules beside the
// panel titles, the printed captions, the logo and the product title. The titles and the
// labels themselves are drawn over it by the panel (label_painter.h).
namespace orvan {

enum class SkinVariant {
    // Shown before the panel is built: the gain labels' boxes carry CH1..CH5 printed in.
    StartUp,
    // Every later paint; the gain label boxes are left empty for the live labels.
    Paint,
};

// The frame drawn around each panel's controls.
struct SkinFrame {
    skin::PanelId Panel;
    skin::SkinRect Rect;
};

inline constexpr std::array<SkinFrame, skin::kPanelCount> kSkinFrames{{
    {skin::PanelId::AmplifierAddress, {56, 136, 282, 218}},
    {skin::PanelId::ChannelSelect, {324, 136, 474, 218}},
    {skin::PanelId::GainLevel, {494, 78, 768, 214}},
    {skin::PanelId::Crossover, {36, 220, 304, 378}},
    {skin::PanelId::TimeDelay, {324, 220, 562, 378}},
    {skin::PanelId::Tone, {580, 220, 768, 378}},
    {skin::PanelId::EqCh5, {36, 384, 392, 546}},
    {skin::PanelId::EqCh1to4, {410, 384, 768, 546}},
}};

// Paints the skin in panel coordinates (0, 0)-(799, 562).
void PaintSkin(QPainter& painter, SkinVariant variant);

// The skin as a pixmap of 799 x 562 device-independent pixels at the given device pixel
// ratio, so that it stays sharp on high-density screens.
QPixmap RenderSkin(SkinVariant variant, qreal devicePixelRatio);

}  // namespace orvan
