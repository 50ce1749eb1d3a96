/*
 * Builds the tree of interfaces that Qt hands to assistive technology for the panel. The installed
 * factory answers Qt's queries: a surface gets SurfaceAccessible, which makes a LabelAccessible
 * per painted label on demand, and field boxes and sliders get FieldAccessible. Nothing is copied
 * into these objects; they read the surface's current labels and focus, and the properties set on
 * the field widgets, at the moment of each query. The Tell functions go the other way and send
 * events about whatever the surface says is focused, so the surface and the field values must be
 * refreshed before they are called.
 */
#include "gui/panel_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QSlider>
#include <QWindow>
#include <algorithm>
#include <vector>

#include "gui/label_painter.h"
#include "gui/panel_surface.h"
#include "panel/tooltips.h"

namespace orvan {
namespace {

// Dynamic properties let the free functions below leave data on a plain widget, where
// FieldAccessible and FieldOfControl find it again without a table of widgets to keep in step.
constexpr const char* kFieldProperty = "orvanField";
constexpr const char* kValueProperty = "orvanAccessibleValue";

// Field leaves the switch and shares the last return, so an enumerator without a case of its own
// would also be announced as a spin box.
QAccessible::Role RoleOf(AccessibleRole role) {
    switch (role) {
        case AccessibleRole::Toggle:
            return QAccessible::CheckBox;
        case AccessibleRole::Choice:
            return QAccessible::RadioButton;
        case AccessibleRole::Field:
            break;
    }
    return QAccessible::SpinBox;
}

// One painted label, a child of the surface's interface. It reads the surface's current
// texts each time it is asked, so it never holds a stale value.
class LabelAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    LabelAccessible(PanelSurface* surface, int index) : surface_(surface), index_(index) {}

