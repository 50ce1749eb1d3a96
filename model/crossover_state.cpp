/*
 * Turns a family and slope choice into the page's separate flags, each setter clearing its group
 * before raising one flag, and builds the starting page through the same path.
 */
#include "model/crossover_state.h"

namespace orvan {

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

// The slope is not checked against the family's mask, so callers must pass one that it offers:
// Linkwitz-Riley gives 0x0A (12 and 24 dB), yet Db6 would still set Slope6. BesselSelected is left
// as it was.
void CrossoverPanelState::SetFamilyAndSlope(CrossoverFamily family, CrossoverSlope slope) {
    for (CrossoverSideFlags& side : Copies) {
        side.AllowedSlopes = AllowedSlopesFor(family);
        side.SetFamily(family);
        side.SetSlope(slope);
    }
}

CrossoverPanelState CrossoverStartState() {
    // Members not assigned below keep their false defaults, including BesselSelected, which agrees
    // with the Linkwitz-Riley start.
    CrossoverPanelState state;
    state.SetFamilyAndSlope(CrossoverFamily::LinkwitzRiley, CrossoverSlope::Db12);
    state.HpAvailable = true;
    state.BpAvailable = true;
    state.SubsonicOn = true;
    return state;
}

}  // namespace orvan
