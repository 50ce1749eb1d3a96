#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orvan {

// Transfers the link tried and that did not do their job. A failed register read still
// gives a word (0xFFFFFFFF), which decodes into a plausible setting, and a lost write is
// never confirmed by the device: without counting them nobody would know. Only transfers
// tried on an open link count (the one that finds the interface gone included); an
// operation on a closed link sends nothing, which the offline mode and the notice of a
// lost link already explain.
struct LinkFailures {
    // Register reads that got no valid reply (none, the wrong length, no 0xAA mark).
    std::size_t registerReads = 0;
    // Remote-controller memory reads that got no valid reply.
    std::size_t controllerReads = 0;
    // Frames the interface took fewer bytes of than the frame has (none at all included).
    std::size_t writes = 0;

    bool Any() const { return registerReads > 0 || controllerReads > 0 || writes > 0; }
    // What was counted after `mark`, an earlier copy of the same counters.
    LinkFailures Since(const LinkFailures& mark) const;

    friend bool operator==(const LinkFailures&, const LinkFailures&) = default;
};

// One sentence per kind of failure that occurred, register reads first:
//   "N register reads failed; the values read may be wrong"
//   "N remote controller reads failed; what was read from it may be wrong or incomplete"
//   "N writes failed; the devices may not have received everything that was sent"
// with the singular for N = 1 ("1 register read failed; …"). Empty when nothing failed.
std::vector<std::string> LinkFailureLines(const LinkFailures& failures);

// The same sentences as one text, a line each, for a message box; nothing when nothing
// failed. The window and the command line tell the user with these same words.
std::optional<std::string> LinkFailureMessage(const LinkFailures& failures);

}  // namespace orvan
