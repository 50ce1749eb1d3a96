#pragma once

#include <ostream>

#include "link/groups.h"

namespace orvan {

// Groups by their numbers and targets by their fields in test messages.
inline void PrintTo(Group group, std::ostream* out) {
    *out << "group " << static_cast<int>(group);
}

inline void PrintTo(const GroupTarget& target, std::ostream* out) {
    const char* scopes[] = {"selected", "one", "every amplifier"};
    *out << "{" << scopes[static_cast<int>(target.Scope)] << ", channel " << target.Channel
         << ", band " << target.Band << ", page "
         << (target.Page == EqPage::ChannelFive ? "CH5" : "CH1-4") << "}";
}

inline void PrintTo(const GroupChange& change, std::ostream* out) {
    PrintTo(change.Group, out);
    *out << " ";
    PrintTo(change.Target, out);
}

}  // namespace orvan
