#pragma once

#include "model/amp_model.h"

namespace orvan {

// The model as the panel starts without any device: every address holds factory
// values, nothing answered, and the panel edits address 1 as a five-channel amplifier
// with CH1 and CH2 selected.
void PrepareOfflineModel(AmpModel& model);

}  // namespace orvan
