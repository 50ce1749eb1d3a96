#include <string>

#include "model/channel_names.h"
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
    FinishStep();
    SwitchTo(address, true);
}

void ControlPanel::SwitchToAmplifier(int address) {
    SwitchTo(address, false);
}

// Selecting by click first keeps the edits of the amplifier left (and which of its
// channels were muted, at what level), and shows the new one with the mutes it was left
// with; switching after a settings file replaced the records does neither.
void ControlPanel::SwitchTo(int address, bool byClick) {
    AmpModel& model = Model();
    if (!AmpModel::IsAddress(address) || !InMask(model.AddressMask, address)) {
        return;
    }
    if (byClick) {
        RememberMutes();
        model.StoreWorking();
    } else {
        // A settings file replaced the records: what was muted before is history, and every
        // band went out with the rest.
        state_.Mutes.fill(RememberedMutes{});
        state_.HeldBackBands = {};
    }
    model.CurrentAddress = static_cast<std::uint8_t>(address);
    state_.Dirty.Amplifiers = true;
    model.AvailableChannels = model.ChannelsForKind(address);
    ShowAmplifier(address, true);
    if (byClick) {
        model.Working.Muted.fill(false);
        RestoreMutes();
    }
    SelectField(0);
    SetActivePanel(skin::PanelId::AmplifierAddress);
}

void ControlPanel::RememberMutes() {
    const AmpModel& model = Model();
    if (!AmpModel::IsAddress(model.CurrentAddress)) {
        return;
    }
    RememberedMutes& memory = state_.Mutes[model.CurrentAddress];
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        memory.Muted[channel - 1] = model.Working.Muted[channel - 1];
        memory.Level[channel - 1] = model.Working.Channel(channel).Gain;
    }
}

// Back at an amplifier left with muted channels: they show muted again with the level they
// had, which unmuting sends. A channel whose stored level is no longer the 0 of the mute
// was changed meanwhile (a file, a factory default, the all-amplifier gain): the new level
// counts and the mute is over.
void ControlPanel::RestoreMutes() {
    AmpModel& model = Model();
    const int address = model.CurrentAddress;
    if (!AmpModel::IsAddress(address)) {
        return;
    }
    RememberedMutes& memory = state_.Mutes[address];
    const AmpRecord& record = model.Record(address);
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        const std::size_t i = static_cast<std::size_t>(channel - 1);
        if (memory.Muted[i] && InMask(model.AvailableChannels, channel) &&
            record.Channel(channel).Gain == 0) {
            model.Working.IsMuted(channel) = true;
            model.Working.PreMute(channel) = memory.Level[i];
            model.Working.Channel(channel).Gain = memory.Level[i];
        }
    }
    memory = RememberedMutes{};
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
    if (IsSubChannel(channel)) {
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
    FinishStep();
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
    const ClickStep step(*this, ChannelName(channel) + " mute");
    AmpModel& model = Model();
    if (channel >= 1 && channel <= kChannelCount && InMask(model.AvailableChannels, channel)) {
        bool& muted = model.Working.IsMuted(channel);
        muted = !muted;
        SendLevelOrMute(channel);
    }
    state_.Dirty.Gains = true;
    SetActivePanel(skin::PanelId::GainLevel);
}

}  // namespace orvan
