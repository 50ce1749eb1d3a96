/*
 * Receives PipeWire's callbacks and carries them over into one shared Impl. What the daemon, the
 * registry and the links tell is stored there, as a rule with a signal to the thread loop, so that
 * WaitFor tests its condition again. The graph's cycle goes through Process, which takes a session
 * from Armed through Running to Done and serves the ports with silence outside one. The session's
 * plain fields are handed over by `phase`: they must be set before it becomes Armed and left alone
 * until it is Done.
 */
#include "audio/pipewire_node.h"

#include <algorithm>
#include <cstring>
#include <thread>

// What PipeWire calls back: the daemon's answers, the registry's objects, the links' states,
// and the graph's cycle, which plays and records.
namespace orvan {

using namespace pipewire;

namespace {

using Impl = PipeWireAudioIo::Impl;

// A missing key becomes empty text, as a std::string must not be built from a null pointer.
std::string Text(const spa_dict* props, const char* key) {
    const char* value = spa_dict_lookup(props, key);
    return value != nullptr ? std::string(value) : std::string();
}

void OnCoreDone(void* data, std::uint32_t id, int seq) {
    auto* self = static_cast<Impl*>(data);
    // A late answer to an earlier Sync that ran out of time carries another number, so it cannot
    // end the present wait.
    if (id == PW_ID_CORE && seq == self->syncSeq) {
        self->synced = true;
        pw_thread_loop_signal(self->loop, false);
    }
}

void OnCoreError(void* data, std::uint32_t id, int seq, int res, const char* message) {
    (void)seq;
    auto* self = static_cast<Impl*>(data);
    if (id == PW_ID_CORE) {
        // Text in coreError also ends WaitFor before its deadline.
        self->coreError =
            std::string(message != nullptr ? message : "") + " (" + spa_strerror(res) + ")";
        pw_thread_loop_signal(self->loop, false);
    }
}

const pw_core_events kCoreEventsTable = [] {
    // Zeroed first, so that the events without a handler stay null and PipeWire passes over them;
    // the version says which fields the table has.
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.done = OnCoreDone;
    events.error = OnCoreError;
    return events;
}();

void OnGlobal(void* data, std::uint32_t id, std::uint32_t permissions, const char* type,
              std::uint32_t version, const spa_dict* props) {
    (void)permissions;
    (void)version;
    auto* self = static_cast<Impl*>(data);
    if (props == nullptr) {
        return;
    }
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
        self->nodes[id] = Text(props, PW_KEY_NODE_NAME);
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Port) == 0) {
        PortInfo port;
        // The node's id comes as text. The node's name is not looked up here but in FindPort and
        // PortNames, so a port may be announced before its node.
        port.Node = static_cast<std::uint32_t>(std::atoi(Text(props, PW_KEY_NODE_ID).c_str()));
        port.Name = Text(props, PW_KEY_PORT_NAME);
        port.Alias = Text(props, PW_KEY_PORT_ALIAS);
        port.Path = Text(props, PW_KEY_OBJECT_PATH);
        port.Output = Text(props, PW_KEY_PORT_DIRECTION) == "out";
        self->ports[id] = port;
    }
    pw_thread_loop_signal(self->loop, false);
}

void OnGlobalRemove(void* data, std::uint32_t id) {
    auto* self = static_cast<Impl*>(data);
    // PipeWire gives freed ids to new objects, so an entry left behind could name the wrong one.
    self->nodes.erase(id);
    self->ports.erase(id);
}

const pw_registry_events kRegistryEventsTable = [] {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global = OnGlobal;
    events.global_remove = OnGlobalRemove;
    return events;
}();

void OnProcess(void* data, spa_io_position* position) {
    static_cast<Impl*>(data)->Process(position);
}

const pw_filter_events kFilterEventsTable = [] {
    pw_filter_events events{};
    events.version = PW_VERSION_FILTER_EVENTS;
    events.process = OnProcess;
    return events;
}();

void OnLinkInfo(void* data, const pw_link_info* info) {
    auto* link = static_cast<Impl::Link*>(data);
    link->state = info->state;
    if (info->state == PW_LINK_STATE_ERROR && info->error != nullptr) {
        link->error = info->error;
    }
    pw_thread_loop_signal(link->owner->loop, false);
}

const pw_link_events kLinkEventsTable = [] {
    pw_link_events events{};
    events.version = PW_VERSION_LINK_EVENTS;
    events.info = OnLinkInfo;
    return events;
}();

void OnLinkError(void* data, int seq, int res, const char* message) {
    (void)seq;
    auto* link = static_cast<Impl::Link*>(data);
    // A refused request ends in the same state as a link that failed later, so one test of `state`
    // covers both.
    link->state = PW_LINK_STATE_ERROR;
    link->error = std::string(message != nullptr ? message : "") + " (" + spa_strerror(res) + ")";
    pw_thread_loop_signal(link->owner->loop, false);
}

void OnLinkRemoved(void* data) {
    auto* link = static_cast<Impl::Link*>(data);
    link->removed = true;
    pw_thread_loop_signal(link->owner->loop, false);
}

const pw_proxy_events kLinkProxyEventsTable = [] {
    pw_proxy_events events{};
    events.version = PW_VERSION_PROXY_EVENTS;
    events.error = OnLinkError;
    events.removed = OnLinkRemoved;
    return events;
}();

}  // namespace

