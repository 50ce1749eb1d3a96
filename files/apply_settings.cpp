#include "files/apply_settings.h"

#include <string>

#include "files/controller_slots.h"
#include "files/zov_file.h"
#include "link/channel_transmission.h"
#include "link/write_commands.h"

namespace orvan {
namespace {

// Announces the next group: the text, then the window brought forward and painted.
void Announce(StatusWindow& status, const std::string& text) {
    status.SetText(StatusWindow::kItemLine, text);
    status.Restore();
    status.Repaint();
}

void TransmitPair(DeviceLink& link, StatusWindow& status, int first) {
    const int second = first + 1;
    const std::string pair =
        "Channel-(" + std::to_string(first) + " and " + std::to_string(second) + ") ";
    Announce(status, pair + "Gain level.");
    WriteLevel(link, first);
    WriteLevel(link, second);
    Announce(status, pair + "Xover.");
    SendCrossovers(link, {first, second});
    Announce(status, pair + "DelayTime.");
    WriteDelay(link, first);
    WriteDelay(link, second);
    Announce(status, pair + "Tone.");
    SendTone(link, first);
    SendTone(link, second);
    for (int channel : {first, second}) {
        const std::string name = "Channel-" + std::to_string(channel) + " EQ ";
        // The pair's text stands for the first channel's EQ gains.
        Announce(status, channel == first ? pair + "EQ Gain." : name + "Gain.");
        SendEqGains(link, channel);
        Announce(status, name + "Freq.");
        SendEqFrequencies(link, channel);
        Announce(status, name + "Q.");
        SendEqQs(link, channel);
    }
}

void TransmitChannelFive(DeviceLink& link, StatusWindow& status, AmpKind kind) {
    const std::string name = kind == AmpKind::Subwoofer ? "Channel Sub " : "Channel-5 ";
    Announce(status, name + "Gain Level.");
    WriteLevel(link, 5);
    Announce(status, name + "Xover.");
    SendCrossovers(link, {5});
    Announce(status, name + "Phase.");
    WritePhase(link);
    Announce(status, name + "EQ Gain.");
    SendEqGains(link, 5);
    Announce(status, name + "EQ Freq.");
    SendEqFrequencies(link, 5);
    Announce(status, name + "EQ Q.");
    SendEqQs(link, 5);
}

}  // namespace

void TransmitAmplifier(DeviceLink& link, StatusWindow& status) {
    AmpModel& model = link.Model();
    const AmpKind kind = model.KindOf(model.CurrentAddress);
    if (HasChannelsOneTwo(kind)) {
        TransmitPair(link, status, 1);
    }
    if (HasChannelsThreeFour(kind)) {
        TransmitPair(link, status, 3);
    }
    if (HasChannelFive(kind)) {
        TransmitChannelFive(link, status, kind);
    }
}

void ApplySettingsFile(DeviceLink& link, const OperationUi& ui, const std::filesystem::path& path,
                       bool ask, int slot) {
    if (ask && ui.questions.Ask("Orvan", kApplyQuestion, Buttons::YesNo) != Answer::Yes) {
        return;
    }
    AmpModel& model = link.Model();
    ReadSettingsFile(model, path);
    if (!model.DeviceOpen) {
        return;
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
        model.CurrentAddress = static_cast<std::uint8_t>(address);
        // The file's band switches decide which bands are sent, so they are loaded too.
        model.LoadWorking(address, true);
        TransmitAmplifier(link, ui.status);
    }
    ui.status.Close();
    if (AmpModel::IsAddress(remembered) && (model.AddressMask >> (remembered - 1) & 1) != 0) {
        link.Hooks().SwitchToAmplifier(model, remembered);
    }
}

}  // namespace orvan
