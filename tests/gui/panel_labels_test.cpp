/*
 * Checks which text, colours, weight and size the panel labels get for a given model and panel
 * state. A test changes model or state, then ExpectLook finds the label by its rectangle through
 * FaceAt and compares it with an expected Look. The faces are computed afresh for each lookup, so
 * one test can alternate changes and checks. The expected looks follow a pattern: grey on black
 * for what is unavailable, white on black for available but off, black on yellow for on, and black
 * on olive for an active pass while the crossover is off.
 */
#include "gui/panel_labels.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/offline_model.h"

namespace orvan {
namespace {

using skin::PanelId;
using skin::Rgb;
using skin::SkinRect;

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kGrey{130, 130, 130};
constexpr Rgb kYellow{255, 255, 0};
constexpr Rgb kOlive{127, 127, 0};
constexpr Rgb kBlack{0, 0, 0};

// The looks a label can have, written out so that failures read well.
struct Look {
    std::string text;
    Rgb textColour;
    Rgb fill;
};
constexpr Look Grey(const char* t) {
    return {t, kGrey, kBlack};
}
Look Lit(const char* t) {
    return {t, kBlack, kYellow};
}
Look Plain(const char* t) {
    return {t, kWhite, kBlack};
}

// GoogleTest builds a new fixture for each test, so changes to model and state never leak from one
// test into the next. SetUp brings only the model to its offline start; state keeps its default
// values until a test changes it.
class PanelLabelsTest : public ::testing::Test {
  protected:
    void SetUp() override { testing::PrepareOfflineModel(model); }

    std::vector<LabelFace> Faces() const { return PanelFaces(model, state); }

    // Labels are found by rectangle because texts repeat: "CH1" appears on a channel button, a
    // mute label and the tone labels. A missing or doubled label fails the count but does not stop
    // the test; with no match the default-constructed face is returned, so further mismatches may
    // follow from the same cause.
    LabelFace FaceAt(const SkinRect& rect) const {
        const std::vector<LabelFace> faces = Faces();
        int found = 0;
        LabelFace face;
        for (const LabelFace& f : faces) {
            if (f.Rect == rect) {
                face = f;
                ++found;
            }
        }
        EXPECT_EQ(found, 1) << "labels at (" << rect.Left << "," << rect.Top << ")";
        return face;
    }

    void ExpectLook(const SkinRect& rect, const Look& look) const {
        const LabelFace face = FaceAt(rect);
        EXPECT_EQ(face.Text, look.text) << "at x=" << rect.Left << " y=" << rect.Top;
        EXPECT_EQ(face.TextColour, look.textColour) << look.text;
        // Must hold before Fill is dereferenced below. Panel titles have no fill, so this helper
        // suits labels only. ASSERT leaves just this function, and the calling test goes on with
        // its next check.
        ASSERT_TRUE(face.Fill.has_value()) << look.text;
        EXPECT_EQ(*face.Fill, look.fill) << look.text;
    }

