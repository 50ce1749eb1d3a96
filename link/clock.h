#pragma once

#include <cstdint>

namespace orvan {

// Time as the device link sees it. Every delay of the protocol is one Wait.
class Clock {
  public:
    virtual ~Clock() = default;

    // Milliseconds since an arbitrary fixed point, with sub-millisecond precision.
    virtual double Now() = 0;
    // Returns once at least `ms` milliseconds have passed since the call.
    virtual void Wait(std::uint32_t ms) = 0;
};

}  // namespace orvan
