#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "link/operation_ui.h"

namespace orvan::testing {

// Records everything an operation shows, in order, as readable events:
//   "ask:<caption>:<text>", "inform:<caption>:<text>",
//   "status:open", "status:1:<text>", "status:2:<text>", "status:restore",
//   "status:repaint", "status:close",
//   "bar:open", "bar:1:<text>", "bar:2:<text>", "bar:close" (steps are counted).
// Questions are answered from a queue (Yes when it is empty).
class RecordingUi : public Questions, public StatusWindow {
  public:
    Answer Ask(std::string_view caption, std::string_view text, Buttons) override {
        events.push_back("ask:" + std::string(caption) + ":" + std::string(text));
        if (answers.empty()) {
            return Answer::Yes;
        }
        const Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    void Inform(std::string_view caption, std::string_view text) override {
        events.push_back("inform:" + std::string(caption) + ":" + std::string(text));
        if (onInform) {
            onInform();
        }
    }

    void Open() override { events.push_back("status:open"); }
    void SetText(int line, std::string_view text) override {
        events.push_back("status:" + std::to_string(line) + ":" + std::string(text));
    }
    void Restore() override { events.push_back("status:restore"); }
    void Repaint() override {
        events.push_back("status:repaint");
        ++repaints;
    }
    void Close() override { events.push_back("status:close"); }

    OperationUi Ui() { return OperationUi{*this, *this, bar}; }

    // The bar window records into the same event list.
    class Bar : public CountingProgressWindow {
      public:
        explicit Bar(RecordingUi& owner) : owner_(owner) {}
        void Open() override {
            CountingProgressWindow::Open();
            owner_.events.push_back("bar:open");
        }
        void SetText(int line, std::string_view text) override {
            owner_.events.push_back("bar:" + std::to_string(line) + ":" + std::string(text));
        }
        int Step() override {
            ++owner_.steps;
            return CountingProgressWindow::Step();
        }
        void Close() override { owner_.events.push_back("bar:close"); }
        int Position() const { return position_; }

      private:
        RecordingUi& owner_;
    };

    // Only the events whose text starts with `prefix`.
    std::vector<std::string> EventsStartingWith(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const auto& e : events) {
            if (e.rfind(prefix, 0) == 0) {
                out.push_back(e);
            }
        }
        return out;
    }

    std::vector<std::string> events;
    std::deque<Answer> answers;
    // Runs while a message is being told, for a look at what is on the screen meanwhile.
    std::function<void()> onInform;
    int repaints = 0;
    int steps = 0;
    Bar bar{*this};
};

}  // namespace orvan::testing
