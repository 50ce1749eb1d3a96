#pragma once

#include <optional>
#include <string>
#include <vector>

#include "panel/control_view.h"
#include "panel/skin_layout.h"

// The drawn titles and labels as the window paints them: text, colours, font and an
// optional fill per rectangle. The panel decides what each label shows (its views); this
// is only the form the painter takes them in.
namespace orvan {

// One title or label as it is painted: the rectangle is filled first (titles have no
// fill, they sit on the skin), then the text is centred on it.
struct LabelFace {
    skin::SkinRect Rect;
    std::string Text;
    skin::Rgb TextColour;
    std::optional<skin::Rgb> Fill;
    int Points = skin::kLabelPoints;
    int Weight = skin::kThinWeight;
    friend bool operator==(const LabelFace&, const LabelFace&) = default;
};

LabelFace FaceOf(const TitleView& title);
LabelFace FaceOf(const LabelView& label);

// The eight titles followed by every label. Nothing on the panel overlaps, so the order
// between titles and labels does not change the picture.
std::vector<LabelFace> FacesFromViews(const std::vector<TitleView>& titles,
                                      const std::vector<LabelView>& labels);

// The faces of the whole panel for a model and panel state.
std::vector<LabelFace> PanelFaces(const AmpModel& model, const PanelState& state);

}  // namespace orvan
