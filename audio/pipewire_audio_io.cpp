/*
 * Plays and records through a PipeWire node of its own, linked port by port to the playback and
 * capture ports named in the settings. Open connects to the daemon, makes the node and links it,
 * in that order, since each step uses what the one before left in Impl; any failure ends in Close.
 * PlayAndRecord then arms a session and waits while the graph's thread carries it out, the two
 * meeting in the atomic phase and cycle counter. Disconnect takes everything down in reverse and
 * leaves the error text, so it can still be read after a failed Open.
 */
#include "audio/pipewire_audio_io.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <thread>

#include "audio/pipewire_node.h"

namespace orvan {

using namespace pipewire;

namespace {

// How often PlayAndRecord looks at the session; the audio itself does not depend on it, only how
// soon the end is noticed.
constexpr auto kPollInterval = std::chrono::milliseconds(2);

// Lists the ports for an error message: two names give "a, b", an empty list gives "none" so that
// the message does not end in a blank.
std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text.empty() ? std::string("none") : text;
}

}  // namespace

// ---- Setting up -------------------------------------------------------------------------------

bool PipeWireAudioIo::Impl::Connect() {
    pw_init(nullptr, nullptr);
    // Set before anything can fail, so that Disconnect pairs this pw_init with a pw_deinit even
    // when no loop was made.
    initialised = true;
    loop = pw_thread_loop_new("orvan-audio", nullptr);
    if (loop == nullptr) {
        return Fail("PipeWire: the audio thread could not be made");
    }
    // Held from here to the end of Open; the loop's own thread takes it for every event.
    pw_thread_loop_lock(loop);
    if (pw_thread_loop_start(loop) < 0) {
        return Fail("PipeWire: the audio thread could not be started");
    }
    context = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
    if (context == nullptr) {
        return Fail(std::string("PipeWire: no context (") + std::strerror(errno) + ")");
    }
    core = pw_context_connect(context, nullptr, 0);
    if (core == nullptr) {
        return Fail(std::string("PipeWire: no daemon to connect to (") + std::strerror(errno) +
                    "); is pipewire running for this user?");
    }
    // The listeners go on before the round trip of Sync, so that what the daemon announces in the
    // meantime, the existing ports among it, is not missed.
    pw_core_add_listener(core, &coreListener, &kCoreEvents, this);
    registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(registry, &registryListener, &kRegistryEvents, this);
    if (!Sync()) {
        return Fail("PipeWire: the daemon did not answer" +
                    (coreError.empty() ? std::string() : ": " + coreError));
    }
    return true;
}

// Makes the measurement node with one output per playback port and one input per capture port,
// then waits until the daemon has announced them all: LinkPorts needs their global ids, which do
// not exist before that.
bool PipeWireAudioIo::Impl::MakeFilter() {
    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Duplex", PW_KEY_MEDIA_ROLE, "DSP",
        PW_KEY_NODE_NAME, settings.NodeName.c_str(), PW_KEY_NODE_WANT_DRIVER, "true", nullptr);
    // The filter takes over props, on failure too, so they are not freed here, unlike those in
    // MakeLink.
    filter = pw_filter_new(core, settings.NodeName.c_str(), props);
    if (filter == nullptr) {
        return Fail(std::string("PipeWire: the measurement node could not be made (") +
                    std::strerror(errno) + ")");
    }
    pw_filter_add_listener(filter, &filterListener, &kFilterEvents, this);
    const auto addPorts = [this](std::vector<void*>& into, std::size_t count,
                                 pw_direction direction, const char* prefix) {
        // Counted from 1, giving out_1, out_2, in_1: LinkPorts looks the ports up again by these
        // names, so both places must number alike.
        for (std::size_t i = 1; i <= count; ++i) {
            const std::string name = prefix + std::to_string(i);
            void* port = pw_filter_add_port(
                filter, direction, PW_FILTER_PORT_FLAG_MAP_BUFFERS, sizeof(PortData),
                pw_properties_new(PW_KEY_FORMAT_DSP, "32 bit float mono audio", PW_KEY_PORT_NAME,
                                  name.c_str(), nullptr),
                nullptr, 0);
            if (port == nullptr) {
                return false;
            }
            into.push_back(port);
        }
        return true;
    };
    if (!addPorts(outputs, settings.PlaybackPorts.size(), PW_DIRECTION_OUTPUT, "out_") ||
        !addPorts(inputs, settings.CapturePorts.size(), PW_DIRECTION_INPUT, "in_")) {
        return Fail("PipeWire: the measurement node's ports could not be made");
    }
    // With this flag the processing callback runs on the graph's realtime thread, not the loop's.
    // The loop lock therefore does not guard what that callback shares with PlayAndRecord; the
    // atomics do.
    if (pw_filter_connect(filter, PW_FILTER_FLAG_RT_PROCESS, nullptr, 0) < 0) {
        return Fail("PipeWire: the measurement node could not be connected");
    }
    const std::size_t own = outputs.size() + inputs.size();
    // Connecting is asynchronous: the node has no id at first, and its ports come in through the
    // registry one by one. With two playback ports and one capture port this waits for three
    // entries under the node's id.
    const bool there = WaitFor([this, own] {
        const std::uint32_t id = pw_filter_get_node_id(filter);
        if (id == SPA_ID_INVALID) {
            return false;
        }
        const auto mine = std::count_if(ports.begin(), ports.end(), [id](const auto& entry) {
            return entry.second.Node == id;
        });
        return static_cast<std::size_t>(mine) >= own;
    });
    if (!there) {
        return Fail("PipeWire: the measurement node's ports did not appear" +
                    (coreError.empty() ? std::string() : ": " + coreError));
    }
    return true;
}

