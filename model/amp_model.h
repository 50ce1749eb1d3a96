#pragma once

#include <array>
#include <cassert>
#include <cstdint>

#include "model/amp_kind.h"
#include "model/amp_record.h"
#include "model/working_settings.h"

namespace orvan {

// Everything the program knows about the amplifiers on the link: which addresses answer
// and what they are, the stored settings of every address, and the settings of the one
// amplifier being edited. Plain data with the operations that move settings between the
// records and the working copy. A fresh model is all zero.
class AmpModel {
  public:
    // Identity word per address 0..10 (0 is never used); 0 = nothing answered.
    // Bits 0-3 address nibble, 4-7 AmpKind, 8 pair 1-2 fitted, 9 pair 3-4 fitted.
    std::array<std::uint16_t, kAddressCount + 1> AmpTable{};
    std::array<AmpRecord, kAddressCount> Records{};  // address a at index a - 1
    WorkingSettings Working;

    std::uint8_t CurrentAddress = 0;     // 1..10 once discovery has run
    std::uint32_t AddressMask = 0;       // bit n - 1: address nibble n answered
    std::uint8_t AvailableChannels = 0;  // bit 0 = CH1 … bit 4 = CH5
    std::uint8_t ChannelMask = 0;        // channels the next edit applies to
    bool DeviceOpen = false;             // the USB link is open

    static constexpr bool IsAddress(int address) {
        return address >= 1 && address <= kAddressCount;
    }
    // address 1..10.
    AmpRecord& Record(int address) {
        assert(IsAddress(address));
        return Records[address - 1];
    }
    const AmpRecord& Record(int address) const {
        assert(IsAddress(address));
        return Records[address - 1];
    }

    // Writes the factory values into the record of an address; other addresses are
    // ignored.
    void ResetRecord(int address);
    // Copies the working settings into the record of CurrentAddress, for the blocks the
    // current amplifier has (all of them while no device is open). Muted channels are
    // stored with level 0.
    void StoreWorking();
    // Copies the record of an address into the working settings, for the blocks its
    // amplifier has, and restores the crossover page from the stored modes. Does
    // nothing for an address where no amplifier answered. The band-enable masks are
    // taken only with withEqStatus.
    void LoadWorking(int address, bool withEqStatus);
    // The working settings showing the amplifier at `address` in full would leave: its
    // record loaded over the working settings as LoadWorking loads it, band switches
    // included, and the crossover page of the lowest selected channel. What is sent to an
    // amplifier other than the one shown is made from these, the model left as it is.
    WorkingSettings WorkingFor(int address) const;
    // Number of addresses 1..10 where an amplifier answered.
    std::uint8_t CountFound() const;
    // The channels an amplifier at the address offers; also selects its start channels
    // (CH5 for a subwoofer, CH1 and CH2 otherwise) into ChannelMask.
    std::uint8_t ChannelsForKind(int address);
    // The kind of amplifier at an address (AmpKind::None for an address out of range).
    AmpKind KindOf(int address) const;
    // The kind the panel edits and StoreWorking keeps: the kind discovery found at the
    // current address, for the rest of the run (also after the link was lost). Only a
    // program that found no amplifier and has no device treats the current address as a
    // five-channel amplifier, so that everything can be tried offline.
    AmpKind EditedKind() const;

  private:
    void LoadInto(WorkingSettings& working, int address, bool withEqStatus) const;
};

// The model side of showing an amplifier on the panel: its record is loaded into the
// working set (with the band-enable masks when `full`), the crossover page follows the
// lowest selected channel, and the high-pass side of the page is the one shown.
void ShowAmplifierModel(AmpModel& model, int address, bool full);
// The model side of switching the panel to an amplifier without storing the working
// set first: it becomes current, its kind decides the channels, it is shown in full.
// Addresses not in AddressMask are ignored.
void SwitchToAmplifierModel(AmpModel& model, int address);

}  // namespace orvan
