/*
 * Ties together three forms of a crossover setting: the stored mode byte, the four section words
 * (a type and a damping word for each of two stages) and the flags of the crossover page. One
 * table of expected words, kWordRows, drives the conversions from family and slope to words, from
 * words back to a mode, and from page flags to words. Later tests derive the page word from stored
 * modes, restore page flags from a record, and run the circle from modes through page and words
 * back to modes. Coefficient can write defaults into the page it reads, so several tests compare
 * the flags before and after.
 */
#include "model/crossover.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace orvan {
namespace {

using F = CrossoverFamily;
using S = CrossoverSlope;
using Sel = CoefficientSelector;

// Serves the trace labels only. The default branch stands for Linkwitz-Riley and also gives the
// function a result on every path.
const char* FamilyName(CrossoverFamily family) {
    switch (family) {
        case F::Butterworth:
            return "Butterworth";
        case F::Bessel:
            return "Bessel";
        default:
            return "Linkwitz-Riley";
    }
}

// Relies on the slope values counting up from 0 in steps of 6 dB: Db24 is 3, so 6 * (3 + 1) gives
// 24.
int SlopeDb(CrossoverSlope slope) {
    return 6 * (static_cast<int>(slope) + 1);
}

// One row of the amplifier's filter word tables, with what its words decode to.
struct WordRow {
    CrossoverFamily family;
    CrossoverSlope slope;
    bool highPass;
    // Part of the key because high-pass words depend on it: Bessel 6 dB starts with type 0xC00003
    // on channel 3 but with 0xC00002 on channel 5.
    int channel;
    // Ordered stage 1 type, stage 1 damping, stage 2 type, stage 2 damping. CoefficientSection
    // fills its result in the same order, so the two compare directly.
    CrossoverSectionWords words;
    CrossoverFamily decodedFamily;  // differs from `family` in one documented case
};

// Builds labels such as "HP Butterworth 24 CH4", so that a failure inside a loop over the table
// names its row.
std::string RowName(const WordRow& row) {
    return std::string(row.highPass ? "HP " : "LP ") + FamilyName(row.family) + " " +
           std::to_string(SlopeDb(row.slope)) + " CH" + std::to_string(row.channel);
}

// The tables as the amplifier expects them. Low-pass rows are the same on every
// channel; channel 5's high-pass (subsonic) rows differ at 6 and 12 dB.
const WordRow kWordRows[] = {
    {F::Butterworth, S::Db6, false, 1, {0xC00000, 0x7641AF, 0x000001, 0x7FFFFF}, F::Butterworth},
    {F::Butterworth, S::Db12, false, 1, {0xC00000, 0x7641AF, 0x000000, 0x5A827A}, F::Butterworth},
    {F::Butterworth, S::Db18, false, 1, {0x000001, 0x7FFFFF, 0x000000, 0x400000}, F::Butterworth},
    {F::Butterworth, S::Db24, false, 1, {0x000000, 0x7641AF, 0x000000, 0x30FBC5}, F::Butterworth},
    {F::LinkwitzRiley,
     S::Db12,
     false,
     1,
     {0x000001, 0x7FFFFF, 0x000001, 0x7FFFFF},
     F::LinkwitzRiley},
    {F::LinkwitzRiley,
     S::Db24,
     false,
     1,
     {0x000000, 0x5A827A, 0x000000, 0x5A827A},
     F::LinkwitzRiley},
    {F::Bessel, S::Db6, false, 1, {0xC00000, 0x7A9EE8, 0x000001, 0x7FFFFF}, F::Bessel},
    {F::Bessel, S::Db12, false, 1, {0xC00000, 0x7A9EE8, 0x000000, 0x6ED9EF}, F::Bessel},
    {F::Bessel, S::Db18, false, 1, {0x000001, 0x7FFFFF, 0x000000, 0x5C9CF7}, F::Bessel},
    {F::Bessel, S::Db24, false, 1, {0x000000, 0x7A9EE8, 0x000000, 0x4F7332}, F::Bessel},
    {F::Butterworth, S::Db6, false, 5, {0xC00000, 0x7641AF, 0x000001, 0x7FFFFF}, F::Butterworth},
    {F::Bessel, S::Db6, false, 5, {0xC00000, 0x7A9EE8, 0x000001, 0x7FFFFF}, F::Bessel},
    {F::Bessel, S::Db12, false, 5, {0xC00000, 0x7A9EE8, 0x000000, 0x6ED9EF}, F::Bessel},
    {F::LinkwitzRiley,
     S::Db24,
     false,
     5,
     {0x000000, 0x5A827A, 0x000000, 0x5A827A},
     F::LinkwitzRiley},

    {F::Butterworth, S::Db6, true, 1, {0xC00002, 0x7641AF, 0x000003, 0x7FFFFF}, F::Butterworth},
    {F::Butterworth, S::Db12, true, 2, {0xC00002, 0x7641AF, 0x000002, 0x5A827A}, F::Butterworth},
    {F::Butterworth, S::Db18, true, 3, {0x000003, 0x7FFFFF, 0x000002, 0x400000}, F::Butterworth},
    {F::Butterworth, S::Db24, true, 4, {0x000002, 0x7641AF, 0x000002, 0x30FBC5}, F::Butterworth},
    {F::LinkwitzRiley,
     S::Db12,
     true,
     1,
     {0x000003, 0x7FFFFF, 0x000003, 0x7FFFFF},
     F::LinkwitzRiley},
    {F::LinkwitzRiley,
     S::Db24,
     true,
     2,
     {0x000002, 0x5A827A, 0x000002, 0x5A827A},
     F::LinkwitzRiley},
    {F::Bessel, S::Db6, true, 3, {0xC00003, 0x7FFFFF, 0x000003, 0x7FFFFF}, F::Bessel},
    {F::Bessel, S::Db12, true, 4, {0xC00003, 0x7FFFFF, 0x000002, 0x5A827A}, F::Bessel},
    {F::Bessel, S::Db18, true, 1, {0x000003, 0x7FFFFF, 0x000002, 0x5C9CF7}, F::Bessel},
    {F::Bessel, S::Db24, true, 2, {0x000002, 0x7A9EE8, 0x000002, 0x4F7332}, F::Bessel},

    {F::Butterworth, S::Db6, true, 5, {0xC00002, 0x7A9EE8, 0x000003, 0x7FFFFF}, F::Butterworth},
    {F::Butterworth, S::Db12, true, 5, {0xC00002, 0x7A9EE8, 0x000002, 0x5A827A}, F::Butterworth},
    {F::Butterworth, S::Db18, true, 5, {0x000003, 0x7FFFFF, 0x000002, 0x400000}, F::Butterworth},
    {F::Butterworth, S::Db24, true, 5, {0x000002, 0x7641AF, 0x000002, 0x30FBC5}, F::Butterworth},
    {F::LinkwitzRiley,
     S::Db12,
     true,
     5,
     {0x000003, 0x7FFFFF, 0x000003, 0x7FFFFF},
     F::LinkwitzRiley},
    {F::LinkwitzRiley,
     S::Db24,
     true,
     5,
     {0x000002, 0x5A827A, 0x000002, 0x5A827A},
     F::LinkwitzRiley},
    // The subsonic filter's Bessel 6 dB words are its Butterworth 6 dB words.
    {F::Bessel, S::Db6, true, 5, {0xC00002, 0x7A9EE8, 0x000003, 0x7FFFFF}, F::Butterworth},
    {F::Bessel, S::Db12, true, 5, {0xC00002, 0x7A9EE8, 0x000002, 0x6ED9EF}, F::Bessel},
    {F::Bessel, S::Db18, true, 5, {0x000003, 0x7FFFFF, 0x000002, 0x5C9CF7}, F::Bessel},
    {F::Bessel, S::Db24, true, 5, {0x000002, 0x7A9EE8, 0x000002, 0x4F7332}, F::Bessel},
};

// Runs both directions on each row. The way back is checked against decodedFamily, because two
// families that share their words cannot be told apart once only the words are left.
TEST(SectionWordsTest, EveryTableRowHasTheAmplifiersWordsAndDecodesBack) {
    for (const WordRow& row : kWordRows) {
        SCOPED_TRACE(RowName(row));
        EXPECT_EQ(SectionWords(row.family, row.slope, row.highPass, row.channel, false), row.words);
        // The mode byte adds up from the slope in bits 0-1, 0x04 for high-pass, the family in bits
        // 4-5 (Linkwitz-Riley 0x00, Butterworth 0x10, Bessel 0x20) and 0x80 for off. Butterworth
        // 24 dB high-pass, switched on, is 0x10 + 0x04 + 3 = 0x17.
        const std::uint8_t expected = MakeMode(row.decodedFamily, row.slope, row.highPass, false);
        EXPECT_EQ(DecodeMode(row.words, row.channel), expected);
    }
}

// Switching a section off must keep its filter readable: family and slope still decode from the
// words, and only bit 7 of the mode changes.
TEST(SectionWordsTest, OffSetsBit23OfBothTypeWordsOnly) {
    for (const WordRow& row : kWordRows) {
        SCOPED_TRACE(RowName(row));
        const CrossoverSectionWords off =
            SectionWords(row.family, row.slope, row.highPass, row.channel, true);
        // The bit is ORed in, not added, because some first-stage words carry it already.
        // Butterworth 6 dB low-pass keeps 0xC00000 here, and only its second type word changes,
        // from 0x000001 to 0x800001.
        EXPECT_EQ(off.Stage1Type, row.words.Stage1Type | 0x800000);
        EXPECT_EQ(off.Stage2Type, row.words.Stage2Type | 0x800000);
        EXPECT_EQ(off.Stage1Damping, row.words.Stage1Damping);
        EXPECT_EQ(off.Stage2Damping, row.words.Stage2Damping);
        const std::uint8_t expected = MakeMode(row.decodedFamily, row.slope, row.highPass, true);
        EXPECT_EQ(DecodeMode(off, row.channel), expected);
    }
}

// Linkwitz-Riley has no words of its own at 6 and 18 dB. Asking for them must still give a usable
// filter, so both fall back to the 12 dB words, for either pass type and for both kinds of
// channel.
TEST(SectionWordsTest, LinkwitzRileySixAndEighteenGiveItsTwelveDbWords) {
    for (bool highPass : {false, true}) {
        for (int channel : {1, 5}) {
            const CrossoverSectionWords twelve =
                SectionWords(F::LinkwitzRiley, S::Db12, highPass, channel, false);
            EXPECT_EQ(SectionWords(F::LinkwitzRiley, S::Db6, highPass, channel, false), twelve);
            EXPECT_EQ(SectionWords(F::LinkwitzRiley, S::Db18, highPass, channel, false), twelve);
        }
    }
}

TEST(SectionWordsTest, WordsForAStoredModeFollowItsBits) {
    struct Case {
        std::uint8_t mode;
        int channel;
        CrossoverSectionWords words;
    };
    // Each mode is split into its bits before the lookup: 0x85 is 0x80 (off) + 0x04 (high-pass) +
    // 1 (12 dB) with family bits 0, so both type words are 0x000003 with bit 23 set. Mode 0x24
    // appears twice because the same byte gives other words on channel 5 than on channel 1.
    const Case cases[] = {
        // Factory modes: channels 1-4 Linkwitz-Riley 12 dB, both sections off.
        {0x81, 1, {0x800001, 0x7FFFFF, 0x800001, 0x7FFFFF}},
        {0x85, 1, {0x800003, 0x7FFFFF, 0x800003, 0x7FFFFF}},
        // Channel 5: Linkwitz-Riley 24 dB, both on.
        {0x03, 5, {0x000000, 0x5A827A, 0x000000, 0x5A827A}},
        {0x07, 5, {0x000002, 0x5A827A, 0x000002, 0x5A827A}},
        {0x24, 5, {0xC00002, 0x7A9EE8, 0x000003, 0x7FFFFF}},
        {0x24, 1, {0xC00003, 0x7FFFFF, 0x000003, 0x7FFFFF}},
        {0x32, 1, {0x000001, 0x7FFFFF, 0x000001, 0x7FFFFF}},  // family 0x30: Linkwitz-Riley
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mode);
        EXPECT_EQ(SectionWordsForMode(test.mode, test.channel), test.words);
    }
}

