#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/amp_kind.h"
#include "sim/simulated_bus.h"

namespace orvan {

// One simulated amplifier of a device list.
struct SimDeviceEntry {
    int address = 0;  // 1..10
    AmpKind kind = AmpKind::None;

    bool operator==(const SimDeviceEntry&) const = default;
};

// The devices a simulated bus is built from.
struct SimDeviceList {
    std::vector<SimDeviceEntry> amplifiers;  // ascending address
    bool remote = false;

    bool operator==(const SimDeviceList&) const = default;
};

// The outcome of reading a device list: the devices, or why the text is not one.
struct ParsedDeviceList {
    std::optional<SimDeviceList> devices;
    std::string error;  // one line, empty on success
};

// The list `demo` stands for: one amplifier of each kind and a remote controller.
inline constexpr std::string_view kDemoDeviceList = "1=5ch,2=4ch,3=2ch,4=sub,remote";

// Reads a device list: comma-separated items `ADDRESS=KIND` (ADDRESS 1..10 written
// without sign or leading zero; KIND 5ch, 4ch, 2ch or sub) and `remote`, or the single
// word `demo`. Words are not case-sensitive, and blanks around items and around `=` are
// allowed, so a list quoted with spaces after the commas works. Refused: an empty list
// or item (also a leading, doubled or trailing comma), an unknown kind or word, an
// address out of range or not a plain number, an address or `remote` given twice, and
// `demo` combined with other items.
ParsedDeviceList ParseDeviceList(std::string_view text);

// Puts the listed devices on the bus: fresh amplifiers and, when listed, a fresh remote
// controller. False (bus unchanged) when an address is already taken or a kind is not
// one a bus can hold.
bool AddDevices(SimulatedBus& bus, const SimDeviceList& devices);

}  // namespace orvan
