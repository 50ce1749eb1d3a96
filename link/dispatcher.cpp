/*
 * Builds register writes from the model for a group and its target and passes them to the link.
 * Schedule fills a single pending slot, overwriting what was there, and Flush empties it. The
 * writes are built at Flush, so they carry the values the model holds then, not those at Schedule.
 */
#include "link/dispatcher.h"

namespace orvan {

void Dispatcher::Schedule(Group group, GroupTarget target, std::function<void()> sent) {
    PendingGroup = group;
    PendingTarget = target;
    pendingSent_ = std::move(sent);
    if (scheduled_) {
        scheduled_();
    }
}

void Dispatcher::Flush() {
    if (!Pending()) {
        return;
    }
    // Taken out and cleared before sending, so a Schedule made from inside `sent` stays pending,
    // and a closed link still drops the group.
    const Group group = PendingGroup;
    const GroupTarget target = PendingTarget;
    const std::function<void()> sent = std::move(pendingSent_);
    PendingGroup = Group::None;
    PendingTarget = {};
    pendingSent_ = {};
    if (!link_.IsOpen()) {
        return;
    }
    link_.WriteRegisters(WritesFor(group, target));
    if (sent) {
        sent();
    }
}

void Dispatcher::Dispatch(Group group, GroupTarget target) {
    link_.WriteRegisters(WritesFor(group, target));
}

RegisterWrites Dispatcher::WritesFor(Group group, const GroupTarget& target) const {
    const AmpModel& model = link_.Model();
    if (group == Group::Level && target.Scope == GroupScope::EveryAmplifier) {
        return EveryAmplifierLevelWrites(model);
    }
    return GroupWrites({group, target}, model.Working, model.ChannelMask,
                       TargetAt(model, model.CurrentAddress));
}

void Dispatcher::Send(const GroupChange& change, const WorkingSettings& settings,
                      std::uint8_t selection, AmpTarget amp) {
    link_.WriteRegisters(GroupWrites(change, settings, selection, amp));
}

}  // namespace orvan
