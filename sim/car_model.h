#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/response.h"

// The car the simulated amplifiers play into: what each amplifier channel drives, how its
// sound reaches each place a microphone can stand, the cabin around it, and the microphone
// and audio interface that record it. Plain data, read from a JSON file (sim/car_file.h);
// the responses below are what the simulated microphone hears, as analog prototypes at
// s = j·2πf, so that a measurement can be checked against the car's own curve.
namespace orvan {

// The speaker on one amplifier channel and its way to the listener.
struct CarSpeaker {
    int Address = 1;  // the amplifier, 1..10
    int Channel = 1;  // its channel, 1..5
    std::string Name;
    std::string Kind;  // tweeter, midrange, midbass, woofer, subwoofer or fullrange
    // The driver's own response at 1 m on its axis: a few analog sections (its mechanical
    // roll-offs, a resonance, a break-up peak).
    std::vector<AnalogFilter> Sections;
    // What the microphone records at 1 m relative to what the amplifier is sent, in dB.
    double SensitivityDb = 0.0;
    // Wired the other way round: the cone moves in when it should move out.
    bool Inverted = false;
    // The playback channel (1..) of the audio interface that feeds this amplifier input.
    int Input = 1;
    // From the speaker to each microphone position, in centimetres.
    std::vector<double> DistancesCm;
    // One early reflection (a window, a door panel): a path this much longer, this much
    // weaker than the direct sound would be over that path.
    double ReflectionExtraCm = 0.0;
    double ReflectionLevelDb = -120.0;
};

// A standing wave of the cabin: a resonance whose strength depends on where one listens.
struct CabinMode {
    double Hz = 50.0;
    double Q = 5.0;
    std::vector<double> GainDb;  // one per microphone position
};

struct CarMicrophone {
    // Its deviation from flat, as analog sections: what a calibration file takes off.
    std::vector<AnalogFilter> Sections;
    double SensitivityDb = 0.0;
    // RMS of its self-noise and the car's background, in dB relative to full scale.
    double NoiseDbfs = -90.0;
    std::uint32_t Seed = 1;
};

// The audio interface between the program and the car.
struct CarInterface {
    std::size_t Inputs = 1;            // playback channels feeding the amplifiers
    std::size_t OffsetSamples = 1024;  // its fixed latency, output to input
    std::size_t BlockFrames = 1024;    // the size of the blocks it moves
    // Blocks (0: the first of a session) it drops in every session: an interface in
    // trouble, so that the refusal of such a recording can be seen.
    std::vector<std::size_t> LostBlocks;
};

struct CarModel {
    std::string Name;
    std::vector<std::string> Positions;  // microphone positions, 1.. in this order
    std::vector<CarSpeaker> Speakers;
    // Below the cabin's size the cabin pressurises: a rise of up to 12 dB per octave below
    // CabinGainHz, to CabinGainDb.
    double CabinGainHz = 60.0;
    double CabinGainDb = 0.0;
    std::vector<CabinMode> Modes;
    CarMicrophone Microphone;
    CarInterface Interface;
};

// The speaker on channel `channel` of the amplifier at `address`, or null.
const CarSpeaker* FindSpeaker(const CarModel& car, int address, int channel);

// What the microphone at `position` (1..) records of the speaker, per unit the amplifier
// puts out, at `hz`: the driver, its polarity and sensitivity, the direct path (its delay
// and 1/r, r in metres) and the reflection, the cabin gain and modes, and the microphone.
std::complex<double> SpeakerToMicrophone(const CarModel& car, const CarSpeaker& speaker,
                                         int position, double hz);

// The microphone's deviation from flat at `hz`, without its sensitivity.
std::complex<double> MicrophoneResponse(const CarMicrophone& microphone, double hz);

// The microphone's calibration as a calibration file holds it: a header with its sensitivity,
// then "frequency dB" lines at `pointsPerOctave` from 10 Hz to 24 kHz.
std::string MicrophoneCalibrationText(const CarMicrophone& microphone, int pointsPerOctave = 12);

}  // namespace orvan
