/*
 * Compares what the panel shows with what an amplifier holds, first over a simulated bus and then
 * on plain records. The bus tests share a fixture that finds two amplifiers and keeps a snapshot
 * of their records; CheckAmplifiers reads the registers again and reports its findings against
 * that snapshot. The HeldDifferences tests need no bus: they build the amplifier's side with
 * AsReadBack, then edit one side or both.
 */
#include "link/amplifier_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/discovery.h"
#include "link/register_map.h"
#include "model/device_words.h"
#include "tests/link/discovery_test_support.h"
#include "tests/support/groups_print.h"

namespace orvan::testing {
namespace {

// ---- Checking every amplifier against what the panel shows ------------------------

class AmplifierCheckTest : public DiscoveryTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(bus.AddAmplifier(1, AmpKind::FiveChannel));
        ASSERT_TRUE(bus.AddAmplifier(2, AmpKind::TwoChannel));
        Run();
        // The snapshot is taken once Run has filled the model, so it agrees with the simulated
        // registers until a test changes one. The trace and events of that run are then dropped,
        // or the read counts and texts checked later would include them.
        shown = model.Records;
        trace.str("");
        ui.events.clear();
    }

    AddressRecords shown{};
};

TEST_F(AmplifierCheckTest, AmplifiersJustReadBackHoldWhatThePanelShows) {
    const AmplifierCheck check = CheckAmplifiers(link, model, ui, shown);
    EXPECT_TRUE(check.Complete);
    ASSERT_EQ(check.Amplifiers.size(), 2u);
    for (const AmplifierFinding& found : check.Amplifiers) {
        EXPECT_EQ(found.FailedReads, 0u);
        EXPECT_TRUE(found.Differ.empty()) << "AMP-" << found.Address;
    }
    EXPECT_EQ(check.Amplifiers[0].Address, 1);
    EXPECT_EQ(check.Amplifiers[1].Address, 2);
    EXPECT_EQ(StepTexts(),
              (std::vector<std::string>{"status:1:Verifying:AMP-1", "status:1:Verifying:AMP-2"}));
    EXPECT_EQ(ui.events.front(), "status:open");
    EXPECT_EQ(ui.events.back(), "status:close");
    // 5ch: channel 5's 42 reads and 84 for each pair; 2ch: one pair.
    EXPECT_EQ(RegisterReads().size(), 42u + 2 * 84u + 84u);
    EXPECT_FALSE(link.Failures().Any());
}

TEST_F(AmplifierCheckTest, ARegisterChangedBehindThePanelsBackIsTheOneGroupThatDiffers) {
    struct Case {
        int address;
        SimProcessor processor;
        reg::Register where;
        std::uint32_t word;
        GroupChange change;
    };
    // Each word goes straight into a simulated register while the snapshot stays as it was. For
    // example, gain word 24 in the register of channel 3, band 2 must come back as EqGain with
    // that channel and band.
    const Case cases[] = {
        {1,
         SimProcessor::Main,
         reg::EqBand(3, 2, reg::EqItem::Gain),
         EqGainWord(24),
         {Group::EqGain, {.Channel = 3, .Band = 2, .Page = EqPage::OneToFour}}},
        {1, SimProcessor::Channel5, reg::kPhase, PhaseWord(45), {Group::Phase, {.Channel = 5}}},
        {2, SimProcessor::Main, reg::Delay(2), DelayByte(40), {Group::Delay, {.Channel = 2}}},
        {2,
         SimProcessor::Main,
         reg::Section(1, reg::Pass::HighPass, reg::SectionItem::Stage1Type),
         0x800000,
         {Group::CrossoverOnOff, {.Channel = 1}}},
    };
    for (const Case& c : cases) {
        const std::uint32_t before = *bus.Register(c.address, c.processor, c.where.number);
        bus.SetRegister(c.address, c.processor, c.where.number, c.word);
        const AmplifierCheck check = CheckAmplifiers(link, model, ui, shown);
        // The old word goes back before the next case; left changed, the register would show up
        // there as a second difference.
        bus.SetRegister(c.address, c.processor, c.where.number, before);
        ASSERT_EQ(check.Amplifiers.size(), 2u);
        // Findings come in address order, so address 1 is index 0 and address 2 is index 1.
        const AmplifierFinding& changed = check.Amplifiers[c.address == 1 ? 0 : 1];
        const AmplifierFinding& other = check.Amplifiers[c.address == 1 ? 1 : 0];
        EXPECT_EQ(changed.Differ, std::vector<GroupChange>{c.change}) << c.where.number;
        EXPECT_TRUE(other.Differ.empty());
    }
}

