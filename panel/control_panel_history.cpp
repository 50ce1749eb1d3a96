#include <algorithm>
#include <array>
#include <string>
#include <tuple>
#include <utility>

#include "link/dispatcher.h"
#include "link/groups.h"
#include "link/register_writes.h"
#include "model/channel_names.h"
#include "model/scales.h"
#include "panel/control_panel.h"
#include "panel/field_values.h"
#include "panel/tooltips.h"

namespace orvan {
namespace {

// The address test has to come first, since an address of 0 would give a negative shift count.
// Address 3 is looked up in bit 2.
bool Answered(const AmpModel& model, int address) {
    return AmpModel::IsAddress(address) && (model.AddressMask >> (address - 1) & 1u) != 0;
}

std::size_t SlotIndex(AbSide side) {
    return side == AbSide::B ? 1 : 0;
}

AbSide Other(AbSide side) {
    return side == AbSide::A ? AbSide::B : AbSide::A;
}

void EraseLevels(std::vector<GroupChange>& changes, int channel) {
    std::erase_if(changes, [channel](const GroupChange& change) {
        return change.Group == Group::Level && change.Target.Channel == channel;
    });
}

// The levels of the channels in `channels` (bit 0 = CH1).
void EraseLevelsOf(std::vector<GroupChange>& changes, std::uint8_t channels) {
    std::erase_if(changes, [channels](const GroupChange& change) {
        return change.Group == Group::Level && change.Target.Channel >= 1 &&
               change.Target.Channel <= kChannelCount &&
               (channels & ChannelBit(change.Target.Channel)) != 0;
    });
}

bool HasLevel(const std::vector<GroupChange>& changes, int channel) {
    return std::any_of(changes.begin(), changes.end(), [channel](const GroupChange& change) {
        return change.Group == Group::Level && change.Target.Channel == channel;
    });
}

std::array<bool, kChannelCount> RecordBypass(const AmpRecord& record) {
    std::array<bool, kChannelCount> bypassed{};
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        bypassed[static_cast<std::size_t>(channel - 1)] = record.Channel(channel).EqBypass;
    }
    return bypassed;
}

bool IsBandShape(Group group) {
    return group == Group::EqFrequency || group == Group::EqQ;
}

}  // namespace

// Finishing first matters when the open step has the same name: BeginStep alone would treat two
// clicks on one label as a single gesture, and one undo would take back both.
ControlPanel::ClickStep::ClickStep(ControlPanel& panel, std::string name) : panel_(panel) {
    panel_.FinishStep();
    panel_.BeginStep(std::move(name));
}

// Runs on every way out of a click handler, so an early return closes the step too. If nothing was
// changed by then, no step is recorded.
ControlPanel::ClickStep::~ClickStep() {
    panel_.FinishStep();
}

// A drag calls for the same name again and again; the snapshot taken at its first call stays the
// Before state, so the whole drag becomes one step.
void ControlPanel::BeginStep(std::string name) {
    if (openStep_ && openStep_->Name == name) {
        return;  // the same gesture goes on
    }
    FinishStep();
    openStep_ = OpenStep{std::move(name), Capture()};
}

void ControlPanel::FinishStep() {
    if (!openStep_) {
        return;
    }
    // The open step is moved out and cleared before anything else is done, so the panel has no
    // open step while the two snapshots are compared and pushed.
    OpenStep open = std::move(*openStep_);
    openStep_.reset();
    SettingsSnapshot after = Capture();
    if (after != open.Before) {
        history_.Push(EditStep{std::move(open.Name), std::move(open.Before), std::move(after)});
    }
}

void ControlPanel::ForgetEdits() {
    openStep_.reset();
    history_.Clear();
    abAddress_ = 0;
    abLive_ = AbSide::None;
    abSlots_[0].reset();
    abSlots_[1].reset();
}

// Takes copies of the settings, all records, the selection and the panel's indicators. A new piece
// of state that undo should bring back must be added here and put back in Restore. Dirty flags,
// the focused field and the remembered mutes are not taken along.
SettingsSnapshot ControlPanel::Capture() const {
    const AmpModel& model = Model();
    SettingsSnapshot snapshot;
    snapshot.Working = model.Working;
    snapshot.Records = model.Records;
    snapshot.CurrentAddress = model.CurrentAddress;
    snapshot.ChannelMask = model.ChannelMask;
    snapshot.EqFlatShown = state_.EqFlatShown;
    snapshot.EqBypassShown = state_.EqBypassShown;
    snapshot.EqBandOnCh5 = state_.EqBandOnCh5;
    snapshot.EqBandOnCh1to4 = state_.EqBandOnCh1to4;
    snapshot.AbLive = abLive_;
    return snapshot;
}

