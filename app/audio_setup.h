#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/link_session.h"
#include "audio/audio_io.h"

// Which sound card a measurement plays and records through, built from the front end's
// options: the simulated car's interface (with --simulate), or PipeWire with the ports named.
namespace orvan {

enum class AudioBackend { SimulatedCar, PipeWire };

struct AudioOptions {
    // Nothing: the simulated car when the amplifiers are simulated, PipeWire otherwise.
    std::optional<AudioBackend> Backend;
    std::vector<std::string> Playback;    // ports the sweep is played into
    std::string Capture;                  // the microphone's port
    std::optional<std::string> Loopback;  // an input wired back from the first playback port
    int Position = 1;                     // the simulated car's microphone position
};

struct CreatedAudio {
    std::unique_ptr<AudioIo> audio;
    std::string error;  // one line when there is none
};

// The interface, not yet opened. Refused: the simulated car without simulated amplifiers,
// PipeWire without a playback and a capture port.
CreatedAudio CreateAudio(LinkSession& session, const AudioOptions& options);

// The capture channel of the recording that holds the microphone, and the loopback's when
// there is one: the microphone first, the loopback after it.
inline constexpr std::size_t kMicrophoneChannel = 0;
inline constexpr std::size_t kLoopbackChannel = 1;

}  // namespace orvan
