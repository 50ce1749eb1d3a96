#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gui/main_window.h"
#include "gui/measure_channels.h"
#include "gui/tuning_program.h"
#include "tests/support/recording_ui.h"

namespace orvan::testing {

// Lets the event loop run until the measuring run of Tools -> Measure channels… is over (a
// minute at most); true when it is.
inline bool WaitForMeasurement(const MeasureChannelsTool& tool) {
    QElapsedTimer waited;
    waited.start();
    while (tool.Running() && waited.elapsed() < 60000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QApplication::processEvents();
    return !tool.Running();
}

// The whole program on the simulated demo bus, on virtual time, its window shown and
// active, with the wire trace in a folder of the test's own. The test runs the ticks.
class DemoWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("orvan-demo-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);

        LinkOptions options;
        options.Simulate = "demo";
        options.VirtualTime = true;
        options.Trace = (dir_ / "wire.trace").string();
        TuningProgram::Created created = TuningProgram::Create(options, ui_);
        ASSERT_TRUE(created.program) << created.error;
        program_ = std::move(created.program);
        program_->StartUp();
        program_->Window().StopLiveTimer();
        program_->Window().show();
        program_->Window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&program_->Window()));
        QApplication::processEvents();
        mark_ = Writes().size();
    }

    void TearDown() override {
        if (program_) {
            program_->Window().SetExitQuestion([] { return Answer::No; });
            program_.reset();
        }
        std::filesystem::remove_all(dir_);
    }

    TuningProgram& Program() { return *program_; }

    // Every frame written so far, as its trace text.
    std::vector<std::string> Writes() const {
        std::vector<std::string> frames;
        std::ifstream in(dir_ / "wire.trace");
        for (std::string line; std::getline(in, line);) {
            const auto w = line.find(" W ");
            if (w != std::string::npos) {
                frames.push_back(line.substr(w + 3));
            }
        }
        return frames;
    }
    // The frames written since the last call (or since start-up).
    std::vector<std::string> NewWrites() {
        std::vector<std::string> all = Writes();
        std::vector<std::string> fresh(all.begin() + static_cast<long>(mark_), all.end());
        mark_ = all.size();
        return fresh;
    }

    RecordingUi ui_;
    std::filesystem::path dir_;
    std::unique_ptr<TuningProgram> program_;
    std::size_t mark_ = 0;
};

}  // namespace orvan::testing
