/*
 * Reads a car description from JSON into a CarModel, checking types, ranges and list lengths on
 * the way. ParseCarModel passes one Reader through the section, speaker, cabin, microphone and
 * interface functions; the Reader keeps the first error, and the functions go on with placeholder
 * values until that error is looked at. A car is therefore handed out only after the final check
 * for failure. Positions and interface have to be read before the speakers, and positions before
 * the cabin, because their sizes set the limits there.
 */
#include "sim/car_file.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "model/channel_names.h"
#include "sim/default_car.h"

namespace orvan {

namespace {

using nlohmann::json;

constexpr std::string_view kFormat = "orvan-sim-car";
// The version must match exactly; a document with a higher or lower number is refused.
constexpr int kVersion = 1;
// A car description is a few kilobytes; anything far larger is not one.
constexpr std::uintmax_t kLargestFile = 4u << 20;
// Also the longest list ReadValues accepts, so distances and mode gains can always match the
// number of positions.
constexpr std::size_t kMaxPositions = 16;
// Limits the sections of one speaker or of the microphone, and also the number of cabin modes.
constexpr std::size_t kMaxSections = 16;
constexpr std::size_t kMaxInputs = 32;

// Reading goes through one small reader that names where in the document a value is wrong;
// the first fault ends it.
class Reader {
  public:
    // An empty text stands for no error, so a message given to Fail must not be empty.
    bool Failed() const { return !error_.empty(); }
    const std::string& Error() const { return error_; }
    // Later messages are dropped, since they may only follow from the placeholder value that an
    // earlier fault returned.
    void Fail(std::string text) {
        if (error_.empty()) {
            error_ = std::move(text);
        }
    }

    // A finite number within low..high; `fallback` when the key is absent and optional.
    double Number(const json& node, const char* key, const std::string& where, double low,
                  double high, std::optional<double> fallback = std::nullopt) {
        // On a node that is not an object, find gives end(), so the key would be reported as
        // missing. Callers test is_object() first to give the clearer message.
        const auto it = node.find(key);
        if (it == node.end()) {
            if (!fallback) {
                Fail(where + "." + key + " is missing");
            }
            // The 0.0 for a missing required key may lie outside low..high; it only lets reading
            // go on and must not be used once Failed() is true.
            return fallback.value_or(0.0);
        }
        if (!it->is_number() || !std::isfinite(it->get<double>()) || it->get<double>() < low ||
            it->get<double>() > high) {
            Fail(where + "." + key + " must be a number from " + Text(low) + " to " + Text(high));
            return fallback.value_or(low);
        }
        return it->get<double>();
    }

    // Like Number, but for integers: 3 is accepted while 3.0 is refused, because the JSON library
    // keeps it as a floating-point number.
    int Whole(const json& node, const char* key, const std::string& where, int low, int high,
              std::optional<int> fallback = std::nullopt) {
        const auto it = node.find(key);
        if (it == node.end()) {
            if (!fallback) {
                Fail(where + "." + key + " is missing");
            }
            return fallback.value_or(low);
        }
        // The comparison is made in 64 bits before narrowing to int; otherwise 4294967297 could
        // wrap round to 1 and pass as a valid address.
        if (!it->is_number_integer() || it->get<std::int64_t>() < low ||
            it->get<std::int64_t>() > high) {
            Fail(where + "." + key + " must be a whole number from " + std::to_string(low) +
                 " to " + std::to_string(high));
            return low;
        }
        return static_cast<int>(it->get<std::int64_t>());
    }

    std::string String(const json& node, const char* key, const std::string& where,
                       std::optional<std::string> fallback = std::nullopt) {
        const auto it = node.find(key);
        if (it == node.end()) {
            if (!fallback) {
                Fail(where + "." + key + " is missing");
            }
            return fallback.value_or("");
        }
        if (!it->is_string()) {
            Fail(where + "." + key + " must be a text");
            return {};
        }
        return it->get<std::string>();
    }

