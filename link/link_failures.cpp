/*
 * Turns the link's running failure counters into counts for one operation and into text for the
 * user. A caller keeps a copy of the counters as a mark, runs the operation, and calls Since on
 * the later counters to get the difference. LinkFailureLines words that difference, and
 * LinkFailureMessage joins the lines.
 */
#include "link/link_failures.h"

#include <algorithm>

namespace orvan {

namespace {

// Counters only grow, but a mark taken before ResetFailures would be larger than what is
// counted now; nothing is then reported rather than a wrapped-around count.
std::size_t After(std::size_t now, std::size_t mark) {
    // With 7 counted now and a mark of 5 the result is 2; with 0 now and the same mark it is 0.
    return now > mark ? now - mark : 0;
}

}  // namespace

std::string Counted(std::size_t n, const char* one, const char* many) {
    // Zero takes the plural, as in "0 frames".
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

LinkFailures LinkFailures::Since(const LinkFailures& mark) const {
    LinkFailures since;
    since.registerReads = After(registerReads, mark.registerReads);
    since.controllerReads = After(controllerReads, mark.controllerReads);
    since.writes = After(writes, mark.writes);
    since.linksLost = After(linksLost, mark.linksLost);
    since.notSent = After(notSent, mark.notSent);
    // Subtracted device by device, so Touches on the result speaks only of failures after the
    // mark.
    for (std::size_t device = 0; device < byDevice.size(); ++device) {
        since.byDevice[device] = After(byDevice[device], mark.byDevice[device]);
    }
    return since;
}

std::vector<std::string> LinkFailureLines(const LinkFailures& failures) {
    std::vector<std::string> lines;
    // One loss with 3 frames unsent gives a single line covering both. If the mark already held
    // that loss, linksLost comes out 0 and the 3 frames get the other wording.
    if (failures.linksLost > 0) {
        lines.push_back(failures.notSent == 0
                            ? std::string("the link was lost")
                            : "the link was lost; " + Counted(failures.notSent, "frame", "frames") +
                                  (failures.notSent == 1 ? " that was" : " that were") +
                                  " still to be sent " + (failures.notSent == 1 ? "was" : "were") +
                                  " not sent");
    } else if (failures.notSent > 0) {
        // The loss itself came before the counters were marked.
        lines.push_back(Counted(failures.notSent, "frame", "frames") +
                        " could not be sent: the link had been lost");
    }
    if (failures.registerReads > 0) {
        lines.push_back(Counted(failures.registerReads, "register read", "register reads") +
                        " failed; the values read may be wrong");
    }
    if (failures.controllerReads > 0) {
        lines.push_back(
            Counted(failures.controllerReads, "remote controller read", "remote controller reads") +
            " failed; what was read from it may be wrong or incomplete");
    }
    if (failures.writes > 0) {
        lines.push_back(Counted(failures.writes, "write", "writes") +
                        " failed; the devices may not have received everything that was sent");
    }
    return lines;
}

std::optional<std::string> LinkFailureMessage(const LinkFailures& failures) {
    const std::vector<std::string> lines = LinkFailureLines(failures);
    // This return also guards front() and begin() + 1 below, which need at least one line. Each
    // later line brings its own line break, so the text never ends with one.
    if (lines.empty()) {
        return std::nullopt;
    }
    std::string text = lines.front();
    std::for_each(lines.begin() + 1, lines.end(),
                  [&text](const std::string& line) { text += "\n" + line; });
    return text;
}

}  // namespace orvan
