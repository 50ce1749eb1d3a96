#include "gui/panel_keyboard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSlider>
#include <optional>

#include "gui/panel_accessible.h"
#include "gui/panel_surface.h"
#include "panel/accessible_text.h"
#include "panel/focus_order.h"

namespace orvan {
namespace {

std::optional<PanelKey> PanelKeyOf(const QKeyEvent& event) {
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    const int key = event.key();
    if (key == Qt::Key_Backtab || (key == Qt::Key_Tab && modifiers == Qt::ShiftModifier)) {
        return PanelKey::Backtab;
    }
    if (modifiers != Qt::NoModifier) {
        return std::nullopt;  // Ctrl+Tab, Shift+arrows and the like are not the panel's
    }
    switch (key) {
        case Qt::Key_Tab:
            return PanelKey::Tab;
        case Qt::Key_Up:
            return PanelKey::Up;
        case Qt::Key_Down:
            return PanelKey::Down;
        case Qt::Key_Left:
            return PanelKey::Left;
        case Qt::Key_Right:
            return PanelKey::Right;
        case Qt::Key_PageUp:
            return PanelKey::PageUp;
        case Qt::Key_PageDown:
            return PanelKey::PageDown;
        case Qt::Key_Space:
            return PanelKey::Space;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return PanelKey::Enter;
        default:
            return std::nullopt;
    }
}

// A character that starts typing a value. No value has a space in it.
bool IsTyped(const QKeyEvent& event) {
    if ((event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0) {
        return false;
    }
    const QString text = event.text();
    return text.size() == 1 && text.front().isPrint() && !text.front().isSpace();
}

bool IsStepKey(PanelKey key) {
    return key == PanelKey::Up || key == PanelKey::Down || key == PanelKey::PageUp ||
           key == PanelKey::PageDown;
}

// The field of an edit box, 0 for any other widget.
int BoxField(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) != nullptr ? FieldOfControl(*widget) : 0;
}

}  // namespace

PanelKeyboard::PanelKeyboard(ControlPanel& panel, PanelSurface& surface, Hooks hooks)
    : panel_(panel), surface_(surface), hooks_(std::move(hooks)) {}

void PanelKeyboard::NameControls(const std::map<int, QLineEdit*>& edits,
                                 const std::map<int, QSlider*>& sliders) {
    for (const EditField& field : EditFields()) {
        const QString name = QString::fromStdString(FieldAccessibleName(field));
        for (QWidget* widget :
             {static_cast<QWidget*>(edits.contains(field.EditId) ? edits.at(field.EditId)
                                                                 : nullptr),
              static_cast<QWidget*>(sliders.contains(field.SliderId) ? sliders.at(field.SliderId)
                                                                     : nullptr)}) {
            if (widget != nullptr) {
                MarkFieldControl(*widget, field.Field);
                widget->setAccessibleName(name);
            }
        }
    }
}

bool PanelKeyboard::Filter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::MouseButtonPress) ||
        !watched->isWidgetType()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != surface_.window()) {
        return false;
    }
    if (type == QEvent::MouseButtonPress) {
        // The mouse takes over: the ring goes until the next Tab.
        if (panel_.KeyFocus() && (widget == &surface_ || surface_.isAncestorOf(widget))) {
            panel_.ClearKeyFocus();
            hooks_.Refresh();
        }
        return false;
    }
    // A key not taken goes on to the parent widgets, and comes by here again: what is
    // decided does not depend on which of them it is at, so it is decided the same.
    return OnKey(*static_cast<QKeyEvent*>(event));
}

bool PanelKeyboard::OnKey(QKeyEvent& event) {
    const std::optional<PanelKey> key = PanelKeyOf(event);
    QWidget* focused = QApplication::focusWidget();
    if (key == PanelKey::Tab || key == PanelKey::Backtab) {
        panel_.KeyPress(*key);
        // Out of a box being typed into too, which then shows its value again.
        surface_.setFocus(Qt::TabFocusReason);
        Done(true);
        return true;
    }
    if (const int field = BoxField(focused)) {
        return OnBoxKey(*static_cast<QLineEdit*>(focused), field, event);
    }
    // A slider keeps its own keys; so does the menu bar.
    if (focused != nullptr && focused != &surface_ && focused != surface_.window()) {
        return false;
    }
    if (!panel_.KeyFocus()) {
        return false;
    }
    if (key && panel_.KeyPress(*key)) {
        Done(false);
        return true;
    }
    const FocusStop stop = *panel_.KeyFocus();
    const EditField* field = FindField(stop.Field);
    if (field == nullptr || field->Parser == FieldParser::None || !IsTyped(event)) {
        return false;
    }
    QLineEdit* box = hooks_.Box(field->EditId);
    if (box == nullptr || box->isReadOnly()) {
        return false;
    }
    // The first character typed replaces the value shown, as after a click in the box.
    box->setFocus(Qt::OtherFocusReason);
    box->selectAll();
    QApplication::sendEvent(box, &event);
    return true;
}

bool PanelKeyboard::OnBoxKey(QLineEdit& box, int field, QKeyEvent& event) {
    const bool typingFocusedField = panel_.KeyFocus() == FieldStop(field);
    if (typingFocusedField && event.key() == Qt::Key_Escape && box.isModified() &&
        event.modifiers() == Qt::NoModifier) {
        // The typed text goes, and the keyboard goes back to the panel.
        box.setModified(false);
        surface_.setFocus(Qt::OtherFocusReason);
        Done(false);
        return true;
    }
    const std::optional<PanelKey> key = PanelKeyOf(event);
    if (!key) {
        return false;
    }
    if (*key == PanelKey::Enter) {
        if (!typingFocusedField) {
            return false;  // the window's Return
        }
        hooks_.ApplyReturn();
        surface_.setFocus(Qt::OtherFocusReason);
        Done(false);
        return true;
    }
    // Left and right stay the box's, for its cursor; typed text holds the other keys too.
    if (!IsStepKey(*key) || box.isModified()) {
        return false;
    }
    panel_.StepField(field, EffectOfKey(FieldStop(field), *key).Steps);
    Done(false);
    return true;
}

void PanelKeyboard::Done(bool focusMoved) {
    hooks_.Refresh();
    if (focusMoved) {
        TellFocusMoved(surface_);
    } else {
        TellFocusedValueChanged(surface_);
    }
}

void PanelKeyboard::Show(const std::map<int, QLineEdit*>& edits,
                         const std::map<int, QSlider*>& sliders) {
    const AmpModel& model = panel_.Model();
    const PanelState& state = panel_.State();
    std::optional<skin::SkinRect> ring;
    std::optional<LabelId> label;
    QWidget* box = nullptr;
    if (const std::optional<FocusStop>& stop = panel_.KeyFocus()) {
        ring = FocusRingRect(*stop);
        if (const EditField* field = FindField(stop->Field)) {
            box = edits.contains(field->EditId) ? edits.at(field->EditId) : nullptr;
        } else {
            label = stop->Label;
        }
    }
    surface_.SetKeyFocus(ring, label, box);
    surface_.SetAccessibleLabels(AccessibleLabels(model, state));
    for (const EditField& field : EditFields()) {
        const QString value = QString::fromStdString(FieldAccessibleValue(model, state, field));
        if (const auto found = edits.find(field.EditId); found != edits.end()) {
            SetFieldAccessibleValue(*found->second, value);
        }
        if (const auto found = sliders.find(field.SliderId); found != sliders.end()) {
            SetFieldAccessibleValue(*found->second, value);
        }
    }
}

}  // namespace orvan
