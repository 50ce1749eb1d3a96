#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "link/device_link.h"
#include "link/groups.h"
#include "link/register_writes.h"

namespace orvan {

// The live transmission: sliders and drags schedule a group, and only the last one goes
// out, kDebounceMs after the stream of changes pauses; buttons and Enter dispatch at
// once. The wait itself is the front end's: told of each Schedule, it (re)starts a timer
// and calls Flush when that runs out, so nothing ticks while nothing is pending.
//
// What goes out is built by GroupWrites: for the amplifier shown, from its working
// settings and selection; Send names another amplifier and its settings outright. Nothing
// here changes the model: what the panel keeps of a send is the panel's own business.
class Dispatcher {
  public:
    // Two ticks of the 1 ms live timer the panel was first written for.
    static constexpr int kDebounceMs = 2;

    explicit Dispatcher(DeviceLink& link) : link_(link) {}

    // Replaces whatever is pending and tells the front end to restart its wait. `sent`,
    // when given, runs once the group has gone out; a group replaced before that, or
    // dropped on a closed link, never runs it.
    void Schedule(Group group, GroupTarget target, std::function<void()> sent = {});
    bool Pending() const { return PendingGroup != Group::None; }
    // The pending group goes out as scheduled, but what was to run with it no longer runs
    // (whoever gave it is going away).
    void ForgetSent() { pendingSent_ = {}; }
    // Sends what is pending now (nothing on a closed link) and clears it.
    void Flush();
    // Told after every Schedule.
    void SetScheduledHook(std::function<void()> hook) { scheduled_ = std::move(hook); }
    // Sends one group now to the amplifier shown (see GroupTarget for what the target
    // selects).
    void Dispatch(Group group, GroupTarget target);
    // Sends one group to `amp`, from `settings` and the channels `selection` selects.
    void Send(const GroupChange& change, const WorkingSettings& settings, std::uint8_t selection,
              AmpTarget amp);

    Group PendingGroup = Group::None;
    GroupTarget PendingTarget;

  private:
    // What a group sends to the amplifier shown.
    RegisterWrites WritesFor(Group group, const GroupTarget& target) const;

    DeviceLink& link_;
    std::function<void()> scheduled_;
    std::function<void()> pendingSent_;
};

}  // namespace orvan