// Asks the daemon for one link, from an output port to an input port, both given by global id.
// Both must already be in `ports`, where their nodes are looked up. Returning true means only that
// the link was asked for; LinkPorts waits for it to become active.
bool PipeWireAudioIo::Impl::MakeLink(std::uint32_t outputPort, std::uint32_t inputPort) {
    const std::string outNode = std::to_string(ports[outputPort].Node);
    const std::string outPort = std::to_string(outputPort);
    const std::string inNode = std::to_string(ports[inputPort].Node);
    const std::string inPort = std::to_string(inputPort);
    pw_properties* props = pw_properties_new(
        PW_KEY_LINK_OUTPUT_NODE, outNode.c_str(), PW_KEY_LINK_OUTPUT_PORT, outPort.c_str(),
        PW_KEY_LINK_INPUT_NODE, inNode.c_str(), PW_KEY_LINK_INPUT_PORT, inPort.c_str(),
        PW_KEY_OBJECT_LINGER, "false", nullptr);
    // On the heap, so that its address holds while `links` grows: the hooks and the event data
    // registered below point into it.
    auto link = std::make_unique<Link>();
    link->owner = this;
    link->proxy = static_cast<pw_proxy*>(pw_core_create_object(
        core, "link-factory", PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, &props->dict, 0));
    // The call above only borrowed the dictionary, so the properties are still ours to free.
    pw_properties_free(props);
    if (link->proxy == nullptr) {
        return Fail("PipeWire: a link could not be asked for (is the link factory loaded?)");
    }
    pw_proxy_add_listener(link->proxy, &link->proxyListener, &kLinkProxyEvents, link.get());
    pw_proxy_add_object_listener(link->proxy, &link->linkListener, &kLinkEvents, link.get());
    // Kept only once the proxy exists and both listeners are on, so Disconnect can remove the
    // hooks and destroy the proxy of each entry unchecked.
    links.push_back(std::move(link));
    return true;
}

// Links the node's ports to the named ones in the order of the settings, out_1 to the first
// playback port and so on. The flag of FindPort and OwnPort picks the direction: true for a port
// that gives samples, false for one that takes them. A playback port of the card is therefore
// looked up with false and a capture port with true.
bool PipeWireAudioIo::Impl::LinkPorts() {
    // The ports named may still be on their way from the daemon.
    const auto resolved = [this] {
        for (const std::string& name : settings.PlaybackPorts) {
            if (!FindPort(name, false)) {
                return false;
            }
        }
        for (const std::string& name : settings.CapturePorts) {
            if (!FindPort(name, true)) {
                return false;
            }
        }
        return true;
    };
    Sync();
    if (!resolved()) {
        // Searches again one name at a time, to report the first that is missing beside those
        // there are.
        for (const std::string& name : settings.PlaybackPorts) {
            if (!FindPort(name, false)) {
                return Fail("PipeWire: no playback port '" + name +
                            "' (there are: " + Joined(PortNames(false)) + ")");
            }
        }
        for (const std::string& name : settings.CapturePorts) {
            if (!FindPort(name, true)) {
                return Fail("PipeWire: no capture port '" + name +
                            "' (there are: " + Joined(PortNames(true)) + ")");
            }
        }
    }
    for (std::size_t i = 0; i < settings.PlaybackPorts.size(); ++i) {
        const auto own = OwnPort("out_" + std::to_string(i + 1), true);
        if (!own || !MakeLink(*own, *FindPort(settings.PlaybackPorts[i], false))) {
            return Fail("PipeWire: playback port " + settings.PlaybackPorts[i] +
                        " could not be linked");
        }
    }
    for (std::size_t i = 0; i < settings.CapturePorts.size(); ++i) {
        const auto own = OwnPort("in_" + std::to_string(i + 1), false);
        if (!own || !MakeLink(*FindPort(settings.CapturePorts[i], true), *own)) {
            return Fail("PipeWire: capture port " + settings.CapturePorts[i] +
                        " could not be linked");
        }
    }
    // A link that failed or vanished also ends the wait, so that its own error is reported at once
    // and not as a timeout.
    const bool active = WaitFor([this] {
        return std::all_of(links.begin(), links.end(), [](const auto& link) {
            return link->state == PW_LINK_STATE_ACTIVE || link->state == PW_LINK_STATE_ERROR ||
                   link->removed;
        });
    });
    // Looked at before `active`, which is also true when a link ended in error.
    for (const auto& link : links) {
        if (link->state == PW_LINK_STATE_ERROR || link->removed) {
            return Fail("PipeWire: a link failed" +
                        (link->error.empty() ? std::string() : ": " + link->error));
        }
    }
    if (!active) {
        return Fail("PipeWire: the links did not become active");
    }
    return true;
}

