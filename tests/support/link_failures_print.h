#pragma once

#include <ostream>

#include "link/link_failures.h"

namespace orvan {

// Readable failure counts in test messages.
inline void PrintTo(const LinkFailures& failures, std::ostream* out) {
    *out << "{registerReads " << failures.registerReads << ", controllerReads "
         << failures.controllerReads << ", writes " << failures.writes << "}";
}

}  // namespace orvan