    // The interface is tied to an index, not to a label's id: it turns invalid when the surface's
    // list gets shorter than that index, and valid again when the list grows back.
    bool isValid() const override { return Label() != nullptr; }
    // A label has no QObject behind it, so lookups by object cannot find it; the surface's
    // interface recognises it by its registered id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return surface_ ? surface_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return surface_ ? QAccessible::queryAccessibleInterface(surface_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override {
        const AccessibleLabel* label = Label();
        if (label == nullptr) {
            return {};
        }
        switch (t) {
            case QAccessible::Name:
                return QString::fromStdString(label->Item.Name);
            case QAccessible::Value:
                return QString::fromStdString(label->Item.Value);
            case QAccessible::Description:
                return QString::fromStdString(LabelToolTip(label->Id));
            default:
                return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const AccessibleLabel* label = Label();
        if (label == nullptr) {
            return {};
        }
        // Qt expects screen coordinates here, so the top left corner is mapped and the size kept.
        const QRect local = ToQRect(label->Rect);
        return QRect(surface_->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override {
        const AccessibleLabel* label = Label();
        return label != nullptr ? RoleOf(label->Item.Role) : QAccessible::NoRole;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        const AccessibleLabel* label = Label();
        if (label == nullptr) {
            state.invalid = true;
            return state;
        }
        state.focusable = label->Item.Available;
        state.disabled = !label->Item.Available;
        state.checkable = true;
        state.checked = label->Item.Checked;
        // Both conditions are needed: the surface can remember a focused label while the keyboard
        // is in an edit box or in another window.
        state.focused = surface_->hasFocus() && surface_->FocusedLabel() == label->Id;
        return state;
    }
    // A client finds the press action only through this cast; for any other interface type null
    // means it is not supported.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    // What Space does: the label is pressed as a click presses it.
    QStringList actionNames() const override {
        const AccessibleLabel* label = Label();
        if (label == nullptr || !label->Item.Available) {
            return {};
        }
        return {pressAction()};
    }
    void doAction(const QString& name) override {
        const AccessibleLabel* label = Label();
        // Availability is checked again because it may have changed since the client read
        // actionNames.
        if (name == pressAction() && label != nullptr && label->Item.Available) {
            surface_->RequestLabelPress(label->Id);
        }
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        return name == pressAction() ? QStringList{QStringLiteral("Space")} : QStringList{};
    }

  private:
    const AccessibleLabel* Label() const {
        // The QPointer turns null when the surface is destroyed, which covers an interface that is
        // still referenced then. The index needs no lower check, since SurfaceAccessible creates
        // labels only for indices from 0 up.
        if (!surface_ || index_ >= static_cast<int>(surface_->AccessibleLabels().size())) {
            return nullptr;
        }
        // Points into the surface's own vector, so the result is for use within one call and must
        // not be stored.
        return &surface_->AccessibleLabels()[static_cast<std::size_t>(index_)];
    }

    QPointer<PanelSurface> surface_;
    int index_;
};

// The panel surface: its painted labels first, then its edit boxes and sliders.
class SurfaceAccessible : public QAccessibleWidget {
  public:
    explicit SurfaceAccessible(PanelSurface* surface)
        : QAccessibleWidget(surface, QAccessible::Pane, QStringLiteral("Control panel")) {}
    // Qt's cache owns the registered label interfaces, so they are released through it by id and
    // not with delete. Entries of 0 were never created.
    ~SurfaceAccessible() override {
        for (const QAccessible::Id id : ids_) {
            if (id != 0) {
                QAccessible::deleteAccessibleInterface(id);
            }
        }
    }

    int childCount() const override { return LabelCount() + static_cast<int>(Controls().size()); }
    // Indices below the label count are labels, the rest are controls. With 40 labels and 3
    // controls, index 41 gives controls[1], and index 43 is past the end and gives null.
    QAccessibleInterface* child(int index) const override {
        if (index < 0) {
            return nullptr;
        }
        if (index < LabelCount()) {
            return Label(index);
        }
        const std::vector<QWidget*> controls = Controls();
        const auto at = static_cast<std::size_t>(index - LabelCount());
        return at < controls.size() ? QAccessible::queryAccessibleInterface(controls[at]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr) {
            return -1;
        }
        // The inverse of child(). Labels are matched by interface pointer first, as they have no
        // object to compare.
        for (std::size_t i = 0; i < ids_.size(); ++i) {
            if (ids_[i] != 0 && QAccessible::accessibleInterface(ids_[i]) == child) {
                return static_cast<int>(i);
            }
        }
        const std::vector<QWidget*> controls = Controls();
        // Controls() holds no null pointers, so a label interface that is not in ids_, whose
        // object is null, ends up as -1 here.
        const auto found = std::find(controls.begin(), controls.end(), child->object());
        return found == controls.end() ? -1
                                       : LabelCount() + static_cast<int>(found - controls.begin());
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // Labels and child geometries are both compared in the surface's coordinates, so the
        // screen point is converted once. Labels are tried before controls.
        const QPoint at = Surface()->mapFromGlobal(QPoint(x, y));
        const std::vector<AccessibleLabel>& labels = Surface()->AccessibleLabels();
        for (std::size_t i = 0; i < labels.size(); ++i) {
            if (labels[i].Rect.Contains(at.x(), at.y())) {
                return Label(static_cast<int>(i));
            }
        }
        for (QWidget* control : Controls()) {
            if (control->geometry().contains(at)) {
                return QAccessible::queryAccessibleInterface(control);
            }
        }
        return nullptr;
    }
    // The keyboard's focus is the surface's while it rests on a label or on a field whose
    // box is not being typed into.
    QAccessibleInterface* focusChild() const override {
        PanelSurface* surface = Surface();
        if (surface->hasFocus()) {
            // The focused label is known by id but children are numbered by position, hence the
            // search. If the id is not in the list, the field box and then Qt's own answer are
            // tried.
            if (const std::optional<LabelId> label = surface->FocusedLabel()) {
                const std::vector<AccessibleLabel>& labels = surface->AccessibleLabels();
                for (std::size_t i = 0; i < labels.size(); ++i) {
                    if (labels[i].Id == *label) {
                        return Label(static_cast<int>(i));
                    }
                }
            }
            if (QWidget* box = surface->FocusedFieldBox()) {
                return QAccessible::queryAccessibleInterface(box);
            }
        }
        return QAccessibleWidget::focusChild();
    }

  private:
    // The constructor accepts only a PanelSurface, so the cast holds.
    PanelSurface* Surface() const { return static_cast<PanelSurface*>(widget()); }
    // The edit boxes and sliders shown, not the layer the focus ring is painted in.
    std::vector<QWidget*> Controls() const {
        std::vector<QWidget*> controls;
        for (QObject* child : Surface()->children()) {
            auto* control = qobject_cast<QWidget*>(child);
            // Windows parented to the surface are left out. isHidden() is true only for a widget
            // hidden itself, so controls still count while their window is not shown yet.
            if (control != nullptr && control != Surface()->RingLayerWidget() &&
                !control->isWindow() && !control->isHidden()) {
                controls.push_back(control);
            }
        }
        return controls;
    }
    int LabelCount() const { return static_cast<int>(Surface()->AccessibleLabels().size()); }
    // Creates the interface for a label on first request and returns the same one afterwards,
    // which keeps its id stable for clients and lets indexOfChild compare pointers. The index must
    // not be negative.
    QAccessibleInterface* Label(int index) const {
        if (ids_.size() <= static_cast<std::size_t>(index)) {
            ids_.resize(static_cast<std::size_t>(index) + 1, 0);
        }
        QAccessible::Id& id = ids_[static_cast<std::size_t>(index)];
        if (id == 0) {
            // Registering passes ownership to Qt's cache; only the id is kept here.
            id = QAccessible::registerAccessibleInterface(new LabelAccessible(Surface(), index));
        }
        return QAccessible::accessibleInterface(id);
    }

    // Mutable because the const child queries fill it.
    mutable std::vector<QAccessible::Id> ids_;  // per label, 0 until it is asked for
};

// An edit box or slider of a field: named after the field, its value with the unit. The
// box counts as focused while the keyboard's focus rests on its field.
class FieldAccessible : public QAccessibleWidget {
  public:
    FieldAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            return widget()->property(kValueProperty).toString();
        }
        // The name comes from the base class, which reads the widget's accessible name.
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        const auto* surface = qobject_cast<const PanelSurface*>(widget()->parentWidget());
        // Must agree with SurfaceAccessible::focusChild(), which reports this box while the
        // surface itself holds the keyboard; otherwise a focus event would point at an item that
        // says it is not focused.
        if (surface != nullptr && surface->hasFocus() && surface->FocusedFieldBox() == widget()) {
            state.focused = true;
        }
        return state;
    }
};

// The class name is ignored and the object's real type decides. Returning null lets Qt go on to
// its other factories.
QAccessibleInterface* PanelAccessibleFactory(const QString&, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) {
        return nullptr;
    }
    if (auto* surface = qobject_cast<PanelSurface*>(object)) {
        return new SurfaceAccessible(surface);
    }
    if (auto* box = qobject_cast<FieldBox*>(object)) {
        return new FieldAccessible(box, QAccessible::SpinBox);
    }
    if (auto* slider = qobject_cast<FieldSlider*>(object)) {
        return new FieldAccessible(slider, QAccessible::Slider);
    }
    return nullptr;
}

