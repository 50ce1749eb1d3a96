#pragma once

#include <cstdint>

#include "link/clock.h"

namespace orvan {

// Real time from the monotonic clock. Wait sleeps in the kernel until an absolute
// deadline, so a protocol delay costs no CPU and never ends early, however often
// the sleep is interrupted.
class SteadyClock : public Clock {
  public:
    double Now() override;
    void Wait(std::uint32_t ms) override;
};

}  // namespace orvan
