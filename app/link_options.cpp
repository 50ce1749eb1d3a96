/*
 * Keeps the table of link options, reads arguments against it and checks the outcome.
 * TakeLinkOption is meant for a loop: it stores a value unjudged and moves the index on.
 * CheckLinkOptions runs once after the loop, since an option may depend on another that comes
 * later on the command line. It must pass before a session is built, because LinkSession
 * dereferences parse results that the check has shown to exist.
 */
#include "app/link_options.h"

#include <string_view>

#include "sim/device_list.h"
#include "sim/fault_plan.h"

namespace orvan {
namespace {

// Each row fills exactly one of the two member pointers: value for an option that takes text, flag
// for a switch.
constexpr LinkOptionSpec kLinkOptions[] = {
    {"--simulate", &LinkOptions::Simulate, nullptr, "DEVICES",
     "Simulated devices instead of the USB link (see below)", true},
    {"--sim-state", &LinkOptions::SimState, nullptr, "FILE",
     "Keep the simulated devices in FILE between runs (JSON)", true},
    {"--virtual-time", nullptr, &LinkOptions::VirtualTime, "",
     "Run every protocol wait on a virtual clock (only with --simulate)", true},
    {"--trace", &LinkOptions::Trace, nullptr, "FILE", "Write every transfer to FILE", true},
    {"--sim-faults", &LinkOptions::SimFaults, nullptr, "LIST",
     "Inject faults on the simulated link, e.g. drop=0.1,unplug=200 (see below)", true},
    {"--sim-car", &LinkOptions::SimCar, nullptr, "FILE",
     "The car the simulated amplifiers play into, for measure (JSON)", false},
};

constexpr std::string_view kVirtualTime = "--virtual-time";

}  // namespace

std::span<const LinkOptionSpec> LinkOptionList() {
    return kLinkOptions;
}

std::optional<std::string> CheckLinkOptions(const LinkOptions& options) {
    if (options.Simulate) {
        // The parsed list is dropped here; only whether it reads matters, and the session parses
        // the same text again.
        const ParsedDeviceList parsed = ParseDeviceList(*options.Simulate);
        if (!parsed.devices) {
            return "--simulate: " + parsed.error;
        }
    }
    if (options.VirtualTime && !options.Simulate) {
        // Real amplifiers need the real waits; skipping them would lose frames.
        return "--virtual-time works only with --simulate";
    }
    if (options.SimState && !options.Simulate) {
        return "--sim-state works only with --simulate";
    }
    if (options.SimState && options.SimState->empty()) {
        return "--sim-state needs a file name";
    }
    if (options.SimFaults) {
        if (!options.Simulate) {
            // Faults are injected between the program and the simulated devices.
            return "--sim-faults works only with --simulate";
        }
        const ParsedFaultList faults = ParseFaultList(*options.SimFaults);
        if (!faults.plan) {
            return "--sim-faults: " + faults.error;
        }
    }
    if (options.SimCar && !options.Simulate) {
        // The simulated car is what the simulated amplifiers play into.
        return "--sim-car works only with --simulate";
    }
    if (options.SimCar && options.SimCar->empty()) {
        return "--sim-car needs a file name";
    }
    if (options.Trace && options.Trace->empty()) {
        return "--trace needs a file name";
    }
    return std::nullopt;
}

LinkOptionStep TakeLinkOption(std::span<const std::string> arguments, std::size_t& index,
                              LinkOptions& options, std::string& error) {
    if (index >= arguments.size()) {
        return LinkOptionStep::NotLinkOption;
    }
    const std::string_view argument = arguments[index];
    if (argument == kVirtualTime) {
        options.VirtualTime = true;
        ++index;
        return LinkOptionStep::Taken;
    }
    // An exact match was handled above, so an argument that starts with the name is longer than it
    // and the index stays in range. Something like --virtual-timer falls through as no link
    // option.
    if (argument.starts_with(kVirtualTime) && argument[kVirtualTime.size()] == '=') {
        error = std::string(kVirtualTime) + " takes no value";
        return LinkOptionStep::Failed;
    }
    for (const LinkOptionSpec& option : kLinkOptions) {
        // A row without a value pointer must be skipped, because the store below goes through that
        // pointer.
        if (option.value == nullptr || !option.everyFrontEnd) {
            continue;
        }
        if (argument == option.name) {
            if (index + 1 >= arguments.size()) {
                error = std::string(option.name) + " needs a value";
                return LinkOptionStep::Failed;
            }
            options.*option.value = arguments[index + 1];
            index += 2;
            return LinkOptionStep::Taken;
        }
        // For --trace=out the name has 7 characters, so character 7 is the equals sign and the
        // value starts at 8. A bare --trace= stores an empty string, which CheckLinkOptions then
        // refuses.
        if (argument.size() > option.name.size() && argument.starts_with(option.name) &&
            argument[option.name.size()] == '=') {
            options.*option.value = std::string(argument.substr(option.name.size() + 1));
            ++index;
            return LinkOptionStep::Taken;
        }
    }
    return LinkOptionStep::NotLinkOption;
}

}  // namespace orvan
