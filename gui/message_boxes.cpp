/*
 * Builds the program's message boxes, runs them and turns the clicked button into an Answer. A box
 * takes its parent from the innermost MessageOwner at the moment it is built, so the scope has to
 * be open before the Make functions are called.
 */
#include "gui/message_boxes.h"

#include <QString>

namespace orvan {
namespace {

QString FromView(std::string_view text) {
    // The size is passed along because a string_view need not end in a null character.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// One thread: the scopes' owner needs no guard.
QPointer<QWidget>& CurrentOwner() {
    static QPointer<QWidget> owner;
    return owner;
}

}  // namespace

MessageOwner::MessageOwner(QWidget* owner) : previous_(CurrentOwner()) {
    CurrentOwner() = owner;
}

// Scopes have to end in the reverse order of their start: with B opened inside A, the end of B
// makes A's widget the owner again.
MessageOwner::~MessageOwner() {
    CurrentOwner() = previous_;
}

QWidget* MessageOwner::Current() {
    return CurrentOwner().data();
}

std::unique_ptr<QMessageBox> MakeQuestionBox(std::string_view caption, std::string_view text,
                                             Buttons buttons) {
    const bool withCancel = buttons == Buttons::YesNoCancel;
    QMessageBox::StandardButtons shown = QMessageBox::Yes | QMessageBox::No;
    if (withCancel) {
        shown |= QMessageBox::Cancel;
    }
    auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, FromView(caption),
                                             FromView(text), shown, MessageOwner::Current());
    // Enter therefore answers Yes, while Escape takes the declining button set next.
    box->setDefaultButton(QMessageBox::Yes);
    box->setEscapeButton(withCancel ? QMessageBox::Cancel : QMessageBox::No);
    return box;
}

std::unique_ptr<QMessageBox> MakeMessageBox(std::string_view caption, std::string_view text) {
    return std::make_unique<QMessageBox>(QMessageBox::NoIcon, FromView(caption), FromView(text),
                                         QMessageBox::Ok, MessageOwner::Current());
}

Answer AnswerFor(QMessageBox::StandardButton button, Buttons buttons) {
    if (button == QMessageBox::Yes) {
        return Answer::Yes;
    }
    if (button == QMessageBox::No) {
        return Answer::No;
    }
    return buttons == Buttons::YesNoCancel ? Answer::Cancel : Answer::No;
}

Answer MessageBoxQuestions::Ask(std::string_view caption, std::string_view text, Buttons buttons) {
    const std::unique_ptr<QMessageBox> box = MakeQuestionBox(caption, text, buttons);
    // Blocks until the box is closed, but events and timers keep running meanwhile, so callers can
    // be entered again.
    box->exec();
    return AnswerFor(box->standardButton(box->clickedButton()), buttons);
}

void MessageBoxQuestions::Inform(std::string_view caption, std::string_view text) {
    MakeMessageBox(caption, text)->exec();
}

}  // namespace orvan
