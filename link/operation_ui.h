#pragma once

#include <string>
#include <string_view>

// How long operations talk to the user: a question box, the dots status window and the
// bar progress window. The window shows real dialogs, the command line prints, tests
// record. Texts passed here are shown exactly as given.
namespace orvan {

enum class Answer { Yes, No, Cancel };
enum class Buttons { YesNo, YesNoCancel };

class Questions {
  public:
    virtual ~Questions() = default;
    // A warning question with the given buttons.
    virtual Answer Ask(std::string_view caption, std::string_view text, Buttons buttons) = 0;
    // A plain message with an OK button.
    virtual void Inform(std::string_view caption, std::string_view text) = 0;
};

// The dots window: two centred lines and a row of twenty dots, one of which is lit and
// moves on by one place on every repaint.
class StatusWindow {
  public:
    virtual ~StatusWindow() = default;
    static constexpr int kStepLine = 1;  // which amplifier, which file
    static constexpr int kItemLine = 2;  // the item being transferred

    // Creates the window at its place on the screen and shows it.
    virtual void Open() = 0;
    virtual void SetText(int line, std::string_view text) = 0;
    // Brings the window back to the front after a text change.
    virtual void Restore() = 0;
    // Paints the window now, moving the lit dot on by one.
    virtual void Repaint() = 0;
    virtual void Close() = 0;
};

// The bar window: a line of what is being done, a percentage line and a bar 0..100.
class ProgressWindow {
  public:
    virtual ~ProgressWindow() = default;
    static constexpr int kStepLine = 1;     // what is being saved or sent
    static constexpr int kPercentLine = 2;  // "<n>%"

    // Creates the window at its place on the screen, shows it, bar at 0.
    virtual void Open() = 0;
    virtual void SetText(int line, std::string_view text) = 0;
    // Advances the bar by one (it stops at 100) and returns where it was before.
    virtual int Step() = 0;
    virtual void Close() = 0;
};

// Quiet stand-ins: every question gets the preset answer, nothing is shown, the bar
// counts as a real one does.
class PresetQuestions : public Questions {
  public:
    explicit PresetQuestions(Answer answer = Answer::Yes) : answer_(answer) {}
    Answer Ask(std::string_view, std::string_view, Buttons) override { return answer_; }
    void Inform(std::string_view, std::string_view) override {}

  private:
    Answer answer_;
};

class SilentStatusWindow : public StatusWindow {
  public:
    void Open() override {}
    void SetText(int, std::string_view) override {}
    void Restore() override {}
    void Repaint() override {}
    void Close() override {}
};

class CountingProgressWindow : public ProgressWindow {
  public:
    void Open() override { position_ = 0; }
    void SetText(int, std::string_view) override {}
    int Step() override {
        const int previous = position_;
        if (position_ < 100) {
            ++position_;
        }
        return previous;
    }
    void Close() override {}

  protected:
    int position_ = 0;
};

// The three together, as operations take them.
struct OperationUi {
    Questions& questions;
    StatusWindow& status;
    ProgressWindow& progress;
};

}  // namespace orvan
