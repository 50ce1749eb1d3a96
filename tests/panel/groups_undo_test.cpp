#include <gtest/gtest.h>

#include "link/bulk_operations.h"
#include "link/groups.h"
#include "panel/label_ids.h"
#include "tests/panel/panel_fixture.h"

namespace orvan::testing {
namespace {

class GroupsUndoTest : public PanelFixture {
  protected:
    const RegisterFiles& Registers() const { return bus.AmplifierAt(1)->Registers(); }

    void Slide(int sliderId, int position) {
        panel.SliderMoved(sliderId, SliderNotification::ThumbTrack, position);
        Ticks(Dispatcher::kDebounceMs);
    }
};

// Taking the working settings back to an earlier copy and sending the groups that differ
// puts the amplifier back to what it held then: edits on the crossover page, sliders, band
// switches and the bypass, on CH1-2 and on channel 5.
TEST_F(GroupsUndoTest, SendingTheGroupsThatDifferUndoesPanelEdits) {
    StartWith({{1, AmpKind::FiveChannel}});
    Slide(1142, 0);  // band 3 of CH1-2 at +6 dB
    CountingProgressWindow bar;
    const std::optional<SentAmplifier> sent = SendAll(link, model, bar);
    ASSERT_TRUE(sent.has_value());
    panel.TakeWholeSends(WholeSends{.Sent = {*sent}});
    const WorkingSettings before = model.Working;
    const RegisterFiles held = Registers();

    panel.HighPassClick();
    panel.FamilyClick(kFamilyButterworth);
    panel.SlopeClick(3);
    Slide(1116, 10);
    Slide(1121, 200);
    panel.BandClick(3);
    panel.EqBypassClick();
    panel.ChannelClick(5);
    panel.SubsonicClick();
    Slide(1132, 36);
    Slide(1127, 90);
    ASSERT_NE(Registers(), held);

    const WorkingSettings after = model.Working;
    model.Working = before;
    ClearTrace();
    const std::vector<GroupChange> changes =
        GroupsThatDiffer(after, before, model.AvailableChannels);
    for (const GroupChange& change : changes) {
        dispatcher.Dispatch(change.Group, change.Target);
    }
    EXPECT_EQ(Registers(), held);
    // CH1's level; CH1 and CH2's high-pass frequency, crossover and band 3 (switched off,
    // then bypassed: the only band that was not flat); channel 5's crossover, phase, band 1.
    using G = Group;
    const std::vector<GroupChange> expected = {
        {G::Level, {.Channel = 1}},
        {G::HighPassFrequency, {.Channel = 1}},
        {G::HighPassFrequency, {.Channel = 2}},
        {G::CrossoverOnOff, {.Channel = 1}},
        {G::CrossoverOnOff, {.Channel = 2}},
        {G::CrossoverOnOff, {.Channel = 5}},
        {G::Phase, {.Channel = 5}},
        {G::EqGain, {.Channel = 1, .Band = 3}},
        {G::EqGain, {.Channel = 2, .Band = 3}},
        {G::EqGain, {.Channel = 5, .Band = 1, .Page = EqPage::ChannelFive}},
    };
    EXPECT_EQ(changes, expected);
}

}  // namespace
}  // namespace orvan::testing