// Undoes whatever part of Open was reached. Each handle is checked and then cleared, so this works
// after a failure half-way and does nothing harmful when called twice. The caller must not hold
// the loop lock.
void PipeWireAudioIo::Impl::Disconnect() {
    if (loop != nullptr) {
        pw_thread_loop_lock(loop);
        for (const auto& link : links) {
            // The hooks come off before the object they listen to is destroyed, so that no event
            // of the teardown calls back into this one; the same order holds for the filter,
            // registry and core below.
            spa_hook_remove(&link->linkListener);
            spa_hook_remove(&link->proxyListener);
            pw_proxy_destroy(link->proxy);
        }
        links.clear();
        if (filter != nullptr) {
            spa_hook_remove(&filterListener);
            pw_filter_destroy(filter);
            filter = nullptr;
        }
        if (registry != nullptr) {
            spa_hook_remove(&registryListener);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
            registry = nullptr;
        }
        if (core != nullptr) {
            spa_hook_remove(&coreListener);
            pw_core_disconnect(core);
            core = nullptr;
        }
        if (context != nullptr) {
            pw_context_destroy(context);
            context = nullptr;
        }
        // Stopping joins the loop's thread, which needs the lock to finish: unlock first, or the
        // two wait for each other.
        pw_thread_loop_unlock(loop);
        pw_thread_loop_stop(loop);
        pw_thread_loop_destroy(loop);
        loop = nullptr;
    }
    outputs.clear();
    inputs.clear();
    nodes.clear();
    ports.clear();
    coreError.clear();
    phase.store(Phase::Idle);
    if (initialised) {
        pw_deinit();
        initialised = false;
    }
}

// ---- The seam ------------------------------------------------------------------------------

PipeWireAudioIo::PipeWireAudioIo(PipeWireSettings settings)
    : impl_(std::make_unique<Impl>(std::move(settings))) {}

PipeWireAudioIo::~PipeWireAudioIo() {
    Close();
}

// Starts from a closed session each time, so a second Open makes a new node and looks the ports up
// afresh. The graph must then really run the node, at the rate asked for and with a cycle that
// fits the recording buffers.
bool PipeWireAudioIo::Open() {
    Close();
    Impl& d = *impl_;
    d.error.clear();
    if (d.settings.PlaybackPorts.empty() || d.settings.CapturePorts.empty()) {
        return d.Fail("PipeWire: at least one playback and one capture port are needed");
    }
    const bool made = d.Connect() && d.MakeFilter() && d.LinkPorts();
    // The graph runs our node once the links are up: its first cycles tell the rate.
    const bool running = made && d.WaitFor([&d] { return d.cycles.load() >= 2; });
    // Connect takes the lock right after making the loop, so a loop that exists is one locked
    // here. It is released before any Close below, whose stop needs it free.
    if (d.loop != nullptr) {
        pw_thread_loop_unlock(d.loop);
    }
    // The step that failed has already left its message, and Close does not clear it.
    if (!made) {
        Close();
        return false;
    }
    if (!running) {
        Close();
        return d.Fail("PipeWire: the graph does not run the measurement node (no driver?)");
    }
    const std::uint32_t rate = d.rate.load();
    // The subtraction is done in double, so a lower rate does not wrap round. A graph at 44100 Hz
    // is refused when 48000 is asked for; nothing here resamples.
    if (std::fabs(rate - d.settings.SampleRate) > 0.5) {
        Close();
        return d.Fail("PipeWire: the graph runs at " + std::to_string(rate) + " Hz, not " +
                      std::to_string(static_cast<int>(d.settings.SampleRate)) + " Hz");
    }
    // PlayAndRecord reserves this many frames for the latency of one cycle.
    if (d.quantum.load() > kLargestQuantum) {
        Close();
        return d.Fail("PipeWire: the graph's cycle of " + std::to_string(d.quantum.load()) +
                      " samples is too long");
    }
    return true;
}

