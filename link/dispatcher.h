#pragma once

#include <cstdint>

#include "link/device_link.h"
#include "link/groups.h"

namespace orvan {

// The live transmission: sliders and drags schedule a group, and the 1 ms timer sends
// only the last one, two ticks after the stream of changes pauses; buttons and Enter
// dispatch at once.
class Dispatcher {
  public:
    static constexpr int kDebounceTicks = 2;
    static constexpr std::uint32_t kTickWrap = 5000;

    explicit Dispatcher(DeviceLink& link) : link_(link) {}

    // Replaces whatever is pending and restarts the countdown.
    void Schedule(Group group, GroupTarget target);
    // One tick of the live timer: repaint countdown and debounce.
    void OnTimer();
    // Sends one group now (see GroupTarget for what the target selects).
    void Dispatch(Group group, GroupTarget target);

    std::uint32_t TickCounter = 0;
    int DebounceCountdown = 0;
    Group PendingGroup = Group::None;
    GroupTarget PendingTarget;
    // Repaints still to make, one every tenth tick (set after start-up).
    std::uint8_t RepaintCountdown = 0;

  private:
    // The selected channels, or the target's channel alone.
    void ForEachTargeted(const GroupTarget& target, void (*write)(DeviceLink&, int));
    void DispatchCrossover(const GroupTarget& target);
    void DispatchEq(Group group, const GroupTarget& target);

    DeviceLink& link_;
};

}  // namespace orvan
