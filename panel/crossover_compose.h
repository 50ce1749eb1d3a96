#pragma once

#include <cstdint>

#include "model/amp_model.h"

namespace orvan {

// The mode bytes and page word the crossover page state stands for.
struct ComposedCrossover {
    int Channel = 0;            // the channel the bytes were based on (1..5)
    std::uint8_t LowPass = 0;   // mode of both low-pass stages (B1, B2)
    std::uint8_t HighPass = 0;  // mode of both high-pass stages (B3, B4)
    std::uint32_t PanelWord = 0;
    friend bool operator==(const ComposedCrossover&, const ComposedCrossover&) = default;
};

// After a crossover page button changed the page state: turns the state into the
// CrossoverMode bytes of the selected channels and the page word of their block, and
// stores them in the working settings and in the record of `address`. `hint` is 5 for
// the subsonic button (channel 5 is meant even when the selection says otherwise) and 1
// for every other button. Returns what was composed; nothing is stored for an address
// out of range.
ComposedCrossover ComposeCrossoverModes(AmpModel& model, int address, int hint);

}  // namespace orvan
