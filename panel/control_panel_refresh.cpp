#include "model/crossover.h"
#include "panel/control_panel.h"
#include "panel/field_values.h"

namespace orvan {
namespace {

int KindCode(AmpKind kind) {
    return static_cast<int>(kind);
}

std::array<bool, kEqBandCount> BandsOn(const ChannelSettings& settings) {
    std::array<bool, kEqBandCount> on{};
    for (int band = 1; band <= kEqBandCount; ++band) {
        on[band - 1] = IsEqBandOn(settings.EQ_Status, band);
    }
    return on;
}

}  // namespace

void ControlPanel::BuildPages() {
    // The band switches keep their start values until an amplifier is shown in full.
    RefreshGainPage();
    RefreshDelayPage();
    RefreshTonePage();
    RefreshEqAvailability();
}

void ControlPanel::ShowAmplifier(int address, bool full) {
    ShowAmplifierModel(Model(), address, full);
    // Without full, only the model is brought up to date and the pages keep showing what they did.
    if (!full) {
        return;
    }
    RefreshGainPage();
    RefreshCrossoverPage();
    RefreshDelayPage();
    RefreshTonePage();
    RefreshEqPages();
}

void ControlPanel::RefreshGainPage() {
    PanelAvailability& available = state_.Available;
    const AmpKind kind = ShownKind();
    available.GainEnabled12 = kind != AmpKind::Subwoofer;
    available.GainEnabled34 = kind != AmpKind::Subwoofer && kind != AmpKind::TwoChannel;
    available.GainEnabled5 = kind != AmpKind::TwoChannel && kind != AmpKind::FourChannel;
    available.MasterLevelEnabled = Model().Working.MasterLevelPresent;
}

void ControlPanel::RefreshCrossoverPage() {
    AmpModel& model = Model();
    const int lowest = LowestChannel(model.ChannelMask & kAllChannels);
    // From the modes the channel was last sent, which the working settings hold: the record
    // of the shown amplifier catches up only when the panel leaves it, and a paste, an A/B
    // switch or an edit made elsewhere changes the working modes alone.
    if (lowest != 0) {
        const ChannelSettings& settings = model.Working.Channel(lowest);
        RestorePanelState(model.Working.Crossover, settings.LP_Mode_B1, settings.HP_Mode_B3,
                          lowest);
    }
    model.Working.LastPassHp = true;
}

void ControlPanel::RefreshDelayPage() {
    PanelAvailability& available = state_.Available;
    const AmpKind kind = ShownKind();
    // Depends on the order of the AmpKind values, so a new kind must be placed in the enumeration
    // with this comparison in mind.
    const bool subwooferOrAbove = KindCode(kind) >= KindCode(AmpKind::Subwoofer);
    available.DelayEnabled12 = !subwooferOrAbove;
    available.DelayEnabled34 = !subwooferOrAbove && kind != AmpKind::TwoChannel;
    available.PhaseEnabled5 = subwooferOrAbove || kind == AmpKind::FiveChannel;
}

void ControlPanel::RefreshTonePage() {
    // Channel 5 has no tone controls, so having it in the selection switches the page off.
    state_.Available.ToneEnabled = (Model().ChannelMask & kChannelFiveOnly) == 0;
}

void ControlPanel::RefreshEqAvailability() {
    const AmpKind kind = ShownKind();
    state_.Available.EqCh5Enabled = kind != AmpKind::FourChannel && kind != AmpKind::TwoChannel;
    state_.Available.EqCh1to4Enabled = kind != AmpKind::Subwoofer;
}

void ControlPanel::RefreshEqPages() {
    RefreshEqAvailability();
    WorkingSettings& working = Model().Working;
    if (state_.Available.EqCh5Enabled) {
        state_.EqBandOnCh5 = BandsOn(working.Channel(kSubChannel));
    }
    if (state_.Available.EqCh1to4Enabled) {
        const int lowest = LowestChannel(Model().ChannelMask & kChannelsOneToFour);
        state_.EqBandOnCh1to4 = BandsOn(working.Channel(lowest != 0 ? lowest : 1));
    }
    // The EQ BYPASS label shows the live bypass of the channel its click acts on first.
    const int edited = LowestChannel(Model().ChannelMask & kAllChannels);
    state_.EqBypassShown = edited != 0 && working.LiveEqBypass(edited);
}

}  // namespace orvan