// Pins the decoder's answers for words that SectionWords would not produce. Whatever does not
// match a known pattern still yields a valid mode, with Linkwitz-Riley as the family of last
// resort: an unknown damping word in an otherwise second-order pair gives 0x03.
TEST(DecodeModeTest, OddWordsDecodeByTheirBits) {
    struct Case {
        const char* name;
        // Both types come first and then both dampings, as the overload with separate words takes
        // them. CrossoverSectionWords alternates type and damping, so values cannot be copied
        // across in the same order.
        std::uint32_t type1, type2, damping1, damping2;
        int channel;
        std::uint8_t mode;
    };
    // Off needs bit 23 in both type words; with one of them the section still counts as on. Bit 22
    // marks a pass-through stage even without bit 23, which is why 0x400000 followed by a
    // second-order stage is a 12 dB filter that is on. Damping words are compared with all their
    // 32 bits, so 0xFF7641AF does not match 0x7641AF.
    const Case cases[] = {
        {"failed reads", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 1, 0x81},
        {"failed reads, channel 5", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 5, 0x81},
        {"zero words", 0, 0, 0, 0, 1, 0x03},
        {"only the first type word off", 0x800000, 0x000000, 0x7641AF, 0x30FBC5, 1, 0x13},
        {"only the second type word off", 0x000000, 0x800000, 0x7641AF, 0x30FBC5, 1, 0x13},
        {"pass-through second stage", 0x000000, 0xC00000, 0x7641AF, 0x5A827A, 1, 0x11},
        {"both pass-through", 0xC00000, 0xC00001, 0x7641AF, 0x5A827A, 1, 0x91},
        {"first order then pass-through", 0x000001, 0xC00001, 0x7FFFFF, 0x7FFFFF, 1, 0x01},
        {"pass-through then second order", 0x400000, 0x000000, 0x7641AF, 0x5A827A, 1, 0x11},
        {"unknown damping", 0x000000, 0x000000, 0x123456, 0x30FBC5, 1, 0x03},
        {"type nibble 0xA is low-pass", 0x00000A, 0x00000A, 0x7641AF, 0x30FBC5, 1, 0x13},
        {"type nibble 0x6 is low-pass", 0x000006, 0x000006, 0x7641AF, 0x30FBC5, 1, 0x13},
        {"damping with high bits set", 0x000000, 0x000000, 0xFF7641AF, 0x30FBC5, 1, 0x03},
        // Bessel 12 dB damping of the other high-pass table is not Bessel on channel 5.
        {"channel 5 with a channel-1 Bessel 12", 0xC00003, 0x000002, 0x7FFFFF, 0x5A827A, 5, 0x05},
        {"channel 1 alternative Bessel 12", 0xC00002, 0x000002, 0x7641AF, 0x6ED9EF, 1, 0x25},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(DecodeMode(test.type1, test.type2, test.damping1, test.damping2, test.channel),
                  test.mode);
    }
}

