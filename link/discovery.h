#pragma once

#include <cstdint>
#include <string>

#include "link/device_link.h"
#include "link/operation_ui.h"

// Finding the amplifiers at start and reading every setting they hold back into their
// records, so that the panel opens on what the amplifiers really hold.
namespace orvan {

// Presence queries per address before it counts as empty.
inline constexpr int kPresenceTries = 4;
// Around each presence query: before the status repaint, and again before the reply is
// read. With the link closed one short pass stands in for each query.
inline constexpr std::uint32_t kPresenceWaitMs = 150;
inline constexpr std::uint32_t kClosedPassWaitMs = 10;
// What record 1 is taken for when nothing answered: a five-channel amplifier with
// channels 1 and 2 fitted and address nibble 0.
inline constexpr std::uint16_t kOfflineIdentity = 0x0140;

struct DiscoveryResult {
    // Addresses whose presence query was answered.
    std::uint8_t CountFound = 0;
    // What failed or was not done during discovery (the link lost, reads that failed),
    // by amplifier: an amplifier it touches was not read back whole.
    LinkFailures Failures;
};

// Scans addresses 1..10, reads back every amplifier that answered, asks for the remote
// controller, and leaves in the model the identities, AddressMask, CurrentAddress, the
// channel masks of the current amplifier and the all-amplifier gain. The status window
// shows the progress and is closed on return. With the link closed nothing is sent and
// the model is set up for offline work on record 1.
DiscoveryResult Discover(DeviceLink& link, StatusWindow& status);

// Reads every setting of the amplifier at `address` (one discovery found) into `into`,
// with exactly the reads, waits and item texts of discovery's read-back, and leaves the
// model's record of it alone: what the amplifier holds, for a check against the panel.
// Which amplifier it is (the step line) is the caller's to show. Failed reads decode into
// defined values, as in discovery; the link's failure counts tell them.
void ReadAmplifierInto(DeviceLink& link, StatusWindow& status, int address, AmpRecord& into);

// Line 1 of the status window during the scan: "Devices found:<count> of <probed>".
std::string DevicesFoundText(int count, int probedAddress);

}  // namespace orvan
