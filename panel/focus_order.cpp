/*
 * Spells out the keyboard's path through the panel as a table of runs, expands it into a flat list
 * of stops and walks that list in a circle to the next stop that can be used. The list is built
 * once, on first use, and does not change afterwards; which of its stops are available is worked
 * out on each query from the model and the panel state. Questions about one stop split on its
 * kind: a field goes through the edit field table, a label through its group and index.
 */
#include "panel/focus_order.h"

#include <algorithm>
#include <array>

#include "panel/control_view.h"
#include "panel/edit_fields.h"

namespace orvan {
namespace {

using G = LabelGroup;

// A run of stops that follow each other: Count labels of a group from FirstIndex, or
// Count edit boxes whose ids count up from FirstEditId.
struct StopRun {
    int FirstEditId;  // 0: labels
    // Group and FirstIndex count only for labels; Edits fills them with values that ExpandRuns
    // does not read.
    LabelGroup Group;
    int FirstIndex;
    int Count;
};
constexpr StopRun Edits(int firstEditId, int count) {
    return {firstEditId, G::Amplifier, 0, count};
}
constexpr StopRun Labels(LabelGroup group, int firstIndex = 1, int count = 1) {
    return {0, group, firstIndex, count};
}

// Row by row as the panel shows them. CH5 sits between the two rows of the channel
// buttons; the crossover page reads across its columns of buttons, row by row.
constexpr std::array kRuns{
    // AMPLIFIER ADDRESS
    Labels(G::Amplifier, 1, 5),
    Labels(G::Amplifier, 6, 5),
    // CHANNEL SELECT
    Labels(G::Channel, 1, 2),
    Labels(G::Channel, 5),
    Labels(G::Channel, 3, 2),
    // GAIN LEVEL: the all-amplifier gain, CH1..CH5, then their mute labels
    Edits(1002, 1),
    Edits(1051, 5),
    Labels(G::Mute, 1, 5),
    // CROSSOVER
    Labels(G::Subsonic),
    Labels(G::OnOff),
    Edits(1056, 2),
    Labels(G::Slope, 1),
    Labels(G::EqFlat),
    Labels(G::HighPass),
    Labels(G::Slope, 2),
    Labels(G::EqBypass),
    Labels(G::BandPass),
    Labels(G::Slope, 3),
    Labels(G::LowPass),
    Labels(G::Slope, 4),
    Labels(G::Family, 1, 3),
    // TIME DELAY: CH1..CH4 delay, CH5 phase
    Edits(1058, 5),
    // TONE
    Edits(1063, 4),
    // EQ - CH5: gains, frequencies, Q, band switches
    Edits(1067, 8),
    Edits(1075, 8),
    Edits(1083, 8),
    Labels(G::BandCh5, 1, 8),
    // EQ - CH1,CH2,CH3,CH4
    Edits(1099, 8),
    Edits(1091, 8),
    Edits(1107, 8),
    Labels(G::BandCh1to4, 1, 8),
};

// Expands the runs in table order, so the order of kRuns is the Tab order. Edits(1056, 2) gives
// the fields of boxes 1056 and 1057, Labels(G::Channel, 3, 2) the channel labels 3 and 4.
std::vector<FocusStop> ExpandRuns() {
    std::vector<FocusStop> stops;
    for (const StopRun& run : kRuns) {
        for (int i = 0; i < run.Count; ++i) {
            if (run.FirstEditId == 0) {
                stops.push_back(LabelStop(run.Group, run.FirstIndex + i));
            } else if (const EditField* field = FieldOfEdit(run.FirstEditId + i)) {
                // A box id that no field has adds nothing: the list comes out shorter, without a
                // field 0 that would read as a label.
                stops.push_back(FieldStop(field->Field));
            }
        }
    }
    return stops;
}

// Passes on the edit boxes only, not the sliders. A box left out here would have no rectangle in
// EditBoxRect, and its focus ring would not be drawn around it.
template <typename Visit>
void ForEachEditSlot(Visit visit) {
    for (const skin::ControlSlot& slot : skin::kGainEdits) {
        visit(slot);
    }
    visit(skin::kHighPassEdit);
    visit(skin::kLowPassEdit);
    for (const skin::ControlSlot& slot : skin::kDelayEdits) {
        visit(slot);
    }
    for (const skin::ControlSlot& slot : skin::kToneEdits) {
        visit(slot);
    }
    for (const auto* columns : {&skin::kEqCh5Columns, &skin::kEqCh1to4Columns}) {
        for (const skin::EqColumn& column : *columns) {
            visit(column.GainEdit);
            visit(column.FreqEdit);
            visit(column.QEdit);
        }
    }
}

// Scans every slot, as the visit cannot stop early; an id found nowhere gives a default rectangle.
skin::SkinRect EditBoxRect(int editId) {
    skin::SkinRect found;
    ForEachEditSlot([&](const skin::ControlSlot& slot) {
        if (slot.Id == editId) {
            found = slot.Rect;
        }
    });
    return found;
}

skin::PanelId LabelPanel(LabelGroup group) {
    switch (group) {
        case G::Amplifier:
            return skin::PanelId::AmplifierAddress;
        case G::Channel:
            return skin::PanelId::ChannelSelect;
        case G::Mute:
            return skin::PanelId::GainLevel;
        case G::BandCh5:
            return skin::PanelId::EqCh5;
        case G::BandCh1to4:
            return skin::PanelId::EqCh1to4;
        case G::Tone:
            return skin::PanelId::Tone;
        case G::Subsonic:
        case G::EqFlat:
        case G::EqBypass:
        case G::Family:
        case G::Slope:
        case G::OnOff:
        case G::HighPass:
        case G::LowPass:
        case G::BandPass:
            break;
    }
    return skin::PanelId::Crossover;
}

// Takes the label views ready made, so that NextStop builds them once for a whole walk and not
// once per stop.
bool Available(const std::vector<LabelView>& labels, const PanelState& state,
               const FocusStop& stop) {
    if (stop.IsField()) {
        const EditField* field = FindField(stop.Field);
        return field != nullptr && FieldAvailable(state, *field);
    }
    const auto shown = std::find_if(labels.begin(), labels.end(),
                                    [&](const LabelView& label) { return label.Id == stop.Label; });
    // A label that has no view counts as unavailable, the same as a grey one.
    return shown != labels.end() && shown->TextColour != skin::kGrey;
}

}  // namespace

const std::vector<FocusStop>& FocusOrder() {
    static const std::vector<FocusStop> kOrder = ExpandRuns();
    return kOrder;
}

skin::SkinRect StopRect(const FocusStop& stop) {
    if (stop.IsField()) {
        const EditField* field = FindField(stop.Field);
        return field != nullptr ? EditBoxRect(field->EditId) : skin::SkinRect{};
    }
    return LabelRect(stop.Label).value_or(skin::SkinRect{});
}

skin::PanelId StopPanel(const FocusStop& stop) {
    if (stop.IsField()) {
        const EditField* field = FindField(stop.Field);
        return field != nullptr ? field->Panel : skin::PanelId::AmplifierAddress;
    }
    return LabelPanel(stop.Label.Group);
}

// A box at 10, 20, 50, 40 gets the ring 8, 18, 52, 42.
skin::SkinRect FocusRingRect(const FocusStop& stop) {
    const skin::SkinRect rect = StopRect(stop);
    return {rect.Left - kFocusRingWidth, rect.Top - kFocusRingWidth, rect.Right + kFocusRingWidth,
            rect.Bottom + kFocusRingWidth};
}

bool StopAvailable(const AmpModel& model, const PanelState& state, const FocusStop& stop) {
    return Available(MakeLabelViews(model, state), state, stop);
}

std::optional<FocusStop> NextStop(const AmpModel& model, const PanelState& state,
                                  const std::optional<FocusStop>& from, bool forward) {
    const std::vector<FocusStop>& order = FocusOrder();
    const int count = static_cast<int>(order.size());
    // Before the first stop for Tab, after the last for Shift+Tab.
    int at = forward ? -1 : count;
    // A stop that is not in the order is treated like no stop at all.
    if (from) {
        const auto found = std::find(order.begin(), order.end(), *from);
        if (found != order.end()) {
            at = static_cast<int>(found - order.begin());
        }
    }
    const std::vector<LabelView> labels = MakeLabelViews(model, state);
    // From a stop in the order, the last move lands on that stop again, so it is returned when it
    // is the only one available.
    for (int moved = 1; moved <= count; ++moved) {
        // The remainder of a negative number is negative or 0 in C++, hence the added count: with
        // 115 stops, one back from 0 gives -1, then 114; one on from 114 gives 0, and so does one
        // on from -1.
        const int index = ((at + (forward ? moved : -moved)) % count + count) % count;
        if (Available(labels, state, order[index])) {
            return order[index];
        }
    }
    return std::nullopt;
}

}  // namespace orvan
