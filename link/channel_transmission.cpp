#include "link/channel_transmission.h"

#include <bit>

#include "link/write_commands.h"
#include "model/crossover.h"

namespace orvan {
namespace {

void RestoreShownChannel(AmpModel& model) {
    const unsigned selected = model.ChannelMask & kAllChannels;
    if (selected != 0) {
        RestorePanelState(model, model.CurrentAddress, std::countr_zero(selected) + 1);
    }
}

void SendCrossoverHalf(DeviceLink& link, std::initializer_list<int> channels, int side) {
    AmpModel& model = link.Model();
    for (int channel : channels) {
        RestorePanelState(model, model.CurrentAddress, channel);
        WriteCrossoverType(link, channel);
        WriteCrossoverFrequency(link, channel, side);
    }
}

}  // namespace

void SendCrossovers(DeviceLink& link, std::initializer_list<int> channels) {
    WorkingSettings& working = link.Model().Working;
    working.LastPassHp = false;
    SendCrossoverHalf(link, channels, 0);
    working.LastPassHp = true;
    SendCrossoverHalf(link, channels, kHighPassSide);
    RestoreShownChannel(link.Model());
}

void SendTone(DeviceLink& link, int channel) {
    WriteToneFrequency(link, channel, kBassShelf);
    WriteToneGain(link, channel, kBassShelf);
    WriteToneFrequency(link, channel, 0);
    WriteToneGain(link, channel, 0);
}

void SendEqGains(DeviceLink& link, int channel) {
    const ChannelSettings& settings = link.Model().Working.Channel(channel);
    for (int band = 1; band <= kEqBandCount; ++band) {
        const bool on = (settings.EQ_Status >> (band - 1) & 1) != 0;
        WriteEqGain(link, channel, 16 * band, false,
                    on ? settings.Band(band).EQ_Gain : kFlatEqGainCode);
    }
}

void SendEqFrequencies(DeviceLink& link, int channel) {
    const ChannelSettings& settings = link.Model().Working.Channel(channel);
    for (int band = 1; band <= kEqBandCount; ++band) {
        WriteEqFrequency(link, channel, 16 * band, false, settings.Band(band).EQ_Freq);
    }
}

void SendEqQs(DeviceLink& link, int channel) {
    const ChannelSettings& settings = link.Model().Working.Channel(channel);
    for (int band = 1; band <= kEqBandCount; ++band) {
        WriteEqQ(link, channel, 16 * band, false, settings.Band(band).EQ_Q);
    }
}

}  // namespace orvan
