#include "gui/panel_widgets.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>

#include "gui/label_painter.h"
#include "gui/main_window.h"
#include "gui/panel_accessible.h"
#include "gui/panel_placement.h"
#include "gui/panel_surface.h"
#include "panel/field_values.h"
#include "panel/tooltips.h"

namespace orvan {

PanelWidgets::PanelWidgets(ControlPanel& panel, MainWindow& window, Hooks hooks)
    : panel_(panel), window_(window), hooks_(std::move(hooks)) {
    ForEachEditSlot([this](const skin::ControlSlot& slot) { AddEditBox(slot.Id); });
    ForEachSliderSlot([this](const skin::ControlSlot& slot) { AddSlider(slot.Id); });
    qApp->installEventFilter(this);
    keyboard_ = std::make_unique<PanelKeyboard>(
        panel_, window_.Surface(),
        PanelKeyboard::Hooks{[this](int editId) { return EditBox(editId); },
                             [this] { hooks_.RefreshControls(); }, [this] { ApplyReturn(); }});
    keyboard_->NameControls(edits_, sliders_);
}

PanelWidgets::~PanelWidgets() {
    // The widgets themselves belong to the surface.
    keyboard_.reset();
    edits_.clear();
    sliders_.clear();
    editIds_.clear();
    qApp->removeEventFilter(this);
}

QLineEdit* PanelWidgets::EditBox(int editId) const {
    const auto found = edits_.find(editId);
    return found != edits_.end() ? found->second : nullptr;
}

QSlider* PanelWidgets::Slider(int sliderId) const {
    const auto found = sliders_.find(sliderId);
    return found != sliders_.end() ? found->second : nullptr;
}

void PanelWidgets::AddEditBox(int editId) {
    auto* box = new FieldBox(&window_.Surface());  // owned by the surface
    box->setFrame(false);
    box->setAlignment(Qt::AlignCenter);
    box->setTextMargins(0, 0, 0, 0);
    box->setFont(LabelFont(skin::kEditBoxPoints, skin::kEditBoxWeight));
    // With its font, which shrinks with the panel on a small screen.
    window_.Surface().Place(box, EditBoxRect(editId));
    // Only a click, or typing on the field the panel's Tab reached, puts the keyboard into
    // a box: no widget Tab chain, and no box takes the focus when the window is activated.
    box->setFocusPolicy(Qt::ClickFocus);
    box->setToolTip(QString::fromStdString(EditToolTip(editId)));
    if (const EditField* field = FieldOfEdit(editId)) {
        const EditInput input = EditInputOf(*field);
        box->setMaxLength(input.MaxLength);
        if (input.DigitsOnly) {
            static const QRegularExpression kDigits(QStringLiteral("[0-9]*"));
            box->setValidator(new QRegularExpressionValidator(kDigits, box));
        }
    }
    edits_[editId] = box;
    editIds_[box] = editId;
}

void PanelWidgets::AddSlider(int sliderId) {
    auto* slider = new FieldSlider(Qt::Vertical, &window_.Surface());
    window_.Surface().Place(slider, SliderRect(sliderId));
    // Position 0 is the top end, the largest value; the keys move the thumb the way
    // their arrows point.
    slider->setInvertedAppearance(true);
    slider->setInvertedControls(true);
    slider->setFocusPolicy(Qt::ClickFocus);
    slider->setToolTip(QString::fromStdString(SliderToolTip(sliderId)));
    sliders_[sliderId] = slider;
    connect(slider, &QSlider::actionTriggered, this, [this](int action) { lastAction_ = action; });
    connect(slider, &QSlider::valueChanged, this,
            [this, sliderId](int position) { OnSliderMoved(sliderId, position); });
    connect(slider, &QSlider::sliderReleased, this, [this, sliderId] {
        panel_.SliderMoved(sliderId, SliderNotification::EndScroll, 0);
        hooks_.RefreshEditMenu();
    });
}

void PanelWidgets::OnSliderMoved(int sliderId, int position) {
    if (refreshing_) {
        return;
    }
    const int action = lastAction_;
    lastAction_ = QAbstractSlider::SliderNoAction;
    // A page step is no edit: the value stays, and the thumb goes straight back to it, so
    // that what the thumb shows is always the value (and the next arrow key steps from
    // there).
    if (action == QAbstractSlider::SliderPageStepAdd ||
        action == QAbstractSlider::SliderPageStepSub) {
        panel_.SliderMoved(sliderId,
                           action == QAbstractSlider::SliderPageStepAdd
                               ? SliderNotification::PageDown
                               : SliderNotification::PageUp,
                           position);
        if (QSlider* moved = Slider(sliderId)) {
            RefreshSlider(sliderId, *moved);
        }
        return;
    }
    // A drag goes on until the thumb is let go (one undoable step); a key, a wheel notch or
    // a jump to an end is a step of its own.
    panel_.SliderMoved(sliderId,
                       action == QAbstractSlider::SliderMove ? SliderNotification::ThumbTrack
                                                             : SliderNotification::LineDown,
                       position);
    hooks_.RefreshControls();
}

void PanelWidgets::ApplyReturn() {
    // Enter acts on the field being edited, whichever widget has the keyboard: after a
    // slider move that is the slider's field, not a box typed into before.
    QLineEdit* box = EditBox(panel_.FocusedEditId());
    const std::string text = box != nullptr ? box->text().toStdString() : std::string{};
    panel_.ApplyTypedValue(text);
    if (box != nullptr) {
        // Enter took the text. Setting it anew also empties the box's own undo, so that
        // nothing typed later can be undone back past the value the amplifier plays.
        box->setText(QString::fromStdString(panel_.EditBox(panel_.FocusedEditId()).Text));
        box->setModified(false);
    }
    hooks_.RefreshControls();
}

bool PanelWidgets::eventFilter(QObject* watched, QEvent* event) {
    if (keyboard_ && keyboard_->Filter(watched, event)) {
        return true;
    }
    const auto found = editIds_.find(watched);
    if (found == editIds_.end()) {
        return false;
    }
    return FilterEditBoxEvent(found->second, *static_cast<QLineEdit*>(watched), event);
}

bool PanelWidgets::FilterEditBoxEvent(int editId, QLineEdit& box, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            // A click in a box selects its field; the keyboard focus alone never does (it
            // also comes back when a menu or a dialog closes).
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) {
                return false;
            }
            panel_.FocusEditBox(editId);
            hooks_.RefreshControls();
            return false;
        case QEvent::FocusIn:
            // The click that brings the keyboard into a box selects its whole text, so that
            // typing replaces it; queued, since the press then places the cursor.
            if (static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason) {
                QTimer::singleShot(0, &box, [&box] { box.selectAll(); });
            }
            return false;
        case QEvent::FocusOut: {
            // Left without Enter: the typed text was not taken, and the box says so by
            // showing the value again. A menu or another window coming up keeps it.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
                box.setModified(false);
                RefreshEditBox(editId, box);
            }
            return false;
        }
        case QEvent::ShortcutOverride:
            // A box claims the editing keys for itself. While text is typed they edit it;
            // otherwise (after Enter, or a click or a menu that only left the keyboard here)
            // Ctrl+Z and its kind are the Edit menu's: the box's own undo would put back a
            // text that the amplifier does not play.
            if (!box.isModified() && window_.IsMenuShortcut(*static_cast<QKeyEvent*>(event))) {
                event->ignore();
                return true;
            }
            return false;
        case QEvent::KeyPress: {
            // Tab and Shift+Tab are the panel keyboard's; Ctrl+Tab just leaves the box.
            const auto* pressed = static_cast<QKeyEvent*>(event);
            if (pressed->key() == Qt::Key_Tab || pressed->key() == Qt::Key_Backtab) {
                box.clearFocus();
                return true;
            }
            // A menu key whose command is grey comes here; it edits no text either.
            return !box.isModified() && window_.IsMenuShortcut(*pressed);
        }
        default:
            return false;
    }
}