    AmpModel model;
    PanelState state;
};

TEST_F(PanelLabelsTest, OfflineStartShowsTheDocumentedLooks) {
    // Nothing answered: every amplifier button is grey, even the edited address 1.
    for (int a = 0; a < 10; ++a) {
        // The temporary string lives until the end of the full expression, and Look copies the
        // characters, so passing c_str() is fine here. The index counts from 0 and the label from
        // 1: a = 9 gives "AMP10".
        ExpectLook(skin::kAmpButtons[a], Grey(("AMP" + std::to_string(a + 1)).c_str()));
    }
    ExpectLook(skin::kChannelButtons[0], Lit("CH1"));
    ExpectLook(skin::kChannelButtons[1], Lit("CH2"));
    ExpectLook(skin::kChannelButtons[2], Plain("CH3"));
    ExpectLook(skin::kChannelButtons[3], Plain("CH4"));
    ExpectLook(skin::kChannelButtons[4], Plain("CH5"));
    for (int c = 0; c < 5; ++c) {
        // A lit mute label means the channel is playing, so all five are lit at the start although
        // only CH1 and CH2 are selected.
        ExpectLook(skin::kMuteLabels[c], Lit(("CH" + std::to_string(c + 1)).c_str()));
    }
    ExpectLook(skin::kSubsonic, Grey("SUBSONIC"));  // CH5 is not selected
    ExpectLook(skin::kEqFlat, Plain("EQ FLAT"));
    ExpectLook(skin::kEqBypass, Plain("EQ BYPASS"));
    ExpectLook(skin::kButterworth, Plain("BUTTERWORTH"));
    ExpectLook(skin::kLinkwitzRiley, Lit("LINKWITZ-RILEY"));
    ExpectLook(skin::kBessel, Plain("BESSEL"));
    ExpectLook(skin::kOnOff, Plain("OFF"));
    ExpectLook(skin::kHp, Plain("HP"));
    ExpectLook(skin::kBp, Plain("BP"));
    ExpectLook(skin::kLp, Plain("LP"));
    // Three looks in one row: 12 is the chosen slope, 24 is allowed but not chosen, and 6 and 18
    // are not allowed.
    ExpectLook(skin::kSlopeLabels[0], Grey("6"));
    ExpectLook(skin::kSlopeLabels[1], Lit("12"));
    ExpectLook(skin::kSlopeLabels[2], Grey("18"));
    ExpectLook(skin::kSlopeLabels[3], Plain("24"));
    for (const SkinRect& rect : skin::kToneLabels) {
        ExpectLook(rect, Plain("CH1"));
    }
    for (int b = 0; b < 8; ++b) {
        ExpectLook(skin::kEqCh5Columns[b].BandLabel, Lit("ON"));
        ExpectLook(skin::kEqCh1to4Columns[b].BandLabel, Lit("ON"));
    }
}

TEST_F(PanelLabelsTest, WeightsAndSizesFollowThePanel) {
    EXPECT_EQ(FaceAt(skin::kAmpButtons[0]).Weight, skin::kThinWeight);
    EXPECT_EQ(FaceAt(skin::kChannelButtons[0]).Weight, skin::kBoldWeight);
    EXPECT_EQ(FaceAt(skin::kMuteLabels[0]).Weight, skin::kBoldWeight);
    EXPECT_EQ(FaceAt(skin::kSubsonic).Weight, skin::kThinWeight);
    EXPECT_EQ(FaceAt(skin::kSlopeLabels[3]).Weight, skin::kThinWeight);
    EXPECT_EQ(FaceAt(skin::kToneLabels[0]).Weight, skin::kBoldWeight);
    EXPECT_EQ(FaceAt(skin::kEqCh5Columns[0].BandLabel).Weight, skin::kBoldWeight);
    for (const LabelFace& face : Faces()) {
        // Having a fill is what tells a label from a title, so the expected size is picked by it.
        EXPECT_EQ(face.Points, face.Fill ? skin::kLabelPoints : skin::kTitlePoints) << face.Text;
    }
}

TEST_F(PanelLabelsTest, TitlesComeFirstInPanelOrderAndOnlyTheActiveOneIsYellow) {
    state.ActivePanel = PanelId::Tone;
    const std::vector<LabelFace> faces = Faces();
    // Guards the indexing below: faces 0 to 7 must exist, and at least one label must follow them.
    // ASSERT stops the test before an access past the end.
    ASSERT_GT(faces.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        const LabelFace& title = faces[i];
        EXPECT_EQ(title.Rect, skin::kPanelTitles[i].Rect);
        EXPECT_EQ(title.Text, skin::kPanelTitles[i].Text);
        EXPECT_FALSE(title.Fill.has_value()) << title.Text;
        EXPECT_EQ(title.Points, skin::kTitlePoints);
        EXPECT_EQ(title.Weight, skin::kBoldWeight);
        // Index 5 is the place of the Tone title in kPanelTitles; if the titles are reordered,
        // this number has to follow.
        EXPECT_EQ(title.TextColour, i == 5 ? kYellow : kWhite) << title.Text;
    }
    for (std::size_t i = 8; i < faces.size(); ++i) {
        EXPECT_TRUE(faces[i].Fill.has_value()) << faces[i].Text;
        EXPECT_EQ(faces[i].Points, skin::kLabelPoints) << faces[i].Text;
    }
}

TEST_F(PanelLabelsTest, AmplifierButtonsFollowTheFoundAddressesAndTheCurrentOne) {
    // Address n is bit n - 1, so 0b101 has bits 0 and 2 set. Address 3 is both found and current
    // and is lit, address 1 is only found and is plain, and the rest are grey.
    model.AddressMask = 0b101;  // addresses 1 and 3 answered
    model.CurrentAddress = 3;
    ExpectLook(skin::kAmpButtons[0], Plain("AMP1"));
    ExpectLook(skin::kAmpButtons[1], Grey("AMP2"));
    ExpectLook(skin::kAmpButtons[2], Lit("AMP3"));
    ExpectLook(skin::kAmpButtons[9], Grey("AMP10"));
}

TEST_F(PanelLabelsTest, ChannelAndMuteLabelsFollowAvailabilitySelectionAndMute) {
    model.AvailableChannels = kChannelsOneTwo;  // a two-channel amplifier
    model.ChannelMask = ChannelBit(2);
    // IsMuted gives a reference into the model and counts channels from 1, while the skin arrays
    // count from 0: channel 1 is kMuteLabels[0].
    model.Working.IsMuted(1) = true;
    ExpectLook(skin::kChannelButtons[0], Plain("CH1"));
    ExpectLook(skin::kChannelButtons[1], Lit("CH2"));
    ExpectLook(skin::kChannelButtons[2], Grey("CH3"));
    ExpectLook(skin::kMuteLabels[0], Plain("CH1"));  // muted: dark
    ExpectLook(skin::kMuteLabels[1], Lit("CH2"));    // playing: lit
    ExpectLook(skin::kMuteLabels[4], Grey("CH5"));
}

TEST_F(PanelLabelsTest, SubsonicIsOnlyAvailableWithChannelFiveSelected) {
    model.Working.Crossover.SubsonicOn = true;
    // The offline start selects CH1 and CH2, so the switch being on makes no difference:
    // availability is decided before the on state.
    ExpectLook(skin::kSubsonic, Grey("SUBSONIC"));
    model.ChannelMask = kChannelFiveOnly;
    ExpectLook(skin::kSubsonic, Lit("SUBSONIC"));
    model.Working.Crossover.SubsonicOn = false;
    ExpectLook(skin::kSubsonic, Plain("SUBSONIC"));
}

TEST_F(PanelLabelsTest, ChannelFiveAloneGreysHighAndBandPassAndEmptiesTheToneNames) {
    model.ChannelMask = kChannelFiveOnly;
    model.Working.Crossover.HpAvailable = false;
    model.Working.Crossover.BpAvailable = false;
    model.Working.Crossover.HpActive = true;  // unavailable wins over active
    ExpectLook(skin::kHp, Grey("HP"));
    ExpectLook(skin::kBp, Grey("BP"));
    ExpectLook(skin::kLp, Plain("LP"));
    for (const SkinRect& rect : skin::kToneLabels) {
        // The tone labels stay in the list with their fill and lose only their text; FaceAt would
        // fail if they were left out.
        ExpectLook(rect, Plain(""));
    }
}

TEST_F(PanelLabelsTest, ActivePassesAreYellowWhileTheCrossoverIsOnAndOliveWhileOff) {
    CrossoverPanelState& page = model.Working.Crossover;
    page.HpActive = true;
    page.LpActive = true;
    // Both passes are active, but the crossover is still off from the offline start, hence olive
    // instead of yellow.
    ExpectLook(skin::kHp, {"HP", kBlack, kOlive});
    ExpectLook(skin::kLp, {"LP", kBlack, kOlive});
    ExpectLook(skin::kOnOff, Plain("OFF"));
    page.CrossoverOn = true;
    ExpectLook(skin::kHp, Lit("HP"));
    ExpectLook(skin::kLp, Lit("LP"));
    ExpectLook(skin::kBp, Plain("BP"));
    ExpectLook(skin::kOnOff, Lit("ON"));
    page.BpActive = true;
    ExpectLook(skin::kBp, Lit("BP"));
}

TEST_F(PanelLabelsTest, FamilyAndSlopesReadTheFirstCopyOnly) {
    // The two copies are given conflicting values, so reading the wrong one shows. Both names are
    // references into the model, and each change is seen by the next ExpectLook.
    CrossoverSideFlags& first = model.Working.Crossover.First();
    CrossoverSideFlags& second = model.Working.Crossover.Second();
    first.ClearFamilies();
    first.FamilyButterworth = true;
    first.ClearSlopes();
    first.Slope18 = true;
    // 0x0F has four bits set, one for each slope label, while the second copy's 0x01 has one. With
    // that mask, 6 and 24 could not both be plain as expected below.
    first.AllowedSlopes = 0x0F;
    second.ClearFamilies();
    second.FamilyBessel = true;
    second.AllowedSlopes = 0x01;
    ExpectLook(skin::kButterworth, Lit("BUTTERWORTH"));
    ExpectLook(skin::kLinkwitzRiley, Plain("LINKWITZ-RILEY"));
    ExpectLook(skin::kBessel, Plain("BESSEL"));
    ExpectLook(skin::kSlopeLabels[0], Plain("6"));
    ExpectLook(skin::kSlopeLabels[2], Lit("18"));
    ExpectLook(skin::kSlopeLabels[3], Plain("24"));
}

TEST_F(PanelLabelsTest, EqFlatAndBypassIndicators) {
    state.EqFlatShown = true;
    state.EqBypassShown = true;
    ExpectLook(skin::kEqFlat, Lit("EQ FLAT"));
    ExpectLook(skin::kEqBypass, Lit("EQ BYPASS"));
}

TEST_F(PanelLabelsTest, DisabledChannelFiveEqualiserReadsNotAvailable) {
    state.Available.EqCh5Enabled = false;
    model.Working.LiveEqBypass(5) = true;  // disabled wins over bypassed
    for (int b = 0; b < 8; ++b) {
        ExpectLook(skin::kEqCh5Columns[b].BandLabel, Grey("N/A"));
        ExpectLook(skin::kEqCh1to4Columns[b].BandLabel, Lit("ON"));
    }
}

TEST_F(PanelLabelsTest, BandSwitchesAndBypassOfChannelFive) {
    // Index 2 is the third band; its neighbour at index 3 must stay on, which shows that the
    // switches are read one by one.
    state.EqBandOnCh5[2] = false;
    ExpectLook(skin::kEqCh5Columns[2].BandLabel, Plain("OFF"));
    ExpectLook(skin::kEqCh5Columns[3].BandLabel, Lit("ON"));
    model.Working.LiveEqBypass(5) = true;
    for (int b = 0; b < 8; ++b) {
        // Bypass overrides the band switches: the seven bands still switched on read OFF as well.
        ExpectLook(skin::kEqCh5Columns[b].BandLabel, Plain("OFF"));
    }
}

// The bypass that counts on the CH1..CH4 page is that of the lowest selected channel
// among CH1..CH4.
TEST_F(PanelLabelsTest, FourChannelBypassFollowsTheLowestSelectedChannel) {
    struct Case {
        std::uint8_t mask;
        int bypassedChannel;
        bool shownBypassed;
    };
    // In the first two rows CH2 is the lowest selected channel, so its bypass shows and that of
    // CH3 does not, though CH3 is selected too.
    const Case cases[] = {
        {ChannelBit(2) | ChannelBit(3), 2, true},
        {ChannelBit(2) | ChannelBit(3), 3, false},
        {ChannelBit(4) | ChannelBit(5), 4, true},
        {ChannelBit(5), 1, false},  // none of CH1..CH4 selected: not bypassed
        {ChannelBit(5), 5, false},  // channel 5's bypass belongs to the other page
    };
    for (const Case& c : cases) {
        // Starts each row from the offline model. Otherwise the CH2 bypass of the first row would
        // still be set in the second, where CH2 is again the lowest selected channel, and the
        // label would read OFF instead of ON.
        testing::PrepareOfflineModel(model);
        model.ChannelMask = c.mask;
        model.Working.LiveEqBypass(c.bypassedChannel) = true;
        const LabelFace face = FaceAt(skin::kEqCh1to4Columns[0].BandLabel);
        // The mask is cast to int in the message because a std::uint8_t would be streamed as a
        // character.
        EXPECT_EQ(face.Text, c.shownBypassed ? "OFF" : "ON")
            << "mask " << int(c.mask) << " bypassed CH" << c.bypassedChannel;
    }
}

}  // namespace
}  // namespace orvan
