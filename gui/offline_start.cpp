/*
 * Overwrites a model with the state the panel shows when no device is used.
 */
#include "gui/offline_start.h"

#include "model/crossover_state.h"

namespace orvan {

void PrepareOfflineModel(AmpModel& model) {
    // This wipes the whole model, so it has to come before the start values written below.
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

}  // namespace orvan
