#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/device_link.h"
#include "link/link_failures.h"
#include "model/amp_model.h"

// What an operation on the link got done. An operation marks the link before it starts;
// afterwards the failures since the mark say whether everything it had to send and read
// went through, and for which amplifiers it did not, so that no front end tells "sent"
// for work the link did not do.
namespace orvan {

struct LinkMark {
    LinkFailures failures;
    std::size_t framesWritten = 0;
};

LinkMark MarkLink(const DeviceLink& link);

// Addresses of the amplifiers found (AddressMask) for which anything in `failures` failed
// or was not done, in order.
std::vector<int> IncompleteAddresses(const AmpModel& model, const LinkFailures& failures);

// "AMP-1, AMP-3"; the remote controller is named after them when `failures` touches it:
// "AMP-1 and the remote controller". Empty when nothing is incomplete.
std::string IncompleteDevicesText(const AmpModel& model, const LinkFailures& failures);

// Why the operation started at `mark` is not done, as a clause; nothing when every
// transfer since then did its job:
//   "the link was lost after 250 of 746 frames (AMP-1 incomplete)"
//   "2 of 746 frames did not go out whole (AMP-1 incomplete)"
//   "3 reads failed (AMP-2 incomplete)"
// Operations whose later frames depend on what they read (the remote controller's slots)
// cannot know how many frames they would have sent: for them `planKnown` is false and the
// count of the frames that were to follow is left out ("the link was lost after 250 frames").
std::optional<std::string> ShortfallSince(const DeviceLink& link, const LinkMark& mark,
                                          bool planKnown = true);

// The one sentence the window tells after an operation started at `mark` that did not get
// everything done, named as the user knows it; nothing when it did:
//   "Apply settings file: the link was lost after 250 of 746 frames (AMP-1 incomplete)."
// An operation tried after the link had already been lost sent nothing at all:
//   "Save Settings to AMP(s): nothing was sent, the link had been lost before (AMP-1,
//    AMP-2 incomplete)."
// `planKnown` as for ShortfallSince.
std::optional<std::string> OperationShortfallText(std::string_view operation,
                                                  const DeviceLink& link, const LinkMark& mark,
                                                  bool planKnown = true);

// What start-up tells when discovery (its failures: LinkSession::DiscoveryFailures) did
// not read everything back: the LinkFailureLines, a line each, then the devices left
// incomplete, which the panel may show wrong values for:
//   "3 register reads failed; the values read may be wrong\n"
//   "AMP-2 was not read back whole; the panel may show values it does not hold."
// Nothing when nothing failed.
std::optional<std::string> DiscoveryShortfallText(const AmpModel& model,
                                                  const LinkFailures& discovery);

}  // namespace orvan
