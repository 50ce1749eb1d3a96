/*
 * Gives GoogleTest a PrintTo overload, so a failed comparison shows the failure counts by name on
 * one line.
 */
#pragma once

#include <ostream>

#include "link/link_failures.h"

namespace orvan {

// Readable failure counts in test messages.
inline void PrintTo(const LinkFailures& failures, std::ostream* out) {
    *out << "{registerReads " << failures.registerReads << ", controllerReads "
         << failures.controllerReads << ", writes " << failures.writes << ", linksLost "
         << failures.linksLost << ", notSent " << failures.notSent << ", byDevice";
    // Entries without failures are skipped: 2 at index 1 and 5 at index 3 print as "byDevice 1:2
    // 3:5", and with none the word stands alone.
    for (std::size_t device = 0; device < failures.byDevice.size(); ++device) {
        if (failures.byDevice[device] > 0) {
            *out << " " << device << ":" << failures.byDevice[device];
        }
    }
    *out << "}";
}

}  // namespace orvan
