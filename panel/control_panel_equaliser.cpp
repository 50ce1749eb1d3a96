#include <array>
#include <string>
#include <utility>

#include "link/dispatcher.h"
#include "panel/control_panel.h"

namespace orvan {
namespace {

bool Selected(const AmpModel& model, int channel) {
    return (model.ChannelMask & ChannelBit(channel)) != 0;
}

void SetStatusBit(ChannelSettings& settings, int band, bool on) {
    const auto bit = EqBandBit(band);
    settings.EQ_Status = on ? settings.EQ_Status | bit : settings.EQ_Status & ~bit;
}

}  // namespace

void ControlPanel::SendEqBands(int channel, bool neutral) {
    for (int band = 1; band <= kEqBandCount; ++band) {
        SendEqGain(channel, band, !neutral);
    }
}

void ControlPanel::EqBandHeldBack(int channel, int band, EqBandValue value) {
    const int address = Model().CurrentAddress;
    // A gain needs no note: the end of a bypass sends every band's gain.
    if (!AmpModel::IsAddress(address) || value == EqBandValue::Gain) {
        return;
    }
    const int bit = (value == EqBandValue::Q ? kEqBandCount : 0) + band - 1;
    std::uint16_t& held = state_.HeldBackBands[address][static_cast<std::size_t>(channel - 1)];
    held = static_cast<std::uint16_t>(held | 1u << bit);
}

void ControlPanel::SendHeldBackBands(int channel) {
    const int address = Model().CurrentAddress;
    if (!AmpModel::IsAddress(address)) {
        return;
    }
    std::uint16_t& held = state_.HeldBackBands[address][static_cast<std::size_t>(channel - 1)];
    const EqPage page = IsSubChannel(channel) ? EqPage::ChannelFive : EqPage::OneToFour;
    for (const auto& [group, offset] :
         {std::pair{Group::EqFrequency, 0}, std::pair{Group::EqQ, kEqBandCount}}) {
        for (int band = 1; band <= kEqBandCount; ++band) {
            if ((held >> (offset + band - 1) & 1u) != 0) {
                Send(group, {.Channel = channel, .Band = band, .Page = page});
            }
        }
    }
    held = 0;
}

void ControlPanel::SetEqGainsFlat() {
    AmpModel& model = Model();
    // With channel 5 selected only that channel is flattened, whatever other bits the mask holds.
    // Frequencies and Q values are not touched.
    const std::uint8_t channels = Selected(model, 5) ? kChannelFiveOnly : model.ChannelMask;
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        if ((channels & ChannelBit(channel)) == 0) {
            continue;
        }
        for (EqBand& band : model.Working.Channel(channel).Bands) {
            band.EQ_Gain = kFlatEqGainCode;
        }
    }
}

void ControlPanel::EqFlatClick() {
    const ClickStep step(*this, SelectedStepName("EQ FLAT"));
    state_.EqFlatShown = !state_.EqFlatShown;
    state_.Dirty.Crossover = true;
    SetActivePanel(skin::PanelId::Crossover);
    if (!state_.EqFlatShown) {
        return;  // switching the indicator off leaves the gains as they are
    }
    SetEqGainsFlat();
    if (link_.IsOpen()) {
        // Every band gain of the selected channels: channel 5 first, then CH1..CH4.
        for (int channel : {5, 1, 2, 3, 4}) {
            for (int band = 1; Selected(Model(), channel) && band <= kEqBandCount; ++band) {
                SendEqGain(channel, band, true);
            }
        }
    }
}

void ControlPanel::EqBypassClick() {
    // A band edit still pending goes out under the bypass it was made with.
    dispatcher_.Flush();
    const ClickStep step(*this, SelectedStepName("EQ BYPASS"));
    AmpModel& model = Model();
    WorkingSettings& working = model.Working;
    const std::array<bool, kChannelCount> wasBypassed = working.EqBypass;
    // The first selected of CH1..CH4 toggles; the others of them follow it.
    int leader = 0;
    for (int channel = 1; channel <= kFourChannelCount; ++channel) {
        if (!Selected(model, channel)) {
            continue;
        }
        if (leader == 0) {
            leader = channel;
            working.LiveEqBypass(channel) = !working.LiveEqBypass(channel);
            state_.EqBypassShown = working.LiveEqBypass(channel);
        } else {
            working.LiveEqBypass(channel) = working.LiveEqBypass(leader);
        }
    }
    if (Selected(model, 5)) {
        working.LiveEqBypass(5) = !working.LiveEqBypass(5);
        state_.EqBypassShown = working.LiveEqBypass(5);
    }
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        if (!Selected(model, channel)) {
            continue;
        }
        // At the end of a bypass the band shapes the amplifier missed go first, while the
        // bands are still flat, and then the gains that make them heard.
        if (wasBypassed[static_cast<std::size_t>(channel - 1)] && !working.LiveEqBypass(channel)) {
            SendHeldBackBands(channel);
        }
        SendEqBands(channel, working.LiveEqBypass(channel));
    }
    state_.Dirty.Crossover = true;
    SetActivePanel(skin::PanelId::Crossover);
}

// A band switched on is sent its gain, one switched off flat; under a bypass the amplifier
// plays every band flat either way, and the end of the bypass sends the gains.
void ControlPanel::SendBandSwitch(int channel, int band, bool on) {
    if (!Model().Working.LiveEqBypass(channel)) {
        SendEqGain(channel, band, on);
    }
}

void ControlPanel::BandClick(int band) {
    if (band < 1 || band > kEqBandCount) {
        return;
    }
    const ClickStep step(*this,
                         SelectedStepName(("EQ band " + std::to_string(band) + " on/off").c_str()));
    AmpModel& model = Model();
    state_.Dirty.Equaliser = true;
    // The selection decides which channels' band switches, not the panel clicked.
    if (Selected(model, 5)) {
        if (!state_.Available.EqCh5Enabled) {
            return;
        }
        bool& on = state_.EqBandOnCh5[band - 1];
        on = !on;
        SetStatusBit(model.Working.Channel(kSubChannel), band, on);
        SendBandSwitch(5, band, on);
        SetActivePanel(skin::PanelId::EqCh5);
        return;
    }
    if (!state_.Available.EqCh1to4Enabled) {
        return;
    }
    bool& on = state_.EqBandOnCh1to4[band - 1];
    on = !on;
    for (int channel = 1; channel <= kFourChannelCount; ++channel) {
        if (Selected(model, channel)) {
            SetStatusBit(model.Working.Channel(channel), band, on);
            SendBandSwitch(channel, band, on);
        }
    }
    SetActivePanel(skin::PanelId::EqCh1to4);
}

}  // namespace orvan