void ControlPanel::Undo() {
    // What a slider left pending goes out first: the step already holds it.
    dispatcher_.Flush();
    // A gesture still open is recorded now, so it is in the history before a step is taken back.
    FinishStep();
    if (const std::optional<EditStep> step = history_.TakeUndo()) {
        Restore(step->Before, true);
    }
}

void ControlPanel::Redo() {
    dispatcher_.Flush();
    FinishStep();
    if (const std::optional<EditStep> step = history_.TakeRedo()) {
        Restore(step->After, true);
    }
}

// Another amplifier than the shown one is told its differences from its own record, each
// named channel from the settings showing that amplifier would give.
void ControlPanel::SendToOtherAmplifier(int address, const std::vector<GroupChange>& changes) {
    if (changes.empty()) {
        return;
    }
    const AmpModel& model = Model();
    const WorkingSettings settings = model.WorkingFor(address);
    const AmpTarget amp = TargetAt(model, address);
    for (const GroupChange& change : changes) {
        dispatcher_.Send(change, settings, model.ChannelMask, amp);
        if (change.Group == Group::EqGain) {
            ClearFlatIfBandsNotFlat(settings);
        }
    }
}

// The all-amplifier write sends each amplifier the levels its record holds. The record of
// the shown amplifier catches up with the panel only when the panel leaves it (a typed
// level is in the working settings alone), so for the write it holds what that amplifier
// is to play: each channel's level as the panel shows it, the mute's 0 for a muted one.
void ControlPanel::SendEveryAmplifiersLevels(const WorkingSettings& shown) {
    AmpModel levels = Model();
    AmpRecord& record = levels.Record(levels.CurrentAddress);
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        const std::size_t i = static_cast<std::size_t>(channel - 1);
        record.Channel(channel).Gain = shown.Muted[i] ? 0 : shown.Channel(channel).Gain;
    }
    link_.WriteRegisters(EveryAmplifierLevelWrites(levels));
}

// While a channel's EQ is bypassed the amplifier plays its bands flat, whatever their
// frequency and Q: those are not sent then (an undo of a band edit made under the bypass
// sends nothing), only noted, and go out when the bypass ends. The gains need no such care:
// GroupsThatDiffer compares the gains the amplifier holds, flat under a bypass.
void ControlPanel::HoldBackBypassedBands(int address, std::vector<GroupChange>& changes,
                                         const std::array<bool, kChannelCount>& bypassedBefore,
                                         const std::array<bool, kChannelCount>& bypassedAfter) {
    if (!AmpModel::IsAddress(address)) {
        return;
    }
    auto& held = state_.HeldBackBands[static_cast<std::size_t>(address)];
    std::erase_if(changes, [&](const GroupChange& change) {
        const int channel = change.Target.Channel;
        if (!IsBandShape(change.Group) || channel < 1 || channel > kChannelCount ||
            !bypassedAfter[static_cast<std::size_t>(channel - 1)]) {
            return false;
        }
        const int bit = (change.Group == Group::EqQ ? kEqBandCount : 0) + change.Target.Band - 1;
        std::uint16_t& bits = held[static_cast<std::size_t>(channel - 1)];
        bits = static_cast<std::uint16_t>(bits | 1u << bit);
        return true;
    });
    bool added = false;
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        const std::size_t i = static_cast<std::size_t>(channel - 1);
        if (!bypassedBefore[i] || bypassedAfter[i]) {
            continue;
        }
        const EqPage page = IsSubChannel(channel) ? EqPage::ChannelFive : EqPage::OneToFour;
        for (const Group group : {Group::EqFrequency, Group::EqQ}) {
            for (int band = 1; band <= kEqBandCount; ++band) {
                const int bit = (group == Group::EqQ ? kEqBandCount : 0) + band - 1;
                const GroupChange change{group, {.Channel = channel, .Band = band, .Page = page}};
                if ((held[i] >> bit & 1u) != 0 &&
                    std::ranges::find(changes, change) == changes.end()) {
                    changes.push_back(change);
                    added = true;
                }
            }
        }
        held[i] = 0;
    }
    if (added) {
        std::ranges::stable_sort(changes, [](const GroupChange& a, const GroupChange& b) {
            return std::tuple(static_cast<int>(a.Group), a.Target.Channel, a.Target.Band) <
                   std::tuple(static_cast<int>(b.Group), b.Target.Channel, b.Target.Band);
        });
    }
}

