#pragma once

#include <initializer_list>

#include "link/device_link.h"

// Sending whole parameter groups of a channel from the working settings, as the
// operations that transmit a complete amplifier do (applying a file, SendAll).
namespace orvan {

// The crossover filters of the channels: each channel's words and low-pass frequency,
// then each channel's words again and high-pass frequency. Every channel is sent its
// own crossover: the crossover page is set from that channel's stored modes before its
// words are made, and set back to the shown (lowest selected) channel afterwards.
void SendCrossovers(DeviceLink& link, std::initializer_list<int> channels);
// Bass frequency, bass gain, treble frequency, treble gain of CH1..CH4.
void SendTone(DeviceLink& link, int channel);
// Gains of bands 1..8; a band that is switched off is sent flat.
void SendEqGains(DeviceLink& link, int channel);
// Frequencies / Q codes of bands 1..8, whatever the band switches say.
void SendEqFrequencies(DeviceLink& link, int channel);
void SendEqQs(DeviceLink& link, int channel);

}  // namespace orvan
