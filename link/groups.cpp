/*
 * Compares two sets of channel settings and lists the group sends that would turn the first into
 * the second. Both public overloads wrap their arguments as a Side, which brings the bypass flags
 * into one form, and Differ then runs a single comparison for working settings and records alike.
 * Each comparison is a small function giving the value a group would send, and a change is listed
 * where that value differs between the sides. The result names only groups and targets, not
 * values, so whoever sends it must supply the second side's settings.
 */
#include "link/groups.h"

#include <array>
#include <utility>

#include "model/crossover.h"

namespace orvan {
namespace {

using CrossoverWords = std::array<std::uint32_t, 8>;

// The type and damping words the crossover groups send for a channel: made from the
// crossover page as its own modes restore it, as a channel sent on its own is.
CrossoverWords CrossoverWordsOf(const ChannelSettings& settings, int channel) {
    using S = CoefficientSelector;
    constexpr S kSelectors[8] = {S::LpStage1Type,    S::LpStage1Damping, S::LpStage2Type,
                                 S::LpStage2Damping, S::HpStage1Type,    S::HpStage1Damping,
                                 S::HpStage2Type,    S::HpStage2Damping};
    CrossoverPanelState page;
    // The page is local and filled from this channel's two modes alone, so neither the selection
    // nor the page shown on the panel can affect the comparison.
    RestorePanelState(page, settings.LP_Mode_B1, settings.HP_Mode_B3, channel);
    CrossoverWords words{};
    for (std::size_t i = 0; i < words.size(); ++i) {
        words[i] = Coefficient(page, channel, kSelectors[i]);
    }
    return words;
}

// One side of the comparison: the settings blocks and which channels are bypassed.
struct Side {
    // A reference, not a copy: the settings compared must outlive the Side. The flags below are
    // copied, with channel 1 at index 0.
    const SettingsBlocks& Blocks;
    std::array<bool, kChannelCount> Bypassed;
};

// Collects the changes in the order they are made: callers go group by group.
class ChangeList {
  public:
    ChangeList(const Side& a, const Side& b, std::uint8_t channels)
        : a_(a), b_(b), channels_(channels) {}

    // One change per channel first..last whose `sent(settings, channel)` differs.
    template <typename Sent>
    void PerChannel(Group group, Sent sent, int first = 1, int last = kChannelCount) {
        for (int channel = first; channel <= last; ++channel) {
            if (Compared(channel) && sent(a_.Blocks.Channel(channel), channel) !=
                                         sent(b_.Blocks.Channel(channel), channel)) {
                // Naming the channel makes the target's Scope default to OneChannel, so the change
                // stands for that channel's own settings whatever is selected.
                changes_.push_back({group, {.Channel = channel}});
            }
        }
    }

    // One change per channel and band whose `sent(side, channel, band)` differs.
    template <typename Sent>
    void PerBand(Group group, Sent sent) {
        for (int channel = 1; channel <= kChannelCount; ++channel) {
            if (!Compared(channel)) {
                continue;
            }
            // The page does not steer a send for one channel, but GroupTarget's equality compares
            // it, so it is filled in to match the channel.
            const EqPage page = IsSubChannel(channel) ? EqPage::ChannelFive : EqPage::OneToFour;
            for (int band = 1; band <= kEqBandCount; ++band) {
                if (sent(a_, channel, band) != sent(b_, channel, band)) {
                    changes_.push_back({group, {.Channel = channel, .Band = band, .Page = page}});
                }
            }
        }
    }

    void Phase() {
        if (Compared(5) && a_.Blocks.ChannelFive.Phase != b_.Blocks.ChannelFive.Phase) {
            changes_.push_back({Group::Phase, {.Channel = 5}});
        }
    }

    // Moves the list out and leaves this object empty, so it is called once, after the last
    // comparison.
    std::vector<GroupChange> Take() { return std::move(changes_); }

  private:
    // Bit 0 is channel 1: with `channels` 0x05 only channels 1 and 3 are compared, and differences
    // on the others go unlisted.
    bool Compared(int channel) const { return (channels_ & ChannelBit(channel)) != 0; }

    const Side& a_;
    const Side& b_;
    std::uint8_t channels_;
    std::vector<GroupChange> changes_;
};

std::vector<GroupChange> Differ(const Side& a, const Side& b, std::uint8_t channels) {
    using C = const ChannelSettings&;
    ChangeList list(a, b, channels);
    // The order of these calls is the order of the result, so a new comparison belongs at the
    // place its group number gives it.
    list.PerChannel(Group::Level, [](C s, int) { return s.Gain; });
    list.PerChannel(Group::HighPassFrequency, [](C s, int) { return s.HP_Freq_B3; });
    list.PerChannel(Group::LowPassFrequency, [](C s, int) { return s.LP_Freq_B1; });
    // The eight words are compared as one array, so two modes that yield the same words count as
    // equal, and several differing words still give one change.
    list.PerChannel(Group::CrossoverOnOff, CrossoverWordsOf);
    // Channel 5's delay slot is never sent.
    list.PerChannel(
        Group::Delay, [](C s, int) { return s.Delay_Time; }, 1, 4);
    list.Phase();
    list.PerChannel(Group::BassFrequency, [](C s, int) { return s.Tone.Bass_Freq; });
    list.PerChannel(Group::BassGain, [](C s, int) { return s.Tone.Bass_Gain; });
    list.PerChannel(Group::TrebleFrequency, [](C s, int) { return s.Tone.Treble_Freq; });
    list.PerChannel(Group::TrebleGain, [](C s, int) { return s.Tone.Treble_Gain; });
    // Takes the whole Side rather than the channel's settings, because the held gain also depends
    // on the bypass flag, which is kept outside the blocks.
    list.PerBand(Group::EqGain, [](const Side& s, int channel, int band) {
        return HeldEqGain(s.Blocks.Channel(channel), band, s.Bypassed[channel - 1]);
    });
    list.PerBand(Group::EqFrequency, [](const Side& s, int channel, int band) {
        return s.Blocks.Channel(channel).Band(band).EQ_Freq;
    });
    list.PerBand(Group::EqQ, [](const Side& s, int channel, int band) {
        return s.Blocks.Channel(channel).Band(band).EQ_Q;
    });
    return list.Take();
}

// Gathers the per-channel flags of a record into the array form that working settings already
// have, channel 1 at index 0.
std::array<bool, kChannelCount> RecordBypass(const AmpRecord& record) {
    std::array<bool, kChannelCount> bypassed{};
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        bypassed[channel - 1] = record.Channel(channel).EqBypass;
    }
    return bypassed;
}

}  // namespace

std::uint8_t HeldEqGain(const ChannelSettings& settings, int band, bool bypassed) {
    const bool on = IsEqBandOn(settings.EQ_Status, band);
    // A band switched off on both sides with different stored gains gives the flat code twice, so
    // no change is listed. Switching it on in one side lists a change only if its stored gain is
    // not itself the flat code.
    return on && !bypassed ? settings.Band(band).EQ_Gain : kFlatEqGainCode;
}

std::vector<GroupChange> GroupsThatDiffer(const WorkingSettings& a, const WorkingSettings& b,
                                          std::uint8_t channels) {
    return Differ({a, a.EqBypass}, {b, b.EqBypass}, channels);
}

std::vector<GroupChange> GroupsThatDiffer(const AmpRecord& a, const AmpRecord& b,
                                          std::uint8_t channels) {
    return Differ({a, RecordBypass(a)}, {b, RecordBypass(b)}, channels);
}

}  // namespace orvan
