#pragma once

#include <cstdint>

#include "link/clock.h"

namespace orvan {

// Time that moves only when someone waits: tests and --virtual-time run every
// protocol delay instantly while the trace still shows the exact spacing.
class VirtualClock : public Clock {
  public:
    // Starts at 0 ms.
    double Now() override { return now_; }
    // Moves time forward by exactly `ms`; never sleeps.
    void Wait(std::uint32_t ms) override { now_ += static_cast<double>(ms); }
    // Moves time forward by a fraction of a millisecond or more, as if something
    // outside the protocol's waits had taken that long. Negative amounts are ignored:
    // this clock never runs backwards.
    void Advance(double ms);

  private:
    double now_ = 0.0;
};

}  // namespace orvan
