#pragma once

#include <cstdint>

#include "link/controller_map.h"
#include "link/device_link.h"
#include "link/operation_ui.h"
#include "model/amp_kind.h"
#include "model/amp_record.h"

// The images of the amplifiers' settings in the DORVEX remote controller's slots
// (link/controller_map.h): all present amplifiers written into a slot, and one amplifier's
// record overlaid from a slot.
namespace orvan {

// A section counts as on when either of its stages is on.
std::uint16_t CrossoverEnableMask(const AmpRecord& record, AmpKind kind);

// Writes slot `slot` of every present amplifier, then the TeamIdList and the SlotMask,
// showing its progress in the dots window. The working settings are stored first. Does
// nothing unless the controller is present, the slot is 1..4 and the link is open.
void SaveControllerSlot(DeviceLink& link, StatusWindow& status, int slot);

// Overlays the record of the amplifier at `address` with what slot `slot` holds for it.
// Values outside their range are not taken: the record keeps what it had (the slot
// file's values). A stage's slope comes from the controller, its family from the record;
// the stage-1 values go into both stages. When a read fails the controller is marked
// absent and the rest of this amplifier keeps its values. The dots window must be open.
void LoadControllerSlot(DeviceLink& link, StatusWindow& status, int address, int slot);

}  // namespace orvan