TEST_F(AmplifierCheckTest, AnAmplifierWithAFailedReadIsNotComparedAndALostLinkEndsTheCheck) {
    // The rule names a sub-code and a register but no address; the five-channel amplifier alone
    // reports a failed read from it.
    wire.LoseReadReplies(0x23, reg::kCh5Phase);
    AmplifierCheck check = CheckAmplifiers(link, model, ui, shown);
    ASSERT_EQ(check.Amplifiers.size(), 2u);
    EXPECT_EQ(check.Amplifiers[0].FailedReads, 1u);
    EXPECT_TRUE(check.Amplifiers[0].Differ.empty());
    EXPECT_EQ(check.Amplifiers[1].FailedReads, 0u);

    link.CloseLink();
    check = CheckAmplifiers(link, model, ui, shown);
    // An empty list means agreement only together with Complete: here it is empty because nothing
    // could be read.
    EXPECT_FALSE(check.Complete);
    EXPECT_TRUE(check.Amplifiers.empty());
}

// ---- The panel's values as the amplifier would read them back -----------------------

TEST(HeldDifferences, ValuesTheAmplifierCannotHoldExactlyAreNoDifference) {
    AmpRecord held;
    ApplyRecordDefaults(held);
    // Starting from a record that has already been through AsReadBack means a reported difference
    // can come only from the edit.
    held = AsReadBack(held, AmpKind::FiveChannel);
    // Each change to the panel's side would be seen by a plain comparison, but the
    // amplifier sent it would read back just what `held` holds.
    struct Case {
        const char* what;
        void (*edit)(AmpRecord&);
        // Rows without a kind compare as a five-channel amplifier; the last row compares as a
        // two-channel one, which has no channel 3.
        AmpKind kind = AmpKind::FiveChannel;
    };
    const Case cases[] = {
        {"an EQ frequency between grid points",
         [](AmpRecord& r) { r.Channel(2).Band(3).EQ_Freq += 3; }},
        {"a Q between steps of 0.05", [](AmpRecord& r) { r.Channel(1).Band(1).EQ_Q += 2; }},
        {"the gain of a band switched off",
         [](AmpRecord& r) {
             // Band 4 is bit 3 of EQ_Status, so the mask clears 0x08. The gain of 10 is ignored
             // because that bit is off.
             r.Channel(3).Band(4).EQ_Gain = 10;
             r.Channel(3).EQ_Status &= ~(1u << 3);
         }},
        {"the gains of a bypassed equaliser",
         [](AmpRecord& r) {
             for (EqBand& band : r.Channel(5).Bands) {
                 band.EQ_Gain = 5;
             }
             r.Channel(5).EqBypass = true;
         }},
        {"channel 5's tone, never sent", [](AmpRecord& r) { r.Channel(5).Tone.Bass_Gain = 3; }},
        {"channel 5's delay slot", [](AmpRecord& r) { r.Channel(5).Delay_Time = 20; }},
        {"the second-stage frequency", [](AmpRecord& r) { r.Channel(1).LP_Freq_B2 = 99; }},
        {"a channel the kind lacks", [](AmpRecord& r) { r.Channel(3).Gain = 2; },
         AmpKind::TwoChannel},
    };
    for (const Case& c : cases) {
        AmpRecord shown = held;
        c.edit(shown);
        EXPECT_TRUE(HeldDifferences(shown, held, c.kind).empty()) << c.what;
    }
}

TEST(HeldDifferences, WhatTheAmplifierWouldReadBackOtherwiseIsNamedWithItsChannel) {
    AmpRecord held;
    ApplyRecordDefaults(held);
    held = AsReadBack(held, AmpKind::FourChannel);
    AmpRecord shown = held;
    shown.Channel(4).Band(8).EQ_Freq = 5000;
    shown.Channel(2).Tone.Treble_Gain = 20;
    shown.Channel(1).EQ_Status &= ~1u;  // band 1 off: the amplifier should hold it flat
    held.Channel(1).Band(1).EQ_Gain = 24;
    // The order counts: findings are expected by group, treble before EQ gain before EQ frequency,
    // not by channel or in the order of the edits. Band 8 of channel 4 still carries page
    // OneToFour, so the page does not follow the band number.
    const std::vector<GroupChange> expected = {
        {Group::TrebleGain, {.Channel = 2}},
        {Group::EqGain, {.Channel = 1, .Band = 1, .Page = EqPage::OneToFour}},
        {Group::EqFrequency, {.Channel = 4, .Band = 8, .Page = EqPage::OneToFour}},
    };
    EXPECT_EQ(HeldDifferences(shown, held, AmpKind::FourChannel), expected);
}

}  // namespace
}  // namespace orvan::testing
