/*
 * Compares the panel's settings with what the amplifiers were last known to store, and words the
 * result for the caption and messages. A snapshot of the records taken at start-up is the
 * baseline; later stores update it one address at a time. Three sets of flags, with address a at
 * bit a - 1, carry what comparing values cannot show. Sending, replacing and storing each clear a
 * different flag, so a completed send must be reported before the store that follows it.
 */
#include "panel/stored_state.h"

#include "link/groups.h"

namespace orvan {
namespace {

constexpr std::string_view kCaptionSeparator = " \u2014 ";

// Bit address - 1 stands for the address, so address 3 tests bit 2. The address must be at least
// 1, since 0 would shift by a negative count.
bool Answered(const AmpModel& model, int address) {
    return (model.AddressMask >> (address - 1) & 1u) != 0;
}

}  // namespace

HeldRecords HeldSettings(const AmpModel& model) {
    AmpModel held = model;
    held.StoreWorking();
    return held.Records;
}

std::vector<int> AddressesThatDiffer(const AmpModel& model, const HeldRecords& baseline) {
    const HeldRecords held = HeldSettings(model);
    // A single answer anywhere ends the offline case: if only address 3 answered while 5 is
    // current, 5 keeps kind None.
    const bool noneAnswered = model.AddressMask == 0;
    std::vector<int> differ;
    for (int address = 1; address <= kAddressCount; ++address) {
        AmpKind kind = AmpKind::None;
        if (Answered(model, address)) {
            kind = model.KindOf(address);
        } else if (noneAnswered && address == model.CurrentAddress) {
            kind = model.EditedKind();
        }
        const std::uint8_t channels = KeptChannelsFor(kind);
        const std::size_t index = static_cast<std::size_t>(address - 1);
        // Records are mostly equal field for field; only those that are not need the
        // closer look that ignores what is never sent.
        if (channels == 0 || held[index] == baseline[index]) {
            continue;
        }
        if (!GroupsThatDiffer(held[index], baseline[index], channels).empty()) {
            differ.push_back(address);
        }
    }
    return differ;
}

std::string WindowCaption(std::string_view program, const CaptionState& state) {
    std::string caption(program);
    if (!state.FileName.empty()) {
        caption += kCaptionSeparator;
        caption += state.FileName;
    }
    if (state.Offline) {
        caption += kCaptionSeparator;
        caption += "offline";
    }
    if (state.NotStored) {
        caption += '*';
    }
    return caption;
}

std::string NotStoredText(const std::vector<int>& addresses) {
    if (addresses.empty()) {
        return {};
    }
    std::string text = kNotStoredPrefix;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        text += (i == 0 ? "AMP-" : ", AMP-") + std::to_string(addresses[i]);
    }
    return text;
}

void StoredAmplifiers::TakeStartUp(const AmpModel& model, const std::vector<int>& unread) {
    // The snapshot covers unread addresses too, although their values are not confirmed; the flags
    // set below keep them listed even when the values compare equal.
    memory_ = HeldSettings(model);
    outOfStep_.reset();
    memoryUnknown_.reset();
    unread_.reset();
    for (int address : unread) {
        if (AmpModel::IsAddress(address)) {
            const std::size_t index = static_cast<std::size_t>(address - 1);
            outOfStep_.set(index);
            memoryUnknown_.set(index);
            unread_.set(index);
        }
    }
}

void StoredAmplifiers::Missed(const std::vector<int>& addresses) {
    for (int address : addresses) {
        if (AmpModel::IsAddress(address)) {
            outOfStep_.set(static_cast<std::size_t>(address - 1));
        }
    }
}

void StoredAmplifiers::SentWhole(const std::vector<int>& addresses) {
    for (int address : addresses) {
        if (AmpModel::IsAddress(address)) {
            // Only the live state is settled here. An amplifier unread at start-up still has its
            // memory marked unknown, so it stays listed until Stored clears that as well.
            outOfStep_.reset(static_cast<std::size_t>(address - 1));
        }
    }
}

void StoredAmplifiers::Replaced(const std::vector<int>& addresses) {
    for (int address : addresses) {
        if (AmpModel::IsAddress(address)) {
            // Replacing the panel's values sends nothing, so the out-of-step and unknown-memory
            // flags must stay set.
            unread_.reset(static_cast<std::size_t>(address - 1));
        }
    }
}

void StoredAmplifiers::Stored(const AmpModel& model, const std::vector<int>& addresses) {
    if (!memory_) {
        return;
    }
    // The baseline is taken from the model as it is now, so call this while the model still holds
    // the values that were stored.
    const HeldRecords held = HeldSettings(model);
    for (int address : addresses) {
        if (!AmpModel::IsAddress(address)) {
            continue;
        }
        const std::size_t index = static_cast<std::size_t>(address - 1);
        if (outOfStep_.test(index)) {
            memoryUnknown_.set(index);
        } else {
            (*memory_)[index] = held[index];
            memoryUnknown_.reset(index);
        }
    }
}

void StoredAmplifiers::StoreMissed(const std::vector<int>& addresses) {
    for (int address : addresses) {
        // An amplifier in step needs no change: its old baseline entry still describes its memory,
        // so any edited value goes on showing as different.
        if (AmpModel::IsAddress(address) &&
            outOfStep_.test(static_cast<std::size_t>(address - 1))) {
            memoryUnknown_.set(static_cast<std::size_t>(address - 1));
        }
    }
}

std::vector<int> StoredAmplifiers::NotStored(const AmpModel& model) const {
    if (!memory_) {
        return {};
    }
    Flags flags = (outOfStep_ | memoryUnknown_);
    for (int address = 1; address <= kAddressCount; ++address) {
        if (!Answered(model, address)) {
            flags.reset(static_cast<std::size_t>(address - 1));
        }
    }
    // This must follow the loop that clears unanswered addresses. With no answers that loop
    // empties every flag, and the offline current address can only be added afterwards.
    for (int address : AddressesThatDiffer(model, *memory_)) {
        flags.set(static_cast<std::size_t>(address - 1));
    }
    return Listed(flags);
}

std::vector<int> StoredAmplifiers::Unread() const {
    return Listed(unread_);
}

// Walking the bits upwards gives ascending order with no repeats, whatever order the addresses
// were reported in.
std::vector<int> StoredAmplifiers::Listed(const Flags& flags) {
    std::vector<int> addresses;
    for (int address = 1; address <= kAddressCount; ++address) {
        if (flags.test(static_cast<std::size_t>(address - 1))) {
            addresses.push_back(address);
        }
    }
    return addresses;
}

std::string NotReadBackQuestion(const std::vector<int>& addresses, std::string_view target) {
    std::string amps;
    for (int address : addresses) {
        amps += (amps.empty() ? "AMP-" : ", AMP-") + std::to_string(address);
    }
    // Selects singular or plural wording: addresses 1 and 3 give "AMP-1, AMP-3", "amplifiers;" and
    // "them".
    const bool one = addresses.size() == 1;
    return "The values of " + amps + " were not read back from the amplifier" +
           (one ? "; " : "s; ") + std::string(target) + " would hold the panel's values for " +
           (one ? "it" : "them") + ". Save anyway?";
}

}  // namespace orvan