// Crossover page state selecting one family and slope on both sides, both sections on.
CrossoverPanelState StateFor(CrossoverFamily family, CrossoverSlope slope) {
    // Sets the flags of each copy directly, so the tests of Coefficient do not depend on
    // SetFamilyAndSlope.
    CrossoverPanelState state;
    for (CrossoverSideFlags& side : state.Copies) {
        side.SetFamily(family);
        side.SetSlope(slope);
        side.AllowedSlopes = AllowedSlopesFor(family);
    }
    // HpActive switches the high-pass of channels 1-4 and SubsonicOn that of channel 5. With both
    // set, the same state serves every channel of the table.
    state.CrossoverOn = state.HpActive = state.LpActive = state.SubsonicOn = true;
    return state;
}

// Takes the state by non-const reference because Coefficient may fill in missing flags. The braces
// evaluate left to right, so a default written by the first read is already there for the
// following three.
CrossoverSectionWords CoefficientSection(CrossoverPanelState& state, int channel, bool highPass) {
    if (highPass) {
        return {Coefficient(state, channel, Sel::HpStage1Type),
                Coefficient(state, channel, Sel::HpStage1Damping),
                Coefficient(state, channel, Sel::HpStage2Type),
                Coefficient(state, channel, Sel::HpStage2Damping)};
    }
    return {Coefficient(state, channel, Sel::LpStage1Type),
            Coefficient(state, channel, Sel::LpStage1Damping),
            Coefficient(state, channel, Sel::LpStage2Type),
            Coefficient(state, channel, Sel::LpStage2Damping)};
}

// Goes through the same table as SectionWords, but from page flags, so the two routes to a word
// cannot drift apart.
TEST(CoefficientTest, GivesTheTableWordsOfThePageFamilyAndSlope) {
    for (const WordRow& row : kWordRows) {
        SCOPED_TRACE(RowName(row));
        CrossoverPanelState state = StateFor(row.family, row.slope);
        // Copied before the first read, since Coefficient is allowed to write to the state. With
        // one family and one slope that suits it, there is nothing to fill in.
        const CrossoverPanelState before = state;
        EXPECT_EQ(CoefficientSection(state, row.channel, row.highPass), row.words);
        EXPECT_EQ(state, before) << "a complete page state is not changed";
    }
}

