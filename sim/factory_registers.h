#pragma once

#include "sim/sim_amplifier.h"

namespace orvan {

// The registers of an amplifier as it leaves the factory: every register of the map
// holds the word the program would send for a freshly reset record (levels, tone,
// crossover type, damping and frequency words, EQ, delay, phase and the companion
// words written with the channel-5 level and the phase) for the channels the kind has.
// Registers outside the map, and those of channels the kind does not have, hold 0.
RegisterFiles FactoryRegisters(AmpKind kind);

}  // namespace orvan
