#pragma once

#include <cstdint>
#include <optional>

#include "model/amp_record.h"

// The DORVEX remote controller's memory: four configuration slots holding an image of every
// present amplifier's settings, the TeamIdList of the amplifiers found and the SlotMask of
// the slots saved, and where each setting sits in a slot's image.
namespace orvan {

// Where things live in the controller's memory.
inline constexpr int kControllerSlotCount = 4;       // slots 1..4
inline constexpr int kSlotBytes = 500;               // one amplifier's image in one slot
inline constexpr int kSlotPlacesPerAddress = 5;      // places per amplifier address; 4 are used
inline constexpr std::uint16_t kTeamIdList = 35006;  // kind byte of each found amplifier,
                                                     // ascending address order
inline constexpr int kTeamIdListLength = 10;         // 35006..35015
inline constexpr std::uint16_t kSlotMask = 35016;    // bit s-1: slot s saved since the
                                                     // TeamIdList last changed

constexpr bool IsControllerSlot(int slot) {
    return slot >= 1 && slot <= kControllerSlotCount;
}

// First byte of slot `slot` (1..4) of the amplifier with address nibble `nibble` (1..10):
// ((n - 1) * 5 + (s - 1)) * 500. Nothing for any other nibble or slot, whose image would
// land outside the slot area (nibbles 15 and up would overwrite the TeamIdList).
constexpr std::optional<std::uint16_t> SlotBase(int nibble, int slot) {
    if (nibble < 1 || nibble > kAddressCount || !IsControllerSlot(slot)) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(((nibble - 1) * kSlotPlacesPerAddress + (slot - 1)) *
                                      kSlotBytes);
}

// Offsets of the settings from a slot's base. Two-byte values are kept high byte first.
namespace slot_layout {

// Bass and treble of channels 1..4: frequency (2 bytes), then gain code (1 byte).
constexpr int BassFreq(int channel) {
    return 18 + 6 * (channel - 1);
}
constexpr int BassGain(int channel) {
    return 20 + 6 * (channel - 1);
}
constexpr int TrebleFreq(int channel) {
    return 21 + 6 * (channel - 1);
}
constexpr int TrebleGain(int channel) {
    return 23 + 6 * (channel - 1);
}

// One crossover section: per stage a mode byte (slope bits only) and a 2-byte frequency.
struct SectionOffsets {
    int stage1Mode;
    int stage1Freq;
    int stage2Mode;
    int stage2Freq;
};
// Channels 1..4 keep their sections from 42 on, 16 bytes per channel; channel 5 from 299.
constexpr int SectionsBase(int channel) {
    return IsSubChannel(channel) ? 299 : 42 + 16 * (channel - 1);
}
constexpr SectionOffsets LowPass(int channel) {
    const int b = SectionsBase(channel);
    return {b, b + 1, b + 4, b + 5};
}
constexpr SectionOffsets HighPass(int channel) {
    const int b = SectionsBase(channel) + 8;
    return {b, b + 1, b + 4, b + 5};
}

// EQ band k (1..8) of channel 1..5: frequency (2 bytes), Q code, gain code.
constexpr int EqBase(int channel) {
    return IsSubChannel(channel) ? 331 : 106 + 32 * (channel - 1);
}
constexpr int EqFreq(int channel, int band) {
    return EqBase(channel) + 4 * (band - 1);
}
constexpr int EqQ(int channel, int band) {
    return EqFreq(channel, band) + 2;
}
constexpr int EqGain(int channel, int band) {
    return EqFreq(channel, band) + 3;
}

// Delay code of channels 1..4.
constexpr int Delay(int channel) {
    return 234 + (channel - 1);
}
// Level code of channels 1..5; 262, between the CH2 and CH3 levels, is never written.
constexpr int Level(int channel) {
    return IsSubChannel(channel) ? 419 : 260 + (channel - 1) + (channel >= 3 ? 1 : 0);
}
// Crossover enable mask, 2 bytes.
inline constexpr int kCrossoverMask = 265;
// Phase code of channel 5, 2 bytes.
inline constexpr int kPhase = 428;

}  // namespace slot_layout

// Only the slope bits of a stage's CrossoverMode are kept in a slot.
inline constexpr std::uint8_t kSlotModeBits = 0x03;

// Crossover enable mask: which sections are on. Bits 2(c-1) and 2(c-1)+1 are the low-pass
// and high-pass sections of channels 1..4, bit 8 channel 5's low-pass (always on), bit 9
// channel 5's high-pass. Bits of channels an amplifier of the kind lacks stay 0.
constexpr std::uint16_t LowPassEnableBit(int channel) {
    return static_cast<std::uint16_t>(1u << (IsSubChannel(channel) ? 8 : 2 * (channel - 1)));
}
constexpr std::uint16_t HighPassEnableBit(int channel) {
    return static_cast<std::uint16_t>(1u << (IsSubChannel(channel) ? 9 : 2 * (channel - 1) + 1));
}
}  // namespace orvan
