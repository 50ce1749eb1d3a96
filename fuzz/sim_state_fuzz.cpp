// Simulator state files (--sim-state). Any text either is refused with a reason, leaving
// the bus exactly as it was, or replaces the devices; an accepted state written out again
// reads back to the same devices and is then written the same way.
#include <string>

#include "fuzz/fuzz_check.h"
#include "sim/device_list.h"
#include "sim/sim_amplifier.h"
#include "sim/sim_state.h"
#include "sim/simulated_bus.h"

namespace {

using orvan::SimulatedBus;
using orvan::fuzz::Check;

SimulatedBus DemoBus() {
    SimulatedBus bus;
    const auto devices = orvan::ParseDeviceList("2=4ch,7=sub,remote");
    Check(devices.devices && orvan::AddDevices(bus, *devices.devices), "starting devices");
    return bus;
}

// The devices compared directly: far cheaper than writing both buses out, which would
// make every refused input pay for 70 000 hex digits of controller memory.
bool SameDevices(const SimulatedBus& a, const SimulatedBus& b) {
    if (a.AmplifierAddresses() != b.AmplifierAddresses() ||
        a.ControllerMemory() != b.ControllerMemory()) {
        return false;
    }
    for (const int address : a.AmplifierAddresses()) {
        const orvan::SimAmplifier& left = *a.AmplifierAt(address);
        const orvan::SimAmplifier& right = *b.AmplifierAt(address);
        if (left.Kind() != right.Kind() || left.Registers() != right.Registers() ||
            left.Memory() != right.Memory()) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const SimulatedBus demo = DemoBus();

    SimulatedBus bus = demo;
    const auto error = orvan::SimStateFromJson(orvan::fuzz::AsText(data, size), bus);
    if (error) {
        Check(!error->empty(), "a refusal says why");
        Check(SameDevices(bus, demo), "a refused state leaves the bus unchanged");
        return 0;
    }
    for (const int address : bus.AmplifierAddresses()) {
        Check(address >= SimulatedBus::kFirstAddress && address <= SimulatedBus::kLastAddress,
              "amplifiers at 1..10");
    }
    Check(!bus.HasRemote() || bus.ControllerMemory().size() == orvan::kControllerMemorySize,
          "a remote has all of its memory");

    const std::string state = orvan::SimStateToJson(bus);
    SimulatedBus again;
    Check(!orvan::SimStateFromJson(state, again), "a written state reads back");
    Check(SameDevices(again, bus), "to the same devices");
    Check(orvan::SimStateToJson(again) == state, "and is written the same way");
    return 0;
}
