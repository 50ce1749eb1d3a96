#pragma once

#include <complex>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_io.h"
#include "link/clock.h"
#include "sim/car_model.h"
#include "sim/simulated_bus.h"

// The audio interface of the simulated car: what it plays goes into the simulated
// amplifiers' inputs, and its microphone records what the car makes of it. Every session
// reads the amplifiers' registers as they stand at that moment, so a channel the program
// muted is silent and a delay it sent is heard. The session takes as long as its recording
// on the program's clock: at once under virtual time, in real time otherwise.
//
// Ports, as the command line names them:
//   car:input_1 .. car:input_N   playback: the amplifiers' inputs (N: the car's interface)
//   car:mic                      capture: the microphone at the chosen position
//   car:loopback_1 .. _N         capture: an input wired back from that playback output
namespace orvan {

class Fft;

struct SimulatedCarPorts {
    std::vector<std::string> Playback;  // empty: every input of the car's interface
    std::string Capture;                // empty: car:mic
    std::optional<std::string> Loopback;
};

inline constexpr const char* kCarMicPort = "car:mic";

class SimulatedCarAudio : public AudioIo {
  public:
    // `bus` and `clock` must outlive the session; `position` is 1.. of the car's positions.
    SimulatedCarAudio(const SimulatedBus& bus, CarModel car, Clock& clock, int position,
                      SimulatedCarPorts ports = {});

    bool Open() override;
    std::string LastErrorText() const override { return error_; }
    double SampleRate() const override { return kDefaultAudioRate; }
    std::size_t PlaybackChannels() const override { return inputs_.size(); }
    std::size_t CaptureChannels() const override { return loopbackInput_ ? 2 : 1; }
    DuplexRecording PlayAndRecord(std::span<const std::vector<float>> playback,
                                  std::size_t tailFrames) override;
    void Close() override { open_ = false; }

  private:
    std::vector<float> Heard(std::span<const std::vector<float>> playback, const Fft& fft) const;
    std::vector<float> Microphone(const std::vector<float>& sound, std::size_t total);
    std::vector<float> Loopback(std::span<const std::vector<float>> playback,
                                std::size_t total) const;

    const SimulatedBus& bus_;
    CarModel car_;
    Clock& clock_;
    int position_;
    SimulatedCarPorts ports_;
    std::vector<int> inputs_;           // car input (1..) of each playback channel
    std::optional<int> loopbackInput_;  // the car input the loopback returns
    bool open_ = false;
    std::string error_;
    std::uint32_t sessions_ = 0;  // each session's noise differs, every run the same
};

// What the microphone at `position` records of channel `channel` of the amplifier at
// `address`, per unit on that amplifier's input, at `hz`, as the registers stand: the
// channel's output (sim/amplifier_output.h) through the car (SpeakerToMicrophone). Zero for a
// muted channel or one without a speaker; nothing when there is no such amplifier channel.
std::optional<std::complex<double>> CarChannelResponse(const SimulatedBus& bus, const CarModel& car,
                                                       int address, int channel, int position,
                                                       double hz);

}  // namespace orvan
