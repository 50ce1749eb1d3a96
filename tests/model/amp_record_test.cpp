#include "model/amp_record.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace orvan {
namespace {

// Each band owns one bit of the mask, band 1 the lowest, and no two bands share one.
TEST(EqBandMask, EachBandOwnsItsBitFromTheLowestUp) {
    std::uint16_t all = 0;
    for (int band = 1; band <= kEqBandCount; ++band) {
        const std::uint16_t bit = EqBandBit(band);
        EXPECT_EQ(bit & (bit - 1), 0) << "band " << band << " is one bit";
        EXPECT_EQ(all & bit, 0) << "band " << band << " shares a bit";
        all = static_cast<std::uint16_t>(all | bit);
    }
    EXPECT_EQ(EqBandBit(1), 0x0001);
    EXPECT_EQ(all, 0x00FF);
}

TEST(EqBandMask, ABandIsOnExactlyWhereItsBitIsSet) {
    struct Case {
        std::uint16_t Mask;
        int Band;
        bool On;
    };
    for (const Case& c : {Case{0x0000, 1, false}, Case{0x0001, 1, true}, Case{0x0001, 2, false},
                          Case{0x0080, 8, true}, Case{0x007F, 8, false}, Case{0x0A05, 3, true},
                          Case{0x0A05, 2, false}, Case{0xFF00, 8, false}}) {
        EXPECT_EQ(IsEqBandOn(c.Mask, c.Band), c.On) << "mask " << c.Mask << " band " << c.Band;
    }
}

// The sub channel is the one kept in the channel-5 block; every other channel is in the
// four-channel block.
TEST(SubChannel, IsTheOneChannelOfTheChannelFiveBlock) {
    SettingsBlocks blocks;
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        const bool inFiveBlock = &blocks.Channel(channel) == &blocks.ChannelFive.Channel;
        EXPECT_EQ(IsSubChannel(channel), inFiveBlock) << "CH" << channel;
    }
    EXPECT_TRUE(IsSubChannel(kSubChannel));
    EXPECT_FALSE(IsSubChannel(0));
}

}  // namespace
}  // namespace orvan
