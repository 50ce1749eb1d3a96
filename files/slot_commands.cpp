#include "files/slot_commands.h"

#include <utility>

#include <system_error>

#include "files/apply_settings.h"
#include "files/zov_file.h"
#include "link/remote_commands.h"

namespace orvan {
namespace {

constexpr const char* kNothingSent = "; nothing was sent";

// Whether the SlotMask byte marks slot `slot` as saved. A save writes only bits 0-3; a byte
// with any higher bit set was never written (a fresh controller's memory is all 0xFF), so
// no slot of it holds a save.
bool MarkedSaved(std::uint16_t mask, int slot) {
    constexpr std::uint16_t kSlotBits = (1u << kControllerSlotCount) - 1;
    return (mask & ~kSlotBits) == 0 && (mask >> (slot - 1) & 1u) != 0;
}

// Why the controller's slot must not be laid over the file: it was never saved (its bytes
// are 0xFF or an old team's, and would switch every crossover section on at 24 dB), or the
// controller does not say. Only asked when a read would take the slot from the controller.
std::optional<std::string> SlotNotSaved(DeviceLink& link, int slot) {
    if (!link.RemotePresent || !link.IsOpen()) {
        return std::nullopt;
    }
    const std::string config = "Config " + std::to_string(slot);
    const std::optional<std::uint16_t> mask = TryReadControllerMemory(link, kSlotMask);
    if (!mask) {
        return config + " could not be checked: the remote controller did not answer" +
               kNothingSent;
    }
    if (!MarkedSaved(*mask, slot)) {
        return config + " has not been saved to the remote controller" + kNothingSent;
    }
    return std::nullopt;
}

}  // namespace

std::string SaveConfigQuestion(int slot) {
    return "Do you want to save current AMP settings to Config_" + std::to_string(slot) +
           ".zov file?";
}

std::string ReadConfigQuestion(int slot) {
    return "Do you want to read Config_" + std::to_string(slot) +
           ".zov file?All of the AMP Settings will be changed!";
}

std::string SlotFileNotSavedText(int slot, const std::string& reason) {
    return "Config_" + std::to_string(slot) + ".zov could not be written in " +
           std::filesystem::current_path().string() + " (" + reason +
           "). The DORVEX keeps the slot, but reading it back needs that file.";
}

std::filesystem::path SlotFilePath(int slot) {
    return std::filesystem::path("Config_" + std::to_string(slot) + ".zov");
}

void SaveConfigCommand(DeviceLink& link, const OperationUi& ui, int slot) {
    if (!IsControllerSlot(slot) ||
        ui.questions.Ask(kSlotCaption, SaveConfigQuestion(slot), Buttons::YesNo) != Answer::Yes) {
        return;
    }
    // A slot file that cannot be written does not keep the slot from the controller, but
    // the user is told: the file is what a later Read takes the settings from.
    std::error_code error;
    const bool fileSaved = SaveSettingsFile(link.Model(), SlotFilePath(slot), &error);
    SaveControllerSlot(link, ui.status, slot);
    if (!fileSaved) {
        ui.questions.Inform(kSlotCaption, SlotFileNotSavedText(slot, error.message()));
    }
}

std::optional<std::string> SlotFileProblem(int slot) {
    const std::filesystem::path path = SlotFilePath(slot);
    std::error_code error;
    if (!std::filesystem::exists(path, error) && !error) {
        // The slot files live wherever the last file was opened or saved, which is easy to
        // lose track of: say which folder was looked in.
        const std::filesystem::path folder = std::filesystem::current_path(error);
        return path.string() + " is not in the current folder" +
               (error ? std::string() : " (" + folder.string() + ")");
    }
    return SettingsFileProblem(path);
}

std::optional<std::string> ReadConfigCommand(DeviceLink& link, const OperationUi& ui, int slot,
                                             WholeSends* applied) {
    if (!IsControllerSlot(slot)) {
        return std::nullopt;
    }
    const auto refuse = [&ui](const std::string& text) -> std::optional<std::string> {
        ui.questions.Inform(kSlotCaption, text);
        return text;
    };
    // Without its file a read would send the reading defaults for everything the
    // controller does not keep (filter families, band switches): refused before asking.
    if (const auto problem = SlotFileProblem(slot)) {
        return refuse(*problem + kNothingSent);
    }
    if (ui.questions.Ask(kSlotCaption, ReadConfigQuestion(slot), Buttons::YesNo) != Answer::Yes) {
        return std::nullopt;
    }
    if (const auto problem = SlotNotSaved(link, slot)) {
        return refuse(*problem);
    }
    std::optional<WholeSends> done =
        ApplySettingsFile(link, link.Model(), ui, SlotFilePath(slot), false, slot);
    if (applied == nullptr) {
        KeepOnModel(link.Model(), done);
    } else if (done) {
        *applied = std::move(*done);
    }
    return std::nullopt;
}

}  // namespace orvan
