#pragma once

#include <complex>
#include <optional>

#include "model/response.h"
#include "sim/sim_amplifier.h"

// What a simulated amplifier channel does to the signal on its input, worked out from its
// registers alone: the words are decoded into settings by the decoders discovery reads an
// amplifier back with (link/register_decoding.h), and those run as the channel filters of
// model/response.h, then the channel's delay (CH1..CH4) or phase (CH5), its level, and its
// mute. So the car hears exactly what the program has sent, and no more: a setting the
// program believes it sent but did not reach the registers is not heard.
namespace orvan {

struct AmplifierOutput {
    ChannelFilters Filters;  // crossover, equaliser, bass and treble, level
    // CH1..CH4: centimetres of sound path the channel is held back by (the panel's TIME
    // DELAY (CM)).
    double DelayCm = 0.0;
    // CH5: the phase control, a first-order all-pass that lags this many degrees at the
    // channel's low-pass frequency (where a subwoofer meets the rest): 0 leaves the signal
    // alone, 180 turns it over at every frequency, and in between the lag grows from none
    // at the bottom to 180 degrees at the top, as an all-pass network does.
    double PhaseDegrees = 0.0;
    double PhaseReferenceHz = 0.0;
    // The level word the mute sends (that of level code 0): the channel plays nothing.
    bool Muted = false;

    std::complex<double> Response(double hz) const;
    // The phase control alone.
    std::complex<double> PhaseNetwork(double hz) const;
};

// The output of channel 1..5 of `amplifier` as its registers stand; nothing for a channel its
// kind lacks.
std::optional<AmplifierOutput> OutputOf(const SimAmplifier& amplifier, int channel);

}  // namespace orvan
