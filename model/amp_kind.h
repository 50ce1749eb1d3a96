#pragma once

#include <cstdint>
#include <vector>

namespace orvan {

// What kind of amplifier answers at an address: the high nibble of the low byte of its
// identity word. Values other than the four named ones do occur (a damaged reply, an
// unknown model); they stand for an amplifier without any settings blocks.
enum class AmpKind : std::uint8_t {
    None = 0x00,         // nothing answers (identity low byte below 0x10)
    FiveChannel = 0x40,  // CH1..CH5: four-channel block and channel-5 block
    FourChannel = 0x50,  // CH1..CH4: four-channel block
    TwoChannel = 0x60,   // CH1, CH2: four-channel block, first pair only
    Subwoofer = 0x70,    // CH5 only: channel-5 block
};

// Bits of an identity word beyond the kind.
constexpr std::uint16_t kIdentityAddressNibble = 0x000F;  // goes into every frame sent
constexpr std::uint16_t kIdentityKindNibble = 0x00F0;
constexpr std::uint16_t kIdentityPairOneTwo = 0x0100;     // channels 1 and 2 fitted
constexpr std::uint16_t kIdentityPairThreeFour = 0x0200;  // channels 3 and 4 fitted

// Channel bits as used by AvailableChannels and ChannelMask: bit 0 = CH1 … bit 4 = CH5.
constexpr std::uint8_t ChannelBit(int channel) {
    return static_cast<std::uint8_t>(1u << (channel - 1));
}
constexpr std::uint8_t kChannelsOneTwo = 0x03;
constexpr std::uint8_t kChannelsOneToFour = 0x0F;
constexpr std::uint8_t kChannelFiveOnly = 0x10;
constexpr std::uint8_t kAllChannels = 0x1F;

constexpr AmpKind KindFromIdentity(std::uint16_t identity) {
    return static_cast<AmpKind>(identity & kIdentityKindNibble);
}

// Which settings blocks an amplifier of a kind has. Every kind not named has none.
constexpr bool HasChannelFive(AmpKind kind) {
    return kind == AmpKind::FiveChannel || kind == AmpKind::Subwoofer;
}
constexpr bool HasChannelsOneTwo(AmpKind kind) {
    return kind == AmpKind::FiveChannel || kind == AmpKind::FourChannel ||
           kind == AmpKind::TwoChannel;
}
constexpr bool HasChannelsThreeFour(AmpKind kind) {
    return kind == AmpKind::FiveChannel || kind == AmpKind::FourChannel;
}

// One of the four kinds of amplifier; "no kind" and values nobody named are not.
constexpr bool IsAmplifierKind(AmpKind kind) {
    return HasChannelsOneTwo(kind) || HasChannelFive(kind);
}

// The channels the all-amplifier level reaches on an amplifier with this identity word:
// channel 5 where the kind has one, and each channel pair the identity reports as fitted
// (no pair on a subwoofer; nothing where nothing answered).
constexpr std::uint8_t MasterLevelChannels(std::uint16_t identity) {
    const AmpKind kind = KindFromIdentity(identity);
    std::uint8_t channels = HasChannelFive(kind) ? kChannelFiveOnly : 0;
    if (kind == AmpKind::None || kind == AmpKind::Subwoofer) {
        return channels;
    }
    if ((identity & kIdentityPairOneTwo) != 0) {
        channels |= kChannelsOneTwo;
    }
    if ((identity & kIdentityPairThreeFour) != 0) {
        channels |= ChannelBit(3) | ChannelBit(4);
    }
    return channels;
}

// The channels the panel offers for a kind. An unknown kind gets all five, as the
// five-channel amplifier does.
constexpr std::uint8_t AvailableChannelsFor(AmpKind kind) {
    switch (kind) {
        case AmpKind::Subwoofer:
            return kChannelFiveOnly;
        case AmpKind::TwoChannel:
            return kChannelsOneTwo;
        case AmpKind::FourChannel:
            return kChannelsOneToFour;
        default:
            return kAllChannels;
    }
}

// The channels whose settings an amplifier of the kind keeps (and reads back): the blocks it
// has. A kind nobody named has none.
constexpr std::uint8_t KeptChannelsFor(AmpKind kind) {
    std::uint8_t channels = 0;
    if (HasChannelsOneTwo(kind)) {
        channels |= kChannelsOneTwo;
    }
    if (HasChannelsThreeFour(kind)) {
        channels |= ChannelBit(3) | ChannelBit(4);
    }
    if (HasChannelFive(kind)) {
        channels |= kChannelFiveOnly;
    }
    return channels;
}

// The channels an amplifier of `kind` has, lowest first.
inline std::vector<int> ChannelsOf(AmpKind kind) {
    std::vector<int> channels;
    for (int channel = 1; channel <= 5; ++channel) {  // CH1..CH5
        if ((KeptChannelsFor(kind) & ChannelBit(channel)) != 0) {
            channels.push_back(channel);
        }
    }
    return channels;
}

// The channels selected when an amplifier of the kind is first shown.
constexpr std::uint8_t StartChannelMaskFor(AmpKind kind) {
    return kind == AmpKind::Subwoofer ? kChannelFiveOnly : kChannelsOneTwo;
}

}  // namespace orvan
