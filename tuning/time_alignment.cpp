/*
 * Turns speaker distances into delay codes that make nearer speakers wait for the farthest. A
 * first pass checks and converts every distance while finding the largest; only then can a second
 * pass work out each delay. The first bad entry stops the work with an error, and Result is filled
 * only at the very end, so a caller gets either a full alignment or an error line.
 */
#include "tuning/time_alignment.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/amp_record.h"
#include "model/channel_names.h"

namespace orvan {

namespace {

constexpr double kMaxDistanceCm = 10000.0;  // 100 m: nothing in a car, or a room, is further

std::string Centimetres(double cm) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f cm", cm);
    return text;
}

std::string Given(double distance, DistanceUnit unit) {
    char text[48];
    std::snprintf(text, sizeof text, "%g %s", distance, unit == DistanceUnit::Inches ? "in" : "cm");
    return text;
}

}  // namespace

AlignmentOutcome AlignByDistance(std::span<const SpeakerDistance> speakers, DistanceUnit unit) {
    AlignmentOutcome outcome;
    if (speakers.empty()) {
        outcome.Error = "no speaker distances given";
        return outcome;
    }
    const double toCm = unit == DistanceUnit::Inches ? kCentimetresPerInch : 1.0;
    Alignment alignment;
    double farthest = 0.0;
    for (const SpeakerDistance& speaker : speakers) {
        // Named before the range check, so that the error can name a channel that does not exist.
        const std::string name = ChannelName(speaker.Channel);
        if (speaker.Channel < 1 || speaker.Channel > kChannelCount) {
            outcome.Error = name + ": the amplifiers have channels 1 to 5";
            return outcome;
        }
        if (std::ranges::any_of(alignment.Delays, [&](const ChannelDelay& d) {
                return d.Channel == speaker.Channel;
            })) {
            outcome.Error = name + " is given twice";
            return outcome;
        }
        const double cm = speaker.Distance * toCm;
        // Written as a negated range so that not-a-number fails too: its comparisons are false.
        // The limit is shown in the caller's unit, 3937.01 in for inches.
        if (!(cm > 0.0 && cm <= kMaxDistanceCm)) {
            outcome.Error = name + ": distance " + Given(speaker.Distance, unit) +
                            ": must be above 0 and at most " + Given(kMaxDistanceCm / toCm, unit);
            return outcome;
        }
        alignment.Delays.push_back({speaker.Channel, cm, 0.0, std::nullopt, false});
        // Every speaker counts here, a sub channel too, so the others wait for it even though it
        // gets no delay itself.
        farthest = std::max(farthest, cm);
    }
    for (ChannelDelay& delay : alignment.Delays) {
        delay.NeededCm = farthest - delay.DistanceCm;
        const std::string name = ChannelName(delay.Channel);
        if (IsSubChannel(delay.Channel)) {
            // Under half a centimetre counts as farthest, so a tie or a tiny gap does not ask for
            // a phase change.
            alignment.Notes.push_back(
                delay.NeededCm < 0.5
                    ? name +
                          " has phase, not delay: it is the farthest speaker, and the others "
                          "wait for it"
                    : name + " has phase, not delay: it would need " + Centimetres(delay.NeededCm) +
                          "; set its phase by ear or by measurement");
            continue;
        }
        // Rounded before the limit is tested: 135.4 cm becomes 135 and is not clamped, while 135.5
        // becomes 136 and is. Speakers at 60 and 100 inches are 152.4 and 254 cm away, so the
        // nearer needs 101.6 and gets 102.
        const int code = static_cast<int>(std::lround(delay.NeededCm));
        delay.Clamped = code > kMaxDelayCm;
        delay.DelayCode = std::min(code, kMaxDelayCm);
        if (delay.Clamped) {
            alignment.Notes.push_back(name + " needs " + Centimetres(delay.NeededCm) +
                                      " of delay; it gets the largest, 135 cm (the distances "
                                      "differ by more than the delay can make up)");
        }
    }
    outcome.Result = std::move(alignment);
    return outcome;
}

}  // namespace orvan
