#pragma once

#include <string>

namespace orvan {

// The ways a channel (1..5) is named.
enum class ChannelNameFormat {
    Short,      // "CH1": the panel, the charts, the reports and orvan-cli
    Step,       // "Channel-1": the steps of a transfer and the remote-controller groups
    KeySuffix,  // "_CH1": the end of a settings-file key
};

std::string ChannelName(int channel, ChannelNameFormat format = ChannelNameFormat::Short);
// Two channels in one step: "Channel-(1 and 2)".
std::string ChannelPairStepName(int first, int second);
// Channel 5 in a step: "Channel Sub" on a subwoofer, "Channel-5" on any other amplifier.
std::string SubChannelStepName(bool subwoofer);

}  // namespace orvan
