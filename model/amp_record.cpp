/*
 * Fills a record with fixed starting values, first the four-channel block and then channel 5,
 * through small helpers for the bands and the crossover sections. The two blocks share no fields,
 * so neither step depends on the other.
 */
#include "model/amp_record.h"

namespace orvan {

namespace {

constexpr std::array<std::uint16_t, kEqBandCount> kFourChannelEqFreqs = {50,   120,  320,  850,
                                                                         2000, 4000, 8000, 16000};
constexpr std::array<std::uint16_t, kEqBandCount> kChannelFiveEqFreqs = {20,  40,  80,  120,
                                                                         160, 200, 250, 500};
constexpr std::uint8_t kDefaultQ = 35;
constexpr std::uint8_t kFullLevel = 30;
constexpr ToneSettings kFlatTone = {1000, 16, 1000, 16};

void SetBands(ChannelSettings& channel, const std::array<std::uint16_t, kEqBandCount>& freqs) {
    for (int i = 0; i < kEqBandCount; ++i) {
        channel.Bands[i] = {freqs[i], kDefaultQ, kFlatEqGainCode};
    }
}

// Both stages of a section get one frequency, so B2 equals B1 and B4 equals B3 from the start.
void SetCrossover(ChannelSettings& channel, std::uint8_t lpMode, std::uint16_t lpFreq,
                  std::uint8_t hpMode, std::uint16_t hpFreq) {
    channel.LP_Mode_B1 = lpMode;
    channel.LP_Freq_B1 = lpFreq;
    channel.LP_Freq_B2 = lpFreq;
    channel.HP_Mode_B3 = hpMode;
    channel.HP_Freq_B3 = hpFreq;
    channel.HP_Freq_B4 = hpFreq;
}

void ResetFourChannelBlock(FourChannelBlock& block) {
    for (ChannelSettings& channel : block.Channels) {
        channel.Tone = kFlatTone;
        SetCrossover(channel, 0x81, 200, 0x85, 100);
        SetBands(channel, kFourChannelEqFreqs);
        channel.Delay_Time = 0;
        channel.Gain = kFullLevel;
        // Bits 0 to 7, one for each of the eight bands, so all of them are transmitted.
        channel.EQ_Status = 0x00FF;
    }
    block.SpareGain = kFullLevel;
    block.ReservedWord = 0x0300;
    // Read with the tests in model/crossover.cpp, bit 0x01 is Butterworth and 0x020000 is 12 dB,
    // while 0x0400 and 0x1000 are clear, so both sections are off.
    block.CrossoverPanelWord = 0x224209;
    block.SlopeOptions = {15, 15};
}

void ResetChannelFiveBlock(ChannelFiveBlock& block) {
    ChannelSettings& channel = block.Channel;
    channel.Tone = kFlatTone;
    block.SpareTones = {kFlatTone, kFlatTone};
    SetCrossover(channel, 0x03, 500, 0x07, 20);
    SetBands(channel, kChannelFiveEqFreqs);
    block.SpareBands = {EqBand{500, kDefaultQ, kFlatEqGainCode},
                        EqBand{500, kDefaultQ, kFlatEqGainCode}};
    channel.Delay_Time = 0;
    block.SpareDelays = {0, 0};
    channel.Gain = kFullLevel;
    block.Phase = 180;
    channel.EQ_Status = 0x03FF;
    // Same family and slope bits as the four-channel word, but with 0x1000 set: the low-pass is
    // on.
    block.CrossoverPanelWord = 0x223149;
    block.SlopeOptions = {15, 15};
}

}  // namespace

void ApplyRecordDefaults(AmpRecord& record) {
    ResetFourChannelBlock(record.FourChannel);
    ResetChannelFiveBlock(record.ChannelFive);
}

}  // namespace orvan
