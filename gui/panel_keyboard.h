#pragma once

#include <functional>
#include <map>

#include "panel/control_panel.h"

class QEvent;
class QObject;
class QKeyEvent;
class QLineEdit;
class QSlider;
class QWidget;

namespace orvan {

class PanelSurface;

// The window's keyboard path through the panel. Tab and Shift+Tab move the panel's focus
// (anywhere in the window, also out of a box being typed into); the focused field or label
// is framed by a ring on the surface, which keeps the keyboard, so that the arrow and
// page keys step the field, Space and Enter press the label, and the Edit menu's keys
// stay the menu's. Typing a character on a focused field puts it into the field's box,
// which then has the keyboard until Enter (the value is applied and the keyboard comes
// back), Tab or a click. Any mouse press on the panel ends the keyboard's focus: the ring
// goes until the next Tab.
class PanelKeyboard {
  public:
    struct Hooks {
        std::function<QLineEdit*(int editId)> Box;
        // Copies what the panel says into the widgets and faces (and calls Show).
        std::function<void()> Refresh;
        // Enter in a box: its text is applied.
        std::function<void()> ApplyReturn;
    };
    PanelKeyboard(ControlPanel& panel, PanelSurface& surface, Hooks hooks);

    // Names the field controls for a screen reader; once, after they were made.
    void NameControls(const std::map<int, QLineEdit*>& edits,
                      const std::map<int, QSlider*>& sliders);
    // What the window's application-wide event filter hands on; true when it took the
    // event. Only key presses and mouse presses in the panel's window count.
    bool Filter(QObject* watched, QEvent* event);
    // The ring and what a screen reader is told, as the panel now says.
    void Show(const std::map<int, QLineEdit*>& edits, const std::map<int, QSlider*>& sliders);

  private:
    bool OnKey(QKeyEvent& event);
    bool OnBoxKey(QLineEdit& box, int field, QKeyEvent& event);
    void Done(bool focusMoved);

    ControlPanel& panel_;
    PanelSurface& surface_;
    Hooks hooks_;
};

}  // namespace orvan