// The all-amplifier gain is one control over every amplifier's levels; it goes back the
// way it was set, to every amplifier at once: the levels of the channels it reaches go out
// with it, and only the others on their own.
std::uint8_t ControlPanel::MasterLevelReach(int address, bool masterLevel) const {
    return masterLevel && AmpModel::IsAddress(address)
               ? MasterLevelChannels(Model().AmpTable[static_cast<std::size_t>(address)])
               : 0;
}

void ControlPanel::RestoreOtherAmplifiers(const SettingsSnapshot& target, bool masterLevel) {
    AmpModel& model = Model();
    for (int address = 1; address <= kAddressCount; ++address) {
        AmpRecord& record = model.Record(address);
        const AmpRecord& wanted = target.Records[static_cast<std::size_t>(address - 1)];
        if (address == model.CurrentAddress || record == wanted) {
            continue;
        }
        std::vector<GroupChange> changes;
        if (Answered(model, address)) {
            changes = GroupsThatDiffer(record, wanted, AvailableChannelsFor(model.KindOf(address)));
            HoldBackBypassedBands(address, changes, RecordBypass(record), RecordBypass(wanted));
        }
        record = wanted;
        EraseLevelsOf(changes, MasterLevelReach(address, masterLevel));
        SendToOtherAmplifier(address, changes);
    }
}

ControlPanel::ShownChanges ControlPanel::ShownChangesFor(const SettingsSnapshot& target,
                                                         bool masterLevel) {
    const AmpModel& model = Model();
    const int current = model.CurrentAddress;
    ShownChanges shown;
    if (!Answered(model, current)) {
        return shown;
    }
    const std::uint8_t reached = MasterLevelReach(current, masterLevel);
    shown.Changes = GroupsThatDiffer(model.Working, target.Working, model.AvailableChannels);
    HoldBackBypassedBands(current, shown.Changes, model.Working.EqBypass, target.Working.EqBypass);
    EraseLevelsOf(shown.Changes, reached);
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        const std::size_t i = static_cast<std::size_t>(channel - 1);
        const bool muteChanges = model.Working.Muted[i] != target.Working.Muted[i];
        if ((model.AvailableChannels & ~reached & ChannelBit(channel)) != 0 &&
            (muteChanges || (target.Working.Muted[i] && HasLevel(shown.Changes, channel)))) {
            shown.Levels.push_back(channel);
            EraseLevels(shown.Changes, channel);
        }
    }
    return shown;
}

void ControlPanel::Restore(const SettingsSnapshot& target, bool exact) {
    AmpModel& model = Model();
    if (target.CurrentAddress != model.CurrentAddress) {
        SwitchTo(target.CurrentAddress, true);
        if (target.CurrentAddress != model.CurrentAddress) {
            // Nothing answers there (no amplifier at all): nothing to send to either.
            model.CurrentAddress = target.CurrentAddress;
        }
    }
    const int current = model.CurrentAddress;
    const bool masterLevel = target.Working.MasterLevel != model.Working.MasterLevel;
    RestoreOtherAmplifiers(target, masterLevel);
    const ShownChanges shown = ShownChangesFor(target, masterLevel);
    model.Working = target.Working;
    if (AmpModel::IsAddress(current)) {
        model.Record(current) = target.Records[static_cast<std::size_t>(current - 1)];
    }
    model.ChannelMask = target.ChannelMask;
    abLive_ = target.AbLive;

    if (masterLevel && Answered(model, current)) {
        SendEveryAmplifiersLevels(target.Working);
    }
    for (int channel : shown.Levels) {
        SendLevelOrMute(channel);
    }
    for (const GroupChange& change : shown.Changes) {
        Send(change.Group, change.Target);
    }
    RefreshRestored(target, exact);
}

