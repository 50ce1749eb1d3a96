#pragma once

#include <array>
#include <cassert>
#include <cstdint>

namespace orvan {

constexpr int kChannelCount = 5;      // CH1..CH5
constexpr int kFourChannelCount = 4;  // CH1..CH4 live in the four-channel block
constexpr int kSubChannel = 5;        // the subwoofer channel, in a block of its own
constexpr int kEqBandCount = 8;       // bands every channel transmits
constexpr int kAddressCount = 10;     // amplifier addresses 1..10

// Whether a number names a channel (1..5), and a band of a channel's EQ (1..8).
constexpr bool IsChannel(int channel) {
    return channel >= 1 && channel <= kChannelCount;
}
constexpr bool IsEqBand(int band) {
    return band >= 1 && band <= kEqBandCount;
}

// Whether a channel number (1..5) is the sub channel.
constexpr bool IsSubChannel(int channel) {
    return channel == kSubChannel;
}

// Frequencies are in hertz; every other value is a device-independent code (see
// model/scales.h for what the codes mean and how they are shown).

// Bass and treble shelf of one channel.
struct ToneSettings {
    std::uint16_t Bass_Freq = 0;
    std::uint8_t Bass_Gain = 0;  // 0..24, 16 = flat
    std::uint16_t Treble_Freq = 0;
    std::uint8_t Treble_Gain = 0;  // 0..24, 16 = flat
    friend bool operator==(const ToneSettings&, const ToneSettings&) = default;
};

// The EQ gain code of a flat band (0 dB): what a fresh band holds, what a band switched
// off is sent with, and what an unreadable gain word decodes to.
inline constexpr std::uint8_t kFlatEqGainCode = 30;

// One parametric equaliser band.
struct EqBand {
    std::uint16_t EQ_Freq = 0;  // centre frequency
    std::uint8_t EQ_Q = 0;      // 0..250, hundredths
    std::uint8_t EQ_Gain = 0;   // 0..36, kFlatEqGainCode = 0 dB
    friend bool operator==(const EqBand&, const EqBand&) = default;
};

// The band-enable mask (EQ_Status): bit k - 1 stands for band k (1..8).
constexpr std::uint16_t EqBandBit(int band) {
    return static_cast<std::uint16_t>(1u << (band - 1));
}
// Whether band k (1..8) is switched on in a band-enable mask.
constexpr bool IsEqBandOn(std::uint16_t mask, int band) {
    return (mask & EqBandBit(band)) != 0;
}

// The settings of one channel, as the settings files name them (without the "_CHn"
// suffix). The same layout serves CH1..CH4 and channel 5, so that code working per
// channel can reach any channel through Channel(c).
//
// Each crossover section has two stages: the low-pass section stages B1 and B2, the
// high-pass section stages B3 and B4. Once written, B2 always equals B1 and B4 equals B3;
// in the working copy only the B1 and B3 frequencies are used.
struct ChannelSettings {
    ToneSettings Tone;
    std::uint8_t LP_Mode_B1 = 0;  // CrossoverMode, see model/crossover_mode.h
    std::uint16_t LP_Freq_B1 = 0;
    std::uint8_t LP_Mode_B2 = 0;
    std::uint16_t LP_Freq_B2 = 0;
    std::uint8_t HP_Mode_B3 = 0;
    std::uint16_t HP_Freq_B3 = 0;
    std::uint8_t HP_Mode_B4 = 0;
    std::uint16_t HP_Freq_B4 = 0;
    std::array<EqBand, kEqBandCount> Bands{};  // band k at index k - 1
    // 0..135. On channel 5 this is a slot that only the defaults set: it is never
    // stored, loaded, sent or saved.
    std::uint8_t Delay_Time = 0;
    std::uint8_t Gain = 0;        // level code 0..30
    std::uint16_t EQ_Status = 0;  // bit k - 1 set: band k is transmitted
    // Record copy of the channel's EQ bypass flag. In WorkingSettings this field is the
    // flag as last loaded; the live flag is WorkingSettings::EqBypass.
    bool EqBypass = false;

