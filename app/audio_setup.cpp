/*
 * Chooses between the simulated car and PipeWire, checks that the chosen one has what it needs,
 * and returns either an interface or a one-line reason, never both.
 */
#include "app/audio_setup.h"

#include "audio/pipewire_audio_io.h"
#include "audio/simulated_car_audio.h"

namespace orvan {

CreatedAudio CreateAudio(LinkSession& session, const AudioOptions& options) {
    // An explicit backend wins over the session's own kind, so a simulated session can still play
    // through PipeWire.
    const AudioBackend backend = options.Backend.value_or(
        session.Simulated() ? AudioBackend::SimulatedCar : AudioBackend::PipeWire);
    if (backend == AudioBackend::SimulatedCar) {
        if (session.Bus() == nullptr) {
            // Real amplifiers do not play into the simulated car.
            return {nullptr, "--audio sim plays into the simulated car, which needs --simulate"};
        }
        SimulatedCarPorts ports{options.Playback, options.Capture, options.Loopback};
        return {std::make_unique<SimulatedCarAudio>(*session.Bus(), session.Car(), session.Time(),
                                                    options.Position, std::move(ports)),
                {}};
    }
    if (options.Playback.empty() || options.Capture.empty()) {
        return {nullptr,
                "--audio pipewire needs the ports to use: --playback PORT (the output that feeds "
                "the amplifiers) and --capture PORT (the microphone); pw-link -io lists them"};
    }
    PipeWireSettings settings;
    settings.PlaybackPorts = options.Playback;
    settings.CapturePorts = {options.Capture};
    // The push must come after the microphone: the analysis reads capture channel 0 as the
    // microphone and channel 1 as the loopback.
    if (options.Loopback) {
        settings.CapturePorts.push_back(*options.Loopback);
    }
    return {std::make_unique<PipeWireAudioIo>(std::move(settings)), {}};
}

}  // namespace orvan
