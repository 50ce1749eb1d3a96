#pragma once

#include <QFont>
#include <QPainter>
#include <QString>

#include "gui/panel_labels.h"
#include "panel/skin_layout.h"

// Drawing the panel's titles and labels: text centred on one line in "Arial", sized in
// points at the panel's fixed 96 pixels per inch, optionally on a solid fill.
namespace orvan {

QColor ToQColor(skin::Rgb rgb);
QRect ToQRect(const skin::SkinRect& rect);

// The pixel height of a label font: the panel is laid out in pixels for 96 dpi, so the
// font keeps that size whatever the screen reports (the whole surface scales together on
// high-density screens).
int LabelPixelSize(int points);
QFont LabelFont(int points, int weight);

void DrawPanelText(QPainter& painter, const skin::SkinRect& rect, const QString& text,
                   skin::Rgb colour, int points, int weight);
void FillAndLabel(QPainter& painter, const skin::SkinRect& rect, const QString& text,
                  skin::Rgb textColour, skin::Rgb fill, int points, int weight);
void DrawLabelFace(QPainter& painter, const LabelFace& face);

}  // namespace orvan