void ControlPanel::RefreshRestored(const SettingsSnapshot& target, bool exact) {
    AmpModel& model = Model();
    // The sends may have touched the working settings (modes read back from the words,
    // a mute ended by a level): what was asked for is what the panel holds.
    model.Working = target.Working;
    const bool subwooferAlone = model.ChannelMask == kChannelFiveOnly;
    model.Working.Crossover.HpAvailable = !subwooferAlone;
    model.Working.Crossover.BpAvailable = !subwooferAlone;
    RefreshGainPage();
    if (!exact) {
        RefreshCrossoverPage();
    }
    RefreshDelayPage();
    RefreshTonePage();
    RefreshEqPages();
    if (exact) {
        model.Working = target.Working;
        state_.EqFlatShown = target.EqFlatShown;
        state_.EqBypassShown = target.EqBypassShown;
        state_.EqBandOnCh5 = target.EqBandOnCh5;
        state_.EqBandOnCh1to4 = target.EqBandOnCh1to4;
    }
    state_.Dirty = PanelDirtyFlags{};
    view_->RedrawPanels();
    view_->DrawTitles();
    view_->RepaintWindow();
}

// The slots belong to a single amplifier, so neither side counts as stored while another one is
// shown.
bool ControlPanel::AbStored(AbSide side) const {
    return side != AbSide::None && abAddress_ == Model().CurrentAddress &&
           abSlots_[SlotIndex(side)].has_value();
}

void ControlPanel::StoreAb(AbSide side) {
    if (side == AbSide::None) {
        return;
    }
    dispatcher_.Flush();
    FinishStep();
    const AmpModel& model = Model();
    // Storing on another amplifier drops both slots first. That way A and B never hold tunings of
    // two different amplifiers.
    if (abAddress_ != model.CurrentAddress) {
        abSlots_[0].reset();
        abSlots_[1].reset();
        abAddress_ = model.CurrentAddress;
    }
    abSlots_[SlotIndex(side)] = AbTuning{model.Working, model.Working.EqBypass};
    abLive_ = side;
}

// The amplifier of the slots has to answer but need not be the one shown, because SwitchAb changes
// to it first.
bool ControlPanel::CanSwitchAb() const {
    return abSlots_[0].has_value() && abSlots_[1].has_value() && abLive_ != AbSide::None &&
           Answered(Model(), abAddress_);
}

void ControlPanel::SwitchAb() {
    if (!CanSwitchAb()) {
        return;
    }
    dispatcher_.Flush();
    FinishStep();
    // Done before the step is opened, so the step's Before snapshot already names this amplifier
    // and undoing the A/B switch does not jump to another one.
    if (Model().CurrentAddress != abAddress_) {
        SwitchTo(abAddress_, true);
    }
    const ClickStep step(*this, "A/B switch");
    const AmpModel& model = Model();
    // The live side keeps what it sounds like now, edits included.
    abSlots_[SlotIndex(abLive_)] = AbTuning{model.Working, model.Working.EqBypass};
    const AbSide next = Other(abLive_);
    const AbTuning& tuning = *abSlots_[SlotIndex(next)];
    SettingsSnapshot target = Capture();
    // Assigns only the SettingsBlocks part of the working settings. Whatever lies outside it,
    // apart from the bypass flags set next, stays as captured and so gives Restore nothing to
    // send.
    static_cast<SettingsBlocks&>(target.Working) = tuning.Blocks;
    target.Working.EqBypass = tuning.Bypass;
    target.AbLive = next;
    Restore(target, false);
}

// Copies the lowest channel that is both selected and available: with CH3 and CH4 selected, that
// is CH3. If there is none, it returns false and an earlier copy stays usable.
bool ControlPanel::CopyChannel() {
    const AmpModel& model = Model();
    const int channel = LowestChannel(model.ChannelMask & model.AvailableChannels & kAllChannels);
    if (channel == 0) {
        return false;
    }
    clip_ = CopiedChannelSettings{channel, model.Working.Channel(channel),
                                  model.Working.EqBypass[static_cast<std::size_t>(channel - 1)],
                                  model.Working.ChannelFive.Phase};
    return true;
}

void ControlPanel::PasteChannel() {
    const AmpModel& model = Model();
    const std::uint8_t targets = model.ChannelMask & model.AvailableChannels & kAllChannels;
    if (!clip_ || targets == 0) {
        return;
    }
    const CopiedChannelSettings clip = *clip_;
    ApplyEdit("paste " + ChannelName(clip.Channel) + " to " + ChannelsText(targets),
              [&clip, targets](WorkingSettings& working) { PasteInto(working, clip, targets); });
}

// The change is made on a captured copy and not on the model. Restore finds what to send by
// comparing the two, so a change made directly in the model would never reach the amplifier.
void ControlPanel::ApplyEdit(std::string name,
                             const std::function<void(WorkingSettings&)>& change) {
    dispatcher_.Flush();
    const ClickStep step(*this, std::move(name));
    SettingsSnapshot target = Capture();
    change(target.Working);
    Restore(target, false);
}

void ControlPanel::PasteInto(WorkingSettings& working, const CopiedChannelSettings& clip,
                             std::uint8_t targets) {
    const ChannelSettings& from = clip.Settings;
    const bool fromFive = IsSubChannel(clip.Channel);
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        if ((targets & ChannelBit(channel)) == 0) {
            continue;
        }
        const bool toFive = IsSubChannel(channel);
        ChannelSettings& to = working.Channel(channel);
        to.Gain = from.Gain;
        to.Bands = from.Bands;
        to.EQ_Status = from.EQ_Status;
        working.EqBypass[static_cast<std::size_t>(channel - 1)] = clip.Bypass;
        if (fromFive == toFive) {
            to.LP_Mode_B1 = to.LP_Mode_B2 = from.LP_Mode_B1;
            to.HP_Mode_B3 = to.HP_Mode_B4 = from.HP_Mode_B3;
            to.LP_Freq_B1 = to.LP_Freq_B2 = from.LP_Freq_B1;
            to.HP_Freq_B3 = to.HP_Freq_B4 = from.HP_Freq_B3;
            if (toFive) {
                working.ChannelFive.Phase = clip.Phase;
            } else {
                to.Tone = from.Tone;
                to.Delay_Time = from.Delay_Time;
            }
            continue;
        }
        // Between channel 5 and CH1..CH4 only the low-pass frequency is alike. A channel's
        // crossover has one family and slope for both its sections (the page sets them
        // together and sends both from the high-pass mode), and channel 5's high-pass is
        // the subsonic filter, which stays: so do the family and slope, on either side,
        // or the file would claim a low-pass the amplifier never got. Channel 5's low-pass
        // is always on and ends at 500 Hz, as do its equaliser bands.
        to.LP_Freq_B1 = to.LP_Freq_B2 = from.LP_Freq_B1;
        if (toFive) {
            to.LP_Freq_B1 = to.LP_Freq_B2 = std::min(to.LP_Freq_B1, kSubwooferCeilingHz);
            for (EqBand& band : to.Bands) {
                band.EQ_Freq = std::min(band.EQ_Freq, kSubwooferCeilingHz);
            }
        }
    }
}

std::string ControlPanel::ChannelsText(std::uint8_t mask) const {
    std::string text;
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        if ((mask & ChannelBit(channel)) != 0) {
            text += (text.empty() ? "" : ",") + ChannelName(channel);
        }
    }
    return text;
}

std::string ControlPanel::SelectedStepName(const char* what) const {
    const std::uint8_t mask = Model().ChannelMask & kAllChannels;
    const std::string channels = ChannelsText(mask);
    return channels.empty() ? std::string(what) : channels + " " + what;
}

std::string ControlPanel::FieldStepName(const EditField& field) const {
    const std::uint8_t selected = Model().ChannelMask & kAllChannels;
    std::string channels;
    switch (field.Target) {
        case FieldTarget::ChannelFive:
            channels = ChannelName(kSubChannel);
            break;
        case FieldTarget::SelectedOneToFour:
            channels = ChannelsText(selected & kChannelsOneToFour);
            break;
        case FieldTarget::Selected:
            channels = ChannelsText(selected);
            break;
        case FieldTarget::OwnChannel:
            channels = ChannelName(field.Index);
            break;
        case FieldTarget::AllAmplifiers:
            return FieldDisplayName(field);
    }
    const std::string what = FieldDisplayName(field);
    return channels.empty() ? what : channels + " " + what;
}

}  // namespace orvan
