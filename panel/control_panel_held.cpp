#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "link/amplifier_check.h"
#include "link/dispatcher.h"
#include "panel/control_panel.h"

// Sending the panel's values where a check found the amplifiers holding others.
namespace orvan {
namespace {

// One side of a snapshot the amplifier's values go into: the working settings of the
// amplifier shown, or another amplifier's record. The bypass flags are where GroupsThatDiffer
// reads them on that side; only the working settings have mute flags.
struct HeldSide {
    SettingsBlocks& Blocks;
    std::array<bool*, kChannelCount> Bypass{};
    std::array<bool, kChannelCount>* Muted = nullptr;
};

HeldSide WorkingSide(WorkingSettings& working) {
    HeldSide side{working, {}, &working.Muted};
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        side.Bypass[static_cast<std::size_t>(channel - 1)] = &working.LiveEqBypass(channel);
    }
    return side;
}

HeldSide RecordSide(AmpRecord& record) {
    HeldSide side{record, {}, nullptr};
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        side.Bypass[static_cast<std::size_t>(channel - 1)] = &record.Channel(channel).EqBypass;
    }
    return side;
}

// The band gains the amplifier holds for the listed bands of one channel. A band gain
// counts only while the band is on and the equaliser not bypassed: the listed bands are
// switched on, and a bypass is taken off with every other band switched off, so that
// those still hold the flat gain they held under the bypass.
void TakeHeldBandGains(HeldSide& side, const AmpRecord& held, int channel,
                       const std::array<bool, kEqBandCount>& listed) {
    ChannelSettings& to = side.Blocks.Channel(channel);
    bool& bypass = *side.Bypass[static_cast<std::size_t>(channel - 1)];
    for (int band = 1; band <= kEqBandCount; ++band) {
        const std::uint16_t bit = EqBandBit(band);
        if (listed[static_cast<std::size_t>(band - 1)]) {
            to.EQ_Status |= bit;
            to.Band(band).EQ_Gain = held.Channel(channel).Band(band).EQ_Gain;
        } else if (bypass) {
            to.EQ_Status &= static_cast<std::uint16_t>(~bit);
        }
    }
    bypass = false;
}

// The value of one group the amplifier holds, into `side`; the band gains are not taken
// here, but together per channel (TakeHeldBandGains).
void TakeHeldValue(HeldSide side, const AmpRecord& held, const GroupChange& change) {
    const int channel = change.Target.Channel;
    ChannelSettings& to = side.Blocks.Channel(channel);
    const ChannelSettings& from = held.Channel(channel);
    const int band = change.Target.Band;
    switch (change.Group) {
        case Group::Level:
            to.Gain = from.Gain;
            // An amplifier that holds a level is not muted, whatever the panel says;
            // so the panel's mute goes out again as the mute click sends it.
            if (side.Muted != nullptr) {
                (*side.Muted)[static_cast<std::size_t>(channel - 1)] = false;
            }
            break;
        case Group::HighPassFrequency:
            to.HP_Freq_B3 = to.HP_Freq_B4 = from.HP_Freq_B3;
            break;
        case Group::LowPassFrequency:
            to.LP_Freq_B1 = to.LP_Freq_B2 = from.LP_Freq_B1;
            break;
        case Group::Delay:
            to.Delay_Time = from.Delay_Time;
            break;
        case Group::Phase:
            side.Blocks.ChannelFive.Phase = held.ChannelFive.Phase;
            break;
        case Group::BassFrequency:
            to.Tone.Bass_Freq = from.Tone.Bass_Freq;
            break;
        case Group::BassGain:
            to.Tone.Bass_Gain = from.Tone.Bass_Gain;
            break;
        case Group::TrebleFrequency:
            to.Tone.Treble_Freq = from.Tone.Treble_Freq;
            break;
        case Group::TrebleGain:
            to.Tone.Treble_Gain = from.Tone.Treble_Gain;
            break;
        case Group::EqGain:
            break;
        case Group::EqFrequency:
            to.Band(band).EQ_Freq = from.Band(band).EQ_Freq;
            break;
        case Group::EqQ:
            to.Band(band).EQ_Q = from.Band(band).EQ_Q;
            break;
        default:
            // The crossover: the modes the amplifier's words decode into.
            to.LP_Mode_B1 = from.LP_Mode_B1;
            to.LP_Mode_B2 = from.LP_Mode_B2;
            to.HP_Mode_B3 = from.HP_Mode_B3;
            to.HP_Mode_B4 = from.HP_Mode_B4;
            break;
    }
}

// What the amplifier holds, for exactly the groups of `changes`, into `side`.
void TakeHeld(HeldSide side, const AmpRecord& held, const std::vector<GroupChange>& changes) {
    std::array<std::array<bool, kEqBandCount>, kChannelCount> bandGains{};
    for (const GroupChange& change : changes) {
        if (change.Group == Group::EqGain) {
            bandGains[static_cast<std::size_t>(change.Target.Channel - 1)]
                     [static_cast<std::size_t>(change.Target.Band - 1)] = true;
        } else {
            TakeHeldValue(side, held, change);
        }
    }
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        const auto& listed = bandGains[static_cast<std::size_t>(channel - 1)];
        if (std::find(listed.begin(), listed.end(), true) != listed.end()) {
            TakeHeldBandGains(side, held, channel, listed);
        }
    }
}

}  // namespace

void ControlPanel::SendWhereAmplifiersDiffer(std::string name,
                                             const std::vector<AmplifierFinding>& found) {
    dispatcher_.Flush();
    FinishStep();
    const SettingsSnapshot shown = Capture();
    AmpModel& model = Model();
    // The model is made to hold what the amplifiers hold, without a frame: that is where
    // the step starts, and where its undo goes back to.
    for (const AmplifierFinding& finding : found) {
        if (finding.Differ.empty() || !AmpModel::IsAddress(finding.Address)) {
            continue;
        }
        if (finding.Address == model.CurrentAddress) {
            TakeHeld(WorkingSide(model.Working), finding.Held, finding.Differ);
        } else {
            TakeHeld(RecordSide(model.Record(finding.Address)), finding.Held, finding.Differ);
        }
    }
    // The band switches and EQ BYPASS of that starting point follow its settings.
    RefreshEqPages();
    BeginStep(std::move(name));
    // Going back to the panel's values sends exactly the groups in which they differ.
    Restore(shown, true);
    FinishStep();
}

}  // namespace orvan
