/*
 * Handles the clicks on the crossover page. A click opens a ClickStep before it touches the
 * settings, so that undo has the state from before, then changes the flags in Working.Crossover
 * and sends one group. Where flags change, the channel mode words are composed from them before
 * the send. The high-pass and low-pass clicks also store remembered flags, which the ON/OFF and
 * band-pass clicks later read to go back to the user's own choice.
 */
#include "link/dispatcher.h"
#include "model/crossover_mode.h"
#include "panel/control_panel.h"
#include "panel/crossover_compose.h"

namespace orvan {
namespace {

// Both tables are indexed by slope - 1 and must keep the same order: slope 2 gives Slope12 here
// and Db12 below.
constexpr Group kSlopeGroups[4] = {Group::Slope6, Group::Slope12, Group::Slope18, Group::Slope24};
constexpr CrossoverSlope kSlopes[4] = {CrossoverSlope::Db6, CrossoverSlope::Db12,
                                       CrossoverSlope::Db18, CrossoverSlope::Db24};
constexpr int kSlope12 = 2;

bool ChannelFiveSelected(const AmpModel& model) {
    return (model.ChannelMask & kChannelFiveOnly) != 0;
}

bool HasSlope6Or18(const CrossoverSideFlags& side) {
    return side.Slope6 || side.Slope18;
}

}  // namespace

void ControlPanel::ComposeAndSend(Group group) {
    ComposeCrossoverModes(Model(), Model().CurrentAddress, 1);
    Send(group, {});
}

void ControlPanel::SubsonicClick() {
    const ClickStep step(*this, "SUBSONIC");
    AmpModel& model = Model();
    if (!ChannelFiveSelected(model)) {
        // The step opened above closes without a change, and nothing is sent.
        return;
    }
    CrossoverPanelState& page = model.Working.Crossover;
    page.SubsonicOn = !page.SubsonicOn;
    ChannelSettings& five = model.Working.Channel(kSubChannel);
    if (page.SubsonicOn) {
        // The bit means off, so it is cleared when the filter goes on and set when it goes off;
        // the other bits of the mode stay as they are.
        five.HP_Mode_B3 &= static_cast<std::uint8_t>(~kModeOff);
    } else {
        five.HP_Mode_B3 |= kModeOff;
    }
    // Both mode bytes of channel 5 must agree, so the second is copied whole after the bit has
    // changed.
    five.HP_Mode_B4 = five.HP_Mode_B3;
    ComposeCrossoverModes(model, model.CurrentAddress, 5);
    state_.Dirty.Crossover = true;
    SetActivePanel(skin::PanelId::Crossover);
    Send(Group::Subsonic, {});
}

// The slope becomes the only one selected, in both copies; nothing is sent here.
void ControlPanel::SelectSlope(int slope) {
    CrossoverPanelState& page = Model().Working.Crossover;
    // Needs a slope from 1 to 4, since nothing is checked here: SlopeClick tests the range first
    // and FamilyClick passes a constant.
    page.First().SetSlope(kSlopes[slope - 1]);
    CrossoverSideFlags& second = page.Second();
    second.Slope6 = page.First().Slope6;
    second.Slope12 = page.First().Slope12;
    second.Slope18 = page.First().Slope18;
    second.Slope24 = page.First().Slope24;
    ComposeCrossoverModes(Model(), Model().CurrentAddress, 1);
}

void ControlPanel::FamilyClick(int family) {
    static constexpr CrossoverFamily kFamilies[3] = {
        CrossoverFamily::Butterworth, CrossoverFamily::LinkwitzRiley, CrossoverFamily::Bessel};
    static constexpr Group kGroups[3] = {Group::Butterworth, Group::LinkwitzRiley, Group::Bessel};
    static constexpr const char* kNames[3] = {"Butterworth", "Linkwitz-Riley", "Bessel"};
    // Must come before the tables are read, as family - 1 indexes all three of them.
    if (family < kFamilyButterworth || family > kFamilyBessel) {
        return;
    }
    const ClickStep step(*this, SelectedStepName(kNames[family - 1]));
    const CrossoverFamily chosen = kFamilies[family - 1];
    CrossoverPanelState& page = Model().Working.Crossover;
    state_.Dirty.Crossover = true;
    SetActivePanel(skin::PanelId::Crossover);
    auto isChosen = [chosen](const CrossoverSideFlags& side) {
        switch (chosen) {
            case CrossoverFamily::Butterworth:
                return side.FamilyButterworth;
            case CrossoverFamily::Bessel:
                return side.FamilyBessel;
            case CrossoverFamily::LinkwitzRiley:
                break;
        }
        return side.FamilyLinkwitzRiley;
    };
    // One copy that differs is enough to set both again, which also brings copies that disagree
    // back in line.
    if (!isChosen(page.First()) || !isChosen(page.Second())) {
        for (CrossoverSideFlags& side : page.Copies) {
            side.SetFamily(chosen);
            side.AllowedSlopes = AllowedSlopesFor(chosen);
        }
        page.BesselSelected = chosen == CrossoverFamily::Bessel;
        // Linkwitz-Riley has no 6 or 18 dB filter.
        if (chosen == CrossoverFamily::LinkwitzRiley &&
            (HasSlope6Or18(page.First()) || HasSlope6Or18(page.Second()))) {
            // Runs after the family is set in both copies, because SelectSlope composes the mode
            // words from the page at once.
            SelectSlope(kSlope12);
        }
        ComposeCrossoverModes(Model(), Model().CurrentAddress, 1);
    }
    // Sent even when the family was already chosen.
    Send(kGroups[family - 1], {});
}

void ControlPanel::SlopeClick(int slope) {
    if (slope < 1 || slope > 4) {
        return;
    }
    static constexpr const char* kNames[4] = {"6 dB/oct slope", "12 dB/oct slope",
                                              "18 dB/oct slope", "24 dB/oct slope"};
    const ClickStep step(*this, SelectedStepName(kNames[slope - 1]));
    state_.Dirty.Crossover = true;
    SetActivePanel(skin::PanelId::Crossover);
    // Bit slope - 1 stands for the slope. With a mask of binary 1010, slope 2 reads bit 1 and is
    // taken, while slope 3 reads bit 2 and is refused.
    if ((Model().Working.Crossover.First().AllowedSlopes >> (slope - 1) & 1u) != 0) {
        SelectSlope(slope);
    }
    // A slope the family lacks changes nothing, but the crossover is sent again.
    Send(kSlopeGroups[slope - 1], {});
}

void ControlPanel::OnOffClick() {
    const ClickStep step(*this, SelectedStepName("crossover ON/OFF"));
    CrossoverPanelState& page = Model().Working.Crossover;
    state_.Dirty.Crossover = true;
    SetActivePanel(skin::PanelId::Crossover);
    // With channel 5 selected this branch is always taken, so the click can only switch everything
    // on.
    if (ChannelFiveSelected(Model()) || !page.CrossoverOn) {
        page.HpActive = page.LpActive = page.BpActive = page.CrossoverOn = true;
    } else {
        // Falls back to the remembered passes rather than clearing all. With high-pass remembered
        // and low-pass not, high-pass and the crossover stay on and band-pass goes off; with
        // neither remembered, all four go off.
        page.HpActive = page.HpRemembered;
        page.LpActive = page.LpRemembered;
        page.CrossoverOn = page.HpActive || page.LpActive;
        page.BpActive = page.HpActive && page.LpActive;
    }
    ComposeAndSend(Group::CrossoverOnOff);
}

void ControlPanel::HighPassClick() {
    const ClickStep step(*this, SelectedStepName("HP"));
    CrossoverPanelState& page = Model().Working.Crossover;
    state_.Dirty.Crossover = true;
    SetActivePanel(skin::PanelId::Crossover);
    if (!page.HpAvailable) {
        // The page has already been brought forward and marked dirty, but no mode is composed and
        // nothing is sent.
        return;
    }
    if (!page.HpActive) {
        page.HpActive = page.CrossoverOn = true;
        // Switching high-pass on while low-pass is active makes a band-pass; the low-pass click
        // does the same the other way round.
        page.BpActive = page.BpActive || page.LpActive;
    } else {
        page.HpActive = false;
        // The crossover stays on only while the other pass is still active.
        page.CrossoverOn = page.CrossoverOn && page.LpActive;
        page.BpActive = false;
    }
    // Written after the toggle, so it holds the new state that ON/OFF and band-pass return to.
    page.HpRemembered = page.HpActive;
    Model().Working.LastPassHp = true;
    ComposeAndSend(Group::HighPassButton);
}

void ControlPanel::LowPassClick() {
    const ClickStep step(*this, SelectedStepName("LP"));
    CrossoverPanelState& page = Model().Working.Crossover;
    state_.Dirty.Crossover = true;
    SetActivePanel(skin::PanelId::Crossover);
    // The sub channel's low-pass cannot be switched off.
    if (ChannelFiveSelected(Model()) || !page.LpActive) {
        page.LpActive = page.CrossoverOn = true;
        page.BpActive = page.BpActive || page.HpActive;
    } else {
        page.LpActive = false;
        page.CrossoverOn = page.CrossoverOn && page.HpActive;
        page.BpActive = false;
    }
    page.LpRemembered = page.LpActive;
    Model().Working.LastPassHp = false;
    ComposeAndSend(Group::LowPassButton);
}

void ControlPanel::BandPassClick() {
    const ClickStep step(*this, SelectedStepName("BP"));
    CrossoverPanelState& page = Model().Working.Crossover;
    state_.Dirty.Crossover = true;
    SetActivePanel(skin::PanelId::Crossover);
    if (!page.BpAvailable) {
        return;
    }
    if (page.BpActive) {
        page.BpActive = false;
        // With only low-pass remembered, leaving band-pass gives low-pass alone and the crossover
        // stays on; with neither remembered it goes off.
        page.HpActive = page.HpRemembered;
        page.LpActive = page.LpRemembered;
        page.CrossoverOn = page.CrossoverOn && (page.HpActive || page.LpActive);
    } else {
        // The remembered flags are left alone here, so that the next click can restore the passes
        // chosen before.
        page.BpActive = page.CrossoverOn = page.HpActive = page.LpActive = true;
    }
    ComposeAndSend(Group::BandPassButton);
}

}  // namespace orvan
