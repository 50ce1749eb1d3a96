#include "files/apply_settings.h"

#include <string>

#include "files/profile_file.h"
#include "files/slot_images.h"
#include "files/zov_file.h"
#include "link/channel_transmission.h"
#include "model/channel_names.h"

namespace orvan {
namespace {

// What the dots window says as a step starts. It words two steps its own way: a pair's
// level is "Gain level.", and the EQ gains of a pair's first channel are named by the pair.
std::string ItemText(const TransmissionStep& step, AmpKind kind) {
    const bool pairLevel =
        step.Part == AmplifierPart::Level && step.LastChannel != step.FirstChannel;
    const bool pairEqGains =
        step.Part == AmplifierPart::EqGain && step.FirstChannel < 5 && step.FirstChannel % 2 == 1;
    if (!pairLevel && !pairEqGains) {
        return TransmissionStepText(step, kind);
    }
    return ChannelPairStepName(step.FirstChannel, step.FirstChannel + 1) + " " +
           (pairLevel ? "Gain level." : "EQ Gain.");
}

// Sends every setting of the current amplifier, announcing each step before it goes out:
// the text, then the window brought forward and painted. What it was sent from.
SentAmplifier TransmitAmplifier(DeviceLink& link, const AmpModel& model, StatusWindow& status,
                                int address) {
    const AmpTarget amp = TargetAt(model, address);
    // The file's band switches decide which bands are sent, so they are loaded too.
    const WorkingSettings settings = model.WorkingFor(address);
    SendWholeAmplifier(link, settings, amp, [&](const TransmissionStep& step, StepMoment moment) {
        if (moment == StepMoment::Starting) {
            status.SetText(StatusWindow::kItemLine, ItemText(step, amp.Kind));
            status.Restore();
            status.Repaint();
        }
    });
    return {.Address = address, .Settings = settings};
}

}  // namespace

std::string ApplyQuestionText(const AmpModel& model, const std::filesystem::path& path) {
    return ApplyQuestionText(model, ProfileDocument::Load(path));
}

std::string ApplyQuestionText(const AmpModel& model, const ProfileDocument& document) {
    // What the window shows is what a Yes replaces: the edits of the amplifier shown count
    // as its record.
    AmpModel shown = model;
    shown.StoreWorking();
    std::string counts;
    for (int address = 1; address <= kAddressCount; ++address) {
        if (model.AmpTable[address] == 0) {
            continue;
        }
        const ReadingChanges changes = ValuesReadingChanges(shown, address, document);
        counts += counts.empty() ? " " : ", ";
        counts += "AMP-" + std::to_string(address) + " ";
        counts += changes.Changed == 0
                      ? std::string("none")
                      : std::to_string(changes.Changed) + " of " + std::to_string(changes.Values);
    }
    if (counts.empty()) {
        return kApplyQuestion;
    }
    return std::string(kApplyQuestion) + "\n\nValues this file changes:" + counts + ".";
}

std::optional<WholeSends> ApplySettingsFile(DeviceLink& link, AmpModel& model,
                                            const OperationUi& ui,
                                            const std::filesystem::path& path, bool ask, int slot) {
    return ApplySettingsFile(link, model, ui, ProfileDocument::Load(path), ask, slot);
}

std::optional<WholeSends> ApplySettingsFile(DeviceLink& link, AmpModel& model,
                                            const OperationUi& ui, const ProfileDocument& document,
                                            bool ask, int slot) {
    if (ask && ui.questions.Ask("Orvan", ApplyQuestionText(model, document), Buttons::YesNo) !=
                   Answer::Yes) {
        return std::nullopt;
    }
    ReadSettingsFile(model, document);
    WholeSends done;
    if (!link.OperationsRun()) {
        return done;
    }
    const int remembered = model.CurrentAddress;
    ui.status.Open();
    for (int address = 1; address <= kAddressCount; ++address) {
        const std::uint16_t identity = model.AmpTable[address];
        if (identity == 0) {
            continue;
        }
        if (slot != 0 && link.RemotePresent) {
            LoadControllerSlot(link, ui.status, address, slot);
        }
        ui.status.SetText(StatusWindow::kStepLine,
                          "Setting AMP-" + std::to_string(identity & kIdentityAddressNibble));
        done.Sent.push_back(TransmitAmplifier(link, model, ui.status, address));
    }
    ui.status.Close();
    if (AmpModel::IsAddress(remembered) && (model.AddressMask >> (remembered - 1) & 1) != 0) {
        done.SwitchTo = remembered;
    }
    return done;
}

}  // namespace orvan
