#include "link/remote_commands.h"

namespace orvan {

// Every transfer goes through the link's Send / Exchange, so that a controller command
// that finds the link lost closes it and skips its remaining waits like any other.

void WriteControllerMemory(DeviceLink& link, std::uint16_t address, int size, std::uint16_t value) {
    const CommandFrame frame = MakeControllerWrite(address, size, value);
    if (!link.IsOpen()) {
        link.NoteNotSent(frame, 2);
        return;
    }
    if (!link.RemotePresent) {
        return;
    }
    if (link.Send(frame, kControllerWaitMs)) {
        link.Send(frame, kControllerWaitMs);
    } else {
        link.NoteNotSent(frame);  // the repeat
    }
}

std::optional<std::uint16_t> TryReadControllerMemory(DeviceLink& link, std::uint16_t address) {
    const CommandFrame request = MakeControllerRead(address);
    if (!link.IsOpen()) {
        link.NoteNotSent(request);
        return std::nullopt;
    }
    const std::optional<Reply> reply = link.Exchange(request, kControllerWaitMs);
    const std::optional<std::uint16_t> value =
        reply ? ParseControllerReadReply(reply->Bytes()) : std::nullopt;
    if (!value) {
        // A read the lost link took with it says nothing of the controller, which keeps
        // its slot reads planned (and counted as not done).
        if (link.IsOpen()) {
            link.RemotePresent = false;
        }
        // Its reply may still come and would answer the next read of the slot.
        link.NoteFailedControllerRead();
    }
    return value;
}

std::uint16_t ReadControllerMemory(DeviceLink& link, std::uint16_t address) {
    return TryReadControllerMemory(link, address).value_or(0);
}

void CheckRemoteController(DeviceLink& link) {
    // A reply that is not the controller's answer came late for an earlier request; once
    // it is read away the controller's own answer can be asked for again.
    constexpr int kChecks = 2;
    for (int check = 0; check < kChecks; ++check) {
        if (!link.IsOpen()) {
            // Offline nothing is asked and the flag stays; a link lost before the check
            // leaves a controller nobody heard from, which is not one to talk to.
            if (link.LinkWasLost()) {
                link.NoteNotSent(MakeControllerCheck());
                link.RemotePresent = false;
            }
            return;
        }
        link.RemotePresent = false;
        const std::optional<Reply> reply = link.Exchange(MakeControllerCheck(), kControllerWaitMs);
        if (!reply) {
            return;  // no controller on the link
        }
        if (IsControllerPresenceReply(reply->Bytes())) {
            link.RemotePresent = true;
            return;
        }
        link.NoteStrayReply();
    }
}

}  // namespace orvan
