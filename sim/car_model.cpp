/*
 * Computes what the simulated microphone records of a speaker as a product of complex factors:
 * level and polarity, driver, sound paths, cabin and microphone. Positions count from 1 while the
 * per-position lists count from 0. The calibration text is worked out from the same microphone
 * response, so the two agree.
 */
#include "sim/car_model.h"

#include <charconv>
#include <cmath>
#include <numbers>

namespace orvan {

namespace {

// Sound travels 343 m/s in a car at about 20 °C; the amplifiers' delay is set in centimetres
// of that path.
constexpr double kCentimetresPerSecond = 34300.0;

// A pure delay has amplitude 1 and a phase that falls with frequency: 343 cm takes 10 ms, which at
// 50 Hz is half a turn, or -1.
std::complex<double> Delay(double hz, double cm) {
    return std::polar(1.0, -2.0 * std::numbers::pi * hz * cm / kCentimetresPerSecond);
}

double FromDb(double db) {
    return std::pow(10.0, db / 20.0);
}

std::complex<double> Product(const std::vector<AnalogFilter>& sections, double hz) {
    std::complex<double> h = 1.0;
    for (const AnalogFilter& section : sections) {
        h *= FilterResponse(section, hz);
    }
    return h;
}

// The direct sound and the reflection, each at 1/r from the 1 m the sensitivity is given at.
std::complex<double> Paths(const CarSpeaker& speaker, double distanceCm, double hz) {
    const double metres = distanceCm / 100.0;
    std::complex<double> h = Delay(hz, distanceCm) / metres;
    if (speaker.ReflectionExtraCm > 0.0) {
        // The reflection's level comes on top of its own 1/r loss: with 100 cm direct, 100 cm
        // extra and -6 dB, its amplitude is about 0.5 / 2 = 0.25 against 1.
        const double longer = distanceCm + speaker.ReflectionExtraCm;
        h += FromDb(speaker.ReflectionLevelDb) * Delay(hz, longer) / (longer / 100.0);
    }
    return h;
}

std::complex<double> Cabin(const CarModel& car, int position, double hz) {
    std::complex<double> h = 1.0;
    if (car.CabinGainDb != 0.0) {
        // Two first-order shelves make the rise second order: 12 dB per octave at most.
        const AnalogFilter half{FilterKind::LowShelf, car.CabinGainHz, 0.5,
                                FromDb(car.CabinGainDb / 2.0)};
        // Each shelf has half the decibels, so a cabin gain of 12 dB is 6 dB applied twice.
        h *= FilterResponse(half, hz) * FilterResponse(half, hz);
    }
    for (const CabinMode& mode : car.Modes) {
        const auto at = static_cast<std::size_t>(position - 1);
        const double db = at < mode.GainDb.size() ? mode.GainDb[at] : 0.0;
        h *= FilterResponse({FilterKind::Peaking, mode.Hz, mode.Q, FromDb(db)}, hz);
    }
    return h;
}

// std::to_chars ignores the locale, so the decimal sign is a point everywhere.
std::string Fixed(double value, int decimals) {
    char digits[64];
    const auto [end, error] =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
    return error == std::errc() ? std::string(digits, end) : std::string("0");
}

}  // namespace

const CarSpeaker* FindSpeaker(const CarModel& car, int address, int channel) {
    for (const CarSpeaker& speaker : car.Speakers) {
        if (speaker.Address == address && speaker.Channel == channel) {
            return &speaker;
        }
    }
    return nullptr;
}

std::complex<double> MicrophoneResponse(const CarMicrophone& microphone, double hz) {
    return Product(microphone.Sections, hz);
}

std::complex<double> SpeakerToMicrophone(const CarModel& car, const CarSpeaker& speaker,
                                         int position, double hz) {
    const auto at = static_cast<std::size_t>(position - 1);
    // A position without a distance gives silence, not an error. Position 0 wraps to a huge index
    // above, which is why the number itself is tested first.
    if (position < 1 || at >= speaker.DistancesCm.size()) {
        return 0.0;
    }
    const double gain = FromDb(speaker.SensitivityDb + car.Microphone.SensitivityDb) *
                        (speaker.Inverted ? -1.0 : 1.0);
    return gain * Product(speaker.Sections, hz) * Paths(speaker, speaker.DistancesCm[at], hz) *
           Cabin(car, position, hz) * MicrophoneResponse(car.Microphone, hz);
}

std::string MicrophoneCalibrationText(const CarMicrophone& microphone, int pointsPerOctave) {
    std::string text = "\"Sens Factor =" + Fixed(microphone.SensitivityDb, 3) + "dB, SERNO: SIM-" +
                       std::to_string(microphone.Seed) + "\"\n";
    // The frequencies form a geometric series, so `pointsPerOctave` must be positive for the loop
    // to climb. With 12 the ratio is about 1.0595, giving 135 lines, the last near 22988 Hz.
    const double step = std::pow(2.0, 1.0 / pointsPerOctave);
    for (double hz = 10.0; hz <= 24000.0; hz *= step) {
        const double db = 20.0 * std::log10(std::abs(MicrophoneResponse(microphone, hz)));
        text += Fixed(hz, 3) + " " + Fixed(db, 3) + "\n";
    }
    return text;
}

}  // namespace orvan
