#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "link/groups.h"
#include "link/register_map.h"
#include "link/write_log.h"
#include "model/amp_model.h"

// The register writes behind every setting, built from values handed in and sent by
// DeviceLink::WriteRegisters: nothing here reads or changes the model behind the caller's
// back. Channel, band and amplifier arguments out of range give no writes.
namespace orvan {

// The amplifier a list of writes is meant for: the address nibble its frames carry and
// what kind it is.
struct AmpTarget {
    std::uint8_t Nibble = 0;
    AmpKind Kind = AmpKind::None;
    friend bool operator==(const AmpTarget&, const AmpTarget&) = default;
};

// The amplifier discovery found at `address` (nibble 0 and no kind where nothing answered
// or the address is out of range).
AmpTarget TargetAt(const AmpModel& model, int address);

using RegisterWrites = std::vector<RegisterWrite>;

// A tone shelf of a channel.
enum class Shelf { Bass, Treble };
// Which value of an EQ band a write carries.
enum class EqBandValue { Gain, Frequency, Q };

// The level code of channel 1..5 (channel 5 with its two companion words).
RegisterWrites LevelWrites(AmpTarget target, int channel, std::uint8_t levelCode);
// The all-amplifier gain: every amplifier on the link gets the levels its record holds.
RegisterWrites EveryAmplifierLevelWrites(const AmpModel& model);
// The type and damping words of both sections of a channel, made from the crossover page
// `page`; the family and slope the words settle on are written back into it (see
// Coefficient), so a caller sending several channels from one page hands the same one on.
RegisterWrites CrossoverTypeWrites(AmpTarget target, int channel, CrossoverPanelState& page);
// The low-pass (B1/B2) and high-pass (B3/B4) modes the eight words of CrossoverTypeWrites
// stand for; nothing for a list that is not such words.
struct SentModes {
    std::uint8_t LowPass = 0;
    std::uint8_t HighPass = 0;
};
std::optional<SentModes> ModesOfCrossoverWrites(const RegisterWrites& writes, int channel);
// The same from a channel's own stored modes, whatever page is shown.
RegisterWrites OwnCrossoverTypeWrites(AmpTarget target, int channel,
                                      const ChannelSettings& settings);
// Both stage frequencies of one section, from the one frequency the panel shows.
RegisterWrites CrossoverFrequencyWrites(AmpTarget target, int channel, reg::Pass pass,
                                        std::uint32_t hz);
RegisterWrites ToneFrequencyWrites(AmpTarget target, int channel, Shelf shelf, std::uint32_t hz);
RegisterWrites ToneGainWrites(AmpTarget target, int channel, Shelf shelf, std::uint8_t code);
// Delay of CH1..CH4.
RegisterWrites DelayWrites(AmpTarget target, int channel, std::uint16_t code);
// Phase of channel 5, then its companion.
RegisterWrites PhaseWrites(AmpTarget target, std::uint16_t phase);
// One value of band 1..8 of a channel: a gain or Q code, or a frequency in Hz.
RegisterWrites EqBandWrites(AmpTarget target, int channel, int band, EqBandValue which, int value);
// One band value of a channel as the panel shows it: taken from the lowest selected of
// CH1..CH4 for those channels (editing keeps the others equal to it), from channel 5 for
// itself. A gain goes out only while the band is switched on. Nothing goes out while the
// channel's EQ is bypassed: the amplifier plays every band flat until the bypass ends.
RegisterWrites ShownEqBandWrites(AmpTarget target, const WorkingSettings& settings,
                                 std::uint8_t selection, int channel, int band, EqBandValue which);
// Asks the amplifier to keep its current settings in its own memory.
RegisterWrites StoreWrites(AmpTarget target);

// What a group sends to `target`, from `settings` (the working settings of that amplifier)
// and the channels `selection` selects (bit 0 = CH1), as GroupTarget describes. The
// all-amplifier level reaches beyond one amplifier: EveryAmplifierLevelWrites.
RegisterWrites GroupWrites(const GroupChange& change, const WorkingSettings& settings,
                           std::uint8_t selection, AmpTarget target);

}  // namespace orvan
