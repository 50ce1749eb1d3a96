#pragma once

#include <span>
#include <string>
#include <vector>

// The frequency response read off an impulse response, as an installer wants it: the
// direct sound of the speaker above a few hundred hertz, where reflections only add a comb
// an equaliser must not chase, and the whole cabin below, where the cabin is what is heard.
namespace orvan {

struct ResponseWindow {
    // Before the onset: the rise of the direct sound is kept whole.
    double LeftMs = 1.0;
    // After the onset, above CrossoverHz: the direct sound and the first few milliseconds.
    double ShortMs = 5.0;
    // After the onset, below CrossoverHz: the direct sound and the cabin.
    double LongMs = 300.0;
    // Where the short window takes over from the long one (over an octave around it). 0:
    // the long window at every frequency.
    double CrossoverHz = 500.0;
};

// Levels in dB (0 dB: what went out came back at the same level), phases in degrees
// (-180..180, time zero at the onset of the direct sound), at frequencies in Hz.
struct MeasuredResponse {
    std::vector<double> Hz;
    std::vector<double> Db;
    std::vector<double> PhaseDeg;
};

inline constexpr int kResponsePointsPerOctave = 48;

// The response of `impulse` from lowHz to highHz, `pointsPerOctave` log-spaced points, with
// the window placed at `onsetIndex` (AnalyseImpulse's).
MeasuredResponse FrequencyResponse(std::span<const float> impulse, double sampleRate,
                                   double onsetIndex, const ResponseWindow& window, double lowHz,
                                   double highHz, int pointsPerOctave = kResponsePointsPerOctave);

// A microphone's calibration: its deviation from flat (dB at Hz) and its sensitivity
// figure, both taken off what it measured.
struct MicCalibration {
    std::vector<double> Hz;
    std::vector<double> Db;
    double SensitivityDb = 0.0;
};

// `response` with the calibration taken off: each level less the microphone's deviation
// there (interpolated on a log-frequency axis, the end values beyond its ends) and its
// sensitivity figure.
void ApplyCalibration(MeasuredResponse& response, const MicCalibration& calibration);

// The response as a measurement export of the common text shape that the program's own
// importer (and other programs) read: comment lines starting with '*', then
// "frequency level phase" lines.
std::string ResponseText(const MeasuredResponse& response, const std::string& title);

}  // namespace orvan
