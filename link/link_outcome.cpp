/*
 * Turns the growth of a link's failure counters into the sentences shown to the user. A mark taken
 * before an operation is subtracted from the counters afterwards; the difference gives the reason
 * and, matched against the amplifiers in the model, the devices left incomplete. Discovery has no
 * mark: its failures are passed in directly. An empty optional means there is nothing to tell, so
 * callers must test it before reading the text.
 */
#include "link/link_outcome.h"

namespace orvan {

// Has to run before the operation's first frame: whatever the link has counted up to this point is
// left out of the later result.
LinkMark MarkLink(const DeviceLink& link) {
    return {link.Failures(), link.FramesWritten()};
}

std::vector<int> IncompleteAddresses(const AmpModel& model, const LinkFailures& failures) {
    std::vector<int> addresses;
    for (int address = 1; address <= kAddressCount; ++address) {
        const std::size_t nibble = model.AmpTable[address] & kIdentityAddressNibble;
        // Failures are looked up by device nibble, not by table address, and the mask keeps nibble
        // n at bit n - 1: nibble 3 tests bit 2. The test for 0 must come first, since nibble - 1
        // would wrap around and make the shift undefined.
        const bool found = nibble != 0 && (model.AddressMask >> (nibble - 1) & 1u) != 0;
        if (found && failures.Touches(nibble)) {
            addresses.push_back(address);
        }
    }
    return addresses;
}

std::string IncompleteDevicesText(const AmpModel& model, const LinkFailures& failures) {
    std::string text;
    for (int address : IncompleteAddresses(model, failures)) {
        text += (text.empty() ? "AMP-" : ", AMP-") + std::to_string(address);
    }
    if (failures.Touches(LinkFailures::kController)) {
        text += text.empty() ? "the remote controller" : " and the remote controller";
    }
    return text;
}

std::optional<std::string> ShortfallSince(const DeviceLink& link, const LinkMark& mark,
                                          bool planKnown) {
    const LinkFailures failures = link.Failures().Since(mark.failures);
    if (!failures.Any()) {
        return std::nullopt;
    }
    // A count below the mark gives 0, because the unsigned subtraction would wrap. With 100 frames
    // at the mark and 350 now, 250 were written; with 496 more not sent, 746 were planned.
    const std::size_t written =
        link.FramesWritten() > mark.framesWritten ? link.FramesWritten() - mark.framesWritten : 0;
    const std::size_t planned = written + failures.writes + failures.notSent;
    const std::string of = " of " + std::to_string(planned) + " frames";
    std::string why;
    // The order decides which cause is told: a lost link hides failed writes, and failed writes
    // hide failed reads.
    if (failures.linksLost > 0 || failures.notSent > 0) {
        why = "the link was lost after " + std::to_string(written) +
              (planKnown      ? of
               : written == 1 ? " frame"
                              : " frames");
    } else if (failures.writes > 0) {
        why = std::to_string(failures.writes) + of + " did not go out whole";
    } else {
        why =
            Counted(failures.registerReads + failures.controllerReads, "read", "reads") + " failed";
    }
    const std::string devices = IncompleteDevicesText(link.Model(), failures);
    return devices.empty() ? why : why + " (" + devices + " incomplete)";
}

std::optional<std::string> OperationShortfallText(std::string_view operation,
                                                  const DeviceLink& link, const LinkMark& mark,
                                                  bool planKnown) {
    const LinkFailures failures = link.Failures().Since(mark.failures);
    if (!failures.Any()) {
        return std::nullopt;
    }
    std::string text(operation);
    // Frames counted as not sent with no loss of their own: the link was closed before the
    // operation began, so it reached no device at all.
    if (failures.linksLost == 0 && failures.notSent > 0) {
        const std::string devices = IncompleteDevicesText(link.Model(), failures);
        text += ": nothing was sent, the link had been lost before";
        return devices.empty() ? text + "." : text + " (" + devices + " incomplete).";
    }
    return text + ": " + ShortfallSince(link, mark, planKnown).value_or("not done") + ".";
}

std::optional<std::string> DiscoveryShortfallText(const AmpModel& model,
                                                  const LinkFailures& discovery) {
    const std::optional<std::string> counted = LinkFailureMessage(discovery);
    if (!counted) {
        return std::nullopt;
    }
    const std::string devices = IncompleteDevicesText(model, discovery);
    if (devices.empty()) {
        return counted;
    }
    // The controller counts as one device, so AMP-1 together with the controller makes 2 and takes
    // the plural sentence.
    const std::size_t count = IncompleteAddresses(model, discovery).size() +
                              (discovery.Touches(LinkFailures::kController) ? 1 : 0);
    return *counted + "\n" + devices +
           (count == 1 ? " was not read back whole; the panel may show values it does not hold."
                       : " were not read back whole; the panel may show values they do not "
                         "hold.");
}

}  // namespace orvan
