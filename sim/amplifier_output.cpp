#include "sim/amplifier_output.h"

#include <cmath>
#include <numbers>

#include "link/register_decoding.h"
#include "model/amp_kind.h"

namespace orvan {

namespace {

constexpr double kCentimetresPerSecond = 34300.0;

bool HasChannel(AmpKind kind, int channel) {
    if (IsSubChannel(channel)) {
        return HasChannelFive(kind);
    }
    if (channel == 1 || channel == 2) {
        return HasChannelsOneTwo(kind);
    }
    return (channel == 3 || channel == 4) && HasChannelsThreeFour(kind);
}

}  // namespace

std::complex<double> AmplifierOutput::PhaseNetwork(double hz) const {
    if (PhaseDegrees <= 0.0) {
        return 1.0;
    }
    if (PhaseDegrees >= 180.0) {
        return -1.0;
    }
    // (1 - s/wc) / (1 + s/wc) lags 2·atan(f/fc): PhaseDegrees at the reference.
    const double cornerHz = PhaseReferenceHz / std::tan(PhaseDegrees * std::numbers::pi / 360.0);
    const std::complex<double> s(0.0, hz / cornerHz);
    return (1.0 - s) / (1.0 + s);
}

std::complex<double> AmplifierOutput::Response(double hz) const {
    if (Muted) {
        return 0.0;
    }
    const double delayRadians = 2.0 * std::numbers::pi * hz * DelayCm / kCentimetresPerSecond;
    return Filters.Response(hz) * std::polar(1.0, -delayRadians) * PhaseNetwork(hz);
}

std::optional<AmplifierOutput> OutputOf(const SimAmplifier& amplifier, int channel) {
    if (!HasChannel(amplifier.Kind(), channel)) {
        return std::nullopt;
    }
    const RegisterReader read = [&amplifier](reg::Register where) {
        const SimProcessor processor = where.processor == reg::Processor::ChannelFive
                                           ? SimProcessor::Channel5
                                           : SimProcessor::Main;
        return amplifier.ReadRegister(processor, where.number).value_or(0xFFFFFFFFu);
    };
    const ChannelSettings settings = DecodeChannel(read, channel);
    AmplifierOutput output;
    output.Muted = settings.Gain == 0;
    output.Filters = ChannelFilters(settings, channel, false, output.Muted);
    if (IsSubChannel(channel)) {
        output.PhaseDegrees = DecodePhase(read);
        output.PhaseReferenceHz = SentFrequencyHz(settings.LP_Freq_B1);
    } else {
        output.DelayCm = settings.Delay_Time;
    }
    return output;
}

}  // namespace orvan
