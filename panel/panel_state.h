#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "model/amp_record.h"
#include "panel/focus_stop.h"
#include "panel/skin_layout.h"

namespace orvan {

// Which controls the current amplifier has. The page refreshes set these by the kind of
// the current amplifier; while the link is closed every one of them stays on.
struct PanelAvailability {
    bool GainEnabled12 = true;  // CH1 and CH2 gain
    bool GainEnabled34 = true;  // CH3 and CH4 gain
    bool GainEnabled5 = true;   // CH5 gain
    bool MasterLevelEnabled = true;
    bool DelayEnabled12 = true;
    bool DelayEnabled34 = true;
    bool PhaseEnabled5 = true;
    bool ToneEnabled = true;      // off while CH5 is selected
    bool EqCh5Enabled = true;     // the "EQ - CH5" page
    bool EqCh1to4Enabled = true;  // the "EQ - CH1,CH2,CH3,CH4" page
    friend bool operator==(const PanelAvailability&, const PanelAvailability&) = default;
};

// Set by clicks, consumed by the button release: whichever is set at release makes the
// labels redraw, once.
struct PanelDirtyFlags {
    bool Amplifiers = false;
    bool Channels = false;
    bool Gains = false;
    bool Crossover = false;
    bool Equaliser = false;

    bool Any() const { return Amplifiers || Channels || Gains || Crossover || Equaliser; }
    friend bool operator==(const PanelDirtyFlags&, const PanelDirtyFlags&) = default;
};

// The channels of one amplifier that were muted when the panel left it, each with the level
// it had before the mute. The record keeps level 0 for them (that is what the amplifier
// was sent), so without this the level the installer set would be gone on return.
struct RememberedMutes {
    std::array<bool, kChannelCount> Muted{};
    std::array<std::uint8_t, kChannelCount> Level{};
    friend bool operator==(const RememberedMutes&, const RememberedMutes&) = default;
};

// What the panel itself remembers beyond the amplifier model: the highlighted panel and
// field, the indicators that are not settings, the band switches as shown, and the state
// of the mouse gesture. The crossover page flags live in WorkingSettings::Crossover,
// because the filter words are made from them. A fresh value holds the start values.
struct PanelState {
    skin::PanelId ActivePanel = skin::PanelId::AmplifierAddress;

    bool EqFlatShown = false;
    bool EqBypassShown = false;
    // Band switches as the two EQ pages show them, band k at index k - 1.
    std::array<bool, kEqBandCount> EqBandOnCh5{true, true, true, true, true, true, true, true};
    std::array<bool, kEqBandCount> EqBandOnCh1to4{true, true, true, true, true, true, true, true};

    PanelAvailability Available;

    // The field that drag and Enter act on (0 = none), and the one highlighted before.
    int FocusedField = 0;
    int PreviousField = 0;
    // Where the keyboard's focus is (Tab and Shift+Tab move it); nothing until the user
    // presses Tab, and again once the mouse is used on the panel.
    std::optional<FocusStop> KeyFocus;

    // The mouse gesture: a press on bare panel arms the drag until the release; the drag
    // itself starts once the pointer has gone the drag distance from the press.
    bool DragActive = false;
    bool Dragging = false;
    int PressX = 0;
    int PressY = 0;
    int PointerX = 0;
    int PointerY = 0;
    PanelDirtyFlags Dirty;

    // Per address 1..10 (index 0 unused), for the rest of the run.
    std::array<RememberedMutes, kAddressCount + 1> Mutes{};
    // Per address 1..10 and channel: the band frequencies (bit band - 1) and Qs (bit 8 +
    // band - 1) set while the channel's EQ was bypassed and not sent yet, so the amplifier
    // holds older ones; the end of the bypass sends them.
    std::array<std::array<std::uint16_t, kChannelCount>, kAddressCount + 1> HeldBackBands{};

    friend bool operator==(const PanelState&, const PanelState&) = default;
};

}  // namespace orvan
