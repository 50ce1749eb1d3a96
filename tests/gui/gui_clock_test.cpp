/*
 * Checks that GuiClock's Wait holds its caller for the asked time while the window thread goes on
 * handling paints, timers and nested waits. Durations come from the clock's own Now(), processor
 * use from the calling thread alone, so a sleeping wait can be told from a spinning one. The last
 * test calls Wait from a second thread, where no event handling is expected and Busy() must read
 * false afterwards.
 */
#include "gui/gui_clock.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <thread>

namespace orvan {
namespace {

double CpuMillis() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

class CountingWidget : public QWidget {
  public:
    int paints = 0;

  protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter(this).fillRect(rect(), Qt::darkBlue);
    }
};

TEST(GuiClockTest, WaitLastsAtLeastTheTimeAndNotMuchLonger) {
    GuiClock clock;
    for (const std::uint32_t ms : {1u, 2u, 5u, 20u, 50u}) {
        const double start = clock.Now();
        clock.Wait(ms);
        const double took = clock.Now() - start;
        EXPECT_GE(took, ms) << ms;
        EXPECT_LT(took, ms + 15.0) << ms;
    }
}

TEST(GuiClockTest, WindowsArePaintedDuringAWait) {
    GuiClock clock;
    CountingWidget widget;
    widget.resize(100, 60);
    widget.show();
    clock.Wait(30);
    // The first wait absorbs the paints caused by show(), so a higher count later can come only
    // from a new paint.
    const int before = widget.paints;
    widget.update();
    clock.Wait(30);
    EXPECT_GT(widget.paints, before);
}

TEST(GuiClockTest, BusyOnlyWhileWaitingAndTimersStillRun) {
    GuiClock clock;
    EXPECT_FALSE(clock.Busy());
    bool fired = false;
    bool busyInside = false;
    QTimer::singleShot(5, [&] {
        fired = true;
        busyInside = clock.Busy();
    });
    clock.Wait(40);
    EXPECT_TRUE(fired);
    EXPECT_TRUE(busyInside);
    EXPECT_FALSE(clock.Busy());
}

TEST(GuiClockTest, NestedWaitsKeepTheClockBusyUntilTheOuterOneEnds) {
    GuiClock clock;
    bool busyAfterInner = false;
    QTimer::singleShot(2, [&] {
        // This runs inside the outer wait. The inner wait ends after about 7 of the 30 ms, so a
        // plain flag cleared by it would read false here too early.
        clock.Wait(5);
        busyAfterInner = clock.Busy();
    });
    clock.Wait(30);
    EXPECT_TRUE(busyAfterInner);
    EXPECT_FALSE(clock.Busy());
}

// A long operation is made of thousands of short waits; they must sleep, not spin.
TEST(GuiClockTest, WaitingCostsLittleCpu) {
    GuiClock clock;
    const double cpuBefore = CpuMillis();
    const double start = clock.Now();
    for (int i = 0; i < 40; ++i) {
        clock.Wait(5);
    }
    const double wall = clock.Now() - start;
    const double cpu = CpuMillis() - cpuBefore;
    // 40 waits of 5 ms make 200 ms; at that length the thread may use less than 30 ms of processor
    // time.
    EXPECT_GE(wall, 200.0);
    EXPECT_LT(cpu, wall * 0.15) << "cpu " << cpu << " ms over " << wall << " ms";
}

TEST(GuiClockTest, AWaitOffTheWindowThreadSleepsPlainly) {
    GuiClock clock;
    double took = 0;
    bool busy = true;
    std::thread worker([&] {
        const double start = clock.Now();
        clock.Wait(20);
        took = clock.Now() - start;
        busy = clock.Busy();
    });
    // The join comes before the reads, so took and busy need no lock.
    worker.join();
    EXPECT_GE(took, 20.0);
    EXPECT_FALSE(busy);
}

}  // namespace
}  // namespace orvan
