#pragma once

#include <cstdint>
#include <functional>

#include "link/register_map.h"
#include "model/amp_record.h"

// From register words back to settings: the one reading of what an amplifier holds, used by
// discovery on the words it reads over the link and by the simulated car on the simulated
// amplifiers' registers, so that both see the same channel. Each decoder reads its registers
// through `read` in map order within its block (the order discovery sends its reads in), and
// every word decodes into a defined value, a failed read's 0xFFFFFFFF included.
namespace orvan {

using RegisterReader = std::function<std::uint32_t(reg::Register)>;

// Bass and treble shelves of channel 1..5.
ToneSettings DecodeTone(const RegisterReader& read, int channel);

// One crossover section: its four type and damping words first, then its two stage
// frequencies. Both stages always carry the same mode, so the one decoded mode goes into
// both stage modes of the side.
void DecodeSection(const RegisterReader& read, int channel, reg::Pass pass,
                   ChannelSettings& settings);

// Frequency, Q and gain of one band.
EqBand DecodeEqBand(const RegisterReader& read, int channel, int band);

// The level code 0..30 of channel 1..5.
std::uint8_t DecodeLevel(const RegisterReader& read, int channel);

// The delay code (centimetres of path, 0..135) of CH1..CH4.
std::uint8_t DecodeDelay(const RegisterReader& read, int channel);

// Channel 5's phase in degrees, 0..180.
std::uint16_t DecodePhase(const RegisterReader& read);

// Every setting of channel 1..5 that the amplifier keeps in registers, decoded as discovery
// leaves it in a record: every band switched on and the equaliser not bypassed (the
// amplifier keeps neither switch; a band switched off was sent flat). Channel 5 has no delay
// (0 here; its phase is DecodePhase's).
ChannelSettings DecodeChannel(const RegisterReader& read, int channel);

}  // namespace orvan
