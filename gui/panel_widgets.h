#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>

#include "gui/panel_keyboard.h"
#include "panel/control_panel.h"

class QEvent;
class QLineEdit;
class QSlider;

namespace orvan {

class MainWindow;

// The panel's edit boxes and sliders on the main window's surface, and the keyboard's path
// through them. Their events go to the panel; what the panel's views say comes back into
// them on Refresh.
class PanelWidgets : public QObject {
  public:
    struct Hooks {
        // Copies every view of the panel into the widgets and the painted faces.
        std::function<void()> RefreshControls;
        // The Edit menu's texts and greying, after a drag made its step.
        std::function<void()> RefreshEditMenu;
    };
    // Makes the boxes and sliders and starts watching the application's events.
    PanelWidgets(ControlPanel& panel, MainWindow& window, Hooks hooks);
    ~PanelWidgets() override;

    QLineEdit* EditBox(int editId) const;
    QSlider* Slider(int sliderId) const;
    // The boxes and sliders as the panel's views say; a box being typed into keeps its text.
    void Refresh();
    // The keyboard's ring and what a screen reader is told, as the panel now says.
    void ShowKeyboard();
    // Return in the window: the text of the focused field's box is applied.
    void ApplyReturn();
    // The box the keyboard is in, with text typed and not yet taken by Enter: the typed
    // text goes and the field's value shows again. False when there is no such box.
    bool DropTypedText();
    // Takes the keyboard out of the edit box that has it, if one has.
    void LeaveEditBox();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void AddEditBox(int editId);
    void AddSlider(int sliderId);
    void OnSliderMoved(int sliderId, int position);
    void RefreshEditBox(int editId, QLineEdit& box);
    void RefreshSlider(int sliderId, QSlider& slider);
    // What the window does with the events of its edit boxes; true when it took one.
    bool FilterEditBoxEvent(int editId, QLineEdit& box, QEvent* event);

    ControlPanel& panel_;
    MainWindow& window_;
    Hooks hooks_;
    std::unique_ptr<PanelKeyboard> keyboard_;
    std::map<int, QLineEdit*> edits_;
    std::map<int, QSlider*> sliders_;
    std::map<QObject*, int> editIds_;
    int lastAction_ = 0;  // the slider action whose value change is coming
    bool refreshing_ = false;
};

}  // namespace orvan
