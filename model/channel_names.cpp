/*
 * Builds the text forms of channel names from plain numbers without checking their range; the sub
 * channel's step name uses the general Step form when the amplifier is not a subwoofer.
 */
#include "model/channel_names.h"

#include "model/amp_record.h"

namespace orvan {

std::string ChannelName(int channel, ChannelNameFormat format) {
    const std::string number = std::to_string(channel);
    switch (format) {
        case ChannelNameFormat::Step:
            return "Channel-" + number;
        case ChannelNameFormat::KeySuffix:
            return "_CH" + number;
        case ChannelNameFormat::Short:
            // Leaves the switch so that the final return covers it.
            break;
    }
    return "CH" + number;
}

std::string ChannelPairStepName(int first, int second) {
    return "Channel-(" + std::to_string(first) + " and " + std::to_string(second) + ")";
}

std::string SubChannelStepName(bool subwoofer) {
    return subwoofer ? "Channel Sub" : ChannelName(kSubChannel, ChannelNameFormat::Step);
}

}  // namespace orvan
