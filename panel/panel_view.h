#pragma once

namespace orvan {

// What the panel asks of whatever shows it. The window paints; tests count. Every
// control's text, look and position is read back from ControlPanel after each event,
// so the view is only told when something must be painted now.
class PanelView {
  public:
    virtual ~PanelView() = default;

    // Paint the whole window now: skin, titles, labels and controls.
    virtual void RepaintWindow() {}
    // Redraw every panel's title and labels once (the button release after a click).
    virtual void RedrawPanels() {}
    // Redraw the eight titles: the active panel changed.
    virtual void DrawTitles() {}
};

}  // namespace orvan