std::string PipeWireAudioIo::LastErrorText() const {
    return impl_->error;
}

// The rate asked for, not the one measured; Open accepts a graph only within half a hertz of it.
double PipeWireAudioIo::SampleRate() const {
    return impl_->settings.SampleRate;
}

std::size_t PipeWireAudioIo::PlaybackChannels() const {
    return impl_->settings.PlaybackPorts.size();
}

std::size_t PipeWireAudioIo::CaptureChannels() const {
    return impl_->settings.CapturePorts.size();
}

// Disconnect leaves the last cycle length in place, so a closed session is told by its missing
// loop.
std::size_t PipeWireAudioIo::Quantum() const {
    return impl_->loop != nullptr ? impl_->quantum.load() : 0;
}

// Holds for one recording: PlayAndRecord puts the cycle back to SIZE_MAX when a session reaches
// its end.
void PipeWireAudioIo::StallCycleForTest(std::size_t cycle, std::chrono::milliseconds stall) {
    impl_->stallCycle = cycle;
    impl_->stall = stall;
}

DuplexRecording PipeWireAudioIo::PlayAndRecord(std::span<const std::vector<float>> playback,
                                               std::size_t tailFrames) {
    Impl& d = *impl_;
    DuplexRecording result;
    if (d.loop == nullptr || d.filter == nullptr) {
        result.Error = "PipeWire: the measurement node is not open";
        return result;
    }
    // The longest signal sets the length of the session.
    std::size_t length = 0;
    for (const std::vector<float>& signal : playback) {
        length = std::max(length, signal.size());
    }
    // The offset is one cycle, known once the session has started: room for the longest.
    d.playback = playback;
    // Allocated in full before the session is armed. One second played at 48 kHz with half a
    // second of tail takes 48000 + 24000 frames, plus the room for the longest cycle.
    d.recorded.assign(d.inputs.size(), std::vector<float>(length + tailFrames + kLargestQuantum));
    d.heard = length + tailFrames;
    d.lost = 0;
    // The release store publishes the plain fields written above to the graph's thread; the
    // acquire load in the loop below brings its results back. Anything the session needs must be
    // set before this line.
    d.phase.store(Phase::Armed, std::memory_order_release);

    // The graph's thread does the work; this one only watches it go round.
    std::uint64_t seen = d.cycles.load();
    auto lastCycle = Clock::now();
    while (d.phase.load(std::memory_order_acquire) != Phase::Done) {
        std::this_thread::sleep_for(kPollInterval);
        const std::uint64_t now = d.cycles.load();
        // Each new cycle restarts the timeout, so it limits how long the graph may stand still,
        // not how long the recording may be.
        if (now != seen) {
            seen = now;
            lastCycle = Clock::now();
        } else if (Clock::now() - lastCycle > d.settings.Timeout) {
            d.phase.store(Phase::Idle);
            result.Error = "PipeWire: the graph stopped running during the recording";
            return result;
        }
    }
    const std::size_t offset = d.sessionQuantum;
    d.stallCycle = SIZE_MAX;
    d.phase.store(Phase::Idle);
    for (std::vector<float>& channel : d.recorded) {
        // Cuts the spare room down to the cycle the session really had: with 1024 samples the
        // example above ends at 73024 frames.
        channel.resize(length + tailFrames + offset);
    }
    result.Channels = std::move(d.recorded);
    result.OffsetSamples = offset;
    // The offset covers the graph's cycle alone; the delay of the converters is not in it.
    result.AbsoluteTiming = false;
    // Lost blocks are only counted here; the recording is still returned, and RecordingProblem is
    // what refuses it.
    result.LostBlocks = d.lost;
    return result;
}

void PipeWireAudioIo::Close() {
    impl_->Disconnect();
}

}  // namespace orvan
