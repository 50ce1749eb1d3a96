#pragma once

#include "model/amp_model.h"
#include "model/crossover_state.h"

namespace orvan::testing {

// The model as the panel starts without any device: every address holds factory
// values, nothing answered, and the panel edits address 1 as a five-channel amplifier
// with CH1 and CH2 selected. For painting tests that need no program around them.
inline void PrepareOfflineModel(AmpModel& model) {
    model = AmpModel{};
    for (int address = 1; address <= kAddressCount; ++address) {
        model.ResetRecord(address);
    }
    PutPanelStartValues(model.Working);
    model.Working.Crossover = CrossoverStartState();
    model.Working.LastPassHp = true;
    model.CurrentAddress = 1;
    model.AddressMask = 0;
    model.AvailableChannels = AvailableChannelsFor(AmpKind::FiveChannel);
    model.ChannelMask = StartChannelMaskFor(AmpKind::FiveChannel);
    model.DeviceOpen = false;
}

}  // namespace orvan::testing
