#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "files/slot_images.h"
#include "link/channel_transmission.h"
#include "link/device_link.h"
#include "link/operation_ui.h"

// The DORVEX menu's Save and Read of a configuration, with their texts. Each slot exists
// twice: as a settings file Config_<s>.zov in the current directory, and as an image of every
// present amplifier's settings in the controller's memory (files/slot_images.h).
namespace orvan {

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