// The copies are given different filters, so a read from the wrong one shows: the first stays
// Bessel 24 dB, the second becomes Butterworth 6 dB. Swapped copies would go unnoticed if both
// held the same flags.
TEST(CoefficientTest, HighPassReadsTheFirstCopyAndLowPassTheSecond) {
    CrossoverPanelState state = StateFor(F::Bessel, S::Db24);
    state.Second().SetFamily(F::Butterworth);
    state.Second().SetSlope(S::Db6);
    EXPECT_EQ(CoefficientSection(state, 1, true), SectionWords(F::Bessel, S::Db24, true, 1, false));
    EXPECT_EQ(CoefficientSection(state, 1, false),
              SectionWords(F::Butterworth, S::Db6, false, 1, false));
}

// Spells the words out instead of calling SectionWords, so an error shared by SectionWords and
// Coefficient would still be caught here.
TEST(CoefficientTest, ButterworthTwentyFourLowPassOnAndOff) {
    CrossoverPanelState state = StateFor(F::Butterworth, S::Db24);
    EXPECT_EQ(CoefficientSection(state, 1, false),
              (CrossoverSectionWords{0x000000, 0x7641AF, 0x000000, 0x30FBC5}));
    // Adds bit 23 to both type words, 0x000000 becoming 0x800000, while the damping words stay as
    // they were.
    state.LpActive = false;
    EXPECT_EQ(CoefficientSection(state, 1, false),
              (CrossoverSectionWords{0x800000, 0x7641AF, 0x800000, 0x30FBC5}));
}

