/*
 * Turns the state of the crossover page into filter mode bytes and a page word, and stores them
 * for the selected channels. The composition starts from what the record holds, switches the
 * low-pass and the high-pass on or off, then replaces the slope and family bits. The mode bytes go
 * to the working settings and the record, the page word to the record alone. Without a base
 * channel, or with an address out of range, nothing is stored.
 */
#include "panel/crossover_compose.h"

#include "model/crossover.h"
#include "panel/field_values.h"

namespace orvan {
namespace {

constexpr std::uint32_t kWordHighPassActive = 1u << 10;
constexpr std::uint32_t kWordLowPassActive = 1u << 12;
constexpr std::uint32_t kWordSubsonic = 1u << 6;
constexpr std::uint32_t kWordFamilies = 0x3F;
constexpr std::uint32_t kWordSlopes = 0xFF0000;

// The base channel of the composition: the lowest selected of CH1..CH4, else channel 5
// when it is selected or meant.
int TargetChannel(const AmpModel& model, int hint) {
    // CH1..CH4 win over channel 5, and the hint counts only when none of them is selected. With
    // CH2 and CH5 selected the result is 2, even for the hint 5.
    const int lowest = LowestChannel(model.ChannelMask & kChannelsOneToFour);
    if (lowest != 0) {
        return lowest;
    }
    if ((model.ChannelMask & kChannelFiveOnly) != 0 || IsSubChannel(hint)) {
        return 5;
    }
    return 0;
}

void ApplySlope(const CrossoverSideFlags& side, ComposedCrossover& out) {
    // The old slope bits must go first, since the new ones are ORed in: code 1 over a leftover 2
    // would give 3.
    out.LowPass &= static_cast<std::uint8_t>(~kModeSlopeBits);
    out.HighPass &= static_cast<std::uint8_t>(~kModeSlopeBits);
    out.PanelWord &= ~kWordSlopes;
    std::uint8_t slope = 1;
    std::uint32_t word = kPanelSlope12;
    if (side.Slope6) {
        slope = 0;
        word = kPanelSlope6;
    } else if (side.Slope12) {
        slope = 1;
        word = kPanelSlope12;
    } else if (side.Slope18) {
        slope = 2;
        word = kPanelSlope18;
    } else if (side.Slope24) {
        slope = 3;
        word = kPanelSlope24;
    }
    out.LowPass |= slope;
    out.HighPass |= slope;
    out.PanelWord |= word;
}

void ApplyFamily(const CrossoverSideFlags& side, ComposedCrossover& out) {
    out.LowPass &= static_cast<std::uint8_t>(~kModeFamilyBits);
    out.HighPass &= static_cast<std::uint8_t>(~kModeFamilyBits);
    // The family mask covers bits 0 to 5, so the subsonic bit, bit 6, survives this step.
    out.PanelWord &= ~kWordFamilies;
    std::uint8_t bits = kModeLinkwitzRiley;
    std::uint32_t word = kPanelLinkwitzRiley;
    if (side.FamilyButterworth) {
        bits = kModeButterworth;
        word = kPanelButterworth;
    } else if (side.FamilyBessel) {
        bits = kModeBessel;
        word = kPanelBessel;
    }
    out.LowPass |= bits;
    out.HighPass |= bits;
    out.PanelWord |= word;
}

void StoreModes(ChannelSettings& settings, const ComposedCrossover& composed) {
    settings.LP_Mode_B1 = settings.LP_Mode_B2 = composed.LowPass;
    settings.HP_Mode_B3 = settings.HP_Mode_B4 = composed.HighPass;
}

}  // namespace

ComposedCrossover ComposeCrossoverModes(AmpModel& model, int address, int hint) {
    ComposedCrossover out;
    const int d = TargetChannel(model, hint);
    if (!AmpModel::IsAddress(address) || d == 0) {
        return out;
    }
    AmpRecord& record = model.Record(address);
    const CrossoverPanelState& page = model.Working.Crossover;
    const ChannelSettings& base = record.Channel(IsSubChannel(d) ? kSubChannel : 1);
    out.Channel = d;
    // Both activity bits start cleared, so for CH1..CH4 a filter that is off needs no code to
    // clear its bit.
    out.PanelWord = record.CrossoverPanelWord(d) & ~(kWordHighPassActive | kWordLowPassActive);

    if (page.LpActive) {
        out.LowPass = base.LP_Mode_B1 & 0x7F;
        out.PanelWord |= kWordLowPassActive;
    } else {
        out.LowPass = base.LP_Mode_B1 | kModeOff;
    }
    out.HighPass = base.HP_Mode_B3 | kModeOff;
    if (page.HpActive) {
        out.HighPass &= 0x7F;
        out.PanelWord |= kWordHighPassActive;
    }
    // For channel 5 this overrides what LpActive and HpActive gave above: the high-pass follows
    // SubsonicOn alone. With it on, bits 6, 10 and 12 of the word are set; with it off, only bit
    // 12 of the three.
    if (IsSubChannel(d)) {
        out.LowPass &= 0x7F;  // the sub channel's low-pass is always in use
        if (page.SubsonicOn) {
            out.HighPass &= 0x7F;
            out.PanelWord |= kWordLowPassActive | kWordHighPassActive | kWordSubsonic;
        } else {
            out.HighPass |= kModeOff;
            out.PanelWord &= ~(kWordHighPassActive | kWordSubsonic);
            out.PanelWord |= kWordLowPassActive;
        }
    }
    out.PanelWord = (out.PanelWord & ~kPanelCrossoverOn) |
                    (page.CrossoverOn || IsSubChannel(d) ? kPanelCrossoverOn : 0);
    out.PanelWord = (out.PanelWord & ~kPanelBandPassOn) |
                    (page.BpActive || IsSubChannel(d) ? kPanelBandPassOn : 0);
    // Both calls take the same side of the page, and each writes to the low-pass and the high-pass
    // byte, so the two filters end up with one slope and one family.
    ApplySlope(page.First(), out);
    ApplyFamily(page.First(), out);

    for (int channel = 1; channel <= kFourChannelCount; ++channel) {
        if ((model.ChannelMask & ChannelBit(channel)) != 0) {
            StoreModes(model.Working.Channel(channel), out);
            StoreModes(record.Channel(channel), out);
        }
    }
    if ((model.ChannelMask & kChannelsOneToFour & ChannelBit(1)) != 0) {
        record.FourChannel.CrossoverPanelWord = out.PanelWord;
    }
    if ((model.ChannelMask & kChannelFiveOnly) != 0) {
        StoreModes(model.Working.Channel(kSubChannel), out);
        StoreModes(record.Channel(kSubChannel), out);
        record.ChannelFive.CrossoverPanelWord = out.PanelWord;
    }
    return out;
}

}  // namespace orvan
