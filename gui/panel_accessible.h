#pragma once

#include <QLineEdit>
#include <QSlider>
#include <QString>

// What assistive technology (a screen reader) is told about the panel. The labels are
// painted, not widgets, so the panel surface's accessible interface has one child per
// clickable label, before its edit boxes and sliders; an edit box or slider of a field
// is named after its field and says its value with the unit ("CH3 gain", "-6 dB").
namespace orvan {

class PanelSurface;

// The edit box and the slider of an edit field: the plain controls, as classes of their own
// because the toolkit picks an accessible interface by class name, and its own ones would
// win over the field's for a plain QLineEdit or QSlider.
class FieldBox : public QLineEdit {
    Q_OBJECT
  public:
    using QLineEdit::QLineEdit;
};
class FieldSlider : public QSlider {
    Q_OBJECT
  public:
    using QSlider::QSlider;
};

// Once per program, before any accessible interface is asked for.
void InstallPanelAccessibility();

// Marks `widget` (a FieldBox or FieldSlider) as a control of edit field `field`; its name is
// the widget's accessible name, its value what SetFieldAccessibleValue last gave it.
void MarkFieldControl(QWidget& widget, int field);
// The field MarkFieldControl gave the widget, 0 for none.
int FieldOfControl(const QWidget& widget);
void SetFieldAccessibleValue(QWidget& widget, const QString& value);

// Tells a screen reader that the keyboard's focus moved to what the surface says has it
// (SetKeyFocus), and that the focused item's value changed after a key.
void TellFocusMoved(PanelSurface& surface);
void TellFocusedValueChanged(PanelSurface& surface);

}  // namespace orvan
