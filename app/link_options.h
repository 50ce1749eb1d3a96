#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The options every front end takes to choose its link: a simulated bus instead of the
// USB interface, a file that keeps the simulated devices between runs, virtual time, and
// a wire trace.
namespace orvan {

struct LinkOptions {
    std::optional<std::string> Simulate;   // device list (sim/device_list.h) or "demo"
    std::optional<std::string> SimState;   // simulated devices kept in this file
    bool VirtualTime = false;              // protocol waits on a virtual clock
    std::optional<std::string> Trace;      // wire trace written to this file
    std::optional<std::string> SimFaults;  // faults injected on the simulated link
    // The car the simulated amplifiers play into (sim/car_file.h), instead of the built-in
    // one; only orvan-cli measures, so only its command line takes it.
    std::optional<std::string> SimCar;

    friend bool operator==(const LinkOptions&, const LinkOptions&) = default;
};

// Checks what the options say together, before anything is opened: the device list must
// read, --sim-state and --virtual-time only make sense for simulated devices, and file
// names must not be empty. Returns a one-line reason, or nothing when they are usable.
std::optional<std::string> CheckLinkOptions(const LinkOptions& options);

// One option of LinkOptions as the front ends take it, in the order their help lists them.
struct LinkOptionSpec {
    std::string_view name;  // "--simulate"
    // The option's value in LinkOptions, or (value nullptr) the flag it sets.
    std::optional<std::string> LinkOptions::*value;
    bool LinkOptions::*flag;
    std::string_view valueName;  // "DEVICES"; empty for a flag
    std::string_view help;       // one line; "see below" points at the program's own help
    bool everyFrontEnd;          // false: only orvan-cli takes it (--sim-car)
};
std::span<const LinkOptionSpec> LinkOptionList();

// What TakeLinkOption made of the argument at the index.
enum class LinkOptionStep {
    NotLinkOption,  // some other argument; the index is unchanged
    Taken,          // one of ours; the index is past it (and its value)
    Failed,         // one of ours, but its value is missing; the error says so
};

// For hand-written argument loops: reads one shared option at `index` — "--simulate X",
// "--simulate=X", "--sim-state X", "--sim-state=X", "--virtual-time", "--trace X",
// "--trace=X", "--sim-faults X", "--sim-faults=X" — into `options`. Combinations are checked by
// CheckLinkOptions afterwards.
LinkOptionStep TakeLinkOption(std::span<const std::string> arguments, std::size_t& index,
                              LinkOptions& options, std::string& error);

}  // namespace orvan
