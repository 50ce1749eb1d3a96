// Writes the generated part of the seed corpus: files and traffic exactly as the program
// produces them, so that fuzzing starts from inputs the readers really meet.
//
//   orvan_fuzz_seeds <folder>     writes into <folder>/<target>/ (normally fuzz/corpus)
//
// Settings files are cut down to a section or two, traffic to its first transfers: seeds
// are meant to be small; the fuzzer finds its way to the rest.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/file_access.h"
#include "files/zov_file.h"
#include "link/device_link.h"
#include "link/discovery.h"
#include "link/operation_ui.h"
#include "link/register_map.h"
#include "link/tracing_transport.h"
#include "link/virtual_clock.h"
#include "sim/device_list.h"
#include "sim/sim_state.h"
#include "sim/simulated_bus.h"

namespace {

namespace fs = std::filesystem;
using namespace orvan;

// Binary mode keeps line ends and raw bytes exactly as given. An existing seed of the same name is
// replaced, so running the program again refreshes the folder and does not append to it.
void WriteSeed(const fs::path& folder, const std::string& target, const std::string& name,
               const std::string& bytes) {
    fs::create_directories(folder / target);
    std::ofstream out(folder / target / name, std::ios::binary | std::ios::trunc);
    out << bytes;
    std::printf("%s/%s: %zu bytes\n", target.c_str(), name.c_str(), bytes.size());
}

SimulatedBus BusWith(std::string_view devices) {
    SimulatedBus bus;
    const ParsedDeviceList list = ParseDeviceList(devices);
    if (list.devices) {
        AddDevices(bus, *list.devices);
    }
    return bus;
}

// Records every transfer: the replies as the link_replies stream (a length byte, then the
// bytes) and the whole traffic as sim_frames operations.
class Recorder : public Transport {
  public:
    explicit Recorder(Transport& inner) : inner_(inner) {}
    bool Open() override { return inner_.Open(); }
    std::size_t Write(std::span<const std::uint8_t> bytes) override {
        // Operation 0 of sim_frames carries exactly nine bytes with no length, so a write of
        // another size cannot be stored this way. It is left out of the operations but still
        // counts as a transfer.
        if (transfers_ < kMaxTransfers && bytes.size() == 9) {
            operations.push_back('\0');
            operations.append(bytes.begin(), bytes.end());
        }
        ++transfers_;
        return inner_.Write(bytes);
    }
    std::size_t Read(std::span<std::uint8_t> buffer) override {
        const std::size_t length = inner_.Read(buffer);
        // The length byte goes in even when nothing was read, so a silent read becomes a single 0
        // and keeps its place between the replies. Unlike the operations, the replies have no
        // limit.
        replies.push_back(static_cast<char>(length));
        replies.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
        if (transfers_ < kMaxTransfers) {
            // Operation 2 takes the buffer size modulo 71, so only sizes up to 70 are replayed
            // unchanged.
            operations.push_back('\2');
            operations.push_back(static_cast<char>(buffer.size()));
        }
        ++transfers_;
        return length;
    }
    void Close() override { inner_.Close(); }

    std::string replies;
    std::string operations;

  private:
    // Writes and reads share this one count: 160 transfers are 80 questions when each is followed
    // by one read.
    static constexpr std::size_t kMaxTransfers = 160;
    Transport& inner_;
    std::size_t transfers_ = 0;
};

struct Session {
    std::string trace;
    std::string replies;
    std::string operations;
    AmpModel model;
};

// Discovery and read-back of the devices, as the program does at start.
Session Discover(std::string_view devices) {
    SimulatedBus bus = BusWith(devices);
    Recorder recorder(bus);
    VirtualClock clock;
    std::ostringstream trace;
    TracingTransport tracer(recorder, clock, trace);
    tracer.Comment("orvan wire trace: " + std::string(devices));
    Session session;
    DeviceLink link(session.model, tracer, clock);
    link.OpenLink();
    SilentStatusWindow status;
    // The qualified name picks the discovery of the link code, not this function of the same name.
    orvan::Discover(link, status);
    session.trace = trace.str();
    session.replies = recorder.replies;
    session.operations = recorder.operations;
    return session;
}

// Each pass moves end to the next line end. For "a\nb\nc\n" and a count of 2, end goes to 1, then
// to 3, and the first four characters are returned. A text with fewer line ends comes back whole.
std::string FirstLines(const std::string& text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t i = 0; i < count && end != std::string::npos; ++i) {
        end = text.find('\n', end == 0 ? 0 : end + 1);
    }
    return end == std::string::npos ? text : text.substr(0, end + 1);
}

