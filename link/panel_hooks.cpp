/*
 * Loads an amplifier's record into the model's working set and, on a full show, brings the
 * crossover page in line with the selection; switching sets the current address and channels
 * first.
 */
#include "link/panel_hooks.h"

#include <bit>

#include "model/crossover.h"

namespace orvan {

void ShowAmplifierModel(AmpModel& model, int address, bool full) {
    model.LoadWorking(address, full);
    model.Working.LastPassHp = true;
    if (!full || !AmpModel::IsAddress(address)) {
        return;
    }
    const unsigned selected = model.ChannelMask & kAllChannels;
    if (selected != 0) {
        // countr_zero counts from 0, channels from 1: mask 0b0100 gives channel 3.
        RestorePanelState(model, address, std::countr_zero(selected) + 1);
    }
}

void SwitchToAmplifierModel(AmpModel& model, int address) {
    if (!AmpModel::IsAddress(address) || (model.AddressMask >> (address - 1) & 1) == 0) {
        return;
    }
    model.CurrentAddress = static_cast<std::uint8_t>(address);
    model.AvailableChannels = model.ChannelsForKind(address);
    ShowAmplifierModel(model, address, true);
}

}  // namespace orvan
