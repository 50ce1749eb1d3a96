/*
 * Writes the devices of a simulated bus as JSON text and reads them back. Reading has two stages:
 * the header, the amplifiers and the remote are first checked and decoded into local values, and
 * the bus is cleared and refilled only once all of that has succeeded. The readers share one
 * convention: they return the reason for a refusal, or nothing on success, and SimStateFromJson
 * hands the first reason on as it is. Their where argument grows on the way down, so that a
 * message names the place in the document.
 */
#include "sim/sim_state.h"

#include <nlohmann/json.hpp>
#include <span>
#include <utility>
#include <vector>

namespace orvan {

namespace {

using nlohmann::json;

constexpr std::string_view kFormat = "orvan-sim-state";
constexpr int kVersion = 1;
constexpr std::uint64_t kLargestWord = 0xFFFFFF;

json FilesToJson(const RegisterFiles& files) {
    return json{{"main", files.main}, {"channel5", files.channel5}};
}

// Two upper-case digits per byte, high half first: 42 becomes "2A".
std::string ToHex(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

// The value of one hex digit, or -1 for any other character. Lower case is taken too, although
// ToHex writes upper case.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Undoes ToHex. Empty text gives an empty vector, which is not a failure; an odd length or a
// character that is no hex digit gives nothing.
std::optional<std::vector<std::uint8_t>> FromHex(std::string_view text) {
    // Has to come before the loop, which reads text[i + 1]: only an even length keeps that index
    // inside the text.
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // The shift binds tighter than the or: "2A" gives 2 << 4 | 10 = 42.
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

// Reads an array of exactly words.size() words into words.
std::optional<std::string> ReadWords(const json& node, std::span<std::uint32_t> words,
                                     const std::string& where) {
    if (!node.is_array() || node.size() != words.size()) {
        return where + " must be an array of " + std::to_string(words.size()) + " words";
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        const json& word = node[i];
        // Negative numbers and fractions, 5.0 included, do not parse as unsigned. The range is
        // checked on 64 bits, before the cast: 4294967296 is refused here, but cast first it would
        // become 0.
        if (!word.is_number_unsigned() || word.get<std::uint64_t>() > kLargestWord) {
            return where + "[" + std::to_string(i) + "] is not a 24-bit word";
        }
        words[i] = static_cast<std::uint32_t>(word.get<std::uint64_t>());
    }
    return std::nullopt;
}

// Reads both word arrays under key. After an error files may be partly filled, so the caller must
// drop it. A bad sixth word is reported as "amplifiers[0].registers.main[5] is not a 24-bit word".
std::optional<std::string> ReadFiles(const json& amplifier, const char* key, RegisterFiles& files,
                                     const std::string& where) {
    const auto node = amplifier.find(key);
    if (node == amplifier.end() || !node->is_object()) {
        return where + "." + key + " is missing";
    }
    const auto main = node->find("main");
    const auto channel5 = node->find("channel5");
    if (main == node->end() || channel5 == node->end()) {
        return where + "." + key + " needs \"main\" and \"channel5\"";
    }
    if (auto error = ReadWords(*main, files.main, where + "." + key + ".main")) {
        return error;
    }
    return ReadWords(*channel5, files.channel5, where + "." + key + ".channel5");
}

struct LoadedAmplifier {
    int address;
    SimAmplifier amplifier;
};

// Appends to loaded as its last step, so loaded holds complete amplifiers only and doubles as the
// list of addresses already taken.
std::optional<std::string> ReadAmplifier(const json& node, const std::string& where,
                                         std::vector<LoadedAmplifier>& loaded) {
    if (!node.is_object()) {
        return where + " is not an object";
    }
    const auto address = node.find("address");
    if (address == node.end() || !address->is_number_unsigned() ||
        address->get<std::uint64_t>() < SimulatedBus::kFirstAddress ||
        address->get<std::uint64_t>() > SimulatedBus::kLastAddress) {
        return where + ".address must be 1 to 10";
    }
    const int number = static_cast<int>(address->get<std::uint64_t>());
    // The bus refuses a second amplifier at a taken address, so a duplicate is caught here, while
    // the bus is still untouched.
    for (const LoadedAmplifier& other : loaded) {
        if (other.address == number) {
            return "address " + std::to_string(number) + " appears twice";
        }
    }
    const auto kindNode = node.find("kind");
    // A missing kind, one that is not a string and an unknown name all end as the empty value and
    // share one message.
    const std::optional<AmpKind> kind = kindNode != node.end() && kindNode->is_string()
                                            ? KindFromName(kindNode->get_ref<const std::string&>())
                                            : std::nullopt;
    if (!kind) {
        return where + ".kind must be 5ch, 4ch, 2ch or sub";
    }
    RegisterFiles registers;
    RegisterFiles memory;
    if (auto error = ReadFiles(node, "registers", registers, where)) {
        return error;
    }
    if (auto error = ReadFiles(node, "memory", memory, where)) {
        return error;
    }
    loaded.push_back({number, SimAmplifier(*kind, registers, memory)});
    return std::nullopt;
}

// Without a remote, or with a null one, memory stays empty and there is no error; the caller then
// connects no controller.
std::optional<std::string> ReadRemote(const json& root,
                                      std::optional<std::vector<std::uint8_t>>& memory) {
    const auto remote = root.find("remote");
    if (remote == root.end() || remote->is_null()) {
        return std::nullopt;
    }
    // A remote that is not an object yields the end iterator, so it fails the same test as an
    // object without "memory".
    const auto hex = remote->is_object() ? remote->find("memory") : remote->end();
    if (hex == remote->end() || !hex->is_string()) {
        return std::string("remote.memory is missing");
    }
    memory = FromHex(hex->get_ref<const std::string&>());
    // Bad digits give no vector, a wrong length gives one of another size. The right length is
    // 35017 * 2 = 70034 digits.
    if (!memory || memory->size() != kControllerMemorySize) {
        return "remote.memory must be " + std::to_string(kControllerMemorySize) +
               " bytes in hex digits";
    }
    return std::nullopt;
}

// The format is tested before the version, so a foreign document is told apart from a state of
// another version. The version must be the unsigned integer 1; 1.0 is refused.
std::optional<std::string> CheckHeader(const json& root) {
    if (!root.is_object()) {
        return std::string("not a simulator state (no JSON object)");
    }
    const auto format = root.find("format");
    if (format == root.end() || !format->is_string() ||
        format->get_ref<const std::string&>() != kFormat) {
        return std::string("not a simulator state (format is not \"orvan-sim-state\")");
    }
    const auto version = root.find("version");
    if (version == root.end() || !version->is_number_unsigned() ||
        version->get<std::uint64_t>() != kVersion) {
        return std::string("unsupported simulator state version");
    }
    return std::nullopt;
}

}  // namespace

std::string SimStateToJson(const SimulatedBus& bus) {
    json amplifiers = json::array();
    for (int address : bus.AmplifierAddresses()) {
        // AmplifierAddresses lists occupied addresses only, so the pointer is not null here.
        const SimAmplifier& amplifier = *bus.AmplifierAt(address);
        amplifiers.push_back({{"address", address},
                              {"kind", std::string(KindName(amplifier.Kind()))},
                              {"registers", FilesToJson(amplifier.Registers())},
                              {"memory", FilesToJson(amplifier.Memory())}});
    }
    json root = {{"format", kFormat}, {"version", kVersion}, {"amplifiers", amplifiers}};
    if (bus.HasRemote()) {
        root["remote"] = {{"memory", ToHex(bus.ControllerMemory())}};
    }
    return root.dump(1) + "\n";
}

std::optional<std::string> SimStateFromJson(std::string_view text, SimulatedBus& bus) {
    // The last argument turns exceptions off: malformed text comes back as a discarded value.
    const json root = json::parse(text.begin(), text.end(), nullptr, false);
    if (root.is_discarded()) {
        return std::string("not valid JSON");
    }
    if (auto error = CheckHeader(root)) {
        return error;
    }
    const auto list = root.find("amplifiers");
    if (list == root.end() || !list->is_array()) {
        return std::string("amplifiers must be an array");
    }
    std::vector<LoadedAmplifier> loaded;
    for (std::size_t i = 0; i < list->size(); ++i) {
        if (auto error =
                ReadAmplifier((*list)[i], "amplifiers[" + std::to_string(i) + "]", loaded)) {
            return error;
        }
    }
    std::optional<std::vector<std::uint8_t>> controller;
    if (auto error = ReadRemote(root, controller)) {
        return error;
    }
    // Clear has to come first, or an old amplifier would keep its address and the new one be
    // refused. It drops pending replies as well.
    bus.Clear();
    for (const LoadedAmplifier& entry : loaded) {
        bus.AddAmplifier(entry.address, entry.amplifier);
    }
    if (controller) {
        bus.SetControllerMemory(std::move(*controller));
    }
    return std::nullopt;
}

}  // namespace orvan
