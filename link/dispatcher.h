#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "link/device_link.h"
#include "link/groups.h"

namespace orvan {

// The live transmission: sliders and drags schedule a group, and only the last one goes
// out, kDebounceMs after the stream of changes pauses; buttons and Enter dispatch at
// once. The wait itself is the front end's: told of each Schedule, it (re)starts a timer
// and calls Flush when that runs out, so nothing ticks while nothing is pending.
class Dispatcher {
  public:
    // Two ticks of the 1 ms live timer the panel was first written for.
    static constexpr int kDebounceMs = 2;

    explicit Dispatcher(DeviceLink& link) : link_(link) {}

    // Replaces whatever is pending and tells the front end to restart its wait.
    void Schedule(Group group, GroupTarget target);
    bool Pending() const { return PendingGroup != Group::None; }
    // Sends what is pending now (nothing on a closed link) and clears it.
    void Flush();
    // Told after every Schedule.
    void SetScheduledHook(std::function<void()> hook) { scheduled_ = std::move(hook); }
    // Sends one group now (see GroupTarget for what the target selects).
    void Dispatch(Group group, GroupTarget target);

    Group PendingGroup = Group::None;
    GroupTarget PendingTarget;

  private:
    // The selected channels, or the target's channel alone.
    void ForEachTargeted(const GroupTarget& target, void (*write)(DeviceLink&, int));
    void DispatchCrossover(const GroupTarget& target);
    void DispatchEq(Group group, const GroupTarget& target);

    DeviceLink& link_;
    std::function<void()> scheduled_;
};

}  // namespace orvan
