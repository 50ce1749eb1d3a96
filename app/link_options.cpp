#include "app/link_options.h"

#include <array>
#include <string_view>

#include "sim/device_list.h"
#include "sim/fault_plan.h"

namespace orvan {
namespace {

struct ValueOption {
    std::string_view name;
    std::optional<std::string> LinkOptions::*field;
};

constexpr std::array<ValueOption, 4> kValueOptions = {{
    {"--simulate", &LinkOptions::Simulate},
    {"--sim-state", &LinkOptions::SimState},
    {"--trace", &LinkOptions::Trace},
    {"--sim-faults", &LinkOptions::SimFaults},
}};

constexpr std::string_view kVirtualTime = "--virtual-time";

}  // namespace

std::optional<std::string> CheckLinkOptions(const LinkOptions& options) {
    if (options.Simulate) {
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
    if (argument.starts_with(kVirtualTime) && argument[kVirtualTime.size()] == '=') {
        error = std::string(kVirtualTime) + " takes no value";
        return LinkOptionStep::Failed;
    }
    for (const ValueOption& option : kValueOptions) {
        if (argument == option.name) {
            if (index + 1 >= arguments.size()) {
                error = std::string(option.name) + " needs a value";
                return LinkOptionStep::Failed;
            }
            options.*option.field = arguments[index + 1];
            index += 2;
            return LinkOptionStep::Taken;
        }
        if (argument.size() > option.name.size() && argument.starts_with(option.name) &&
            argument[option.name.size()] == '=') {
            options.*option.field = std::string(argument.substr(option.name.size() + 1));
            ++index;
            return LinkOptionStep::Taken;
        }
    }
    return LinkOptionStep::NotLinkOption;
}

}  // namespace orvan
