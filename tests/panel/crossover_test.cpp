/*
 * Checks that the crossover page, the mode bytes stored for each channel and the register frames
 * sent to the amplifier stay in step. One test calls the composing function directly on a page
 * filled in by hand, and another only reads label colours and texts. The rest click buttons and
 * compare the frames with a list built by a local helper. Frames collect until they are taken or
 * cleared, so a test has to empty the list before the click it wants to measure.
 */
#include <gtest/gtest.h>

#include "link/register_map.h"
#include "model/crossover.h"
#include "panel/control_panel.h"
#include "panel/crossover_compose.h"
#include "tests/panel/panel_fixture.h"

namespace orvan::testing {
namespace {

using skin::PanelId;

// The eight register writes of one channel's crossover, low-pass section first, as the
// amplifier at address 1 receives them.
std::vector<Bytes> CrossoverWrites(int channel, CrossoverFamily family, CrossoverSlope slope,
                                   bool lpOff, bool hpOff) {
    std::vector<Bytes> writes;
    // Channel 5 differs from the other channels in both the sub byte and the register bases, so
    // the choice here and the one inside the loop belong together.
    const std::uint8_t sub = channel == 5 ? 0x22 : 0x12;
    // Low-pass comes first because the resulting lists are compared element by element, which
    // makes the order of the frames part of the check.
    for (bool highPass : {false, true}) {
        const int base = channel == 5
                             ? (highPass ? reg::kCh5HighPassBase : reg::kCh5LowPassBase)
                             : (highPass ? reg::HighPassBase(channel) : reg::LowPassBase(channel));
        // The expected words come from SectionWords and not from literals, so comparisons through
        // this helper pin which sections are sent, in what order and with which off flags, but not
        // the numbers in the words.
        const CrossoverSectionWords words =
            SectionWords(family, slope, highPass, channel, highPass ? hpOff : lpOff);
        writes.push_back(WriteFrame(sub, 1, base, words.Stage1Type));
        writes.push_back(WriteFrame(sub, 1, base + 2, words.Stage1Damping));
        writes.push_back(WriteFrame(sub, 1, base + 3, words.Stage2Type));
        writes.push_back(WriteFrame(sub, 1, base + 5, words.Stage2Damping));
    }
    return writes;
}

// The first list is taken by value, so appending to it leaves the caller's list alone.
std::vector<Bytes> Concat(std::vector<Bytes> a, const std::vector<Bytes>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class CrossoverTest : public PanelFixture {
  protected:
    // One five-channel amplifier at address 1, matching the address in CrossoverWrites and the
    // model.Record(1) used throughout.
    void SetUp() override { StartWith({{1, AmpKind::FiveChannel}}); }

    // Returns a reference into the working settings, so a test can also change page flags through
    // it without a click.
    CrossoverPanelState& Page() { return model.Working.Crossover; }

    // Asks the panel for its labels at each call, so a view fetched after a change shows the new
    // state; the returned copy does not follow later ones. A missing label is recorded as a
    // failure and an empty view is returned, so the test runs on.
    LabelView Label(LabelGroup group, int index = 1) {
        for (const LabelView& view : panel.Labels()) {
            if (view.Id == LabelId{group, index}) {
                return view;
            }
        }
        ADD_FAILURE() << "no such label";
        return {};
    }
};

TEST_F(CrossoverTest, ComposeTurnsThePageIntoModesAndPanelWord) {
    struct Case {
        const char* name;
        std::uint8_t mask;
        int hint;
        CrossoverFamily family;
        CrossoverSlope slope;
        bool lp, hp, on, bp, subsonic;
        ComposedCrossover expected;
    };
    using F = CrossoverFamily;
    using S = CrossoverSlope;
    // In the mode bytes here, 0x80 means off, 0x04 high-pass, 0x10 Butterworth, 0x20 Bessel, and
    // the low two bits count the slope from 6 dB. Butterworth 24 high-pass switched off is thus
    // 0x80 + 0x10 + 0x04 + 0x03 = 0x97. On channel 5 the high-pass byte follows the subsonic flag,
    // not hp: 0x85 without it, 0x24 with it. A hint outside the mask gives way to a selected
    // channel, so hint 1 with mask 0x0C yields 3.
    const Case cases[] = {
        {"butterworth 24 low-pass only",
         0x03,
         1,
         F::Butterworth,
         S::Db24,
         true,
         false,
         true,
         false,
         true,
         {1, 0x13, 0x97, 0x885309}},
        {"sub without subsonic",
         0x10,
         1,
         F::LinkwitzRiley,
         S::Db12,
         true,
         false,
         true,
         true,
         false,
         {5, 0x01, 0x85, 0x22B112}},
        {"sub with subsonic, bessel 6",
         0x10,
         5,
         F::Bessel,
         S::Db6,
         true,
         false,
         true,
         true,
         true,
         {5, 0x20, 0x24, 0x11B564}},
        {"CH3+CH4 high-pass, based on CH1",
         0x0C,
         1,
         F::Butterworth,
         S::Db12,
         false,
         true,
         true,
         false,
         true,
         {3, 0x91, 0x15, 0x224709}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts afresh for each case, so modes written by the previous one cannot pass for
        // results of this one.
        StartWith({{1, AmpKind::FiveChannel}});
        model.ChannelMask = c.mask;
        // The page holds its family and slope flags in more than one copy, and all are set alike.
        for (CrossoverSideFlags& side : Page().Copies) {
            side.SetFamily(c.family);
            side.SetSlope(c.slope);
        }
        Page().LpActive = c.lp;
        Page().HpActive = c.hp;
        Page().CrossoverOn = c.on;
        Page().BpActive = c.bp;
        Page().SubsonicOn = c.subsonic;
        // Both snapshots are copies taken after the page is filled in and before composing, so any
        // difference found later comes from the call itself.
        const AmpRecord before = model.Record(1);
        const WorkingSettings beforeWorking = model.Working;

        EXPECT_EQ(ComposeCrossoverModes(model, 1, c.hint), c.expected);
        for (int channel = 1; channel <= 5; ++channel) {
            // Bit channel - 1 selects a channel: 0x0C shifted right by 2 is 3, whose lowest bit
            // selects channel 3.
            const bool selected = (c.mask >> (channel - 1) & 1) != 0;
            // Working settings and the amplifier's record are checked as pairs of new and old,
            // because composing has to update both and leave unselected channels alone in both.
            const std::pair<const ChannelSettings*, const ChannelSettings*> pairs[] = {
                {&model.Working.Channel(channel), &beforeWorking.Channel(channel)},
                {&model.Record(1).Channel(channel), &before.Channel(channel)}};
            for (const auto& [now, old] : pairs) {
                EXPECT_EQ(now->LP_Mode_B1, selected ? c.expected.LowPass : old->LP_Mode_B1);
                EXPECT_EQ(now->LP_Mode_B2, selected ? c.expected.LowPass : old->LP_Mode_B2);
                EXPECT_EQ(now->HP_Mode_B3, selected ? c.expected.HighPass : old->HP_Mode_B3);
                EXPECT_EQ(now->HP_Mode_B4, selected ? c.expected.HighPass : old->HP_Mode_B4);
            }
        }
        // The panel word is stored once for the four-channel group and once for channel 5. The
        // group's word changes only when channel 1 is selected, so the case with channels 3 and 4
        // must leave both words as they were.
        const bool withCh1 = (c.mask & 0x01) != 0;
        const bool withCh5 = (c.mask & 0x10) != 0;
        EXPECT_EQ(model.Record(1).FourChannel.CrossoverPanelWord,
                  withCh1 ? c.expected.PanelWord : before.FourChannel.CrossoverPanelWord);
        EXPECT_EQ(model.Record(1).ChannelFive.CrossoverPanelWord,
                  withCh5 ? c.expected.PanelWord : before.ChannelFive.CrossoverPanelWord);
    }
}

TEST_F(CrossoverTest, LinkwitzRileyMovesSixAndEighteenToTwelveAndGreysThem) {
    Click(LabelGroup::Family, kFamilyButterworth);
    Click(LabelGroup::Slope, 3);  // 18 dB
    ASSERT_TRUE(Page().First().Slope18 && Page().Second().Slope18);
    EXPECT_EQ(Label(LabelGroup::Slope, 1).TextColour, skin::kWhite);
    // Drops the frames of the two setup clicks, so the list taken below holds only what the family
    // change sent.
    ClearTrace();

    Click(LabelGroup::Family, kFamilyLinkwitzRiley);
    for (const CrossoverSideFlags& side : Page().Copies) {
        EXPECT_TRUE(side.FamilyLinkwitzRiley);
        EXPECT_FALSE(side.FamilyButterworth);
        EXPECT_TRUE(side.Slope12);
        EXPECT_FALSE(side.Slope18);
        // Bit n - 1 allows slope button n: 0x0A has bits 1 and 3 set, which leaves buttons 2 and
        // 4, that is 12 and 24 dB.
        EXPECT_EQ(side.AllowedSlopes, 0x0A);
    }
    EXPECT_EQ(Label(LabelGroup::Slope, 1).TextColour, skin::kGrey);
    EXPECT_EQ(Label(LabelGroup::Slope, 3).TextColour, skin::kGrey);
    EXPECT_EQ(Label(LabelGroup::Slope, 2).Fill, skin::kYellow);
    EXPECT_EQ(model.Record(1).Channel(2).HP_Mode_B3, 0x85);  // off, high-pass, LR 12
    // Channels 1 and 2 are the ones selected at the start. Both passes are still off, yet their
    // sections are sent all the same, with the off flags set.
    const auto lr12 = Concat(
        CrossoverWrites(1, CrossoverFamily::LinkwitzRiley, CrossoverSlope::Db12, true, true),
        CrossoverWrites(2, CrossoverFamily::LinkwitzRiley, CrossoverSlope::Db12, true, true));
    EXPECT_EQ(TakeWrites(), lr12);

    // A slope the family lacks changes nothing, and the crossover goes out again.
    Click(LabelGroup::Slope, 1);
    EXPECT_TRUE(Page().First().Slope12);
    EXPECT_EQ(TakeWrites(), lr12);
    EXPECT_EQ(panel.State().ActivePanel, PanelId::Crossover);
}

TEST_F(CrossoverTest, FamilyAlreadyChosenIsSentAgainAndBesselIsMarked) {
    const CrossoverPanelState before = Page();
    Click(LabelGroup::Family, kFamilyLinkwitzRiley);
    EXPECT_EQ(Page(), before);
    // Two channels with two sections of four writes each make 16, although the page did not
    // change.
    EXPECT_EQ(TakeWrites().size(), 16u);

    Click(LabelGroup::Family, kFamilyBessel);
    EXPECT_TRUE(Page().BesselSelected);
    // Bessel allows all four slopes, so the 12 dB already chosen stays, as the frames below show.
    EXPECT_EQ(Page().First().AllowedSlopes, 0x0F);
    EXPECT_EQ(
        TakeWrites(),
        Concat(CrossoverWrites(1, CrossoverFamily::Bessel, CrossoverSlope::Db12, true, true),
               CrossoverWrites(2, CrossoverFamily::Bessel, CrossoverSlope::Db12, true, true)));
    Click(LabelGroup::Slope, 4);
    EXPECT_TRUE(Page().Second().Slope24);
    EXPECT_EQ(model.Record(1).Channel(1).LP_Mode_B1, 0xA3);  // off, Bessel, 24
    Click(LabelGroup::Family, kFamilyButterworth);
    EXPECT_FALSE(Page().BesselSelected);
}

TEST_F(CrossoverTest, TypeButtonsSwitchThePassesAndSendTheirGroup) {
    struct Step {
        LabelGroup button;
        bool on, hp, lp, bp;
    };
    // The steps build on one another, so their order matters. Switching on one pass also switches
    // on the crossover, and switching off the last one turns it off, as the second LowPass click
    // does. BandPass switches on both passes; pressed again it restores those from before, which
    // in the last but one step means none. OnOff with everything off brings up both passes.
    const Step steps[] = {
        {LabelGroup::HighPass, true, true, false, false},
        {LabelGroup::LowPass, true, true, true, true},
        {LabelGroup::BandPass, true, true, true, false},  // back to the remembered passes
        {LabelGroup::OnOff, true, true, true, true},
        {LabelGroup::HighPass, true, false, true, false},
        {LabelGroup::OnOff, true, false, true, false},
        {LabelGroup::LowPass, false, false, false, false},
        {LabelGroup::BandPass, true, true, true, true},
        {LabelGroup::BandPass, false, false, false, false},
        {LabelGroup::OnOff, true, true, true, true},
    };
    for (const Step& step : steps) {
        // The distance from the start of the array is the step's number, counted from 0, and names
        // the failing step.
        SCOPED_TRACE(static_cast<int>(&step - steps));
        Click(step.button);
        EXPECT_EQ(Page().CrossoverOn, step.on);
        EXPECT_EQ(Page().HpActive, step.hp);
        EXPECT_EQ(Page().LpActive, step.lp);
        EXPECT_EQ(Page().BpActive, step.bp);
        // What the amplifier got: each section on exactly when the crossover and it are on.
        const bool lpOff = !(step.on && step.lp);
        const bool hpOff = !(step.on && step.hp);
        EXPECT_EQ(TakeWrites(), Concat(CrossoverWrites(1, CrossoverFamily::LinkwitzRiley,
                                                       CrossoverSlope::Db12, lpOff, hpOff),
                                       CrossoverWrites(2, CrossoverFamily::LinkwitzRiley,
                                                       CrossoverSlope::Db12, lpOff, hpOff)));
        // The stored off bit is compared with the pass flag alone, whereas the frames above also
        // depend on the crossover being on.
        EXPECT_EQ((model.Record(1).Channel(2).LP_Mode_B1 & 0x80) != 0, !step.lp);
        EXPECT_EQ((model.Record(1).Channel(2).HP_Mode_B3 & 0x80) != 0, !step.hp);
    }
    // The BandPass and OnOff clicks that came after that LP click must not alter the remembered
    // button.
    EXPECT_FALSE(model.Working.LastPassHp);  // LP was the last pass button
    Click(LabelGroup::HighPass);
    EXPECT_TRUE(model.Working.LastPassHp);
}

TEST_F(CrossoverTest, ActivePassShowsOliveWhileTheCrossoverIsOff) {
    // The flags are set directly and no button is clicked, so this checks that the labels are
    // worked out from the page as it stands.
    Page().HpActive = true;
    Page().CrossoverOn = false;
    EXPECT_EQ(Label(LabelGroup::HighPass).Fill, skin::kOlive);
    EXPECT_EQ(Label(LabelGroup::OnOff).Text, "OFF");
    Page().CrossoverOn = true;
    EXPECT_EQ(Label(LabelGroup::HighPass).Fill, skin::kYellow);
    EXPECT_EQ(Label(LabelGroup::OnOff).Text, "ON");
    EXPECT_EQ(Label(LabelGroup::LowPass).Fill, skin::kBlack);
}

TEST_F(CrossoverTest, ChannelFiveAloneKeepsItsLowPassOnAndRefusesHighAndBandPass) {
    Click(LabelGroup::Channel, 5);
    ASSERT_TRUE(Page().LpActive);
    ClearTrace();
    // Both buttons are refused for channel 5 alone, so no frame goes out, but the click still
    // makes the crossover panel the active one.
    for (LabelGroup button : {LabelGroup::HighPass, LabelGroup::BandPass}) {
        Click(button);
        EXPECT_TRUE(TakeWrites().empty());
        EXPECT_EQ(panel.State().ActivePanel, PanelId::Crossover);
    }
    // The three are the channel 5 click before the trace was cleared and the two refused clicks.
    EXPECT_EQ(view.redraws, 3);  // every click still redraws on release
    // LowPass is clicked twice because a toggle would show itself by the second click at the
    // latest. The crossover is sent each time although nothing changes, with both sections on
    // since this page has subsonic on.
    for (LabelGroup button : {LabelGroup::LowPass, LabelGroup::LowPass, LabelGroup::OnOff}) {
        Click(button);
        EXPECT_TRUE(Page().LpActive);
        EXPECT_TRUE(Page().CrossoverOn);
        EXPECT_EQ(TakeWrites(), CrossoverWrites(5, CrossoverFamily::LinkwitzRiley,
                                                CrossoverSlope::Db24, false, false));
    }
}

TEST_F(CrossoverTest, SubsonicButtonActsOnlyWithChannelFiveSelected) {
    const CrossoverPanelState before = Page();
    Click(LabelGroup::Subsonic);
    EXPECT_EQ(Page(), before);
    EXPECT_TRUE(TakeWrites().empty());
    // Unlike a refused slope or high-pass click, this one does not make the crossover panel
    // active.
    EXPECT_EQ(panel.State().ActivePanel, PanelId::AmplifierAddress);

    Click(LabelGroup::Channel, 5);  // channel 5's page: LR 24, subsonic on
    ASSERT_TRUE(Page().SubsonicOn);
    ClearTrace();
    Click(LabelGroup::Subsonic);
    EXPECT_FALSE(Page().SubsonicOn);
    // Channel 5's subsonic filter is its high-pass section: switching it off sets the off bit in
    // the high-pass mode, clears both 0x440 bits of the panel word and sends the high-pass section
    // as off, while the low-pass stays on.
    EXPECT_EQ(model.Working.Channel(5).HP_Mode_B3 & 0x80, 0x80);
    EXPECT_EQ(model.Record(1).ChannelFive.CrossoverPanelWord & 0x440, 0u);
    EXPECT_EQ(TakeWrites(), CrossoverWrites(5, CrossoverFamily::LinkwitzRiley, CrossoverSlope::Db24,
                                            false, true));
    EXPECT_EQ(Label(LabelGroup::Subsonic).Fill, skin::kBlack);

    // The second click must undo the first completely, down to the frames sent.
    Click(LabelGroup::Subsonic);
    EXPECT_TRUE(Page().SubsonicOn);
    EXPECT_EQ(model.Working.Channel(5).HP_Mode_B3 & 0x80, 0);
    EXPECT_EQ(TakeWrites(), CrossoverWrites(5, CrossoverFamily::LinkwitzRiley, CrossoverSlope::Db24,
                                            false, false));
}

}  // namespace
}  // namespace orvan::testing
