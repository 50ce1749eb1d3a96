#pragma once

#include "cli/device_command.h"

// The runs of orvan-cli's commands on the amplifiers found and read back: each prints what it
// did on stdout and returns the reason when it was not done (see DeviceCommand).
namespace orvan {

Problem ScanAmplifiers(DeviceCommand& command);
Problem DumpAmplifiers(DeviceCommand& command);
Problem ApplyFile(DeviceCommand& command);
Problem StoreSettings(DeviceCommand& command);
Problem ResetAmplifier(DeviceCommand& command);
Problem LinkChannels(DeviceCommand& command);
Problem SaveSlot(DeviceCommand& command);
Problem ReadSlot(DeviceCommand& command);
Problem GetOnLink(DeviceCommand& command);
Problem SetOnLink(DeviceCommand& command);
Problem DiffOnLink(DeviceCommand& command);
Problem MeasureOnLink(DeviceCommand& command);

}  // namespace orvan
