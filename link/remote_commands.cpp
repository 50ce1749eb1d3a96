#include "link/remote_commands.h"

#include <array>

namespace orvan {

// Every transfer goes through the link's own WriteTx / ReadReply, so that a controller
// command that finds the link lost closes it and skips its remaining waits like any other.

void WriteControllerMemory(DeviceLink& link, std::uint16_t address, int size, std::uint16_t value) {
    if (!link.Model().DeviceOpen || !link.RemotePresent) {
        return;
    }
    link.Tx() = MakeControllerWrite(address, size, value);
    if (link.WriteTxThenWait(kControllerWaitMs)) {
        link.WriteTxThenWait(kControllerWaitMs);
    }
}

std::optional<std::uint16_t> TryReadControllerMemory(DeviceLink& link, std::uint16_t address) {
    if (!link.Model().DeviceOpen) {
        return std::nullopt;
    }
    link.Tx() = MakeControllerRead(address);
    std::optional<std::uint16_t> value;
    if (link.WriteTxThenWait(kControllerWaitMs)) {
        std::array<std::uint8_t, kReceiveLength> rx{};
        const std::size_t length = link.ReadReply(rx);
        value = ParseControllerReadReply(std::span(rx.data(), length));
    }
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
    link.Tx() = MakeControllerCheck();
    bool answered = false;
    if (link.WriteTxThenWait(kControllerWaitMs)) {
        std::array<std::uint8_t, kReceiveLength> rx{};
        const std::size_t length = link.ReadReply(rx);
        answered = IsControllerPresenceReply(std::span(rx.data(), length));
    }
    if (!answered) {
        link.RemotePresent = false;
    }
}

}  // namespace orvan