// Objects of one source file are initialised from top to bottom, so these copies must stay below
// the tables they are taken from.
const pw_core_events pipewire::kCoreEvents = kCoreEventsTable;
const pw_registry_events pipewire::kRegistryEvents = kRegistryEventsTable;
const pw_filter_events pipewire::kFilterEvents = kFilterEventsTable;
const pw_link_events pipewire::kLinkEvents = kLinkEventsTable;
const pw_proxy_events pipewire::kLinkProxyEvents = kLinkProxyEventsTable;

// ---- The graph's thread ---------------------------------------------------------------------

// Runs once per graph cycle on PipeWire's real-time thread: no locks, no allocation. Playing
// and recording in the same call is what fixes the offset.
void PipeWireAudioIo::Impl::Process(spa_io_position* position) {
    if (position == nullptr) {
        return;
    }
    const auto n = static_cast<std::uint32_t>(position->clock.duration);
    cycles.fetch_add(1, std::memory_order_relaxed);
    // The clock's rate is a fraction of a second, such as 1/48000, so its denominator is the
    // sample rate.
    rate.store(position->clock.rate.denom, std::memory_order_relaxed);
    quantum.store(n, std::memory_order_relaxed);
    // Acquire, so that the session's fields written before Armed was released are seen here.
    Phase now = phase.load(std::memory_order_acquire);
    if (now == Phase::Armed) {
        frame = 0;
        sessionCycle = 0;
        sessionQuantum = n;
        // The recording runs one cycle behind, so one more is needed: 48000 frames to hear at a
        // quantum of 1024 make 49024, reached in the 48th cycle.
        wanted = heard + n;
        // The first cycle sets the position to expect, so a session does not begin with a lost
        // block.
        expectedPosition = position->clock.position;
        now = Phase::Running;
        phase.store(now, std::memory_order_relaxed);
    }
    if (now != Phase::Running) {
        PassIdle(n);
        return;
    }
    CountLost(*position, n);
    // stallCycle is SIZE_MAX unless set, a number no session reaches.
    if (sessionCycle == stallCycle) {
        std::this_thread::sleep_for(stall);
    }
    Play(n);
    Record(n);
    // Play and Record both count from `frame`, so it moves on only after the two of them.
    frame += n;
    ++sessionCycle;
    if (frame >= wanted) {
        // Release hands `recorded` and `lost` to the thread that sees Done.
        phase.store(Phase::Done, std::memory_order_release);
    }
}

// Outside a session: inputs are taken every cycle, so that they flow the same before a
// session as in it, and the outputs play silence.
void PipeWireAudioIo::Impl::PassIdle(std::uint32_t n) {
    for (void* port : inputs) {
        pw_filter_get_dsp_buffer(port, n);
    }
    for (void* port : outputs) {
        if (auto* out = static_cast<float*>(pw_filter_get_dsp_buffer(port, n))) {
            std::fill_n(out, n, 0.0f);
        }
    }
}

// A cycle that is not the next one, or of another size: blocks went missing between.
void PipeWireAudioIo::Impl::CountLost(const spa_io_position& position, std::uint32_t n) {
    if (position.clock.position != expectedPosition || n != sessionQuantum) {
        // With 1024 frames a cycle, 10240 expected and 12288 found, the gap of 2048 counts as two
        // blocks. A clock that went back, or a mere change of size, has no gap to divide and
        // counts as one.
        const std::uint64_t gap = position.clock.position > expectedPosition
                                      ? position.clock.position - expectedPosition
                                      : 0;
        lost +=
            std::max<std::size_t>(1, static_cast<std::size_t>(gap / std::max<std::uint32_t>(n, 1)));
    }
    // Taken from the actual position, so one jump is not counted again in the next cycle.
    expectedPosition = position.clock.position + n;
}

void PipeWireAudioIo::Impl::Play(std::uint32_t n) {
    for (std::size_t p = 0; p < outputs.size(); ++p) {
        auto* out = static_cast<float*>(pw_filter_get_dsp_buffer(outputs[p], n));
        if (out == nullptr) {
            continue;
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::size_t at = frame + i;
            // Outputs beyond the playback channels, and signals that have ended, play silence; the
            // tail is recorded during it.
            out[i] = p < playback.size() && at < playback[p].size() ? playback[p][at] : 0.0f;
        }
    }
}

// An input without data for the cycle is a lost block.
void PipeWireAudioIo::Impl::Record(std::uint32_t n) {
    // Several inputs without data in one cycle still make one lost block.
    bool incomplete = false;
    for (std::size_t c = 0; c < inputs.size(); ++c) {
        const auto* in = static_cast<const float*>(pw_filter_get_dsp_buffer(inputs[c], n));
        if (in == nullptr) {
            incomplete = true;
            continue;
        }
        std::vector<float>& into = recorded[c];
        // The last cycle may reach past the end: with 49024 frames of room and `frame` at 48128,
        // 896 of 1024 are copied.
        const std::size_t count =
            std::min<std::size_t>(n, into.size() - std::min(frame, into.size()));
        std::copy_n(in, count, into.begin() + static_cast<std::ptrdiff_t>(frame));
    }
    if (incomplete) {
        ++lost;
    }
}

}  // namespace orvan
