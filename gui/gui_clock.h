#pragma once

#include <cstdint>

#include "link/clock.h"
#include "link/steady_clock.h"

namespace orvan {

// The clock of the window program. A long operation runs to its end inside the command
// that started it, and every protocol delay is one Wait: instead of blocking the thread,
// Wait keeps the event loop turning until the deadline, so windows repaint and the
// desktop sees a live program, while user input is held back until the operation is
// over. Waits sleep in the event loop; they never spin.
class GuiClock : public Clock {
  public:
    double Now() override;
    void Wait(std::uint32_t ms) override;

    // A wait is in progress. Anything driven by a timer that must not interleave with a
    // running operation (the live-update timer) checks this and stays idle meanwhile.
    bool Busy() const { return depth_ > 0; }

  private:
    SteadyClock steady_;
    int depth_ = 0;
};

}  // namespace orvan
