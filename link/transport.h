#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace orvan {

// Why a link could not be opened. Kept by the transport that failed (it prints
// nothing) and told by the front end.
enum class OpenError {
    None,              // the link is open
    NoDevice,          // no matching interface on the bus
    PermissionDenied,  // found, but this user may not open it (udev rule missing)
    Busy,              // found, but another program holds it
    Other,             // anything else (the text says what)
};

// The four calls the amplifiers' USB interface offers: open, write, read, close.
// Everything the program says to the hardware goes through one of these.
class Transport {
  public:
    virtual ~Transport() = default;

    // Opens the link; true when it is open.
    virtual bool Open() = 0;
    // Sends the bytes as one transfer; returns how many were written (0 on failure).
    virtual std::size_t Write(std::span<const std::uint8_t> bytes) = 0;
    // Reads one reply into the buffer; returns its length, 0 when nothing came.
    virtual std::size_t Read(std::span<std::uint8_t> buffer) = 0;
    // Closes the link. Safe to call when it is not open.
    virtual void Close() = 0;

    // Why the last Open failed (None after a successful one).
    virtual OpenError LastOpenError() const { return OpenError::None; }
    // A one-line description of the last Open failure, empty when none.
    virtual std::string LastOpenErrorText() const { return {}; }
    // True once a transfer found the device gone (unplugged): every later transfer would
    // fail too, so the link is to be treated as closed rather than timed out call by call.
    virtual bool LinkLost() const { return false; }
};

}  // namespace orvan
