#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "cli/cli_options.h"
#include "link/device_link.h"
#include "link/operation_ui.h"
#include "model/amp_model.h"

// orvan-cli get and set: one amplifier's values as the amplifiers were read back, and live
// changes to one channel made exactly as the window's control panel makes them, so that a
// script and a technician at the window send the same frames with the same waits.
namespace orvan {

// The amplifier at `address` and, when `channel` is not 0, its channel, as discovery found
// them: nothing when both are there, else why not ("no amplifier at address 7 (found: AMP-1,
// AMP-2)", "AMP-3 (two-channel) has no CH4 (it has CH1-CH2)").
std::optional<std::string> TargetProblem(const AmpModel& model, int address, int channel);

// What can be checked of get and set before the link is opened: the parameter names, and
// set's parameters and values as far as the channel decides them. One line when they are
// not right.
std::optional<std::string> CheckGetSetArguments(const CliRequest& request);

// get: prints the values of the amplifier at request.address (of one channel, of one
// parameter) as the amplifiers were read back into `model`, in the texts of show (a
// parameter alone: its value, nothing else); with request.json the JSON of show --json
// cut down to what was asked. The reason when there is no such amplifier or channel.
std::optional<std::string> GetValues(const CliRequest& request, const AmpModel& model,
                                     std::ostream& out);

// set: with the amplifiers found and read back, checks every PARAMETER VALUE pair against
// the amplifier and channel (kind, range, the family's slopes) before anything is sent,
// then drives a control panel on `link` through the clicks and typed values a user would
// make: the amplifier and the channel selected, each value typed into its edit box and
// entered, or its button clicked (a switch only when it is not yet as asked). Prints one
// line per pair ("AMP-1 CH3 lp.slope: 12 → 24") and a closing line. With request.store the
// settings are then stored (Save Settings to AMP(s), which asks); when that question is
// not answered yes nothing more is printed and the caller tells why from the questions.
std::optional<std::string> SetValues(const CliRequest& request, DeviceLink& link,
                                     const OperationUi& ui, std::ostream& out);

}  // namespace orvan