    // An array under `key` (absent: empty when optional), at most `most` items.
    const json* Array(const json& node, const char* key, const std::string& where, std::size_t most,
                      bool optional) {
        const auto it = node.find(key);
        if (it == node.end()) {
            if (!optional) {
                Fail(where + "." + key + " is missing");
            }
            // Null means either an optional list that is absent or a fault; only Failed() tells
            // the two apart.
            return nullptr;
        }
        if (!it->is_array() || it->size() > most) {
            Fail(where + "." + key + " must be a list of at most " + std::to_string(most) +
                 " items");
            return nullptr;
        }
        // Points into the parsed document, so it is valid only while the root value in
        // ParseCarModel lives.
        return &*it;
    }

    // Stream formatting keeps the limits short in messages: 0.05 stays 0.05 and 2000.0 becomes
    // 2000, where std::to_string would add six decimals.
    static std::string Text(double value) {
        std::ostringstream text;
        text << value;
        return text.str();
    }

  private:
    std::string error_;
};

// One accepted section type. HasQ and HasDb decide whether "q" and "db" are required; where a flag
// is false, the key is ignored if present.
struct SectionType {
    const char* Name;
    FilterKind Kind;
    bool HasQ;
    bool HasDb;
};

constexpr SectionType kSectionTypes[] = {
    {"lowpass1", FilterKind::LowPass1, false, false},
    {"highpass1", FilterKind::HighPass1, false, false},
    {"lowpass2", FilterKind::LowPass2, true, false},
    {"highpass2", FilterKind::HighPass2, true, false},
    {"peaking", FilterKind::Peaking, true, true},
    {"lowshelf", FilterKind::LowShelf, false, true},
    {"highshelf", FilterKind::HighShelf, false, true},
};

constexpr const char* kSpeakerKinds[] = {"tweeter", "midrange",  "midbass",
                                         "woofer",  "subwoofer", "fullrange"};

// Takes any range whose items convert to std::string, so it serves both the array of speaker kinds
// and the vector of section names. The result reads like "tweeter, midrange".
std::string Joined(const auto& names) {
    std::string text;
    for (const auto& name : names) {
        text += (text.empty() ? "" : ", ") + std::string(name);
    }
    return text;
}

// A missing list gives no sections, which the car model treats as a flat response. Reading stops
// at the first faulty section, and what was collected until then is discarded with the whole car.
std::vector<AnalogFilter> ReadSections(Reader& r, const json& node, const std::string& where) {
    std::vector<AnalogFilter> sections;
    const json* list = r.Array(node, "sections", where, kMaxSections, true);
    if (list == nullptr) {
        return sections;
    }
    for (std::size_t i = 0; i < list->size() && !r.Failed(); ++i) {
        const json& item = (*list)[i];
        // Builds the path used in messages, such as "speakers[0].sections[1]"; each nested reader
        // extends the path it was given.
        const std::string at = where + ".sections[" + std::to_string(i) + "]";
        if (!item.is_object()) {
            r.Fail(at + " is not an object");
            break;
        }
        const std::string type = r.String(item, "type", at);
        const SectionType* known = nullptr;
        for (const SectionType& candidate : kSectionTypes) {
            if (type == candidate.Name) {
                known = &candidate;
            }
        }
        // A missing or non-text type also arrives here, as an empty string. The message made below
        // is then dropped, because the Reader already holds the one from String.
        if (known == nullptr) {
            std::vector<const char*> names;
            for (const SectionType& candidate : kSectionTypes) {
                names.push_back(candidate.Name);
            }
            r.Fail(at + ".type '" + type + "' is not one of " + Joined(names));
            break;
        }
        AnalogFilter filter;
        filter.Kind = known->Kind;
        filter.Hz = r.Number(item, "hz", at, 1.0, 100000.0);
        // Types without a Q or a level get 0.5 and a gain of 1. The level becomes a linear
        // amplitude factor: 20 dB gives 10, and the limits of -60 and 60 dB give 0.001 and 1000.
        filter.Q = known->HasQ ? r.Number(item, "q", at, 0.05, 50.0) : 0.5;
        filter.Gain =
            known->HasDb ? std::pow(10.0, r.Number(item, "db", at, -60.0, 60.0) / 20.0) : 1.0;
        sections.push_back(filter);
    }
    return sections;
}

// A list of exactly `count` numbers within low..high.
std::vector<double> ReadValues(Reader& r, const json& node, const char* key,
                               const std::string& where, std::size_t count, double low, double high,
                               const char* what) {
    std::vector<double> values;
    const json* list = r.Array(node, key, where, kMaxPositions, false);
    if (list == nullptr) {
        return values;
    }
    // The count must match exactly because the values are later looked up by position number: a
    // short list would leave a position without its own value.
    if (list->size() != count) {
        r.Fail(where + "." + key + " must hold " + std::to_string(count) + " " + what +
               " (one per position)");
        return values;
    }
    for (const json& value : *list) {
        if (!value.is_number() || !std::isfinite(value.get<double>()) ||
            value.get<double>() < low || value.get<double>() > high) {
            r.Fail(where + "." + key + " must hold numbers from " + Reader::Text(low) + " to " +
                   Reader::Text(high));
            break;
        }
        values.push_back(value.get<double>());
    }
    return values;
}

// Reads one speaker. `positions` is the length its distance list must have, and `inputs` the
// highest playback channel it may name. After a fault the speaker returned is only partly filled.
CarSpeaker ReadSpeaker(Reader& r, const json& node, const std::string& where, std::size_t positions,
                       std::size_t inputs) {
    CarSpeaker speaker;
    if (!node.is_object()) {
        r.Fail(where + " is not an object");
        return speaker;
    }
    speaker.Address = r.Whole(node, "address", where, 1, 10);
    speaker.Channel = r.Whole(node, "channel", where, 1, 5);
    speaker.Name = r.String(node, "name", where, std::string());
    speaker.Kind = r.String(node, "kind", where);
    if (!r.Failed() && std::ranges::find(kSpeakerKinds, speaker.Kind) == std::end(kSpeakerKinds)) {
        r.Fail(where + ".kind '" + speaker.Kind + "' is not one of " + Joined(kSpeakerKinds));
    }
    speaker.Sections = ReadSections(r, node, where);
    speaker.SensitivityDb = r.Number(node, "sensitivity_db", where, -60.0, 20.0);
    const std::string polarity = r.String(node, "polarity", where, std::string("normal"));
    if (polarity != "normal" && polarity != "inverted") {
        r.Fail(where + ".polarity '" + polarity + "' is not normal or inverted");
    }
    speaker.Inverted = polarity == "inverted";
    // Without an interface object there is one input, so a speaker with "input": 2 is refused
    // unless "interface" raises "inputs" to at least 2.
    speaker.Input = r.Whole(node, "input", where, 1, static_cast<int>(inputs), 1);
    // The lower limit of 1 cm matters: the level is divided by the distance in metres, so zero
    // would give an infinite response. At 1 cm the factor is 100.
    speaker.DistancesCm =
        ReadValues(r, node, "distances_cm", where, positions, 1.0, 2000.0, "distances");
    // Without this object ReflectionExtraCm stays 0, which the car model takes as no reflection.
    // When it is present, both keys are required, and the extra path is at least 1 cm.
    if (const auto reflection = node.find("reflection"); reflection != node.end()) {
        const std::string at = where + ".reflection";
        if (!reflection->is_object()) {
            r.Fail(at + " is not an object");
            return speaker;
        }
        speaker.ReflectionExtraCm = r.Number(*reflection, "extra_cm", at, 1.0, 2000.0);
        speaker.ReflectionLevelDb = r.Number(*reflection, "level_db", at, -120.0, 0.0);
    }
    return speaker;
}

// A missing cabin leaves a gain of 0 dB and no modes, so the cabin changes nothing. Gain and modes
// can each be left out separately.
void ReadCabin(Reader& r, const json& root, CarModel& car) {
    const auto cabin = root.find("cabin");
    if (cabin == root.end()) {
        return;
    }
    if (!cabin->is_object()) {
        r.Fail("cabin is not an object");
        return;
    }
    if (const auto gain = cabin->find("gain"); gain != cabin->end()) {
        if (!gain->is_object()) {
            r.Fail("cabin.gain is not an object");
            return;
        }
        // Once "gain" is present both keys are required; the defaults in CarModel apply only when
        // the whole object is missing.
        car.CabinGainHz = r.Number(*gain, "corner_hz", "cabin.gain", 10.0, 500.0);
        car.CabinGainDb = r.Number(*gain, "db", "cabin.gain", 0.0, 30.0);
    }
    const json* modes = r.Array(*cabin, "modes", "cabin", kMaxSections, true);
    for (std::size_t i = 0; modes != nullptr && i < modes->size() && !r.Failed(); ++i) {
        const std::string at = "cabin.modes[" + std::to_string(i) + "]";
        const json& item = (*modes)[i];
        if (!item.is_object()) {
            r.Fail(at + " is not an object");
            return;
        }
        CabinMode mode;
        mode.Hz = r.Number(item, "hz", at, 10.0, 2000.0);
        mode.Q = r.Number(item, "q", at, 0.5, 50.0);
        // Needs car.Positions to be filled already, as each mode must give one gain per position.
        mode.GainDb =
            ReadValues(r, item, "gain_db", at, car.Positions.size(), -30.0, 30.0, "gains");
        car.Modes.push_back(mode);
    }
}

// Unlike the speaker's, the microphone's sensitivity is optional, and an empty object is valid: it
// gives a flat microphone at 0 dB with noise at -90 dBFS and seed 1.
void ReadMicrophone(Reader& r, const json& root, CarModel& car) {
    const auto node = root.find("microphone");
    if (node == root.end()) {
        return;
    }
    if (!node->is_object()) {
        r.Fail("microphone is not an object");
        return;
    }
    CarMicrophone& mic = car.Microphone;
    mic.Sections = ReadSections(r, *node, "microphone");
    mic.SensitivityDb = r.Number(*node, "sensitivity_db", "microphone", -40.0, 40.0, 0.0);
    mic.NoiseDbfs = r.Number(*node, "noise_dbfs", "microphone", -200.0, 0.0, -90.0);
    // The upper limit of 1 << 30 (1073741824) fits an int, so the seed can go through Whole before
    // it is widened to its unsigned type.
    mic.Seed = static_cast<std::uint32_t>(r.Whole(*node, "seed", "microphone", 0, 1 << 30, 1));
}

// Must run before the speakers are read, since Inputs limits their "input" key. When the object is
// missing, the defaults of CarInterface stay.
void ReadInterface(Reader& r, const json& root, CarModel& car) {
    const auto node = root.find("interface");
    if (node == root.end()) {
        return;
    }
    if (!node->is_object()) {
        r.Fail("interface is not an object");
        return;
    }
    CarInterface& io = car.Interface;
    io.Inputs = static_cast<std::size_t>(
        r.Whole(*node, "inputs", "interface", 1, static_cast<int>(kMaxInputs), 1));
    io.OffsetSamples =
        static_cast<std::size_t>(r.Whole(*node, "offset_samples", "interface", 0, 48000, 1024));
    io.BlockFrames =
        static_cast<std::size_t>(r.Whole(*node, "block_frames", "interface", 16, 8192, 1024));
    const json* lost = r.Array(*node, "lost_blocks", "interface", 1000, true);
    for (std::size_t i = 0; lost != nullptr && i < lost->size(); ++i) {
        const json& block = (*lost)[i];
        // The JSON library stores non-negative integers as unsigned, so this one test turns away
        // -1, 2.5 and texts alike. The numbers are kept in the order given, duplicates included.
        if (!block.is_number_unsigned() || block.get<std::uint64_t>() > 1000000) {
            r.Fail("interface.lost_blocks must hold block numbers from 0 to 1000000");
            return;
        }
        io.LostBlocks.push_back(static_cast<std::size_t>(block.get<std::uint64_t>()));
    }
}

// Speakers on one channel twice would leave it unclear which one the channel drives.
void CheckSpeakersUnique(Reader& r, const CarModel& car) {
    // Compares each speaker with those before it, so the message names the later one first and
    // points back to the entry it repeats.
    for (std::size_t i = 0; i < car.Speakers.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            const CarSpeaker& a = car.Speakers[i];
            const CarSpeaker& b = car.Speakers[j];
            if (a.Address == b.Address && a.Channel == b.Channel) {
                r.Fail("speakers[" + std::to_string(i) + "] is on AMP-" +
                       std::to_string(a.Address) + " " + ChannelName(a.Channel) + " as speakers[" +
                       std::to_string(j) + "] is");
                return;
            }
        }
    }
}

}  // namespace

