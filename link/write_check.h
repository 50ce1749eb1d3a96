#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/device_link.h"
#include "link/write_log.h"

// Checking what an operation wrote: every register it wrote is read back and compared
// with the last word sent to it; what differs is sent once more and read again, and what
// still differs is reported. A lost frame is never confirmed by the amplifier, so this is
// the only way to know that it arrived.
namespace orvan {

// One register as the check found it.
struct RegisterCheck {
    // The amplifier whose identity carries the write's nibble; 0 when none answered with
    // it (nothing can be read from there).
    int Address = 0;
    // The last word written, on one processor (Main or ChannelFive, never both).
    RegisterWrite Sent;
    // The word read back; nothing when the read failed.
    std::optional<std::uint32_t> Read;
    friend bool operator==(const RegisterCheck&, const RegisterCheck&) = default;
};

struct WriteCheck {
    // Registers read back (each once, however often it was read).
    std::size_t Checked = 0;
    // Of those, the ones that did not read back as sent at first and were sent once more.
    std::size_t SentAgain = 0;
    // The addresses of the amplifiers those went to, ascending, each once.
    std::vector<int> SentAgainTo;
    // The ones that still do not read back as sent after that, a read that failed
    // included, in the order they were written.
    std::vector<RegisterCheck> Differing;
    // Registers not read back at all because the link closed first.
    std::size_t Unchecked = 0;

    bool AllAsSent() const { return Differing.empty() && Unchecked == 0; }
};

// What the check reads back of `writes`: each register once, with the last word written
// to it, in the order the registers were first written. A write meant for both processors
// counts for each processor that has the register (the main processor's higher registers
// exist on it alone). The store command registers are left out: writing them starts the
// copy into the amplifier's own memory, and what they read back says nothing about
// whether that copy was made; sending one once more would store again.
std::vector<RegisterWrite> RegistersToCheck(std::span<const RegisterWrite> writes);

// Whether `read`, read back from `where`, is the word `sent` there.
bool ReadsAsSent(reg::Register where, std::uint32_t sent, std::uint32_t read);

// Called after every read of the check: how many reads are done and how many it will
// make (which grows when registers have to be read a second time).
using CheckProgress = std::function<void(std::size_t done, std::size_t planned)>;

// Reads back every register of RegistersToCheck(writes) from the amplifier whose identity
// carries the write's nibble; each one that does not read back as sent (or whose read
// failed) is sent once more with DeviceLink::WriteRegister, after the first pass, and
// read again. Stops when the link closes. Sends nothing when everything reads back as
// sent, so that the operation's own frames are all there is of it on the wire.
WriteCheck CheckWrites(DeviceLink& link, std::span<const RegisterWrite> writes,
                       const CheckProgress& progress = {});

// "AMP-1 CH3 EQ band 2 gain (main register 135): sent 0xC7DD4A, reads 0x000000", and
// "…: sent 0xC7DD4A, could not be read back" for a failed read.
std::string CheckText(const RegisterCheck& check);

}  // namespace orvan
