#pragma once

#include <cstdint>
#include <vector>

#include "link/register_map.h"

namespace orvan {

// One register write as the link was asked to make it: the address nibble the frame
// carries, the processor(s) and register, and the word.
struct RegisterWrite {
    std::uint8_t Nibble = 0;
    reg::Register Where;
    std::uint32_t Value = 0;
    friend bool operator==(const RegisterWrite&, const RegisterWrite&) = default;
};

// The register writes an operation made, in the order it made them, so that what the
// amplifiers took can be read back afterwards. While a log is attached to a DeviceLink
// (SetWriteLog), every WriteRegister is noted here, whether or not its frames got out:
// the check finds out what arrived.
class WriteLog {
  public:
    void Note(const RegisterWrite& write) { writes_.push_back(write); }
    const std::vector<RegisterWrite>& Writes() const { return writes_; }
    void Clear() { writes_.clear(); }

  private:
    std::vector<RegisterWrite> writes_;
};

}  // namespace orvan
