#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_io.h"

// The real sound card, through PipeWire: one filter node with an output port per playback
// channel and an input port per capture channel, linked to the ports the caller names. What
// goes out and what comes in are handled in the same process call of the graph, so the
// recording stands exactly one graph cycle (the quantum) behind what was played: a
// sample-locked offset that no pair of separate play and record streams has. No session
// manager is needed: the links are made by the program itself through the link factory.
//
// A dropped, repeated or short cycle (the graph's clock jumped, a cycle came with another
// size, an input without data) counts as a lost block. The offset is the graph's own; what a
// real interface's converters add is not known to the graph, so AbsoluteTiming is false and a
// loopback channel is the way to absolute arrival times.
namespace orvan {

struct PipeWireSettings {
    // "node.name:port.name" (as pw-link -io lists them), a port's alias or its object path:
    // the ports our outputs feed and the ports our inputs take from.
    std::vector<std::string> PlaybackPorts;
    std::vector<std::string> CapturePorts;
    double SampleRate = kDefaultAudioRate;
    std::string NodeName = "orvan-measure";
    // How long the daemon, the ports and the links may take to be there, and how long a
    // running session may go without a graph cycle before it counts as stopped.
    std::chrono::milliseconds Timeout{5000};
};

class PipeWireAudioIo : public AudioIo {
  public:
    explicit PipeWireAudioIo(PipeWireSettings settings);
    ~PipeWireAudioIo() override;
    PipeWireAudioIo(const PipeWireAudioIo&) = delete;
    PipeWireAudioIo& operator=(const PipeWireAudioIo&) = delete;

    bool Open() override;
    std::string LastErrorText() const override;
    double SampleRate() const override;
    std::size_t PlaybackChannels() const override;
    std::size_t CaptureChannels() const override;
    DuplexRecording PlayAndRecord(std::span<const std::vector<float>> playback,
                                  std::size_t tailFrames) override;
    void Close() override;

    // The graph's cycle size, once open (0 before).
    std::size_t Quantum() const;

    // For the tests of the lost-block count: the next session's process call number `cycle`
    // (0: the first) takes `stall` longer, as a program that keeps the CPU would make it.
    void StallCycleForTest(std::size_t cycle, std::chrono::milliseconds stall);

    // The PipeWire side, known to the source alone (its callbacks reach it by name).
    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvan
