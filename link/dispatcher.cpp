/*
 * Turns a group and its target into write calls on the link. A scheduled group waits in a single
 * pending slot until Flush empties it and, on an open device, hands it to Dispatch, which can also
 * be called directly. Dispatch chooses the write function, and the helpers settle which channels
 * it runs for: channel 0 spreads over the model's ChannelMask, while a channel named on its own is
 * written whatever the mask holds.
 */
#include "link/dispatcher.h"

#include "link/write_commands.h"
#include "model/amp_kind.h"
#include "model/crossover.h"

namespace orvan {
namespace {

bool IsChannel(int channel) {
    return channel >= 1 && channel <= kChannelCount;
}

bool IsBand(int band) {
    return band >= 1 && band <= kEqBandCount;
}

}  // namespace

// One slot serves all groups, so scheduling Delay for channel 2 while Level for channel 1 is still
// pending leaves only the Delay. The slot is filled before the hook runs, so a hook that flushes
// at once finds the new group.
void Dispatcher::Schedule(Group group, GroupTarget target) {
    PendingGroup = group;
    PendingTarget = target;
    if (scheduled_) {
        scheduled_();
    }
}

void Dispatcher::Flush() {
    if (!Pending()) {
        return;
    }
    // Copied and cleared before anything is sent: a group scheduled while the write runs then
    // stays pending instead of being wiped afterwards.
    const Group group = PendingGroup;
    const GroupTarget target = PendingTarget;
    PendingGroup = Group::None;
    PendingTarget = {};
    // On a closed device the group is already cleared, so it is dropped and not sent later when
    // the device opens. Dispatch itself makes no such test.
    if (link_.Model().DeviceOpen) {
        Dispatch(group, target);
    }
}

void Dispatcher::ForEachTargeted(const GroupTarget& target, void (*write)(DeviceLink&, int)) {
    // A named channel outside 1..5, such as kEveryAmplifier, writes nothing here.
    if (target.Channel != kSelectedChannels) {
        if (IsChannel(target.Channel)) {
            write(link_, target.Channel);
        }
        return;
    }
    const std::uint8_t mask = link_.Model().ChannelMask;
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        if ((mask & ChannelBit(channel)) != 0) {
            write(link_, channel);
        }
    }
}

// The selected channels get the words of the crossover page. A channel named on its own
// gets the words of its own modes: the page is set from them for the write and then put
// back as it was, since it shows another channel.
void Dispatcher::DispatchCrossover(const GroupTarget& target) {
    if (target.Channel == kSelectedChannels) {
        ForEachTargeted(target, WriteCrossoverType);
        return;
    }
    if (!IsChannel(target.Channel)) {
        return;
    }
    WorkingSettings& working = link_.Model().Working;
    // A copy, not a reference, because RestorePanelState overwrites the page in place.
    // WriteCrossoverType is given only the link and the channel, so the channel's own modes have
    // to reach it through the model's page.
    const CrossoverPanelState shown = working.Crossover;
    const ChannelSettings& settings = working.Channel(target.Channel);
    RestorePanelState(working.Crossover, settings.LP_Mode_B1, settings.HP_Mode_B3, target.Channel);
    WriteCrossoverType(link_, target.Channel);
    working.Crossover = shown;
}

void Dispatcher::DispatchEq(Group group, const GroupTarget& target) {
    using EqWrite = void (*)(DeviceLink&, int, int, bool, int);
    const EqWrite write = group == Group::EqGain        ? WriteEqGain
                          : group == Group::EqFrequency ? WriteEqFrequency
                                                        : WriteEqQ;
    // The band sits in the high four bits: band 3 gives 48 (0x30), band 8 gives 128 (0x80).
    const int bandByte = 16 * target.Band;
    if (target.Channel == kSelectedChannels) {
        // Channel 5's page is written without looking at the mask. The other page stops at
        // kFourChannelCount, so a selected channel 5 keeps its own bands.
        if (target.Page == EqPage::ChannelFive) {
            write(link_, 5, bandByte, true, 0);
            return;
        }
        const std::uint8_t mask = link_.Model().ChannelMask;
        for (int channel = 1; channel <= kFourChannelCount; ++channel) {
            if ((mask & ChannelBit(channel)) != 0) {
                write(link_, channel, bandByte, true, 0);
            }
        }
        return;
    }
    // Must come before the lookups below, which index by channel - 1 and by band. A target that
    // names a channel but leaves Band at its default 0 ends here.
    if (!IsChannel(target.Channel) || !IsBand(target.Band)) {
        return;
    }
    const WorkingSettings& working = link_.Model().Working;
    const ChannelSettings& settings = working.Channel(target.Channel);
    const EqBand& band = settings.Band(target.Band);
    // Only the gain depends on the band switch and the bypass, going out flat when either silences
    // the band. Frequency and Q are sent as stored, even for a band that is off.
    const int value = group == Group::EqGain
                          ? HeldEqGain(settings, target.Band, working.EqBypass[target.Channel - 1])
                      : group == Group::EqFrequency ? band.EQ_Freq
                                                    : band.EQ_Q;
    write(link_, target.Channel, bandByte, false, value);
}

void Dispatcher::Dispatch(Group group, GroupTarget target) {
    if (group == Group::None) {
        return;
    }
    switch (group) {
        case Group::Level:
            // The channel is passed on unchecked, since 6 is a valid target for Level and lies
            // outside what IsChannel accepts.
            WriteLevel(link_, target.Channel);
            break;
        case Group::HighPassFrequency:
            // The last argument picks the side: kHighPassSide here, 0 for the low pass. The tone
            // writes below do the same with kBassShelf for bass and 0 for treble.
            ForEachTargeted(
                target, [](DeviceLink& l, int c) { WriteCrossoverFrequency(l, c, kHighPassSide); });
            break;
        case Group::LowPassFrequency:
            ForEachTargeted(target, [](DeviceLink& l, int c) { WriteCrossoverFrequency(l, c, 0); });
            break;
        case Group::CrossoverOnOff:
        case Group::HighPassButton:
        case Group::BandPassButton:
        case Group::LowPassButton:
        case Group::Butterworth:
        case Group::LinkwitzRiley:
        case Group::Bessel:
        case Group::Slope6:
        case Group::Slope12:
        case Group::Slope18:
        case Group::Slope24:
            // Which button was pressed is not passed on. Its effect must already be in the page or
            // in the channel's modes, because the words are made from those alone.
            DispatchCrossover(target);
            break;
        case Group::Subsonic:
            if (target.Channel == kSelectedChannels) {
                // Written directly, since DispatchCrossover with channel 0 would spread over the
                // selected channels. Any other target, channel 2 for example, is replaced by
                // channel 5 below.
                WriteCrossoverType(link_, 5);
            } else {
                DispatchCrossover({.Channel = 5});
            }
            break;
        case Group::Delay:
            WriteDelay(link_, target.Channel);
            break;
        case Group::Phase:
            WritePhase(link_);
            break;
        case Group::BassFrequency:
            ForEachTargeted(target,
                            [](DeviceLink& l, int c) { WriteToneFrequency(l, c, kBassShelf); });
            break;
        case Group::BassGain:
            ForEachTargeted(target, [](DeviceLink& l, int c) { WriteToneGain(l, c, kBassShelf); });
            break;
        case Group::TrebleFrequency:
            ForEachTargeted(target, [](DeviceLink& l, int c) { WriteToneFrequency(l, c, 0); });
            break;
        case Group::TrebleGain:
            ForEachTargeted(target, [](DeviceLink& l, int c) { WriteToneGain(l, c, 0); });
            break;
        case Group::EqGain:
        case Group::EqFrequency:
        case Group::EqQ:
            DispatchEq(group, target);
            break;
        case Group::None:
            break;
    }
}

}  // namespace orvan
