#pragma once

#include <array>
#include <cstdint>

#include "model/crossover_mode.h"

namespace orvan {

// Family, slope and slope options of one side of the crossover page. The page keeps two
// copies that its buttons set alike; the filter words of the high-pass section are made
// from the first copy, those of the low-pass section from the second.
struct CrossoverSideFlags {
    bool FamilyButterworth = false;
    bool FamilyLinkwitzRiley = false;
    bool FamilyBessel = false;
    bool Slope6 = false;
    bool Slope12 = false;
    bool Slope18 = false;
    bool Slope24 = false;
    std::uint16_t AllowedSlopes = 0;  // bit 0 = 6 dB … bit 3 = 24 dB per octave

    void ClearFamilies() { FamilyButterworth = FamilyLinkwitzRiley = FamilyBessel = false; }
    void ClearSlopes() { Slope6 = Slope12 = Slope18 = Slope24 = false; }
    void SetFamily(CrossoverFamily family);
    void SetSlope(CrossoverSlope slope);
    friend bool operator==(const CrossoverSideFlags&, const CrossoverSideFlags&) = default;
};

// The crossover page of the one channel it shows (the lowest selected channel).
struct CrossoverPanelState {
    static constexpr int kHighPassCopy = 0;
    static constexpr int kLowPassCopy = 1;
    std::array<CrossoverSideFlags, 2> Copies{};  // [0] first copy, [1] second copy

    bool CrossoverOn = false;
    bool HpAvailable = false;
    bool HpActive = false;
    bool HpRemembered = false;  // last state set by the HP button itself
    bool LpActive = false;
    bool LpRemembered = false;  // last state set by the LP button itself
    bool BpAvailable = false;
    bool BpActive = false;
    bool SubsonicOn = false;  // channel 5's high-pass (subsonic) section on
    // Bessel is the family. While set, words sent to the amplifier are not decoded back
    // into the working modes: channel 5's Bessel 6 dB subsonic words are identical to the
    // Butterworth ones and would decode as Butterworth.
    bool BesselSelected = false;

    CrossoverSideFlags& First() { return Copies[kHighPassCopy]; }
    CrossoverSideFlags& Second() { return Copies[kLowPassCopy]; }
    const CrossoverSideFlags& First() const { return Copies[kHighPassCopy]; }
    const CrossoverSideFlags& Second() const { return Copies[kLowPassCopy]; }
    // Both copies show the family with the slope, and offer the family's slopes.
    void SetFamilyAndSlope(CrossoverFamily family, CrossoverSlope slope);
    friend bool operator==(const CrossoverPanelState&, const CrossoverPanelState&) = default;
};

// The page as the program starts: Linkwitz-Riley 12 dB offered with 12 and 24 dB, the
// crossover off, high-pass and band-pass selectable, the subsonic filter on.
CrossoverPanelState CrossoverStartState();

}  // namespace orvan
