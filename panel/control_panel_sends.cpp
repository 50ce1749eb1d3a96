#include <algorithm>

#include "link/bulk_operations.h"
#include "link/dispatcher.h"
#include "link/register_writes.h"
#include "model/crossover.h"
#include "panel/control_panel.h"
#include "panel/field_values.h"

// What the panel sends and what it keeps of each send: the amplifier is told through the
// dispatcher and the register writes, and the panel notes here what the amplifier now
// holds (a mute ended by a level, the crossover modes read from the words sent, the EQ FLAT
// indicator, the band values a bypass keeps back).
namespace orvan {
namespace {

bool IsCrossoverGroup(Group group) {
    const int number = static_cast<int>(group);
    return (number >= static_cast<int>(Group::CrossoverOnOff) &&
            number <= static_cast<int>(Group::LowPassButton)) ||
           (number >= static_cast<int>(Group::Butterworth) &&
            number <= static_cast<int>(Group::Slope24));
}

// A level went out for a channel: a mute ends when the level differs from the one the
// channel had when it was muted.
void EndMuteIfLevelChanged(WorkingSettings& working, int channel) {
    if (working.IsMuted(channel) && working.PreMute(channel) != working.Channel(channel).Gain) {
        working.IsMuted(channel) = false;
    }
}

// A channel's crossover went out from the page: the page settles on the family and slope
// the words were made from, and the channel's modes are those the words stand for (a
// Bessel 6 dB subsonic would read as Butterworth, so under Bessel the modes stay).
void NoteCrossoverSent(WorkingSettings& working, int channel, CrossoverPanelState& page) {
    const std::optional<SentModes> modes =
        ModesOfCrossoverWrites(CrossoverTypeWrites({}, channel, page), channel);
    if (page.BesselSelected || !modes) {
        return;
    }
    ChannelSettings& settings = working.Channel(channel);
    settings.LP_Mode_B1 = settings.LP_Mode_B2 = modes->LowPass;
    settings.HP_Mode_B3 = settings.HP_Mode_B4 = modes->HighPass;
}

}  // namespace

AmpTarget ControlPanel::ShownTarget() const {
    return TargetAt(Model(), Model().CurrentAddress);
}

void ControlPanel::Send(Group group, GroupTarget target) {
    dispatcher_.Dispatch(group, target);
    NoteSent({group, target});
}

void ControlPanel::ScheduleSend(Group group, GroupTarget target) {
    dispatcher_.Schedule(group, target,
                         [this, change = GroupChange{group, target}] { NoteSent(change); });
}

void ControlPanel::NoteSent(const GroupChange& change) {
    AmpModel& model = Model();
    WorkingSettings& working = model.Working;
    const GroupTarget& to = change.Target;
    const bool selected = to.Scope == GroupScope::SelectedChannels;
    if (change.Group == Group::Level) {
        std::uint8_t reached = IsChannel(to.Channel) ? ChannelBit(to.Channel) : 0;
        if (to.Scope == GroupScope::EveryAmplifier) {
            for (int address = 1; address <= kAddressCount; ++address) {
                reached |= MasterLevelChannels(model.AmpTable[static_cast<std::size_t>(address)]);
            }
        }
        for (int channel = 1; channel <= kChannelCount; ++channel) {
            if ((reached & ChannelBit(channel)) != 0) {
                EndMuteIfLevelChanged(working, channel);
            }
        }
    } else if (selected && IsCrossoverGroup(change.Group)) {
        for (int channel = 1; channel <= kChannelCount; ++channel) {
            if ((model.ChannelMask & ChannelBit(channel)) != 0) {
                NoteCrossoverSent(working, channel, working.Crossover);
            }
        }
    } else if (selected && change.Group == Group::Subsonic) {
        NoteCrossoverSent(working, 5, working.Crossover);
    } else if (IsEqBand(to.Band)) {
        NoteBandSent(change);
    }
}

void ControlPanel::NoteBandSent(const GroupChange& change) {
    const AmpModel& model = Model();
    const GroupTarget& to = change.Target;
    std::uint8_t channels = 0;
    if (to.Scope != GroupScope::SelectedChannels) {
        channels = IsChannel(to.Channel) ? ChannelBit(to.Channel) : 0;
    } else if (to.Page == EqPage::ChannelFive) {
        channels = kChannelFiveOnly;
    } else {
        channels = model.ChannelMask & kChannelsOneToFour;
    }
    if (channels == 0) {
        return;
    }
    if (change.Group == Group::EqGain) {
        ClearFlatIfBandsNotFlat(model.Working);
        return;
    }
    if (to.Scope != GroupScope::SelectedChannels) {
        return;  // a channel named on its own is sent its values whatever the bypass
    }
    const EqBandValue value = change.Group == Group::EqQ ? EqBandValue::Q : EqBandValue::Frequency;
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        if ((channels & ChannelBit(channel)) != 0 &&
            model.Working.EqBypass[static_cast<std::size_t>(channel - 1)]) {
            EqBandHeldBack(channel, to.Band, value);
        }
    }
}

