#pragma once

#include <QMessageBox>
#include <memory>
#include <string_view>

#include "link/operation_ui.h"

// The program's questions as message boxes: no owner window, warning icon, the caption
// and text exactly as given, Yes/No or Yes/No/Cancel.
namespace orvan {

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
