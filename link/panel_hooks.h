#pragma once

#include "link/register_writes.h"
#include "model/amp_model.h"

namespace orvan {

// What the device link and the operations need from whatever shows the panel. The
// window implements it; the command line and tests use the defaults (the model side
// only) or record the calls.
class PanelHooks {
  public:
    virtual ~PanelHooks() = default;

    // The amplifier at `address` was sent every setting from `sent`.
    virtual void AmplifierSent(int address, const WorkingSettings& sent) {
        static_cast<void>(address);
        static_cast<void>(sent);
    }
    // Paint the main window now (the repaint countdown of the live timer, and after
    // whole-amplifier changes).
    virtual void RepaintWindow() {}
    // Load an amplifier's record and bring every page in line with it.
    virtual void ShowAmplifier(AmpModel& model, int address, bool full) {
        ShowAmplifierModel(model, address, full);
    }
    // Make the amplifier at `address` the one the panel edits, refreshing every page.
    virtual void SwitchToAmplifier(AmpModel& model, int address) {
        SwitchToAmplifierModel(model, address);
    }
};

}  // namespace orvan
