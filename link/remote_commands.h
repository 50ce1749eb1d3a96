#pragma once

#include <cstdint>
#include <optional>

#include "link/device_link.h"

// The DORVEX remote controller's three commands: memory write, one-byte memory read,
// presence check. They share the amplifiers' frame; bytes 3 and 4 carry a memory
// address. `DeviceLink::RemotePresent` records whether the controller is answering.
namespace orvan {

inline constexpr std::uint32_t kControllerWaitMs = 30;

// Writes one (size 1) or two (size 2) bytes; sent twice, 30 ms apart, then 30 ms.
// Nothing is sent unless the link is open and the controller present.
void WriteControllerMemory(DeviceLink& link, std::uint16_t address, int size, std::uint16_t value);
// Reads one byte; nothing when the link is closed or the reply is bad. A bad reply
// clears RemotePresent, counts as a failed controller read and is followed by the link's
// drain reads. Callers that must not mistake a lost read for a stored 0 use this.
std::optional<std::uint16_t> TryReadControllerMemory(DeviceLink& link, std::uint16_t address);
// Reads one byte; 0 when the link is closed. A bad reply clears RemotePresent and gives 0.
std::uint16_t ReadControllerMemory(DeviceLink& link, std::uint16_t address);
// Asks whether a controller is on the link: RemotePresent tells whether it said so. No
// answer is what a link without a controller gives, so it is not counted as a failure (a
// late answer is four bytes, which no later read takes for its own). A reply that is some
// other request's, late, is read away with whatever follows it and the check asked once
// more. Offline (a link that was never open) nothing is asked and the flag stays as it
// is; after a loss the controller counts as not present.
void CheckRemoteController(DeviceLink& link);

}  // namespace orvan
