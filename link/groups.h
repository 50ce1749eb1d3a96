#pragma once

#include <cstdint>
#include <vector>

#include "model/amp_kind.h"
#include "model/amp_record.h"
#include "model/working_settings.h"

namespace orvan {

// Numbered units of transmission. Editing on the panel changes the working settings at
// once and names the group that tells the amplifier; the Dispatcher sends it. The numbers
// are the groups' own (the live debounce keeps them); 10..12 are not used.
//
// The crossover buttons, families and slopes (5..8, 13..19) all send the same thing:
// the type and damping words of both crossover sections. Subsonic (9) sends them for
// channel 5 whatever is selected.
enum class Group {
    None = 0,
    // 1 was the presence query; discovery asks with DeviceLink::QueryPresence.
    Level = 2,
    HighPassFrequency = 3,
    LowPassFrequency = 4,
    CrossoverOnOff = 5,
    HighPassButton = 6,
    BandPassButton = 7,
    LowPassButton = 8,
    Subsonic = 9,
    Butterworth = 13,
    LinkwitzRiley = 14,
    Bessel = 15,
    Slope6 = 16,
    Slope12 = 17,
    Slope18 = 18,
    Slope24 = 19,
    Delay = 20,
    Phase = 21,
    BassFrequency = 22,
    BassGain = 23,
    TrebleFrequency = 24,
    TrebleGain = 25,
    EqGain = 26,
    EqFrequency = 27,
    EqQ = 28,
};

// The two EQ pages: channel 5's bands, and those the selected CH1..CH4 share.
enum class EqPage : std::uint8_t { OneToFour, ChannelFive };

// Whom a group is sent for.
enum class GroupScope : std::uint8_t {
    // The selected channels, sent as the panel shows them: the crossover from the crossover
    // page, an EQ band from the lowest selected channel of its page, a band gain only while
    // the band is switched on.
    SelectedChannels,
    // GroupTarget::Channel (1..5) alone, sent from its own settings whatever is selected:
    // its own crossover modes, its own band values, a band that is switched off or
    // bypassed sent flat.
    OneChannel,
    // Every amplifier on the link: the all-amplifier level, each amplifier's record levels.
    EveryAmplifier,
};

// What a group is sent for. A target that names a channel is for that channel alone, one
// that names none for the selected channels, unless its scope says otherwise.
//
// Level and Delay always name their channel (or Level every amplifier). Phase is channel
// 5's whatever the target; so is Subsonic, sent from the page for the selected channels and
// from channel 5's own modes otherwise. Band 1..8 and Page are for the EQ groups; the page
// decides only for the selected channels.
struct GroupTarget {
    int Channel = 0;
    int Band = 0;
    EqPage Page = EqPage::OneToFour;
    GroupScope Scope = Channel == 0 ? GroupScope::SelectedChannels : GroupScope::OneChannel;
    friend bool operator==(const GroupTarget&, const GroupTarget&) = default;
};

// One group to send, and what for.
struct GroupChange {
    orvan::Group Group = orvan::Group::None;
    GroupTarget Target;
    friend bool operator==(const GroupChange&, const GroupChange&) = default;
};

// The gain code an amplifier holds for band 1..8 of a channel: the band's gain while the
// band is switched on and the channel's EQ is not bypassed, flat (0 dB) otherwise.
std::uint8_t HeldEqGain(const ChannelSettings& settings, int band, bool bypassed);

// The groups that would send something different for `b` than for `a`, each named with
// the channel (and band) it differs on, so that sending them through the Dispatcher turns
// an amplifier that holds `a` into one that holds `b` and sends nothing else. Only the
// channels in `channels` (bit 0 = CH1) are compared.
//
// A channel's crossover is named once, as CrossoverOnOff, when any of its type and damping
// words differ. A band gain differs when what the amplifier holds differs: the gain of a
// band that is switched on and not bypassed, flat otherwise. The order is by group number,
// then channel, then band.
//
// Working settings: the live bypass flags count. Not compared, because no group sends
// them: the mute state (the mute click sends it), the all-amplifier level control (its
// levels are the channels' levels), the crossover page and page words (a channel is sent
// its own modes), the second-stage frequencies, channel 5's delay. The band switches
// and the bypass count only through the band gains they make the amplifier hold.
std::vector<GroupChange> GroupsThatDiffer(const WorkingSettings& a, const WorkingSettings& b,
                                          std::uint8_t channels = kAllChannels);
// Records: the same, with the record's bypass flag of each channel; that is the flag
// loading the record makes live.
std::vector<GroupChange> GroupsThatDiffer(const AmpRecord& a, const AmpRecord& b,
                                          std::uint8_t channels = kAllChannels);

}  // namespace orvan
