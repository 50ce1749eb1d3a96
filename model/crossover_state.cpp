/*
 * Keeps the family flags and the slope flags of a side one-hot by clearing each group before
 * setting one flag, and builds the start state through the same setters.
 */
#include "model/crossover_state.h"

namespace orvan {

// Leaves the slope and AllowedSlopes as they were; a caller changing family must update them
// itself.
void CrossoverSideFlags::SetFamily(CrossoverFamily family) {
    ClearFamilies();
    switch (family) {
        case CrossoverFamily::Butterworth:
            FamilyButterworth = true;
            break;
        case CrossoverFamily::Bessel:
            FamilyBessel = true;
            break;
        case CrossoverFamily::LinkwitzRiley:
            FamilyLinkwitzRiley = true;
            break;
    }
}

// The slope is not checked against AllowedSlopes.
void CrossoverSideFlags::SetSlope(CrossoverSlope slope) {
    ClearSlopes();
    switch (slope) {
        case CrossoverSlope::Db6:
            Slope6 = true;
            break;
        case CrossoverSlope::Db12:
            Slope12 = true;
            break;
        case CrossoverSlope::Db18:
            Slope18 = true;
            break;
        case CrossoverSlope::Db24:
            Slope24 = true;
            break;
    }
}

CrossoverPanelState CrossoverStartState() {
    CrossoverPanelState state;
    for (CrossoverSideFlags& side : state.Copies) {
        side.SetFamily(CrossoverFamily::LinkwitzRiley);
        side.SetSlope(CrossoverSlope::Db12);
        // Mask 0x0A has bits 1 and 3 set, so Db12 (bit 1) is an offered slope.
        side.AllowedSlopes = kLinkwitzRileySlopes;
    }
    state.HpAvailable = true;
    state.BpAvailable = true;
    state.SubsonicOn = true;
    return state;
}

}  // namespace orvan
