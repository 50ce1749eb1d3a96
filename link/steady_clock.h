#pragma once

#include <cstdint>

#include "link/clock.h"

namespace orvan {

// Real time from the monotonic clock. Wait sleeps in the kernel until just before an
// absolute deadline and yields the CPU for the last fraction of a millisecond: a
// protocol delay costs next to no CPU, usually ends within microseconds of its
// deadline, and never ends early, however often the sleep is interrupted.
class SteadyClock : public Clock {
  public:
    double Now() override;
    void Wait(std::uint32_t ms) override;
};

}  // namespace orvan
