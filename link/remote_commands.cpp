#include "link/remote_commands.h"

namespace orvan {

// Every transfer goes through the link's Send / Exchange, so that a controller command
// that finds the link lost closes it and skips its remaining waits like any other.

void WriteControllerMemory(DeviceLink& link, std::uint16_t address, int size, std::uint16_t value) {
    if (!link.Model().DeviceOpen || !link.RemotePresent) {
        return;
    }
    const CommandFrame frame = MakeControllerWrite(address, size, value);
    if (link.Send(frame, kControllerWaitMs)) {
        link.Send(frame, kControllerWaitMs);
    }
}

std::optional<std::uint16_t> TryReadControllerMemory(DeviceLink& link, std::uint16_t address) {
    if (!link.Model().DeviceOpen) {
        return std::nullopt;
    }
    const std::optional<Reply> reply =
        link.Exchange(MakeControllerRead(address), kControllerWaitMs);
    const std::optional<std::uint16_t> value =
        reply ? ParseControllerReadReply(reply->Bytes()) : std::nullopt;
    if (!value) {
        link.RemotePresent = false;
        // Its reply may still come and would answer the next read of the slot.
        link.NoteFailedControllerRead();
    }
    return value;
}

std::uint16_t ReadControllerMemory(DeviceLink& link, std::uint16_t address) {
    return TryReadControllerMemory(link, address).value_or(0);
}

void CheckRemoteController(DeviceLink& link) {
    if (!link.Model().DeviceOpen) {
        return;
    }
    const std::optional<Reply> reply = link.Exchange(MakeControllerCheck(), kControllerWaitMs);
    if (!reply || !IsControllerPresenceReply(reply->Bytes())) {
        link.RemotePresent = false;
    }
}

}  // namespace orvan
