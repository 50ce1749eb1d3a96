/*
 * Turns a typed device list into a checked SimDeviceList and puts such a list on a simulated bus.
 * ParseDeviceList splits the text at commas and passes each item that is not a plain word to
 * AddAmplifierItem, which fills the shared list; the first error ends the reading and becomes the
 * result. AddDevices does not rely on the list having come from the parser: it checks the entries
 * again, and against the bus, before it adds anything.
 */
#include "sim/device_list.h"
#include "sim/list_text.h"

#include <algorithm>
#include <cctype>

namespace orvan {

namespace {

using listtext::Trim;

// Only text is lowered, so word must be given in lower case or it can never match. The cast to
// unsigned char is needed because std::tolower is undefined for negative values other than EOF.
bool SameWord(std::string_view text, std::string_view word) {
    return std::equal(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
    });
}

// 1..10 written plainly: digits only, no leading zero.
std::optional<int> ParseAddress(std::string_view text) {
    // Two characters at most keep the value at 99 or below, so the sum cannot overflow. "05" stops
    // here, "+5" at the digit test and "11" at the range test.
    if (text.empty() || text.size() > 2 || text.front() == '0') {
        return std::nullopt;
    }
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    if (value < SimulatedBus::kFirstAddress || value > SimulatedBus::kLastAddress) {
        return std::nullopt;
    }
    return value;
}

ParsedDeviceList Failure(std::string error) {
    return {std::nullopt, std::move(error)};
}

std::string Quoted(std::string_view item) {
    return "\"" + std::string(item) + "\"";
}

// Reads one ADDRESS=KIND item into the list; an error text when it is not one.
std::optional<std::string> AddAmplifierItem(std::string_view item, SimDeviceList& list) {
    // Splits at the first equals sign; a second one stays in the kind text and is left to
    // KindFromName to judge.
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) {
        return "unknown device " + Quoted(item) + " (expected ADDRESS=KIND, remote or demo)";
    }
    const std::string_view addressText = Trim(item.substr(0, equals));
    const std::string_view kindText = Trim(item.substr(equals + 1));
    const std::optional<int> address = ParseAddress(addressText);
    if (!address) {
        return "bad address in " + Quoted(item) + " (expected 1 to 10)";
    }
    const std::optional<AmpKind> kind = KindFromName(kindText);
    if (!kind) {
        return "unknown kind in " + Quoted(item) + " (expected 5ch, 4ch, 2ch or sub)";
    }
    const bool taken = std::any_of(list.amplifiers.begin(), list.amplifiers.end(),
                                   [&](const SimDeviceEntry& e) { return e.address == *address; });
    if (taken) {
        return "address " + std::to_string(*address) + " listed twice";
    }
    list.amplifiers.push_back({*address, *kind});
    return std::nullopt;
}

}  // namespace

ParsedDeviceList ParseDeviceList(std::string_view text) {
    const std::string_view whole = Trim(text);
    if (whole.empty()) {
        return Failure("no devices listed");
    }
    // The demo list is not itself the word "demo", so this recursion goes one level deep.
    if (SameWord(whole, "demo")) {
        return ParseDeviceList(kDemoDeviceList);
    }
    SimDeviceList list;
    std::size_t start = 0;
    // The <= lets a trailing comma show up as an empty item: "remote," has 7 characters, so start
    // becomes 7 and the loop runs once more. Plain "remote" sets start to 7 against a size of 6
    // and ends.
    while (start <= whole.size()) {
        const std::size_t comma = std::min(whole.find(',', start), whole.size());
        const std::string_view item = Trim(whole.substr(start, comma - start));
        start = comma + 1;
        if (item.empty()) {
            return Failure("empty item in device list " + Quoted(whole));
        }
        if (SameWord(item, "demo")) {
            return Failure("demo cannot be combined with other devices");
        }
        if (SameWord(item, "remote")) {
            if (list.remote) {
                return Failure("remote listed twice");
            }
            list.remote = true;
            continue;
        }
        if (std::optional<std::string> error = AddAmplifierItem(item, list)) {
            return Failure(std::move(*error));
        }
    }
    // Addresses are unique by now, so the order is fully determined, and "2=4ch,1=5ch" compares
    // equal to "1=5ch,2=4ch".
    std::sort(
        list.amplifiers.begin(), list.amplifiers.end(),
        [](const SimDeviceEntry& a, const SimDeviceEntry& b) { return a.address < b.address; });
    return {std::move(list), {}};
}

bool AddDevices(SimulatedBus& bus, const SimDeviceList& devices) {
    for (const SimDeviceEntry& entry : devices.amplifiers) {
        const bool fits = entry.address >= SimulatedBus::kFirstAddress &&
                          entry.address <= SimulatedBus::kLastAddress &&
                          bus.AmplifierAt(entry.address) == nullptr && IsSimulatedKind(entry.kind);
        // The bus check cannot see repeats within the list, because nothing is added during this
        // pass. The count includes the entry itself, so 1 means unique.
        const auto same =
            std::count_if(devices.amplifiers.begin(), devices.amplifiers.end(),
                          [&](const SimDeviceEntry& e) { return e.address == entry.address; });
        if (!fits || same != 1) {
            return false;
        }
    }
    // Adding waits until every entry has passed, which keeps the bus unchanged when the function
    // returns false.
    for (const SimDeviceEntry& entry : devices.amplifiers) {
        bus.AddAmplifier(entry.address, entry.kind);
    }
    if (devices.remote) {
        bus.AddRemote();
    }
    return true;
}

}  // namespace orvan
