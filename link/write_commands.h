#pragma once

#include <cstdint>

#include "link/device_link.h"

// The register writes behind every setting. Each sends from the working settings of the
// current amplifier (unless it says otherwise), one register write per register, and
// keeps the model in step with what the amplifier was told (mute flags, the decoded
// crossover modes, the EQ FLAT indicator). Channel, band and address arguments out of
// range send nothing.
namespace orvan {

// Which side of a crossover / which tone shelf.
inline constexpr int kHighPassSide = 1;  // anything else: low-pass
inline constexpr int kBassShelf = 1;     // anything else: treble

// Level of channel 1..5 (6: every amplifier, see WriteAllLevels). A muted channel whose
// level changed since it was muted is unmuted by this write.
void WriteLevel(DeviceLink& link, int channel);
// The mute click: level 0 while muted (remembering the level), else the working level.
void WriteLevelOrMute(DeviceLink& link, int channel);
// The all-amplifier gain: the record levels of every amplifier on the link.
void WriteAllLevels(DeviceLink& link);
// The type and damping words of both sections of a channel's crossover.
void WriteCrossoverType(DeviceLink& link, int channel);
// The two stage frequencies of one section.
void WriteCrossoverFrequency(DeviceLink& link, int channel, int side);
void WriteToneFrequency(DeviceLink& link, int channel, int which);
void WriteToneGain(DeviceLink& link, int channel, int which);
// Delay of CH1..CH4.
void WriteDelay(DeviceLink& link, int channel);
// Phase of channel 5.
void WritePhase(DeviceLink& link);
// EQ band of a channel; bandByte = 16 * band. With useModel the value comes from the
// working settings (for CH1..CH4 from the lowest selected channel, which editing keeps
// equal to the others); otherwise `forced` is sent. A model gain goes out only while the
// band is switched on; a forced one always. A model value goes nowhere while the channel's
// EQ is bypassed: the amplifier plays the bypass (every band flat), and the panel, told
// through PanelHooks::EqBandHeldBack, sends the band when the bypass ends.
void WriteEqGain(DeviceLink& link, int channel, int bandByte, bool useModel, int forced);
void WriteEqFrequency(DeviceLink& link, int channel, int bandByte, bool useModel, int forced);
void WriteEqQ(DeviceLink& link, int channel, int bandByte, bool useModel, int forced);
// Every band gain of the selected channels: channel 5 first, then CH1..CH4.
void WriteAllEqGains(DeviceLink& link);
// Asks the amplifier at `address` to keep its current settings in its own memory.
void SaveToAmpMemory(DeviceLink& link, int address);

}  // namespace orvan
