/*
 * Adds fractional steps to the time Now() returns.
 */
#include "link/virtual_clock.h"

namespace orvan {

void VirtualClock::Advance(double ms) {
    // NaN fails this test too, so now_ stays a number.
    if (ms > 0.0) {
        now_ += ms;
    }
}

}  // namespace orvan
