#include "link/remote_commands.h"

#include <algorithm>
#include <array>

namespace orvan {
namespace {

std::size_t ReadReply(DeviceLink& link, std::array<std::uint8_t, kReceiveLength>& rx) {
    return std::min(link.Wire().Read(rx), rx.size());
}

}  // namespace

void WriteControllerMemory(DeviceLink& link, std::uint16_t address, int size, std::uint16_t value) {
    if (!link.Model().DeviceOpen || !link.RemotePresent) {
        return;
    }
    link.Tx() = MakeControllerWrite(address, size, value);
    link.Wire().Write(link.Tx());
    link.Time().Wait(kControllerWaitMs);
    link.Wire().Write(link.Tx());
    link.Time().Wait(kControllerWaitMs);
}

std::optional<std::uint16_t> TryReadControllerMemory(DeviceLink& link, std::uint16_t address) {
    if (!link.Model().DeviceOpen) {
        return std::nullopt;
    }
    link.Tx() = MakeControllerRead(address);
    link.Wire().Write(link.Tx());
    link.Time().Wait(kControllerWaitMs);
    std::array<std::uint8_t, kReceiveLength> rx{};
    const std::size_t length = ReadReply(link, rx);
    const auto value = ParseControllerReadReply(std::span(rx.data(), length));
    if (!value) {
        link.RemotePresent = false;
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
    link.Wire().Write(link.Tx());
    link.Time().Wait(kControllerWaitMs);
    std::array<std::uint8_t, kReceiveLength> rx{};
    const std::size_t length = ReadReply(link, rx);
    if (!IsControllerPresenceReply(std::span(rx.data(), length))) {
        link.RemotePresent = false;
    }
}

}  // namespace orvan
