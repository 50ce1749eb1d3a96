/*
 * Turns measured arrivals into delay codes for CH1 to CH4, notes on what a delay cannot do, and
 * advice on speakers that push the other way. The whole list is checked first and the first
 * problem ends the work, so the arithmetic runs only on values within range. One pass then takes
 * out the delay each channel was measured with and finds the latest path; a second compares each
 * channel with it and so has to wait for the first. Polarity is judged separately, from the same
 * list.
 */
#include "tuning/car_alignment.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/amp_record.h"
#include "tuning/time_alignment.h"

namespace orvan {

namespace {

// Nothing in a car, or a room, is a second away; an arrival beyond it is a misreading.
constexpr double kMaxArrivalMs = 1000.0;
// A phase from here up turns the subwoofer over; below it, it is upright.
constexpr double kHalfTurnDegrees = 90.0;

// The format must take exactly one double; a result longer than 47 characters is cut short.
std::string Fixed(double value, const char* format) {
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Looks for duplicates only among the entries before this one, so the caller has to check every
// index; of two equal entries the second is reported.
std::optional<std::string> ArrivalProblem(std::span<const MeasuredArrival> channels,
                                          std::size_t at) {
    const MeasuredArrival& c = channels[at];
    const std::string name = AmpChannelName(c.Address, c.Channel);
    if (c.Address < 1 || c.Address > kAddressCount) {
        return name + ": the amplifiers have addresses 1 to 10";
    }
    if (c.Channel < 1 || c.Channel > kChannelCount) {
        return name + ": the amplifiers have channels 1 to 5";
    }
    for (std::size_t k = 0; k < at; ++k) {
        if (channels[k].Address == c.Address && channels[k].Channel == c.Channel) {
            return name + " is given twice";
        }
    }
    // A negated range, so that NaN, which fails both comparisons, is refused as well; the delay
    // check below works the same way.
    if (!(c.ArrivalMs >= 0.0 && c.ArrivalMs <= kMaxArrivalMs)) {
        return name + ": arrival " + Fixed(c.ArrivalMs, "%.3f") + " ms: must be from 0 to 1000 ms";
    }
    if (!IsSubChannel(c.Channel) && !(c.DelayCm >= 0.0 && c.DelayCm <= kMaxDelayCm)) {
        return name + ": delay " + Fixed(c.DelayCm, "%g") + " cm: the delay reaches 0 to 135 cm";
    }
    return std::nullopt;
}

// The speakers that push the other way from most of them; with as many each way, or a speaker
// alone, those that push inwards, since a measuring chain does not turn the sound over.
std::vector<PolarityFlag> PolarityFlags(std::span<const MeasuredArrival> channels) {
    const auto inverted = std::ranges::count_if(channels, &MeasuredArrival::Inverted);
    // With 4 channels, 2 inverted give 4 <= 4 and the inverted ones are flagged; 3 inverted give 6
    // <= 4, which is false, and the one upright channel is flagged instead.
    const bool flagInverted =
        channels.size() == 1 || 2 * inverted <= static_cast<std::ptrdiff_t>(channels.size());
    std::vector<PolarityFlag> flags;
    for (const MeasuredArrival& c : channels) {
        if (c.Inverted != flagInverted) {
            continue;
        }
        PolarityFlag flag{c.Address, c.Channel, std::nullopt, {}};
        const std::string name = AmpChannelName(c.Address, c.Channel);
        const std::string against =
            channels.size() == 1 ? " is inverted" : " pushes the other way from the others";
        if (IsSubChannel(c.Channel)) {
            // Names the other side of the half turn: 120 degrees gives 0, and 45 gives 180.
            flag.PhaseDegrees = c.PhaseDegrees >= kHalfTurnDegrees ? 0 : 180;
            flag.Advice = name + against + ": set its phase to " +
                          std::to_string(*flag.PhaseDegrees) + " degrees";
        } else {
            flag.Advice = name + against +
                          ": CH1 to CH4 have no polarity control; swap the wires (+ and -) of "
                          "its speaker";
        }
        flags.push_back(std::move(flag));
    }
    return flags;
}

}  // namespace

std::string AmpChannelName(int address, int channel) {
    return "AMP-" + std::to_string(address) + " CH" + std::to_string(channel);
}

ArrivalAlignmentOutcome AlignByArrival(std::span<const MeasuredArrival> channels) {
    ArrivalAlignmentOutcome outcome;
    if (channels.empty()) {
        outcome.Error = "no measured channels given";
        return outcome;
    }
    for (std::size_t at = 0; at < channels.size(); ++at) {
        if (auto problem = ArrivalProblem(channels, at)) {
            outcome.Error = *problem;
            return outcome;
        }
    }
    ArrivalAlignment alignment;
    double latest = 0.0;
    for (const MeasuredArrival& c : channels) {
        const double delayMs =
            IsSubChannel(c.Channel) ? 0.0 : c.DelayCm / kSoundCentimetresPerMillisecond;
        // The values are positional and must follow the field order of ArrivalDelay.
        alignment.Delays.push_back({c.Address, c.Channel, c.ArrivalMs, c.ArrivalMs - delayMs, 0.0,
                                    std::nullopt, false, 0.0});
        // CH5 counts here too, with its arrival as its path, so a late subwoofer makes the others
        // wait.
        latest = std::max(latest, c.ArrivalMs - delayMs);
    }
    for (ArrivalDelay& d : alignment.Delays) {
        // Cannot be negative, since latest is at least as large as each path; only the upper end
        // of the code needs a limit.
        d.NeededCm = (latest - d.PathMs) * kSoundCentimetresPerMillisecond;
        const std::string name = AmpChannelName(d.Address, d.Channel);
        if (IsSubChannel(d.Channel)) {
            d.AlignedMs = d.ArrivalMs;
            alignment.Notes.push_back(
                d.NeededCm < 0.5
                    ? name + " has phase, not delay: it arrives last, and the others wait for it"
                    : name + " has phase, not delay: it would need " + Fixed(d.NeededCm, "%.0f") +
                          " cm; set its phase by ear or with align --crossover");
            continue;
        }
        const int code = static_cast<int>(std::lround(d.NeededCm));
        // Judged after rounding: 135.4 cm becomes 135 and is not clamped, 135.6 becomes 136 and
        // is.
        d.Clamped = code > kMaxDelayCm;
        d.DelayCode = std::min(code, kMaxDelayCm);
        // Uses the code actually chosen, so it can miss the latest path by the rounding, or by the
        // whole shortfall when clamped.
        d.AlignedMs = d.PathMs + *d.DelayCode / kSoundCentimetresPerMillisecond;
        if (d.Clamped) {
            alignment.Notes.push_back(name + " needs " + Fixed(d.NeededCm, "%.0f") +
                                      " cm of delay; it gets the largest, 135 cm (the arrivals "
                                      "differ by more than the delay can make up)");
        }
    }
    alignment.Inverted = PolarityFlags(channels);
    outcome.Result = std::move(alignment);
    return outcome;
}

}  // namespace orvan
