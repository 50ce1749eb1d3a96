#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orvan {

// Transfers the link tried and that did not do their job. A failed register read still
// gives a word (0xFFFFFFFF), which decodes into a plausible setting, and a lost write is
// never confirmed by the device: without counting them nobody would know. Transfers tried
// on an open link count (the one that finds the interface gone included), and so does
// everything an operation still had to send or read once the link was lost: that work was
// not done. An operation on a link that was never open sends nothing, which the offline
// mode already explains, and counts nothing.
struct LinkFailures {
    // Index of the remote controller in `byDevice`; amplifiers are counted at their
    // address nibble (1..15).
    static constexpr std::size_t kController = 0;

    // Register reads that got no valid reply (none, the wrong length, no 0xAA mark).
    std::size_t registerReads = 0;
    // Remote-controller memory reads that got no valid reply.
    std::size_t controllerReads = 0;
    // Frames the interface took fewer bytes of than the frame has (none at all included).
    std::size_t writes = 0;
    // Times the interface was found gone.
    std::size_t linksLost = 0;
    // Frames that were still to go out (a write, or the request of a read) when the link
    // had been lost: none of them reached the devices.
    std::size_t notSent = 0;
    // Every failure above that concerns one device, by the device it was for.
    std::array<std::size_t, 16> byDevice{};

    bool Any() const {
        return registerReads > 0 || controllerReads > 0 || writes > 0 || linksLost > 0 ||
               notSent > 0;
    }
    // Whether anything meant for the amplifier with this address nibble (or the remote
    // controller, kController) failed or was not done.
    bool Touches(std::size_t device) const {
        return device < byDevice.size() && byDevice[device] > 0;
    }
    // What was counted after `mark`, an earlier copy of the same counters.
    LinkFailures Since(const LinkFailures& mark) const;

    friend bool operator==(const LinkFailures&, const LinkFailures&) = default;
};

// "1 frame", "3 frames": a count with its noun, singular for one.
std::string Counted(std::size_t n, const char* one, const char* many);

// One sentence per kind of failure that occurred, the loss of the link first:
//   "the link was lost; N frames that were still to be sent were not sent"
//   "N register reads failed; the values read may be wrong"
//   "N remote controller reads failed; what was read from it may be wrong or incomplete"
//   "N writes failed; the devices may not have received everything that was sent"
// with the singular for N = 1 ("1 register read failed; …") and "the link was lost" alone
// when nothing was left to send. Empty when nothing failed.
std::vector<std::string> LinkFailureLines(const LinkFailures& failures);

// The same sentences as one text, a line each, for a message box; nothing when nothing
// failed. The window and the command line tell the user with these same words.
std::optional<std::string> LinkFailureMessage(const LinkFailures& failures);

}  // namespace orvan
