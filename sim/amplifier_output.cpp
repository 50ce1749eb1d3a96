/*
 * Turns the registers of one simulated channel into a complex frequency response. OutputOf decodes
 * them into settings and fills an AmplifierOutput, whose Response can then be asked at one
 * frequency after another without going back to the amplifier, so later register writes need a new
 * OutputOf.
 */
#include "sim/amplifier_output.h"

#include <cmath>

#include "link/register_decoding.h"
#include "model/amp_kind.h"

namespace orvan {

namespace {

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
    return PhaseControlResponse(PhaseDegrees, PhaseReferenceHz, hz);
}

std::complex<double> AmplifierOutput::Response(double hz) const {
    if (Muted) {
        return 0.0;
    }
    // OutputOf sets either the delay or the phase and leaves the other at zero, so the one product
    // serves both sorts of channel.
    return Filters.Response(hz) * DelayResponse(DelayCm, hz) * PhaseNetwork(hz);
}

std::optional<AmplifierOutput> OutputOf(const SimAmplifier& amplifier, int channel) {
    if (!HasChannel(amplifier.Kind(), channel)) {
        return std::nullopt;
    }
    const RegisterReader read = [&amplifier](reg::Register where) {
        const SimProcessor processor = where.processor == reg::Processor::ChannelFive
                                           ? SimProcessor::Channel5
                                           : SimProcessor::Main;
        // A register without a value reads as all ones, so the decoders are still handed a word.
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