    EqBand& Band(int band) {
        assert(band >= 1 && band <= kEqBandCount);
        return Bands[band - 1];
    }
    const EqBand& Band(int band) const {
        assert(band >= 1 && band <= kEqBandCount);
        return Bands[band - 1];
    }
    friend bool operator==(const ChannelSettings&, const ChannelSettings&) = default;
};

// Settings of CH1..CH4 and what the crossover page remembers for them.
struct FourChannelBlock {
    std::array<ChannelSettings, kFourChannelCount> Channels{};  // CH c at index c - 1
    // The byte between the CH2 and CH3 levels in the amplifier's own layout; nothing
    // reads it.
    std::uint8_t SpareGain = 0;
    // Taken over from a remote-controller slot; nothing else reads it.
    std::uint16_t ReservedWord = 0;
    // Crossover page state derived from CH1's stage modes (model/crossover.h).
    std::uint32_t CrossoverPanelWord = 0;
    // Allowed-slope masks (0x0F = 6/12/18/24, 0x0A = 12/24), first and second copy.
    std::array<std::uint16_t, 2> SlopeOptions{};
    friend bool operator==(const FourChannelBlock&, const FourChannelBlock&) = default;
};

// Settings of channel 5 (the subwoofer channel) and its crossover page memory.
// Channel 5's tone settings are read back from the amplifier and kept, but never saved
// to a file nor edited on the panel.
struct ChannelFiveBlock {
    ChannelSettings Channel;
    std::uint16_t Phase = 0;  // 0..180 degrees
    // Slots of the amplifier's own layout that only the defaults fill.
    std::array<ToneSettings, 2> SpareTones{};
    std::array<EqBand, 2> SpareBands{};
    std::array<std::uint8_t, 2> SpareDelays{};
    std::uint32_t CrossoverPanelWord = 0;
    std::array<std::uint16_t, 2> SlopeOptions{};
    friend bool operator==(const ChannelFiveBlock&, const ChannelFiveBlock&) = default;
};

// Both settings blocks, with per-channel access. Shared by the records and the working
// copy.
struct SettingsBlocks {
    FourChannelBlock FourChannel;
    ChannelFiveBlock ChannelFive;

    // channel 1..5.
    ChannelSettings& Channel(int channel) {
        assert(channel >= 1 && channel <= kChannelCount);
        return IsSubChannel(channel) ? ChannelFive.Channel : FourChannel.Channels[channel - 1];
    }
    const ChannelSettings& Channel(int channel) const {
        assert(channel >= 1 && channel <= kChannelCount);
        return IsSubChannel(channel) ? ChannelFive.Channel : FourChannel.Channels[channel - 1];
    }
    // The crossover page memory of the block a channel belongs to.
    std::uint32_t& CrossoverPanelWord(int channel) {
        return IsSubChannel(channel) ? ChannelFive.CrossoverPanelWord
                                     : FourChannel.CrossoverPanelWord;
    }
    std::array<std::uint16_t, 2>& SlopeOptions(int channel) {
        return IsSubChannel(channel) ? ChannelFive.SlopeOptions : FourChannel.SlopeOptions;
    }
    friend bool operator==(const SettingsBlocks&, const SettingsBlocks&) = default;
};

// The stored settings of one amplifier address. A separate type from WorkingSettings so
// that the two are never assigned to each other by accident: moving settings between
// them follows the rules of AmpModel::StoreWorking and LoadWorking.
struct AmpRecord : SettingsBlocks {
    friend bool operator==(const AmpRecord&, const AmpRecord&) = default;
};

// Factory values of a record. The second-stage modes (LP_Mode_B2, HP_Mode_B4) and the
// EqBypass copies are left as they are.
void ApplyRecordDefaults(AmpRecord& record);

}  // namespace orvan