ParsedCarModel ParseCarModel(std::string_view text) {
    // The last argument turns exceptions off: malformed text gives a discarded value, which is
    // tested next, instead of a throw.
    const json root = json::parse(text.begin(), text.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        return {std::nullopt, "not a JSON object"};
    }
    Reader r;
    const std::string format = r.String(root, "format", "document");
    // A wrong format or version returns at once, ahead of faults in the rest. A missing one is
    // only recorded here and is returned by the check at the end.
    if (!r.Failed() && format != kFormat) {
        return {std::nullopt, "format '" + format + "' is not " + std::string(kFormat)};
    }
    const int version = r.Whole(root, "version", "document", 0, 1000);
    if (!r.Failed() && version != kVersion) {
        return {std::nullopt, "version " + std::to_string(version) +
                                  " is not one this program reads (" + std::to_string(kVersion) +
                                  ")"};
    }
    CarModel car;
    car.Name = r.String(root, "name", "document", std::string());
    if (const json* positions = r.Array(root, "positions", "document", kMaxPositions, false)) {
        for (const json& name : *positions) {
            // An entry that is not a text becomes an empty name but keeps its place, so the
            // positions after it keep their numbers.
            car.Positions.push_back(name.is_string() ? name.get<std::string>() : std::string());
        }
        if (car.Positions.empty()) {
            r.Fail("positions must name at least one microphone position");
        }
    }
    ReadInterface(r, root, car);
    if (const json* speakers = r.Array(root, "speakers", "document", 64, false)) {
        for (std::size_t i = 0; i < speakers->size() && !r.Failed(); ++i) {
            car.Speakers.push_back(ReadSpeaker(r, (*speakers)[i],
                                               "speakers[" + std::to_string(i) + "]",
                                               car.Positions.size(), car.Interface.Inputs));
        }
    }
    ReadCabin(r, root, car);
    ReadMicrophone(r, root, car);
    CheckSpeakersUnique(r, car);
    // The one place where faults from all the readers above are turned into a result; the partly
    // filled car is dropped here.
    if (r.Failed()) {
        return {std::nullopt, r.Error()};
    }
    return {std::move(car), {}};
}

