/*
 * Brings the panel's title and label views into the one form that is painted. PanelFaces asks for
 * both lists and FacesFromViews converts them entry by entry, keeping their order; nothing is
 * stored between calls.
 */
#include "gui/panel_labels.h"

namespace orvan {

LabelFace FaceOf(const TitleView& title) {
    // A title's size and weight are fixed here, while a label brings its own weight.
    return LabelFace{title.Rect,   title.Text,         title.TextColour,
                     std::nullopt, skin::kTitlePoints, skin::kBoldWeight};
}

LabelFace FaceOf(const LabelView& label) {
    return LabelFace{label.Rect, label.Text,         label.TextColour,
                     label.Fill, skin::kLabelPoints, label.Weight};
}

std::vector<LabelFace> FacesFromViews(const std::vector<TitleView>& titles,
                                      const std::vector<LabelView>& labels) {
    std::vector<LabelFace> faces;
    faces.reserve(titles.size() + labels.size());
    for (const TitleView& title : titles) {
        faces.push_back(FaceOf(title));
    }
    for (const LabelView& label : labels) {
        faces.push_back(FaceOf(label));
    }
    return faces;
}

std::vector<LabelFace> PanelFaces(const AmpModel& model, const PanelState& state) {
    return FacesFromViews(MakeTitleViews(state.ActivePanel), MakeLabelViews(model, state));
}

}  // namespace orvan
