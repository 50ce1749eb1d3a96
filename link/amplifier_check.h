#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "link/device_link.h"
#include "link/groups.h"
#include "link/operation_ui.h"
#include "model/amp_model.h"
#include "model/amp_record.h"

// Whether the amplifiers hold what the panel shows. Each amplifier found is read back with
// the very reads discovery makes, into a record of the check's own (the model is left
// alone), and compared group by group with what the panel would have it hold.
namespace orvan {

// One record per address 1..10, address a at index a - 1.
using AddressRecords = std::array<AmpRecord, kAddressCount>;

// What one amplifier was found to hold.
struct AmplifierFinding {
    int Address = 0;
    // Its settings as the read-back decodes them: every band switched on, no bypass (the
    // amplifier keeps neither switch).
    AmpRecord Held;
    // Its register reads that failed. A failed read decodes into a plausible value, so
    // an amplifier with any is not compared: Differ stays empty.
    std::size_t FailedReads = 0;
    // The groups in which it holds other values than the panel shows, in the order of
    // GroupsThatDiffer.
    std::vector<GroupChange> Differ;
};

struct AmplifierCheck {
    std::vector<AmplifierFinding> Amplifiers;  // by address, those read back
    // False when the link closed before every amplifier found was read back.
    bool Complete = true;
};

// The step line of the dots window while an amplifier is read back: "Verifying:AMP-2".
std::string VerifyingText(int address);

// Reads back every amplifier discovery found in `model` (AddressMask), in address order,
// with the dots window, and compares each with `shown` (what the panel would have every
// address hold: its records with the settings being edited stored, as HeldSettings gives
// them).
AmplifierCheck CheckAmplifiers(DeviceLink& link, const AmpModel& model, StatusWindow& status,
                               const AddressRecords& shown);

// What an amplifier of `kind` sent `shown` reads back as: every value through the word the
// register writes send and back through discovery's decoders (frequencies on their grid, Q
// in steps of 0.05, the delay's steps), the gain of a band switched off or of a bypassed
// equaliser flat, every band switched on and no bypass. Channel 5's tone, never sent, and
// the crossover modes, compared by the words they make, are left as they are.
AmpRecord AsReadBack(const AmpRecord& shown, AmpKind kind);

// The groups that would have to be sent for an amplifier of `kind` that holds `held` to
// hold `shown`: GroupsThatDiffer over the channels of the kind between AsReadBack(shown)
// and `held`, without channel 5's tone, which the panel neither shows nor sends.
std::vector<GroupChange> HeldDifferences(const AmpRecord& shown, const AmpRecord& held,
                                         AmpKind kind);

}  // namespace orvan
