#pragma once

#include <array>
#include <cassert>
#include <cstdint>

#include "model/amp_record.h"
#include "model/crossover_state.h"

namespace orvan {

// The settings of the amplifier the panel edits, plus what exists only while editing.
// Per-channel arrays are indexed by channel - 1; the accessors take the channel 1..5.
//
// The blocks have the record layout; differences in use:
//  - the B2/B4 stage frequencies are not used: B1/B3 is what gets stored into both stages;
//  - Channel(c).EqBypass holds the flag as last loaded (the EQ pages are refreshed from
//    it); the live flag that the panel toggles and StoreWorking stores is EqBypass[c - 1].
struct WorkingSettings : SettingsBlocks {
    std::array<bool, kChannelCount> EqBypass{};  // live EQ bypass flags
    // 1 = the amplifier has been sent level code 0 for the channel, whatever its Gain.
    std::array<bool, kChannelCount> Muted{};
    // Level code of each channel at the moment it was muted.
    std::array<std::uint8_t, kChannelCount> PreMuteLevel{};
    std::uint8_t MasterLevel = 0;     // the all-amplifier gain control
    bool MasterLevelPresent = false;  // an amplifier with a target for it was found

    CrossoverPanelState Crossover;
    bool LastPassHp = false;  // the crossover page's high-pass side was used last

    bool& LiveEqBypass(int channel) { return EqBypass[Index(channel)]; }
    bool& LoadedEqBypass(int channel) { return Channel(channel).EqBypass; }
    bool& IsMuted(int channel) { return Muted[Index(channel)]; }
    std::uint8_t& PreMute(int channel) { return PreMuteLevel[Index(channel)]; }
    friend bool operator==(const WorkingSettings&, const WorkingSettings&) = default;

  private:
    static int Index(int channel) {
        assert(channel >= 1 && channel <= kChannelCount);
        return channel - 1;
    }
};

// The values the panel shows before any record is loaded. Leaves the crossover page
// state, the live-only flags, the B2/B4 modes, the panel words and slope masks alone.
void PutPanelStartValues(WorkingSettings& working);

}  // namespace orvan
