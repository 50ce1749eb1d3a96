#include "link/write_commands.h"
#include "panel/control_panel.h"

namespace orvan {
namespace {

bool InMask(std::uint32_t mask, int number) {
    return number >= 1 && number <= 32 && (mask >> (number - 1) & 1u) != 0;
}

}  // namespace

void ControlPanel::SelectAmplifier(int address) {
    if (address == Model().CurrentAddress) {
        return;
    }
    SwitchTo(address, true);
}

void ControlPanel::SwitchToAmplifier(int address) {
    SwitchTo(address, false);
}

// Selecting by click first keeps the edits of the amplifier left, and starts the new one
// unmuted; switching after a settings file replaced the records does neither.
void ControlPanel::SwitchTo(int address, bool byClick) {
    AmpModel& model = Model();
    if (!AmpModel::IsAddress(address) || !InMask(model.AddressMask, address)) {
        return;
    }
    if (byClick) {
        model.StoreWorking();
    }
    model.CurrentAddress = static_cast<std::uint8_t>(address);
    state_.Dirty.Amplifiers = true;
    model.AvailableChannels = model.ChannelsForKind(address);
    ShowAmplifier(address, true);
    if (byClick) {
        model.Working.Muted.fill(false);
    }
    SelectField(0);
    SetActivePanel(skin::PanelId::AmplifierAddress);
}

void ControlPanel::SwitchToAmplifier(AmpModel& model, int address) {
    if (&model != &Model()) {
        SwitchToAmplifierModel(model, address);  // not the model this panel shows
        return;
    }
    SwitchToAmplifier(address);
}

int ControlPanel::ChannelMaskAfterClick(int channel) const {
    const AmpModel& model = Model();
    int mask = model.ChannelMask ^ ChannelBit(channel);
    const bool nowSelected = (mask & ChannelBit(channel)) != 0;
    // Selecting CH1 or CH3 takes its partner along; deselecting leaves the partner.
    if (channel == 1 && nowSelected && InMask(model.AvailableChannels, 2)) {
        mask |= ChannelBit(2);
    }
    if (channel == 3 && nowSelected && InMask(model.AvailableChannels, 4)) {
        mask |= ChannelBit(4);
    }
    // Channel 5 is edited alone.
    if (channel == 5) {
        mask = kChannelFiveOnly;
    } else {
        mask &= ~kChannelFiveOnly;
    }
    return mask == 0 ? kChannelsOneTwo : mask;
}

void ControlPanel::ChannelClick(int channel) {
    AmpModel& model = Model();
    if (channel < 1 || channel > kChannelCount || !InMask(model.AvailableChannels, channel)) {
        return;
    }
    model.ChannelMask = static_cast<std::uint8_t>(ChannelMaskAfterClick(channel));
    const bool subwooferAlone = model.ChannelMask == kChannelFiveOnly;
    model.Working.Crossover.HpAvailable = !subwooferAlone;
    model.Working.Crossover.BpAvailable = !subwooferAlone;
    state_.Dirty.Channels = true;
    RefreshCrossoverPage();
    RefreshTonePage();
    RefreshEqPages();
    SelectField(0);
    SetActivePanel(skin::PanelId::ChannelSelect);
}

void ControlPanel::MuteClick(int channel) {
    AmpModel& model = Model();
    if (channel >= 1 && channel <= kChannelCount && InMask(model.AvailableChannels, channel)) {
        bool& muted = model.Working.IsMuted(channel);
        muted = !muted;
        WriteLevelOrMute(link_, channel);
    }
    state_.Dirty.Gains = true;
    SetActivePanel(skin::PanelId::GainLevel);
}

}  // namespace orvan