void ControlPanel::ClearFlatIfBandsNotFlat(const WorkingSettings& sent) {
    if (!state_.EqFlatShown) {
        return;
    }
    const int lowest = LowestChannel(Model().ChannelMask & kAllChannels);
    if (lowest == 0) {
        return;
    }
    const auto& bands = sent.Channel(lowest).Bands;
    if (std::any_of(bands.begin(), bands.end(),
                    [](const EqBand& b) { return b.EQ_Gain != kFlatEqGainCode; })) {
        ClearEqFlat();
    }
}

void ControlPanel::SendLevelOrMute(int channel) {
    if (!IsChannel(channel)) {
        return;
    }
    WorkingSettings& working = Model().Working;
    std::uint8_t level = working.Channel(channel).Gain;
    if (working.IsMuted(channel)) {
        working.PreMute(channel) = level;
        level = 0;
    }
    link_.WriteRegisters(LevelWrites(ShownTarget(), channel, level));
}

void ControlPanel::SendEqGain(int channel, int band, bool asShown) {
    const AmpModel& model = Model();
    if (!IsChannel(channel) || !IsEqBand(band)) {
        return;
    }
    link_.WriteRegisters(
        asShown ? ShownEqBandWrites(ShownTarget(), model.Working, model.ChannelMask, channel, band,
                                    EqBandValue::Gain)
                : EqBandWrites(ShownTarget(), channel, band, EqBandValue::Gain, kFlatEqGainCode));
    ClearFlatIfBandsNotFlat(model.Working);
}

// After a whole amplifier went out: a muted channel sent another level than it had when it
// was muted plays that level now; the indicator follows the bands sent; the shown
// amplifier's crossover modes are those its words stand for.
void ControlPanel::AmplifierSent(int address, const WorkingSettings& sent) {
    AmpModel& model = Model();
    if (!AmpModel::IsAddress(address) || model.KindOf(address) == AmpKind::None) {
        return;
    }
    WorkingSettings& working = model.Working;
    const std::uint8_t channels = AvailableChannelsFor(model.KindOf(address));
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        if ((channels & ChannelBit(channel)) == 0) {
            continue;
        }
        if (working.IsMuted(channel) && working.PreMute(channel) != sent.Channel(channel).Gain) {
            working.IsMuted(channel) = false;
        }
        if (address == model.CurrentAddress) {
            const ChannelSettings& own = working.Channel(channel);
            CrossoverPanelState page;
            RestorePanelState(page, own.LP_Mode_B1, own.HP_Mode_B3, channel);
            NoteCrossoverSent(working, channel, page);
        }
    }
    ClearFlatIfBandsNotFlat(sent);
}

void ControlPanel::FactoryDefault(const OperationUi& ui) {
    if (ResetToFactoryDefault(Model(), ui)) {
        ShowAndSendWhole(ui.progress);
    }
}

void ControlPanel::LinkAllChannels(const OperationUi& ui) {
    if (CopyChannelOneToAll(link_, Model(), ui)) {
        ShowAndSendWhole(ui.progress);
    }
}

void ControlPanel::ShowAndSendWhole(ProgressWindow& progress) {
    ShowAmplifier(Model().CurrentAddress, true);
    view_->RepaintWindow();
    if (const std::optional<SentAmplifier> sent = SendAll(link_, Model(), progress)) {
        AmplifierSent(sent->Address, sent->Settings);
    }
}

void ControlPanel::TakeWholeSends(const WholeSends& done) {
    for (const SentAmplifier& sent : done.Sent) {
        AmplifierSent(sent.Address, sent.Settings);
    }
    if (done.SwitchTo != 0) {
        SwitchToAmplifier(done.SwitchTo);
    }
}

bool ControlPanel::TakeWholeSends(const std::optional<WholeSends>& done) {
    if (done) {
        TakeWholeSends(*done);
    }
    return done.has_value();
}

}  // namespace orvan
