#pragma once

#include <optional>
#include <vector>

#include "model/amp_model.h"
#include "panel/focus_stop.h"
#include "panel/panel_state.h"
#include "panel/skin_layout.h"

// The way Tab takes through the panel: every edit field and every clickable label, the
// eight panels in the order they are read (top row left to right, then the next rows),
// and within a panel top to bottom and left to right. Plain data and pure functions.
namespace orvan {

// 65 fields and 50 clickable labels.
inline constexpr int kFocusStopCount = 115;
const std::vector<FocusStop>& FocusOrder();

// Where the stop is drawn: its field's edit box, or its label.
skin::SkinRect StopRect(const FocusStop& stop);
skin::PanelId StopPanel(const FocusStop& stop);

// The focus ring: a band of kFocusRingWidth pixels just outside the stop's rectangle, so
// that it frames the box or label without covering what it shows.
inline constexpr int kFocusRingWidth = 2;
skin::SkinRect FocusRingRect(const FocusStop& stop);

// Whether Tab stops there now: a field whose controls the amplifier has (not "N/A"), a
// label that is not drawn grey. What is grey does nothing when clicked, or nothing new.
bool StopAvailable(const AmpModel& model, const PanelState& state, const FocusStop& stop);

// The next available stop after `from` (Tab) or before it (Shift+Tab), around the end.
// From no stop, Tab starts at the first and Shift+Tab at the last. Nothing when no stop is
// available.
std::optional<FocusStop> NextStop(const AmpModel& model, const PanelState& state,
                                  const std::optional<FocusStop>& from, bool forward);

}  // namespace orvan
