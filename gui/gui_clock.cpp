#include "gui/gui_clock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <thread>

namespace orvan {
namespace {

using Steady = std::chrono::steady_clock;

// The event loop's timers have millisecond resolution and may fire a little late: the
// loop is left about this much before the deadline and the rest (under two milliseconds)
// is slept precisely, so a wait ends on time and never early.
constexpr double kPreciseTailMs = 1.0;

class BusyScope {
  public:
    explicit BusyScope(int& depth) : depth_(depth) { ++depth_; }
    ~BusyScope() { --depth_; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    int& depth_;
};

double MillisUntil(Steady::time_point deadline) {
    return std::chrono::duration<double, std::milli>(deadline - Steady::now()).count();
}

bool OnGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

}  // namespace

double GuiClock::Now() {
    return steady_.Now();
}

void GuiClock::Wait(std::uint32_t ms) {
    if (ms == 0) {
        return;
    }
    if (!OnGuiThread()) {
        steady_.Wait(ms);
        return;
    }
    const Steady::time_point deadline = Steady::now() + std::chrono::milliseconds(ms);
    BusyScope busy(depth_);

    QEventLoop loop;
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    QObject::connect(&wake, &QTimer::timeout, &loop, &QEventLoop::quit);
    for (double left = MillisUntil(deadline); left >= kPreciseTailMs + 1.0;
         left = MillisUntil(deadline)) {
        wake.start(static_cast<int>(std::floor(left - kPreciseTailMs)));
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    std::this_thread::sleep_until(deadline);
}

}  // namespace orvan
