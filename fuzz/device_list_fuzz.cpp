// --simulate lists: whatever is typed either gives a device list or a reason; a list that
// was accepted, written out again item by item, reads back to the same list, and a fresh
// bus takes every device on it.
#include <string>

#include "fuzz/fuzz_check.h"
#include "sim/device_list.h"
#include "sim/sim_amplifier.h"
#include "sim/simulated_bus.h"

namespace {

using orvan::fuzz::Check;

// Rebuilds the typed form, address=kind items joined by commas with the remote last: entries at 1
// and 4 plus a remote give "1=KIND,4=KIND,remote", and a remote alone gives "remote" with no
// comma.
std::string Describe(const orvan::SimDeviceList& list) {
    std::string text;
    for (const orvan::SimDeviceEntry& entry : list.amplifiers) {
        text += text.empty() ? "" : ",";
        text += std::to_string(entry.address) + "=" + std::string(orvan::KindName(entry.kind));
    }
    if (list.remote) {
        text += text.empty() ? "remote" : ",remote";
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const orvan::ParsedDeviceList parsed = orvan::ParseDeviceList(orvan::fuzz::AsText(data, size));
    // Unequal booleans mean that exactly one of the two is there.
    Check(parsed.devices.has_value() != !parsed.error.empty(), "a list or a reason, never both");
    if (!parsed.devices) {
        return 0;
    }
    const orvan::SimDeviceList& list = *parsed.devices;
    Check(!list.amplifiers.empty() || list.remote, "an accepted list names a device");
    // Starting from 0 forces the first address to be at least 1, and the strict comparison below
    // also rules out duplicates.
    int previous = 0;
    for (const orvan::SimDeviceEntry& entry : list.amplifiers) {
        Check(entry.address > previous && entry.address <= orvan::SimulatedBus::kLastAddress,
              "addresses ascend within 1..10");
        Check(orvan::IsSimulatedKind(entry.kind), "only kinds a bus can hold");
        previous = entry.address;
    }

    const orvan::ParsedDeviceList again = orvan::ParseDeviceList(Describe(list));
    Check(again.devices.has_value() && *again.devices == list, "a described list reads back");

    orvan::SimulatedBus bus;
    // This call fills the bus that the checks after it look at, so it has to come first.
    Check(orvan::AddDevices(bus, list), "a fresh bus takes an accepted list");
    Check(bus.AmplifierAddresses().size() == list.amplifiers.size(), "every amplifier is there");
    Check(bus.HasRemote() == list.remote, "the remote is there when listed");
    for (const orvan::SimDeviceEntry& entry : list.amplifiers) {
        const orvan::SimAmplifier* amplifier = bus.AmplifierAt(entry.address);
        Check(amplifier != nullptr && amplifier->Kind() == entry.kind, "each at its address");
    }
    // Adding the same list again must fail on its first taken address. A list with only the remote
    // has no address to clash, so either result passes there.
    Check(!orvan::AddDevices(bus, list) || list.amplifiers.empty(), "a taken address is refused");
    return 0;
}
