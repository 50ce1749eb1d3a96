/*
 * Computes the recording a car would give instead of making one. Open checks the chosen position
 * and ports and turns port names into input numbers, on which PlayAndRecord relies. A session
 * passes the playback through Heard as spectra, lets Microphone add offset, noise and clipping,
 * and then takes out the lost blocks; a loopback is copied straight from the playback and loses
 * the same blocks. Finally the program's clock waits for as long as the recording lasts.
 */
#include "audio/simulated_car_audio.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <random>

#include "measure/fft.h"
#include "sim/amplifier_output.h"

namespace orvan {

namespace {

constexpr std::string_view kInputPrefix = "car:input_";
constexpr std::string_view kLoopbackPrefix = "car:loopback_";
constexpr int kChannelsPerAmplifier = 5;

// K of "<prefix>K" when it is one of the car's inputs.
std::optional<int> PortNumber(std::string_view port, std::string_view prefix, std::size_t inputs) {
    if (!port.starts_with(prefix)) {
        return std::nullopt;
    }
    int number = 0;
    const std::string_view digits = port.substr(prefix.size());
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The whole rest must be a number: of eight inputs, "car:input_3" gives 3, while
    // "car:input_3x" stops before its end and "car:input_9" is out of range. Testing for less than
    // 1 first keeps a negative number from becoming a huge size_t.
    if (error != std::errc() || end != digits.data() + digits.size() || number < 1 ||
        static_cast<std::size_t>(number) > inputs) {
        return std::nullopt;
    }
    return number;
}

std::string PortList(std::string_view prefix, std::size_t inputs) {
    std::string text;
    for (std::size_t k = 1; k <= inputs; ++k) {
        text += (text.empty() ? "" : ", ") + std::string(prefix) + std::to_string(k);
    }
    return text;
}

// The blocks the interface drops: each leaves a gap that closes up, as a real one does when
// it skips a period, and the end of the recording is silence for it.
std::size_t DropBlocks(std::vector<float>& recording, const CarInterface& io) {
    std::vector<std::size_t> blocks = io.LostBlocks;
    // From the last block to the first, since an erased block moves everything behind it: the
    // earlier blocks still to come keep their places. Sorting also brings duplicates together for
    // std::unique, so a block named twice is dropped once.
    std::sort(blocks.rbegin(), blocks.rend());
    blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
    std::size_t lost = 0;
    for (const std::size_t block : blocks) {
        const std::size_t first = block * io.BlockFrames;
        // A block past the end takes nothing away and is not counted.
        if (first >= recording.size()) {
            continue;
        }
        const std::size_t last = std::min(first + io.BlockFrames, recording.size());
        // With blocks of 4 frames and a recording of 12, losing block 1 moves frames 8 to 11 down
        // to 4 to 7 and leaves silence in 8 to 11. The length stays 12, so the channels remain
        // equally long.
        recording.erase(recording.begin() + static_cast<std::ptrdiff_t>(first),
                        recording.begin() + static_cast<std::ptrdiff_t>(last));
        recording.resize(recording.size() + (last - first), 0.0f);
        ++lost;
    }
    return lost;
}

}  // namespace

SimulatedCarAudio::SimulatedCarAudio(const SimulatedBus& bus, CarModel car, Clock& clock,
                                     int position, SimulatedCarPorts ports)
    : bus_(bus),
      car_(std::move(car)),
      clock_(clock),
      position_(position),
      ports_(std::move(ports)) {}

bool SimulatedCarAudio::Open() {
    // Cleared before the checks, so that a failed Open leaves the interface closed even after an
    // earlier success, and opening again does not add to the old list of inputs.
    open_ = false;
    inputs_.clear();
    loopbackInput_.reset();
    const std::size_t inputs = car_.Interface.Inputs;
    if (position_ < 1 || static_cast<std::size_t>(position_) > car_.Positions.size()) {
        error_ = "the simulated car has microphone positions 1.." +
                 std::to_string(car_.Positions.size()) + ", not " + std::to_string(position_);
        return false;
    }
    if (ports_.Playback.empty()) {
        for (std::size_t k = 1; k <= inputs; ++k) {
            inputs_.push_back(static_cast<int>(k));
        }
    }
    for (const std::string& port : ports_.Playback) {
        const auto number = PortNumber(port, kInputPrefix, inputs);
        if (!number) {
            error_ = "the simulated car has no playback port '" + port + "' (it has " +
                     PortList(kInputPrefix, inputs) + ")";
            return false;
        }
        // The order counts: playback channel p feeds the car input at inputs_[p].
        inputs_.push_back(*number);
    }
    if (!ports_.Capture.empty() && ports_.Capture != kCarMicPort) {
        error_ = "the simulated car has no capture port '" + ports_.Capture + "' (it has " +
                 kCarMicPort + ")";
        return false;
    }
    if (ports_.Loopback) {
        loopbackInput_ = PortNumber(*ports_.Loopback, kLoopbackPrefix, inputs);
        if (!loopbackInput_) {
            error_ = "the simulated car has no loopback port '" + *ports_.Loopback + "' (it has " +
                     PortList(kLoopbackPrefix, inputs) + ")";
            return false;
        }
    }
    error_.clear();
    open_ = true;
    return true;
}

// What the microphone hears of `playback`, `fft.Size()` samples from the first one played:
// every speaker's channel output, as its amplifier's registers stand, through the car.
std::vector<float> SimulatedCarAudio::Heard(std::span<const std::vector<float>> playback,
                                            const Fft& fft) const {
    // The distance between two bins: at 48000 Hz, a transform of 65536 samples has one about every
    // 0.73 Hz.
    const double binHz = SampleRate() / static_cast<double>(fft.Size());
    // The spectrum of what each car input receives.
    std::vector<std::vector<std::complex<float>>> inputSpectra(car_.Interface.Inputs + 1);
    // Car inputs count from 1, so entry 0 stays unused. An input that nothing is played to keeps
    // an empty spectrum, and the speakers on it then add nothing in the loop over the bins.
    for (std::size_t p = 0; p < inputs_.size() && p < playback.size(); ++p) {
        inputSpectra[static_cast<std::size_t>(inputs_[p])] = fft.Forward(playback[p]);
    }
    // The speakers' sounds simply add up, so their spectra are summed here and one inverse
    // transform does for all of them.
    std::vector<std::complex<float>> mic(fft.Bins(), {0.0f, 0.0f});
    for (const int address : bus_.AmplifierAddresses()) {
        for (int channel = 1; channel <= kChannelsPerAmplifier; ++channel) {
            const CarSpeaker* speaker = FindSpeaker(car_, address, channel);
            // Read anew in each session, so changes to the registers between two sessions are
            // heard in the second.
            const auto output = OutputOf(*bus_.AmplifierAt(address), channel);
            if (speaker == nullptr || !output || output->Muted) {
                continue;
            }
            const auto& in = inputSpectra[static_cast<std::size_t>(speaker->Input)];
            for (std::size_t k = 0; k < in.size(); ++k) {
                const double hz = static_cast<double>(k) * binHz;
                std::complex<double> h =
                    output->Response(hz) * SpeakerToMicrophone(car_, *speaker, position_, hz);
                // A real signal's spectrum is real at 0 Hz and at half the sample rate.
                if (k == 0 || k + 1 == in.size()) {
                    h = h.real();
                }
                const std::complex<double> y = std::complex<double>(in[k].real(), in[k].imag()) * h;
                mic[k] +=
                    std::complex<float>(static_cast<float>(y.real()), static_cast<float>(y.imag()));
            }
        }
    }
    return fft.Inverse(mic);
}

// The microphone's channel: the sound behind the interface's offset, with the microphone's
// noise, stopped at full scale by the converter.
std::vector<float> SimulatedCarAudio::Microphone(const std::vector<float>& sound,
                                                 std::size_t total) {
    const std::size_t offset = car_.Interface.OffsetSamples;
    std::vector<float> microphone(total, 0.0f);
    // The first session uses the seed itself and the next one seed + 1. The count goes up with
    // every call, so the order of the sessions decides which noise each one gets.
    std::mt19937 generator(car_.Microphone.Seed + sessions_++);
    // From decibels to the noise's standard deviation: -60 dBFS gives 0.001 of full scale.
    std::normal_distribution<float> noise(
        0.0f, static_cast<float>(std::pow(10.0, car_.Microphone.NoiseDbfs / 20.0)));
    for (std::size_t i = 0; i < total; ++i) {
        // Before the offset there is noise alone. `sound` must hold at least total - offset
        // samples.
        const float heardSample = i >= offset ? sound[i - offset] : 0.0f;
        microphone[i] = std::clamp(heardSample + noise(generator), -1.0f, 1.0f);
    }
    return microphone;
}

// The loopback's channel: the playback output it is wired from, behind the offset.
std::vector<float> SimulatedCarAudio::Loopback(std::span<const std::vector<float>> playback,
                                               std::size_t total) const {
    std::vector<float> loop(total, 0.0f);
    // loopbackInput_ must have a value here; PlayAndRecord sees to that before it calls. When the
    // wired input is not among those played to, the channel stays silent.
    const auto source = std::find(inputs_.begin(), inputs_.end(), *loopbackInput_);
    const auto p = static_cast<std::size_t>(source - inputs_.begin());
    if (source != inputs_.end() && p < playback.size()) {
        // This fits because `total` is the offset plus at least the longest signal.
        std::copy(playback[p].begin(), playback[p].end(),
                  loop.begin() + static_cast<std::ptrdiff_t>(car_.Interface.OffsetSamples));
    }
    return loop;
}

DuplexRecording SimulatedCarAudio::PlayAndRecord(std::span<const std::vector<float>> playback,
                                                 std::size_t tailFrames) {
    DuplexRecording recording;
    if (!open_) {
        recording.Error = "the simulated car's audio interface is not open";
        return recording;
    }
    std::size_t length = 0;
    for (const std::vector<float>& signal : playback) {
        length = std::max(length, signal.size());
    }
    // 48000 frames of signal and a tail of 4800 make 52800 to hear; an offset of 1024 brings the
    // recording to 53824.
    const std::size_t heard = length + tailFrames;
    const std::size_t total = heard + car_.Interface.OffsetSamples;
    // Room for the signal, the tail and the longest decay of the car, so that nothing of
    // the convolution wraps round onto what is kept.
    const Fft fft(Fft::SizeFor(2 * heard));
    std::vector<float> microphone = Microphone(Heard(playback, fft), total);
    // Dropped after offset and noise are in, so block numbers count from the start of the
    // recording, offset included.
    recording.LostBlocks = DropBlocks(microphone, car_.Interface);
    recording.Channels.push_back(std::move(microphone));
    if (loopbackInput_) {
        std::vector<float> loop = Loopback(playback, total);
        // The same blocks of the session are lost on every channel.
        DropBlocks(loop, car_.Interface);
        recording.Channels.push_back(std::move(loop));
    }
    recording.OffsetSamples = car_.Interface.OffsetSamples;
    // The offset was put in by this code itself and is therefore known exactly.
    recording.AbsoluteTiming = true;
    // Rounded up to whole milliseconds, so that the wait is not shorter than the recording: 53824
    // frames at 48000 Hz take 1122 ms.
    clock_.Wait(
        static_cast<std::uint32_t>(std::ceil(static_cast<double>(total) / SampleRate() * 1000.0)));
    return recording;
}

std::optional<std::complex<double>> CarChannelResponse(const SimulatedBus& bus, const CarModel& car,
                                                       int address, int channel, int position,
                                                       double hz) {
    const SimAmplifier* amplifier = bus.AmplifierAt(address);
    if (amplifier == nullptr) {
        return std::nullopt;
    }
    const auto output = OutputOf(*amplifier, channel);
    if (!output) {
        return std::nullopt;
    }
    const CarSpeaker* speaker = FindSpeaker(car, address, channel);
    if (speaker == nullptr) {
        return std::complex<double>(0.0);
    }
    // The same product that Heard applies to each bin, so a change to one belongs in the other too
    // if measured and computed responses are to agree.
    return output->Response(hz) * SpeakerToMicrophone(car, *speaker, position, hz);
}

}  // namespace orvan
