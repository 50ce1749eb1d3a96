/*
 * Fills the working settings with fixed start values. The blocks of channels 1 to 4 and of channel
 * 5 pass through one helper for tone, crossover, EQ bands and delay; the caller then adds what
 * differs in kind, such as gain, EQ status and phase.
 */
#include "model/working_settings.h"

namespace orvan {

namespace {

constexpr std::array<std::uint16_t, kEqBandCount> kFourChannelStartFreqs = {50,  100,  250,  500,
                                                                            800, 1200, 2400, 4800};
constexpr std::array<std::uint16_t, kEqBandCount> kChannelFiveStartFreqs = {20,  40,  80,  120,
                                                                            160, 200, 250, 500};
constexpr ToneSettings kFlatTone = {1000, 16, 1000, 16};

// Leaves Gain and EQ_Status untouched, so the caller must set them itself.
void StartChannel(ChannelSettings& channel, std::uint8_t lpMode, std::uint16_t lpFreq,
                  std::uint8_t hpMode, std::uint16_t hpFreq,
                  const std::array<std::uint16_t, kEqBandCount>& eqFreqs) {
    channel.Tone = kFlatTone;
    channel.LP_Mode_B1 = lpMode;
    // One corner goes to both stages, so they agree from the start.
    channel.LP_Freq_B1 = lpFreq;
    channel.LP_Freq_B2 = lpFreq;
    channel.HP_Mode_B3 = hpMode;
    channel.HP_Freq_B3 = hpFreq;
    channel.HP_Freq_B4 = hpFreq;
    for (int i = 0; i < kEqBandCount; ++i) {
        channel.Bands[i] = {eqFreqs[i], 0, kFlatEqGainCode};
    }
    channel.Delay_Time = 0;
}

}  // namespace

void PutPanelStartValues(WorkingSettings& working) {
    for (ChannelSettings& channel : working.FourChannel.Channels) {
        StartChannel(channel, 0x81, 20000, 0x85, 20, kFourChannelStartFreqs);
        channel.Gain = 15;
        channel.EQ_Status = 0x00FF;
    }

    ChannelFiveBlock& five = working.ChannelFive;
    // The low-pass starts at 500 Hz, the top of the capped scale (index 120), where the other
    // channels start at 20000 Hz (index 360).
    StartChannel(five.Channel, 0x03, 500, 0x07, 20, kChannelFiveStartFreqs);
    five.SpareTones = {kFlatTone, kFlatTone};
    five.SpareBands = {EqBand{500, 0, kFlatEqGainCode}, EqBand{500, 0, kFlatEqGainCode}};
    five.SpareDelays = {0, 0};
    five.Channel.Gain = 30;
    five.Phase = 180;
    five.Channel.EQ_Status = 0x03FF;
}

}  // namespace orvan
