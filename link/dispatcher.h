#pragma once

#include <cstdint>

#include "link/device_link.h"

namespace orvan {

// Numbered units of transmission. Editing on the panel changes the working settings at
// once and names the group that tells the amplifier; the argument names a channel, or a
// band as 16 * band (+5 on the channel-5 page).
namespace group {
inline constexpr int kPresence = 1;
inline constexpr int kLevel = 2;
inline constexpr int kHighPassFrequency = 3;
inline constexpr int kLowPassFrequency = 4;
inline constexpr int kCrossoverOnOff = 5;
inline constexpr int kHighPassButton = 6;
inline constexpr int kBandPassButton = 7;
inline constexpr int kLowPassButton = 8;
inline constexpr int kSubsonic = 9;
inline constexpr int kButterworth = 13;
inline constexpr int kLinkwitzRiley = 14;
inline constexpr int kBessel = 15;
inline constexpr int kSlope6 = 16;
inline constexpr int kSlope12 = 17;
inline constexpr int kSlope18 = 18;
inline constexpr int kSlope24 = 19;
inline constexpr int kDelay = 20;
inline constexpr int kPhase = 21;
inline constexpr int kBassFrequency = 22;
inline constexpr int kBassGain = 23;
inline constexpr int kTrebleFrequency = 24;
inline constexpr int kTrebleGain = 25;
inline constexpr int kEqGain = 26;
inline constexpr int kEqFrequency = 27;
inline constexpr int kEqQ = 28;
inline constexpr int kLast = 28;
}  // namespace group

// The live transmission: sliders and drags schedule a group, and the 1 ms timer sends
// only the last one, two ticks after the stream of changes pauses; buttons and Enter
// dispatch at once.
class Dispatcher {
public:
    static constexpr int kDebounceTicks = 2;
    static constexpr std::uint32_t kTickWrap = 5000;

    explicit Dispatcher(DeviceLink& link) : link_(link) {}

    // Replaces whatever is pending and restarts the countdown.
    void Schedule(int paramGroup, int argument);
    // One tick of the live timer: repaint countdown and debounce.
    void OnTimer();
    // Sends one group now.
    void Dispatch(int paramGroup, int argument);

    std::uint32_t TickCounter = 0;
    int DebounceCountdown = 0;
    int PendingGroup = 0;
    int PendingArgument = 0;
    // Repaints still to make, one every tenth tick (set after start-up).
    std::uint8_t RepaintCountdown = 0;

private:
    void ForEachSelected(void (*write)(DeviceLink&, int));
    void DispatchEq(int paramGroup, int argument);

    DeviceLink& link_;
};

}  // namespace orvan