// The named sections of a settings file, in file order, each with all of its lines.
std::string Sections(const std::string& text, const std::vector<std::string>& names) {
    std::string kept;
    bool keep = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with('[')) {
            // Each header decides afresh, so a section that was not asked for ends the one being
            // kept. Lines before the first header are dropped.
            keep = false;
            for (const std::string& name : names) {
                // The closing bracket is part of the comparison: without it "AMP-1" would also
                // take in [AMP-10].
                keep = keep || line.starts_with("[" + name + "]");
            }
        }
        if (keep) {
            // getline() removed the line end, so it is put back. A carriage return before it is
            // still part of the line and is kept.
            kept += line + "\n";
        }
    }
    return kept;
}

// Gives the text the program would save for the model, by way of a temporary file with the process
// number in its name, so that two runs do not share one. The model is a copy, which leaves the
// caller's untouched whatever saving does to it. A failed save gives an empty text.
std::string SavedSettings(AmpModel model) {
    const fs::path path =
        fs::temp_directory_path() / ("orvan-seed-" + std::to_string(::getpid()) + ".zov");
    if (!SaveSettingsFile(model, path)) {
        return {};
    }
    std::string text = ReadFileCapped(path, 1 << 20).bytes;
    fs::remove(path);
    return text;
}

void WriteFileSeeds(const fs::path& folder, const Session& demo) {
    const std::string saved = SavedSettings(demo.model);
    const std::vector<std::pair<std::string, std::vector<std::string>>> cuts = {
        {"saved_system_amp1_5ch.zov", {"System", "AMP-1"}},
        {"saved_amp2_4ch.zov", {"AMP-2"}},
        {"saved_amp3_2ch.zov", {"AMP-3"}},
        {"saved_amp4_sub.zov", {"AMP-4"}},
        {"saved_amp5_empty.zov", {"AMP-5"}},
    };
    for (const auto& [name, sections] : cuts) {
        WriteSeed(folder, "zov_settings", name, Sections(saved, sections));
    }
    // The profile target takes a section, key and value first (each ended by "\ ").
    WriteSeed(folder, "profile_document", "saved_sub_set_gain",
              "AMP-4\\ Gain_CH5\\ 7\\ " + Sections(saved, {"AMP-4"}));
    // Only [System] follows the three names, so AMP-11 is absent from the text and Set() meets a
    // section that is not there yet.
    WriteSeed(folder, "profile_document", "saved_system_new_section",
              "AMP-11\\ Gain_CH1\\ 30\\ " + Sections(saved, {"System"}));
}

void WriteTrafficSeeds(const fs::path& folder) {
    for (const auto& [name, devices] :
         std::vector<std::pair<std::string, std::string>>{{"sub_at_3", "3=sub"},
                                                          {"five_at_1", "1=5ch"},
                                                          {"two_at_10_remote", "10=2ch,remote"}}) {
        const Session session = Discover(devices);
        WriteSeed(folder, "link_replies", name, session.replies);
        WriteSeed(folder, "trace", name + ".trace", FirstLines(session.trace, 120));
        WriteSeed(folder, "sim_frames", "discovery_" + name, session.operations);
    }
    // A remote without an amplifier: the replies are those of a search that has no amplifier to
    // find.
    const Session none = Discover("remote");
    WriteSeed(folder, "link_replies", "remote_only", none.replies);
}

