/*
 * Checks the register numbering in two ways: the settings of all five channels must not collide,
 * and chosen helpers must return exact numbers. NamedRegisters builds a labelled list from the
 * helpers; the first test files each entry under its processor and number, so a collision can
 * report both labels. The second test compares against literal numbers, because a map shifted as a
 * whole could still be free of overlaps. Neither test needs a link or a device.
 */
#include "link/register_map.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orvan::reg {
namespace {

// Every register the program names for a setting, with what it is for.
std::vector<std::pair<Register, std::string>> NamedRegisters() {
    std::vector<std::pair<Register, std::string>> named;
    const auto add = [&named](Register where, const std::string& what) {
        named.emplace_back(where, what);
    };
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        const std::string ch = "CH" + std::to_string(channel) + " ";
        add(Level(channel), ch + "level");
        // The item loops cast plain integers to the enums, so the values must run from 0 without
        // gaps. An item added to an enum is not covered until the loop bound here and the totals
        // in the first test grow with it.
        for (int item = 0; item < 4; ++item) {
            add(Tone(channel, static_cast<ToneItem>(item)), ch + "tone " + std::to_string(item));
        }
        for (const Pass pass : {Pass::LowPass, Pass::HighPass}) {
            for (int item = 0; item < 6; ++item) {
                add(Section(channel, pass, static_cast<SectionItem>(item)),
                    ch + (pass == Pass::HighPass ? "high" : "low") + "-pass " +
                        std::to_string(item));
            }
        }
        for (int band = 1; band <= kEqBandCount; ++band) {
            for (int item = 0; item < 3; ++item) {
                add(EqBand(channel, band, static_cast<EqItem>(item)),
                    ch + "band " + std::to_string(band) + " item " + std::to_string(item));
            }
        }
        // Channel 5 has no delay setting, which is why the totals below count 42 registers for
        // each of CH1..CH4 but only 41 such settings for channel 5.
        if (channel <= kFourChannelCount) {
            add(Delay(channel), ch + "delay");
        }
    }
    add(kPhase, "phase");
    add(kPhaseCompanion, "phase companion");
    add(kLevelCompanionA, "level companion A");
    add(kLevelCompanionB, "level companion B");
    add(Store(Processor::Main), "main store");
    add(Store(Processor::ChannelFive), "channel-5 store");
    return named;
}

// A wrong offset or base shows up as two settings sharing a register, or one falling
// outside its processor's file.
TEST(RegisterMap, NamedRegistersAreDistinctAndInsideTheirProcessorsFile) {
    std::map<std::pair<Processor, int>, std::string> owner;
    std::map<Processor, int> perProcessor;
    for (const auto& [where, what] : NamedRegisters()) {
        // This has to stop the test: the choice below takes everything that is not Main for
        // channel 5, so Both would be measured against the wrong count.
        ASSERT_NE(where.processor, Processor::Both) << what;
        const int count =
            where.processor == Processor::Main ? kMainRegisterCount : kCh5RegisterCount;
        EXPECT_GE(where.number, 0) << what;
        EXPECT_LT(where.number, count) << what;
        // On a duplicate, emplace keeps the earlier entry, so `it` names the first owner. The
        // processor is part of the key because both files number from 0 and may use the same
        // number for different settings.
        const auto [it, fresh] = owner.emplace(std::pair{where.processor, where.number}, what);
        EXPECT_TRUE(fresh) << what << " shares register " << where.number << " with " << it->second;
        ++perProcessor[where.processor];
    }
    // CH1..CH4: level, 4 tone, 12 crossover, 24 EQ, delay; channel 5: level, 4 tone,
    // 12 crossover, 24 EQ, phase and three companions; one store register each.
    EXPECT_EQ(perProcessor[Processor::Main], 4 * 42 + 1);
    EXPECT_EQ(perProcessor[Processor::ChannelFive], 45 + 1);
}

// The numbers as the amplifiers know them, one row per kind of helper.
TEST(RegisterMap, HelpersGiveTheAmplifiersRegisterNumbers) {
    struct Row {
        Register where;
        Processor processor;
        int number;
    };
    // The level rows show that numbers need not be evenly spaced: CH1 is 209 but CH3 is 216.
    // Store(Both) uses the main processor's number, 218, while OnBothProcessors keeps CH2's 210
    // and changes only the processor.
    const Row rows[] = {
        {Level(1), Processor::Main, 209},
        {Level(3), Processor::Main, 216},
        {Level(5), Processor::ChannelFive, 123},
        {Tone(2, ToneItem::TrebleGain), Processor::Main, 25},
        {Tone(5, ToneItem::BassFrequency), Processor::ChannelFive, 14},
        {Section(1, Pass::LowPass, SectionItem::Stage1Type), Processor::Main, 34},
        {Section(4, Pass::HighPass, SectionItem::Stage2Damping), Processor::Main, 81},
        {Section(5, Pass::HighPass, SectionItem::Stage1Frequency), Processor::ChannelFive, 33},
        {EqBand(2, 1, EqItem::Frequency), Processor::Main, 106},
        {EqBand(4, 8, EqItem::Gain), Processor::Main, 177},
        {EqBand(5, 8, EqItem::Q), Processor::ChannelFive, 72},
        {Delay(4), Processor::Main, 181},
        {kPhase, Processor::ChannelFive, 99},
        {Store(Processor::Main), Processor::Main, 218},
        {Store(Processor::ChannelFive), Processor::ChannelFive, 131},
        {Store(Processor::Both), Processor::Both, 218},
        {OnBothProcessors(Level(2)), Processor::Both, 210},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.where, (Register{row.processor, row.number})) << "register " << row.number;
    }
}

}  // namespace
}  // namespace orvan::reg
