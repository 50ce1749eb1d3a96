#pragma once

namespace orvan {

// One channel of one amplifier.
struct AmpChannel {
    int Address = 0;
    int Channel = 0;
    friend bool operator==(const AmpChannel&, const AmpChannel&) = default;
};

}  // namespace orvan