QAccessibleInterface* FocusedInterface(PanelSurface& surface) {
    QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(&surface);
    return panel != nullptr ? panel->focusChild() : nullptr;
}

}  // namespace

void InstallPanelAccessibility() {
    // The static's initialiser runs once, so repeated calls do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(&PanelAccessibleFactory);
        return true;
    }();
    (void)installed;
}

void MarkFieldControl(QWidget& widget, int field) {
    widget.setProperty(kFieldProperty, field);
}

int FieldOfControl(const QWidget& widget) {
    // A missing property converts to 0, so 0 cannot serve as a real field number.
    return widget.property(kFieldProperty).toInt();
}

void SetFieldAccessibleValue(QWidget& widget, const QString& value) {
    // Every refresh comes by here; a property that did not change is left alone.
    if (widget.property(kValueProperty).toString() != value) {
        widget.setProperty(kValueProperty, value);
    }
}

void TellFocusMoved(PanelSurface& surface) {
    if (!QAccessible::isActive()) {
        return;
    }
    // The event is built from the interface and not from an object, because a focused label has no
    // object.
    if (QAccessibleInterface* focused = FocusedInterface(surface)) {
        QAccessibleEvent event(focused, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

void TellFocusedValueChanged(PanelSurface& surface) {
    if (!QAccessible::isActive()) {
        return;
    }
    if (QAccessibleInterface* focused = FocusedInterface(surface)) {
        // Carries the value as the interface reports it now, so a value set after this call would
        // not be announced.
        QAccessibleValueChangeEvent event(focused, focused->text(QAccessible::Value));
        QAccessible::updateAccessibility(&event);
    }
}

}  // namespace orvan
