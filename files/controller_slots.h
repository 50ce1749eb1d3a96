#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "link/channel_transmission.h"
#include "link/device_link.h"
#include "link/operation_ui.h"
#include "model/amp_kind.h"
#include "model/amp_record.h"

// The DORVEX remote controller's four configuration slots. Each slot exists twice: as a
// settings file Config_<s>.zov in the current directory, and as an image of every present
// amplifier's settings in the controller's memory. This file knows where each setting
// sits in that memory, writes all present amplifiers into a slot, and overlays one
// amplifier's record from a slot.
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
// A section counts as on when either of its stages is on.
std::uint16_t CrossoverEnableMask(const AmpRecord& record, AmpKind kind);

// The DORVEX menu's question caption and texts.
inline constexpr const char* kSlotCaption = "ZOV";
// "Do you want to save current AMP settings to Config_<s>.zov file?"
std::string SaveConfigQuestion(int slot);
// "Do you want to read Config_<s>.zov file?All of the AMP Settings will be changed!"
std::string ReadConfigQuestion(int slot);
// Told after a slot was saved in the controller but its Config_N.zov could not be written.
std::string SlotFileNotSavedText(int slot, const std::string& reason);
// The settings-file copy of a slot: Config_<s>.zov in the current directory.
std::filesystem::path SlotFilePath(int slot);
// Why slot `slot` cannot be read from its settings file, or nothing when Config_<s>.zov in
// the current directory is a settings file: "Config_<s>.zov is not in the current folder
// (<folder>)", or what SettingsFileProblem says about the file.
std::optional<std::string> SlotFileProblem(int slot);

// Writes slot `slot` of every present amplifier, then the TeamIdList and the SlotMask,
// showing its progress in the dots window. The working settings are stored first. Does
// nothing unless the controller is present, the slot is 1..4 and the link is open.
void SaveControllerSlot(DeviceLink& link, StatusWindow& status, int slot);

// Overlays the record of the amplifier at `address` with what slot `slot` holds for it.
// Values outside their range are not taken: the record keeps what it had (the slot
// file's values). A stage's slope comes from the controller, its family from the record;
// the stage-1 values go into both stages. When a read fails the controller is marked
// absent and the rest of this amplifier keeps its values. The dots window must be open.
void LoadControllerSlot(DeviceLink& link, StatusWindow& status, int address, int slot);

// DORVEX menu, Save of Config <slot>: asks, writes the slot file (whether or not that
// works), then saves the slot in the controller.
void SaveConfigCommand(DeviceLink& link, const OperationUi& ui, int slot);
// DORVEX menu, Read of Config <slot>: asks, then applies the slot file to every amplifier
// with the controller's slot laid over it. A read never loads what is not there: it is
// refused when the slot file is not a settings file (before the question), and -- when the
// controller's slot is to be laid over it -- when the controller's SlotMask says the slot
// holds no save or the controller does not answer that question (one memory read after the
// question). A refusal is told through ui.questions.Inform with caption "ZOV" and returned
// as the same one line; nothing is then sent and no record changes. The texts:
//   "<SlotFileProblem>; nothing was sent"
//   "Config <s> has not been saved to the remote controller; nothing was sent"
//   "Config <s> could not be checked: the remote controller did not answer; nothing was sent"
// Returns nothing when the read ran, and when the user answered no. When it ran, what the
// apply did goes into `applied`, for the panel to keep; without `applied` the model alone
// follows it (KeepOnModel).
std::optional<std::string> ReadConfigCommand(DeviceLink& link, const OperationUi& ui, int slot,
                                             WholeSends* applied = nullptr);

}  // namespace orvan
