/*
 * Checks the text that ChannelName, ChannelPairStepName and SubChannelStepName build, comparing
 * whole strings so that a changed dash, space or prefix fails.
 */
#include "model/channel_names.h"

#include <gtest/gtest.h>

#include <string>

namespace orvan {
namespace {

TEST(ChannelNames, EachFormatNamesEveryChannel) {
    struct Case {
        int Channel;
        ChannelNameFormat Format;
        std::string Name;
    };
    for (const Case& c :
         {Case{1, ChannelNameFormat::Short, "CH1"}, Case{5, ChannelNameFormat::Short, "CH5"},
          Case{3, ChannelNameFormat::Step, "Channel-3"},
          Case{5, ChannelNameFormat::Step, "Channel-5"},
          Case{2, ChannelNameFormat::KeySuffix, "_CH2"},
          Case{5, ChannelNameFormat::KeySuffix, "_CH5"}}) {
        EXPECT_EQ(ChannelName(c.Channel, c.Format), c.Name);
    }
    EXPECT_EQ(ChannelName(4), "CH4") << "the short name is the one meant without a format";
}

TEST(ChannelNames, StepsNamePairsAndTheSubChannelOfASubwoofer) {
    EXPECT_EQ(ChannelPairStepName(1, 2), "Channel-(1 and 2)");
    EXPECT_EQ(ChannelPairStepName(3, 4), "Channel-(3 and 4)");
    // The flag alone picks the wording: true gives a name without a number, while false gives the
    // same text as ChannelName(5, ChannelNameFormat::Step).
    EXPECT_EQ(SubChannelStepName(true), "Channel Sub");
    EXPECT_EQ(SubChannelStepName(false), "Channel-5");
}

}  // namespace
}  // namespace orvan
