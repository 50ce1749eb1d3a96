#pragma once

// The PipeWire side of PipeWireAudioIo, shared by its two sources: the node and its setting up
// (pipewire_audio_io.cpp) and what PipeWire calls back, the graph's cycle among it
// (pipewire_node.cpp). Only these two files include it.

// The PipeWire and SPA headers are C, with designated initialisers that leave fields to
// their defaults; they are not this program's to warn about (audio/CMakeLists.txt says why
// these files go without -Wpedantic).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <pipewire/filter.h>
#include <pipewire/pipewire.h>
#include <spa/utils/result.h>
#pragma GCC diagnostic pop

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/pipewire_audio_io.h"

namespace orvan {

namespace pipewire {

using Clock = std::chrono::steady_clock;

// Cycles larger than this are not a measurement graph's (PipeWire's own limit is 8192).
constexpr std::size_t kLargestQuantum = 8192;

enum class Phase : int { Idle, Armed, Running, Done };

struct PortInfo {
    std::uint32_t Node = 0;
    std::string Name;
    std::string Alias;
    std::string Path;
    bool Output = false;
};

struct PortData {};  // pw_filter wants per-port user data; ours is kept by index instead

// What the daemon, the registry, the node and the links tell (pipewire_node.cpp).
extern const pw_core_events kCoreEvents;
extern const pw_registry_events kRegistryEvents;
extern const pw_filter_events kFilterEvents;
extern const pw_link_events kLinkEvents;
extern const pw_proxy_events kLinkProxyEvents;

}  // namespace pipewire

struct PipeWireAudioIo::Impl {
    explicit Impl(PipeWireSettings s) : settings(std::move(s)) {}

    PipeWireSettings settings;
    std::string error;
    bool initialised = false;  // pw_init called
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    spa_hook coreListener{};
    pw_registry* registry = nullptr;
    spa_hook registryListener{};
    pw_filter* filter = nullptr;
    spa_hook filterListener{};
    std::vector<void*> outputs;
    std::vector<void*> inputs;

    // What the registry told, under the loop's lock.
    std::map<std::uint32_t, std::string> nodes;
    std::map<std::uint32_t, pipewire::PortInfo> ports;
    int syncSeq = -1;
    bool synced = false;
    std::string coreError;

    struct Link {
        Impl* owner = nullptr;
        pw_proxy* proxy = nullptr;
        spa_hook proxyListener{};
        spa_hook linkListener{};
        pw_link_state state = PW_LINK_STATE_INIT;
        std::string error;
        bool removed = false;
    };
    std::vector<std::unique_ptr<Link>> links;

    // Shared with the graph's thread. Everything but the atomics is set before `phase`
    // becomes Armed and read after it is Done.
    std::atomic<pipewire::Phase> phase{pipewire::Phase::Idle};
    std::atomic<std::uint64_t> cycles{0};
    std::atomic<std::uint32_t> rate{0};
    std::atomic<std::size_t> quantum{0};
    std::span<const std::vector<float>> playback;
    std::vector<std::vector<float>> recorded;
    std::size_t heard = 0;   // frames to record after the offset
    std::size_t wanted = 0;  // frames to record, the offset (one cycle) included
    std::size_t frame = 0;
    std::size_t sessionCycle = 0;
    std::uint64_t expectedPosition = 0;
    std::size_t sessionQuantum = 0;
    std::size_t lost = 0;
    std::size_t stallCycle = SIZE_MAX;
    std::chrono::milliseconds stall{0};

    bool Fail(std::string text) {
        if (error.empty()) {
            error = std::move(text);
        }
        return false;
    }

    // Waits, with the loop locked, until `done` holds or the time is up.
    bool WaitFor(const std::function<bool()>& done) {
        const auto deadline = pipewire::Clock::now() + settings.Timeout;
        while (!done()) {
            if (!coreError.empty() || pipewire::Clock::now() >= deadline) {
                return done();
            }
            pw_thread_loop_timed_wait(loop, 1);
        }
        return true;
    }

    // A round trip to the daemon: everything it had to tell before has been told.
    bool Sync() {
        synced = false;
        syncSeq = pw_core_sync(core, PW_ID_CORE, 0);
        return WaitFor([this] { return synced; });
    }

    std::optional<std::uint32_t> FindPort(const std::string& wanted, bool output) const {
        for (const auto& [id, port] : ports) {
            if (port.Output != output) {
                continue;
            }
            const auto node = nodes.find(port.Node);
            const std::string full = node != nodes.end() ? node->second + ":" + port.Name : "";
            if (wanted == full || wanted == port.Alias || wanted == port.Path) {
                return id;
            }
        }
        return std::nullopt;
    }

    std::vector<std::string> PortNames(bool output) const {
        std::vector<std::string> names;
        const std::uint32_t own =
            filter != nullptr ? pw_filter_get_node_id(filter) : SPA_ID_INVALID;
        for (const auto& [id, port] : ports) {
            const auto node = nodes.find(port.Node);
            if (port.Output == output && port.Node != own && node != nodes.end()) {
                names.push_back(node->second + ":" + port.Name);
            }
        }
        return names;
    }

    std::optional<std::uint32_t> OwnPort(const std::string& name, bool output) const {
        const std::uint32_t own = pw_filter_get_node_id(filter);
        for (const auto& [id, port] : ports) {
            if (port.Node == own && port.Name == name && port.Output == output) {
                return id;
            }
        }
        return std::nullopt;
    }

    bool Connect();
    bool MakeFilter();
    bool LinkPorts();
    bool MakeLink(std::uint32_t outputPort, std::uint32_t inputPort);
    void Disconnect();
    // The graph's cycle (pipewire_node.cpp).
    void Process(spa_io_position* position);
    void PassIdle(std::uint32_t n);
    void CountLost(const spa_io_position& position, std::uint32_t n);
    void Play(std::uint32_t n);
    void Record(std::uint32_t n);
};

}  // namespace orvan
