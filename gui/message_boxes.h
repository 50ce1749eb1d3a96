#pragma once

#include <QMessageBox>
#include <QPointer>
#include <memory>
#include <string_view>

#include "link/operation_ui.h"

// The program's questions as message boxes: warning icon, the caption and text exactly as
// given, Yes/No or Yes/No/Cancel. They have no owner window, except while a dialog of the
// program names itself their owner (MessageOwner): then they open over it.
namespace orvan {

// While one lives, the program's message boxes belong to `owner`: the window manager keeps
// them above it and centres them on it, instead of anywhere, possibly behind the dialog
// that the message is about. Scopes nest; a deleted owner leaves the boxes ownerless.
class MessageOwner {
  public:
    explicit MessageOwner(QWidget* owner);
    ~MessageOwner();
    MessageOwner(const MessageOwner&) = delete;
    MessageOwner& operator=(const MessageOwner&) = delete;

    // The owner of a box opened now; nullptr outside every scope.
    static QWidget* Current();

  private:
    QPointer<QWidget> previous_;
};

// The question box, ready to run. Escape answers Cancel where there is a Cancel button
// and No otherwise, so that Escape always stops what the question would start.
std::unique_ptr<QMessageBox> MakeQuestionBox(std::string_view caption, std::string_view text,
                                             Buttons buttons);
// A plain message with an OK button.
std::unique_ptr<QMessageBox> MakeMessageBox(std::string_view caption, std::string_view text);

// The answer a clicked button stands for; anything that is neither Yes nor No (the box
// closed some other way) counts as Cancel when the box offered one and as No otherwise.
Answer AnswerFor(QMessageBox::StandardButton button, Buttons buttons);

class MessageBoxQuestions : public Questions {
  public:
    Answer Ask(std::string_view caption, std::string_view text, Buttons buttons) override;
    void Inform(std::string_view caption, std::string_view text) override;
};

}  // namespace orvan