// Frames the discovery never sends: writes, the store command, the remote's memory.
void WriteFrameSeeds(const fs::path& folder) {
    const auto frame = [](std::vector<std::uint8_t> bytes) {
        // Built by count, since a string made from the literal "\0" would be empty and the
        // operation byte would be lost.
        std::string op(1, '\0');
        op.append(bytes.begin(), bytes.end());
        return op;
    };
    // Octal 100 is 64: a read into a 64-byte buffer, large enough for any reply shape and below
    // the limit of 71.
    const std::string read = std::string("\2\100", 2);
    std::string ops;
    // The value travels low byte first, so 34 12 80 writes 0x801234 to register 5 of the main
    // processor at address 1.
    ops += frame({0xAA, 0x02, 0x12, 0x01, 0x05, 0x34, 0x12, 0x80, 0xAA}) + read;
    ops += frame({0xAA, 0x03, 0x13, 0x01, 0x05, 0, 0, 0, 0xAA}) + read;
    // 0x32 addresses both processors in one frame, here with the largest 24-bit value.
    ops += frame({0xAA, 0x02, 0x32, 0x01, 0x7F, 0xFF, 0xFF, 0xFF, 0xAA});
    ops += frame({0xAA, 0x02, 0x22, 0x04, reg::kCh5Store, 0, 0, 0, 0xAA});
    ops += frame({0xAA, 0x02, 0x12, 0x02, reg::kMainStore, 0, 0, 0, 0xAA});
    // Follows the store to the same address, so that the restart comes after something was stored.
    ops += std::string("\4\2", 2);  // power cycle address 2
    ops += frame({0xAA, 0x03, 0x23, 0x04, 0x02, 0, 0, 0, 0xAA}) + read;
    ops += frame({0xAA, 0x06, 0, 0, 0, 0, 0, 0, 0xAA}) + read;
    ops += frame({0xAA, 0x04, 0x06, 0x88, 0xC8, 0x34, 0x12, 0, 0xAA});
    ops += frame({0xAA, 0x04, 0x05, 0x00, 0x10, 0x42, 0, 0, 0xAA});
    // The three-byte buffer is shorter than any reply shape, which makes this a read that can cut
    // a reply short.
    ops += frame({0xAA, 0x05, 0x05, 0x88, 0xC8, 0, 0, 0, 0xAA}) + std::string("\2\3", 2);
    // Five bytes that are no full frame, then close and reopen, then a read after closing has
    // dropped what was pending. The explicit length 7 keeps the final zero byte, which would
    // otherwise end the string early.
    ops += std::string("\1\5\xAA\1\1\1\0", 7) + std::string("\3\1", 2) + read;
    WriteSeed(folder, "sim_frames", "writes_store_remote", ops);
}

void WriteStateSeeds(const fs::path& folder) {
    WriteSeed(folder, "sim_state", "sub_at_5.json", SimStateToJson(BusWith("5=sub")));
    SimulatedBus bus = BusWith("1=2ch");
    // One register in each processor is changed, the first to the largest 24-bit word, so the file
    // holds more than a freshly built amplifier.
    bus.SetRegister(1, SimProcessor::Main, 7, 0xFFFFFF);
    bus.SetRegister(1, SimProcessor::Channel5, 0, 1);
    WriteSeed(folder, "sim_state", "two_channel_changed.json", SimStateToJson(bus));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvan_fuzz_seeds <corpus folder>\n");
        return 1;
    }
    const fs::path folder = argv[1];
    WriteFileSeeds(folder, Discover(kDemoDeviceList));
    WriteTrafficSeeds(folder);
    WriteFrameSeeds(folder);
    WriteStateSeeds(folder);
    return 0;
}
