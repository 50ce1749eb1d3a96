#pragma once

namespace orvan {

// What the device link needs from whatever shows the panel. The window implements it;
// the command line and tests use the quiet default or record the calls.
class PanelHooks {
public:
    virtual ~PanelHooks() = default;

    // The EQ FLAT indicator is lit.
    virtual bool EqFlatShown() const { return false; }
    // Switch the EQ FLAT indicator off and repaint the window.
    virtual void ClearEqFlat() {}
    // Paint the main window now (the repaint countdown of the live timer).
    virtual void RepaintWindow() {}
    // Make the amplifier at `address` the one the panel edits, refreshing every page.
    virtual void SwitchToAmplifier(int /*address*/) {}
};

}  // namespace orvan