ParsedCarModel ReadCarModelFile(const std::filesystem::path& path) {
    // The overloads taking an error code do not throw. A directory, like a missing path, is not a
    // regular file and gets the same message.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return {std::nullopt, path.string() + ": no such file"};
    }
    // If the size cannot be found, file_size returns the largest possible value, so that case is
    // refused here as well.
    if (std::filesystem::file_size(path, error) > kLargestFile) {
        return {std::nullopt, path.string() + ": too large for a car description"};
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A failed open sets the fail state without end of file and is reported here. An empty file
    // passes on to the parser, which refuses it as not a JSON object.
    if (!in && !in.eof()) {
        return {std::nullopt, path.string() + ": cannot be read"};
    }
    ParsedCarModel parsed = ParseCarModel(text.str());
    if (!parsed.car) {
        parsed.error = path.string() + ": " + parsed.error;
    }
    return parsed;
}

// Parsed on the first call and kept until the program ends, so callers may hold on to the
// reference.
const CarModel& DefaultCarModel() {
    // The shipped file is checked by its own test; a build whose copy did not parse would
    // fail there, so the fallback here is only never an empty program.
    static const CarModel car = ParseCarModel(kDefaultCarJson).car.value_or(CarModel{});
    return car;
}

}  // namespace orvan