bool PanelWidgets::DropTypedText() {
    const auto found = editIds_.find(QApplication::focusWidget());
    if (found == editIds_.end()) {
        return false;
    }
    auto* box = static_cast<QLineEdit*>(found->first);
    if (!box->isModified()) {
        return false;
    }
    box->setModified(false);
    RefreshEditBox(found->second, *box);
    return true;
}

void PanelWidgets::LeaveEditBox() {
    QWidget* focused = QApplication::focusWidget();
    if (focused != nullptr && editIds_.contains(focused)) {
        focused->clearFocus();
    }
}

void PanelWidgets::Refresh() {
    refreshing_ = true;
    for (const auto& [id, box] : edits_) {
        RefreshEditBox(id, *box);
    }
    for (const auto& [id, slider] : sliders_) {
        RefreshSlider(id, *slider);
    }
    refreshing_ = false;
}

void PanelWidgets::ShowKeyboard() {
    if (keyboard_) {
        keyboard_->Show(edits_, sliders_);
    }
}

void PanelWidgets::RefreshEditBox(int editId, QLineEdit& box) {
    const EditBoxView view = panel_.EditBox(editId);
    // What the user is typing stays until Return takes it.
    if (!(box.hasFocus() && box.isModified())) {
        const QString text = QString::fromStdString(view.Text);
        if (box.text() != text) {
            box.setText(text);
        }
        box.setModified(false);
    }
    box.setReadOnly(view.ReadOnly);
    QPalette palette = box.palette();
    palette.setColor(QPalette::Text, ToQColor(view.TextColour));
    palette.setColor(QPalette::Base, ToQColor(view.Background));
    box.setPalette(palette);
}

void PanelWidgets::RefreshSlider(int sliderId, QSlider& slider) {
    const SliderView view = panel_.Slider(sliderId);
    const QSignalBlocker quiet(&slider);
    slider.setRange(0, view.Max);
    slider.setValue(view.Position);
    slider.setEnabled(view.Enabled);
}

}  // namespace orvan