// CrossoverOn is the master switch: when it is false, both sections are off on any channel.
// Otherwise the low-pass follows LpActive, and the high-pass follows HpActive on channels 1-4 but
// SubsonicOn on channel 5.
TEST(CoefficientTest, OffBitFollowsTheSwitchesOfEachSection) {
    struct Case {
        const char* name;
        bool crossoverOn, lpActive, hpActive, subsonicOn;
        int channel;
        bool lpOff, hpOff;
    };
    const Case cases[] = {
        {"all on", true, true, true, true, 1, false, false},
        {"crossover off", false, true, true, true, 1, true, true},
        {"crossover off, channel 5", false, true, true, true, 5, true, true},
        {"low-pass off", true, false, true, true, 1, true, false},
        {"high-pass off", true, true, false, true, 2, false, true},
        {"subsonic does not switch channels 1-4", true, true, false, true, 4, false, true},
        {"channel 5 high-pass follows the subsonic switch", true, true, false, true, 5, false,
         false},
        {"subsonic off", true, true, true, false, 5, false, true},
        {"channel 5 low-pass follows LpActive", true, false, true, true, 5, true, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Butterworth 24 dB has the same words on every channel and no pass-through stage. Its
        // type words are plain 0x000000 and 0x000002, so bit 23 can come only from the switches.
        CrossoverPanelState state = StateFor(F::Butterworth, S::Db24);
        state.CrossoverOn = test.crossoverOn;
        state.LpActive = test.lpActive;
        state.HpActive = test.hpActive;
        state.SubsonicOn = test.subsonicOn;
        const std::uint32_t lpOff = test.lpOff ? 0x800000 : 0;
        const std::uint32_t hpOff = test.hpOff ? 0x800000 : 0;
        EXPECT_EQ(Coefficient(state, test.channel, Sel::LpStage1Type), 0x000000 | lpOff);
        EXPECT_EQ(Coefficient(state, test.channel, Sel::LpStage2Type), 0x000000 | lpOff);
        EXPECT_EQ(Coefficient(state, test.channel, Sel::HpStage1Type), 0x000002 | hpOff);
        EXPECT_EQ(Coefficient(state, test.channel, Sel::HpStage2Type), 0x000002 | hpOff);
        // One damping word from each section is enough to show that the switches reach the type
        // words only.
        EXPECT_EQ(Coefficient(state, test.channel, Sel::LpStage1Damping), 0x7641AFu);
        EXPECT_EQ(Coefficient(state, test.channel, Sel::HpStage2Damping), 0x30FBC5u);
    }
}

// Coefficient repairs what it needs in the copy it reads and leaves the other alone. Without a
// family it sets one and 12 dB; without a usable slope it adds 12 dB. Flags already set are not
// cleared, so Linkwitz-Riley 6 ends with Slope6 and Slope12 both set and uses the 12 dB words.
TEST(CoefficientTest, WritesBackDefaultsForAnIncompleteCopy) {
    struct Case {
        const char* name;
        bool butterworth, linkwitzRiley, bessel;
        // There is no column for 12 dB, because that flag starts cleared in each case. Where
        // `after` has it set, the call itself has added it.
        bool slope6, slope18, slope24;
        int channel;
        // Matters beyond the word it returns: on channel 5 without a family, reading the low-pass
        // stage 2 damping fills in Linkwitz-Riley, while reading its stage 1 type fills in
        // Butterworth.
        CoefficientSelector selector;
        std::uint32_t word;
        CrossoverSideFlags after;  // flags of the copy read; AllowedSlopes stays 0
    };
    // Takes three families and then four slopes, in the order Butterworth, Linkwitz-Riley, Bessel,
    // 6, 12, 18, 24. The rows below are readable only with this order in mind.
    auto flags = [](bool bw, bool lr, bool be, bool s6, bool s12, bool s18, bool s24) {
        CrossoverSideFlags f;
        f.FamilyButterworth = bw;
        f.FamilyLinkwitzRiley = lr;
        f.FamilyBessel = be;
        f.Slope6 = s6;
        f.Slope12 = s12;
        f.Slope18 = s18;
        f.Slope24 = s24;
        return f;
    };
    // With several families set, Bessel is taken before Linkwitz-Riley, and that before
    // Butterworth. The winner's slope is then complete, so such rows come back with their flags
    // unchanged.
    const Case cases[] = {
        {"no family: Butterworth 12", false, false, false, false, false, true, 1,
         Sel::LpStage2Damping, 0x5A827A, flags(true, false, false, false, true, false, true)},
        {"no family, high-pass", false, false, false, false, false, false, 3, Sel::HpStage1Damping,
         0x7641AF, flags(true, false, false, false, true, false, false)},
        {"no family, channel 5 subsonic", false, false, false, false, false, false, 5,
         Sel::HpStage1Damping, 0x7A9EE8, flags(true, false, false, false, true, false, false)},
        {"no family, channel 5 low-pass stage 2 damping", false, false, false, false, false, false,
         5, Sel::LpStage2Damping, 0x5A827A, flags(false, true, false, false, true, false, false)},
        {"no family, channel 5 low-pass stage 1 type", false, false, false, false, false, false, 5,
         Sel::LpStage1Type, 0xC00000, flags(true, false, false, false, true, false, false)},
        {"no slope", false, false, true, false, false, false, 1, Sel::LpStage2Damping, 0x6ED9EF,
         flags(false, false, true, false, true, false, false)},
        {"Linkwitz-Riley 18", false, true, false, false, true, false, 1, Sel::LpStage1Type,
         0x000001, flags(false, true, false, false, true, true, false)},
        {"Linkwitz-Riley 6", false, true, false, true, false, false, 2, Sel::HpStage2Type, 0x000003,
         flags(false, true, false, true, true, false, false)},
        {"Linkwitz-Riley 6 with 24 also set", false, true, false, true, false, true, 1,
         Sel::LpStage2Damping, 0x7FFFFF, flags(false, true, false, true, true, false, true)},
        {"Bessel wins over the other families", true, true, true, false, true, false, 1,
         Sel::LpStage2Damping, 0x5C9CF7, flags(true, true, true, false, false, true, false)},
        {"Linkwitz-Riley wins over Butterworth", true, true, false, false, false, true, 1,
         Sel::LpStage2Damping, 0x5A827A, flags(true, true, false, false, false, false, true)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CrossoverPanelState state;
        state.CrossoverOn = state.LpActive = state.HpActive = state.SubsonicOn = true;
        // Depends on the enum listing the high-pass selectors from HpStage1Type on, after the
        // low-pass ones. A reordered enum would make this pick the wrong copy.
        const bool highPass = test.selector >= Sel::HpStage1Type;
        // A reference into the state, so that the flags written by Coefficient are visible through
        // it afterwards.
        CrossoverSideFlags& read = highPass ? state.First() : state.Second();
        read = flags(test.butterworth, test.linkwitzRiley, test.bessel, test.slope6, false,
                     test.slope18, test.slope24);
        // A value, unlike `read`: it keeps the untouched side as it was before the call, for the
        // last comparison.
        const CrossoverSideFlags other = highPass ? state.Second() : state.First();

        EXPECT_EQ(Coefficient(state, test.channel, test.selector), test.word);
        EXPECT_EQ(read, test.after);
        EXPECT_EQ(highPass ? state.Second() : state.First(), other);
    }
}

// The overload must work on the model's own page and not on a copy of it; otherwise the defaults
// it fills in would be lost.
TEST(CoefficientTest, ModelOverloadUsesTheWorkingPageState) {
    AmpModel model;
    model.Working.Crossover = StateFor(F::Bessel, S::Db18);
    EXPECT_EQ(Coefficient(model, 1, Sel::HpStage2Damping), 0x5C9CF7u);
    // Clears family and slope in the copy the high-pass reads. The next call then falls back to
    // Butterworth 12 dB, whose first damping word on channel 1 is 0x7641AF, and leaves those two
    // flags set in the model.
    model.Working.Crossover.First() = {};
    EXPECT_EQ(Coefficient(model, 1, Sel::HpStage1Damping), 0x7641AFu);
    EXPECT_TRUE(model.Working.Crossover.First().FamilyButterworth);
    EXPECT_TRUE(model.Working.Crossover.First().Slope12);
}

// Family and slope come from the high-pass mode alone; of the low-pass mode only the off bit
// counts. That is why low-pass mode 0x20, a Bessel one, still gives a Linkwitz-Riley word beside
// high-pass mode 0x85.
TEST(PanelWordTest, DerivesThePageWordFromTheStoredModes) {
    struct Case {
        const char* name;
        std::uint8_t lpMode, hpMode;
        int channel;
        std::uint32_t word;
    };
    // The top byte holds the slope bit in both nibbles: 0x11, 0x22, 0x44 and 0x88 for 6, 12, 18
    // and 24 dB. The low six bits hold the family twice: 0x09 Butterworth, 0x12 Linkwitz-Riley,
    // 0x24 Bessel. On channel 5 an active subsonic filter adds 0x40, so 0x12 becomes 0x52. The
    // middle byte changes with the on and off states and differs between channel 5 and the others.
    const Case cases[] = {
        {"factory channel 1: Linkwitz-Riley 12, both off", 0x81, 0x85, 1, 0x224212},
        {"factory channel 5: Linkwitz-Riley 24, both on", 0x03, 0x07, 5, 0x88BD52},
        {"Butterworth 6, both on", 0x10, 0x14, 1, 0x11FF09},
        {"Bessel 18, both on", 0x22, 0x26, 3, 0x44FF24},
        {"Bessel 24, high-pass only", 0xA3, 0x27, 2, 0x884F24},
        {"Butterworth 12, low-pass only", 0x11, 0x95, 4, 0x227309},
        {"Linkwitz-Riley 6 shows as 12", 0x00, 0x04, 1, 0x22FF12},
        {"Linkwitz-Riley 18 shows as 24", 0x02, 0x06, 1, 0x88FF12},
        {"family 0x30 counts as Linkwitz-Riley", 0x81, 0xB5, 1, 0x224212},
        {"low-pass family and slope do not count", 0x20, 0x85, 1, 0x227312},
        {"channel 5, subsonic off", 0x03, 0x87, 5, 0x883112},
        {"channel 5, both off", 0x83, 0x87, 5, 0x883012},
        {"channel 5, Butterworth 6 subsonic only", 0x90, 0x14, 5, 0x113D49},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(PanelWordFromModes(test.lpMode, test.hpMode, test.channel), test.word);
    }
}

// With the store flag, the word and the slope options go into the block that holds the channel.
// Without it the same word is returned and the record stays as it is.
TEST(PanelWordTest, StoringKeepsWordAndFamilySlopesInTheChannelsBlock) {
    struct Case {
        int channel;
        std::uint8_t lpMode, hpMode;
        // One bit per slope, from 6 dB in bit 0 to 24 dB in bit 3. All four give 1 + 2 + 4 + 8 =
        // 15; Linkwitz-Riley has 12 and 24 dB only, so 2 + 8 = 10.
        std::uint16_t mask;
    };
    const Case cases[] = {
        {1, 0x13, 0x17, 15},  // Butterworth
        {3, 0x23, 0x27, 15},  // Bessel; channel 3 uses the four-channel block too
        {5, 0x03, 0x07, 10},  // Linkwitz-Riley
        {5, 0x20, 0x24, 15},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.channel);
        AmpModel model;
        model.ResetRecord(6);
        // Four different start values, none of them a mask from the table, so a store into the
        // wrong block or into just one of the two entries shows up.
        model.Record(6).FourChannel.SlopeOptions = {1, 2};
        model.Record(6).ChannelFive.SlopeOptions = {3, 4};
        model.Record(6).Channel(test.channel).LP_Mode_B1 = test.lpMode;
        model.Record(6).Channel(test.channel).HP_Mode_B3 = test.hpMode;
        // Taken after the modes are set, so any later difference comes from the call under test.
        const AmpRecord before = model.Record(6);
        const std::uint32_t expected = PanelWordFromModes(test.lpMode, test.hpMode, test.channel);

        EXPECT_EQ(PanelWordFromModes(model, 6, test.channel, false), expected);
        EXPECT_EQ(model.Record(6), before) << "without store nothing is written";

        EXPECT_EQ(PanelWordFromModes(model, 6, test.channel, true), expected);
        // Built from the old record with only the two expected changes. Comparing whole records
        // then also catches a write to some other field.
        AmpRecord after = before;
        after.CrossoverPanelWord(test.channel) = expected;
        after.SlopeOptions(test.channel) = {test.mask, test.mask};
        EXPECT_EQ(model.Record(6), after);
    }
}

// The limits are checked before anything is written, so a bad address or channel is harmless even
// with the store flag set. A result of 0 tells the caller that no word was derived.
TEST(PanelWordTest, OutOfRangeAddressOrChannelGivesZeroAndStoresNothing) {
    AmpModel model;
    // Addresses count from 1. Each record is reset first, so the comparison at the end covers
    // known contents in all of them.
    for (int address = 1; address <= kAddressCount; ++address) {
        model.ResetRecord(address);
    }
    const auto before = model.Records;
    EXPECT_EQ(PanelWordFromModes(model, 0, 1, true), 0u);
    EXPECT_EQ(PanelWordFromModes(model, 11, 1, true), 0u);
    EXPECT_EQ(PanelWordFromModes(model, 1, 0, true), 0u);
    EXPECT_EQ(PanelWordFromModes(model, 1, 6, true), 0u);
    EXPECT_EQ(model.Records, before);
}

// Gives each test a freshly reset record at address 3 and a page in its start state. Tests set the
// record's modes, call RestorePanelState and then look at the page.
class RestorePanelStateTest : public ::testing::Test {
  protected:
    // GoogleTest calls it before each test. Tests that loop over cases also call it themselves, so
    // that one case does not inherit the record or page of the one before.
    void SetUp() override {
        model.ResetRecord(3);
        model.Working.Crossover = CrossoverStartState();
    }

    // Changes just the two mode bytes and leaves the slope options alone, which lets a test
    // combine a mode with options that do not belong to it.
    void SetModes(int channel, std::uint8_t lpMode, std::uint8_t hpMode) {
        model.Record(3).Channel(channel).LP_Mode_B1 = lpMode;
        model.Record(3).Channel(channel).HP_Mode_B3 = hpMode;
    }

    // Both flag copies must agree after a restore.
    const CrossoverSideFlags& Side() {
        const CrossoverPanelState& page = model.Working.Crossover;
        // A mismatch is recorded without stopping the test, so the caller still gets the first
        // copy and goes on with its own checks.
        EXPECT_EQ(page.First(), page.Second());
        return page.First();
    }

    AmpModel model;
};

// Modes 0x13 and 0x17 are the low-pass and high-pass forms of Butterworth 24 dB. The start state
// shows Linkwitz-Riley 12 dB, so the old family and slope must be cleared as well as the new ones
// set.
TEST_F(RestorePanelStateTest, ButterworthTwentyFourKeepsSlopeAndOffersAllSlopes) {
    SetModes(1, 0x13, 0x17);
    RestorePanelState(model, 3, 1);
    const CrossoverSideFlags& side = Side();
    EXPECT_TRUE(side.FamilyButterworth);
    EXPECT_FALSE(side.FamilyLinkwitzRiley || side.FamilyBessel);
    EXPECT_TRUE(side.Slope24);
    EXPECT_FALSE(side.Slope6 || side.Slope12 || side.Slope18);
    EXPECT_EQ(side.AllowedSlopes, 15);
}

// A record whose slope options are left over from another family (here Linkwitz-Riley's
// 12/24 after discovery, then a Butterworth or Bessel mode from a file or an edit) must
// still restore the stored slope, not the nearest Linkwitz-Riley one.
TEST_F(RestorePanelStateTest, StaleSlopeOptionsDoNotChangeTheRestoredSlope) {
    struct Case {
        const char* name;
        std::uint8_t hpMode;
        CrossoverSlope slope;
    };
    const Case cases[] = {
        {"Butterworth 18", 0x16, S::Db18},
        {"Butterworth 6", 0x14, S::Db6},
        {"Bessel 18", 0x26, S::Db18},
        {"Bessel 6", 0x24, S::Db6},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Brings back the Linkwitz-Riley start page and a reset record for each case, so the flags
        // of the previous case cannot help this one pass.
        SetUp();
        // The value 10 offers 12 and 24 dB only, so none of the slopes in the cases is among the
        // options.
        model.Record(3).FourChannel.SlopeOptions = {10, 10};
        // The low-pass mode belongs to another family on purpose: 0x80 is Linkwitz-Riley 6 dB,
        // off. The expected result comes from the high-pass mode alone.
        SetModes(1, 0x80, test.hpMode);
        RestorePanelState(model, 3, 1);
        CrossoverSideFlags expected;
        expected.SetFamily(ModeFamily(test.hpMode));
        expected.SetSlope(test.slope);
        expected.AllowedSlopes = 15;
        EXPECT_EQ(Side(), expected);
        EXPECT_EQ(model.Record(3).FourChannel.SlopeOptions, (std::array<std::uint16_t, 2>{10, 10}))
            << "restoring does not write the record";
    }
}

TEST_F(RestorePanelStateTest, FreshRecordOffersOnlyLinkwitzRileySlopes) {
    // Factory modes are Linkwitz-Riley although the factory slope options are 15.
    for (int channel : {1, 5}) {
        SCOPED_TRACE(channel);
        // Puts a wrong value on the page first. Without it the start state's 10 would pass even if
        // the restore left the field untouched.
        model.Working.Crossover.First().AllowedSlopes = 15;
        RestorePanelState(model, 3, channel);
        const CrossoverSideFlags& side = Side();
        EXPECT_EQ(side.AllowedSlopes, 10);
        EXPECT_TRUE(side.FamilyLinkwitzRiley);
        // The factory modes differ here: channel 1 has slope bits 1 (12 dB) and channel 5 has
        // slope bits 3 (24 dB).
        EXPECT_EQ(side.Slope12, channel == 1);
        EXPECT_EQ(side.Slope24, channel == 5);
    }
}

// The off bit plays no part: 0xA7 is Bessel 24 dB with the high-pass off and still selects Bessel.
TEST_F(RestorePanelStateTest, BesselSelectedFollowsTheRestoredFamily) {
    struct Case {
        std::uint8_t hpMode;
        int channel;
        bool bessel;
    };
    const Case cases[] = {
        {0x24, 5, true}, {0xA7, 1, true}, {0x14, 5, false}, {0x07, 5, false}, {0x95, 2, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.hpMode);
        // Both start values are tried because the restore has to clear the flag as well as set it.
        // From one start value, a flag that is merely left alone could pass.
        for (bool start : {false, true}) {
            SetModes(test.channel, 0x00, test.hpMode);
            model.Working.Crossover.BesselSelected = start;
            RestorePanelState(model, 3, test.channel);
            EXPECT_EQ(model.Working.Crossover.BesselSelected, test.bessel);
        }
    }
}

// On channels 1-4 either section being on switches the crossover on, and BpActive needs both.
// Channel 5 differs: its low-pass is shown active even for stored mode 0x83, which has the off
// bit, and its high-pass appears as SubsonicOn instead of HpActive.
TEST_F(RestorePanelStateTest, SectionSwitchesFollowTheStoredOffBits) {
    struct Case {
        const char* name;
        int channel;
        std::uint8_t lpMode, hpMode;
        bool crossoverOn, hpAvailable, hpActive, lpActive, lpRemembered, bpAvailable, bpActive,
            subsonicOn;
    };
    const Case cases[] = {
        {"both off", 1, 0x81, 0x85, false, true, false, false, false, true, false, false},
        {"high-pass only", 2, 0x81, 0x05, true, true, true, false, false, true, false, false},
        {"low-pass only", 3, 0x01, 0x85, true, true, false, true, false, true, false, false},
        {"both on", 4, 0x01, 0x05, true, true, true, true, false, true, true, false},
        {"channel 5 subsonic on", 5, 0x83, 0x07, true, false, false, true, true, false, false,
         true},
        {"channel 5 subsonic off", 5, 0x03, 0x87, true, false, false, true, true, false, false,
         false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        SetModes(test.channel, test.lpMode, test.hpMode);
        // A reference, so the checks after the restore see the new flags and not the ones set
        // here.
        CrossoverPanelState& page = model.Working.Crossover;
        // Everything set, so that a flag left over from before shows.
        page.CrossoverOn = page.HpAvailable = page.HpActive = page.HpRemembered = true;
        page.LpActive = page.LpRemembered = page.BpAvailable = page.BpActive = true;
        page.SubsonicOn = true;
        RestorePanelState(model, 3, test.channel);
        EXPECT_EQ(page.CrossoverOn, test.crossoverOn);
        EXPECT_EQ(page.HpAvailable, test.hpAvailable);
        EXPECT_EQ(page.HpActive, test.hpActive);
        // Has no column in the table because it is expected to be cleared in every case, on
        // channel 5 too, unlike LpRemembered.
        EXPECT_FALSE(page.HpRemembered);
        EXPECT_EQ(page.LpActive, test.lpActive);
        EXPECT_EQ(page.LpRemembered, test.lpRemembered);
        EXPECT_EQ(page.BpAvailable, test.bpAvailable);
        EXPECT_EQ(page.BpActive, test.bpActive);
        EXPECT_EQ(page.SubsonicOn, test.subsonicOn);
    }
}

// An invalid request returns before touching any flag, so the page goes on showing what it showed
// before.
TEST_F(RestorePanelStateTest, OutOfRangeAddressOrChannelLeavesThePageAlone) {
    const CrossoverPanelState before = model.Working.Crossover;
    RestorePanelState(model, 0, 1);
    RestorePanelState(model, 11, 1);
    RestorePanelState(model, 3, 0);
    RestorePanelState(model, 3, 6);
    EXPECT_EQ(model.Working.Crossover, before);
}

// Whatever was stored comes back out of the page unchanged: restoring the page from the
// stored modes and sending it gives words that decode to the same modes. This is what
// keeps a file's or the amplifier's crossover intact when an amplifier is shown and
// its crossover is sent again.
TEST_F(RestorePanelStateTest, RestoredPageSendsTheStoredModes) {
    const CrossoverFamily families[] = {F::Butterworth, F::LinkwitzRiley, F::Bessel};
    const CrossoverSlope slopes[] = {S::Db6, S::Db12, S::Db18, S::Db24};
    for (int channel : {1, 4, 5}) {
        for (CrossoverFamily family : families) {
            for (CrossoverSlope slope : slopes) {
                if (family == F::LinkwitzRiley && (slope == S::Db6 || slope == S::Db18)) {
                    continue;  // not a slope of the family
                }
                // Channel 5 sends the same high-pass words for Bessel and Butterworth at 6 dB, so
                // a stored 0x24 would come back as 0x14.
                if (channel == 5 && family == F::Bessel && slope == S::Db6) {
                    continue;  // the one pair of words that decodes as another family
                }
                for (bool lpOff : {false, true}) {
                    for (bool hpOff : {false, true}) {
                        // The restore sets LpActive on channel 5 whatever the stored off bit says,
                        // so a stored 0x83 would come back as 0x03.
                        if (channel == 5 && lpOff) {
                            continue;  // channel 5's low-pass is always on
                        }
                        // Both sections get the same family and slope, because the page takes one
                        // filter for both from the high-pass mode. A differing low-pass filter
                        // would not survive the trip.
                        const std::uint8_t lp = MakeMode(family, slope, false, lpOff);
                        const std::uint8_t hp = MakeMode(family, slope, true, hpOff);
                        SCOPED_TRACE(::testing::Message()
                                     << "CH" << channel << " LP " << int(lp) << " HP " << int(hp));
                        SetUp();
                        // Options that suit only Linkwitz-Riley are stored in both blocks, so the
                        // Butterworth and Bessel 6 and 18 dB cases also show that stale options do
                        // not alter what is sent.
                        model.Record(3).FourChannel.SlopeOptions = {10, 10};
                        model.Record(3).ChannelFive.SlopeOptions = {10, 10};
                        SetModes(channel, lp, hp);
                        RestorePanelState(model, 3, channel);
                        CrossoverPanelState& page = model.Working.Crossover;
                        EXPECT_EQ(DecodeMode(CoefficientSection(page, channel, false), channel),
                                  lp);
                        EXPECT_EQ(DecodeMode(CoefficientSection(page, channel, true), channel), hp);
                    }
                }
            }
        }
    }
}

// This state is what the restore tests begin with, so a change here also changes what they prove
// about clearing old flags.
TEST(CrossoverStartStateTest, StartsWithLinkwitzRileyTwelveAndTheCrossoverOff) {
    const CrossoverPanelState state = CrossoverStartState();
    for (const CrossoverSideFlags& side : state.Copies) {
        EXPECT_TRUE(side.FamilyLinkwitzRiley);
        EXPECT_FALSE(side.FamilyButterworth || side.FamilyBessel);
        EXPECT_TRUE(side.Slope12);
        EXPECT_FALSE(side.Slope6 || side.Slope18 || side.Slope24);
        EXPECT_EQ(side.AllowedSlopes, 10);
    }
    // SubsonicOn starts set although CrossoverOn is clear. The master switch wins in Coefficient,
    // so channel 5's high-pass still goes out as off until the crossover is switched on.
    EXPECT_TRUE(state.SubsonicOn);
    EXPECT_TRUE(state.HpAvailable);
    EXPECT_TRUE(state.BpAvailable);
    EXPECT_FALSE(state.CrossoverOn || state.HpActive || state.LpActive || state.BpActive);
    EXPECT_FALSE(state.HpRemembered || state.LpRemembered || state.BesselSelected);
}

// Both copies change alike, the family's slopes are offered, and whatever the copies
// showed before is cleared.
TEST(CrossoverPanelState, SetFamilyAndSlopeShowsOnlyThatFamilyAndSlopeInBothCopies) {
    CrossoverPanelState state = CrossoverStartState();  // Linkwitz-Riley 12 dB
    state.SetFamilyAndSlope(F::Bessel, S::Db18);
    for (const CrossoverSideFlags& side : state.Copies) {
        EXPECT_TRUE(side.FamilyBessel);
        EXPECT_FALSE(side.FamilyButterworth || side.FamilyLinkwitzRiley);
        EXPECT_TRUE(side.Slope18);
        EXPECT_FALSE(side.Slope6 || side.Slope12 || side.Slope24);
        EXPECT_EQ(side.AllowedSlopes, kAllSlopes);
    }
    // Goes back from a family with four slopes to one with two, so the allowed slopes have to
    // shrink from 15 to 10. After the start state only the widening has been seen.
    state.SetFamilyAndSlope(F::LinkwitzRiley, S::Db24);
    // Once the copies are known to be equal, checking the first one covers both.
    EXPECT_EQ(state.First(), state.Second());
    EXPECT_EQ(state.First().AllowedSlopes, kLinkwitzRileySlopes);
    EXPECT_TRUE(state.First().FamilyLinkwitzRiley && state.First().Slope24);
    EXPECT_FALSE(state.First().FamilyBessel || state.First().Slope18);
}

}  // namespace
}  // namespace orvan
