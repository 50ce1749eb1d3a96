/*
 * Compares the computed filter responses with closed-form formulas and tabulated levels.
 * FlatChannel builds settings that contribute nothing and OneSection switches on a single
 * crossover section, so a level read from ChannelFilters belongs to that section alone. Later
 * tests go below that, to the single stage built by StageFilter and the frequency that is really
 * sent, and end with the frequency grid and the floor of the dB conversion. Most levels use
 * MagnitudeDb, but the slope test needs RawDb because it measures below the floor.
 */
#include "model/response.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "model/crossover.h"
#include "model/crossover_mode.h"

namespace orvan {
namespace {

using F = CrossoverFamily;
using S = CrossoverSlope;

// Mode bytes that FlatChannel writes to both fields of a section to switch it off.
constexpr std::uint8_t kLowPassOff = 0x81;
constexpr std::uint8_t kHighPassOff = 0x85;

const char* FamilyName(CrossoverFamily family) {
    switch (family) {
        case F::Butterworth:
            return "Butterworth";
        case F::Bessel:
            return "Bessel";
        // Takes in Linkwitz-Riley and any other value; the name only labels trace output.
        default:
            return "Linkwitz-Riley";
    }
}

int SlopeDb(CrossoverSlope slope) {
    // Relies on the enumerators counting up from 0 at Db6: Db18 has the value 2 and gives 6 · 3 =
    // 18. The Butterworth test derives the filter order from the same numbering.
    return 6 * (static_cast<int>(slope) + 1);
}

// A channel that is flat everywhere: both sections off, equaliser bands at 0 dB, tone
// flat, full level.
ChannelSettings FlatChannel() {
    ChannelSettings settings;
    // Each section has two mode and two frequency fields, and these helpers keep each pair equal.
    settings.LP_Mode_B1 = settings.LP_Mode_B2 = kLowPassOff;
    settings.HP_Mode_B3 = settings.HP_Mode_B4 = kHighPassOff;
    settings.LP_Freq_B1 = settings.LP_Freq_B2 = 20000;
    settings.HP_Freq_B3 = settings.HP_Freq_B4 = 20;
    settings.Tone = {1000, 16, 1000, 16};
    for (int band = 1; band <= kEqBandCount; ++band) {
        // The cast is required because brace initialisation refuses to narrow the int product to
        // 16 bits.
        settings.Band(band) = {static_cast<std::uint16_t>(100 * band), 100, 30};
    }
    settings.EQ_Status = 0xFF;
    settings.Gain = 30;
    return settings;
}

// A flat channel with one crossover section switched on.
ChannelSettings OneSection(CrossoverFamily family, CrossoverSlope slope, bool highPass,
                           std::uint16_t hz) {
    // Starting from the flat channel keeps the opposite section off, so changing one side cannot
    // disturb a measurement of the other.
    ChannelSettings settings = FlatChannel();
    const std::uint8_t mode = MakeMode(family, slope, highPass, false);
    if (highPass) {
        settings.HP_Mode_B3 = settings.HP_Mode_B4 = mode;
        settings.HP_Freq_B3 = settings.HP_Freq_B4 = hz;
    } else {
        settings.LP_Mode_B1 = settings.LP_Mode_B2 = mode;
        settings.LP_Freq_B1 = settings.LP_Freq_B2 = hz;
    }
    return settings;
}

// Unfloored level, for stop-band measurements below the drawing floor.
double RawDb(const ChannelFilters& filters, double hz) {
    // A fourth-order section at 200 times its corner is about 184 dB down, and MagnitudeDb would
    // return its floor there. A response of exactly zero would give minus infinity.
    return 20.0 * std::log10(std::abs(filters.Response(hz)));
}

// ---- Crossover at the section frequency --------------------------------------------

struct CornerRow {
    CrossoverFamily family;
    CrossoverSlope slope;
    bool highPass;
    // Channels 1 and 5 both appear because the Bessel 12 dB high-pass words differ between them:
    // -3.0103 dB on channel 1 against -4.7712 dB on channel 5.
    int channel;
    double db;  // level at the section frequency
};

// At its own frequency a first-order stage is down by 1/√2 and a second-order stage has
// magnitude Q = 1/(2·damping); a section is the product of its two stages. The Bessel
// words are evaluated as sent, both stages at the section frequency, which puts the
// Bessel corners below −3 dB; the channel 1..4 Bessel 12 dB high-pass words carry the
// Butterworth damping.
const CornerRow kCornerRows[] = {
    {F::Butterworth, S::Db6, false, 1, -3.0103},    {F::Butterworth, S::Db12, false, 1, -3.0103},
    {F::Butterworth, S::Db18, false, 1, -3.0103},   {F::Butterworth, S::Db24, false, 1, -3.0103},
    {F::Butterworth, S::Db6, true, 1, -3.0103},     {F::Butterworth, S::Db12, true, 1, -3.0103},
    {F::Butterworth, S::Db18, true, 1, -3.0103},    {F::Butterworth, S::Db24, true, 1, -3.0103},
    {F::Butterworth, S::Db12, true, 5, -3.0103},    {F::LinkwitzRiley, S::Db12, false, 1, -6.0206},
    {F::LinkwitzRiley, S::Db24, false, 1, -6.0206}, {F::LinkwitzRiley, S::Db12, true, 1, -6.0206},
    {F::LinkwitzRiley, S::Db24, true, 1, -6.0206},  {F::LinkwitzRiley, S::Db24, true, 5, -6.0206},
    {F::Bessel, S::Db6, false, 1, -3.0103},         {F::Bessel, S::Db12, false, 1, -4.7712},
    {F::Bessel, S::Db18, false, 1, -6.2202},        {F::Bessel, S::Db24, false, 1, -7.5260},
    {F::Bessel, S::Db6, true, 1, -3.0103},          {F::Bessel, S::Db12, true, 1, -3.0103},
    {F::Bessel, S::Db18, true, 1, -6.2202},         {F::Bessel, S::Db24, true, 1, -7.5260},
    {F::Bessel, S::Db12, true, 5, -4.7712},         {F::Bessel, S::Db12, false, 5, -4.7712},
};

TEST(ResponseCrossoverTest, LevelAtTheSectionFrequencyFollowsTheWords) {
    // The levels follow from the product of the stages. Linkwitz-Riley 24 dB has two stages with Q
    // 0.7071, so 0.7071 · 0.7071 = 0.5, or -6.0206 dB. Butterworth 18 dB has a first-order stage
    // and one with Q 1, so 0.7071 · 1 gives -3.0103 dB.
    for (const CornerRow& row : kCornerRows) {
        SCOPED_TRACE(std::string(row.highPass ? "HP " : "LP ") + FamilyName(row.family) + " " +
                     std::to_string(SlopeDb(row.slope)) + " CH" + std::to_string(row.channel));
        // 1000 Hz is sent without rounding, so the corner sits exactly where it is measured. A
        // frequency between grid points would shift it and miss the 0.002 dB tolerance.
        const ChannelFilters filters(OneSection(row.family, row.slope, row.highPass, 1000),
                                     row.channel, false, false);
        EXPECT_NEAR(filters.MagnitudeDb(1000.0), row.db, 0.002);
        // The same from the words alone.
        const CrossoverSectionWords words =
            SectionWords(row.family, row.slope, row.highPass, row.channel, false);
        EXPECT_NEAR(MagnitudeDb(SectionResponse(words, 1000.0, 1000.0)), row.db, 0.002);
    }
}

// Butterworth of order n: |H|² = 1 / (1 + x^2n), x = f/fc for the low-pass and fc/f for
// the high-pass. Checks every damping word of the family, not only the corner.
TEST(ResponseCrossoverTest, ButterworthFollowsItsMagnitudeFormula) {
    const S slopes[] = {S::Db6, S::Db12, S::Db18, S::Db24};
    for (const S slope : slopes) {
        // The number of poles, 1 for Db6 up to 4 for Db24.
        const int order = static_cast<int>(slope) + 1;
        for (const bool highPass : {false, true}) {
            const ChannelFilters filters(OneSection(F::Butterworth, slope, highPass, 1000), 1,
                                         false, false);
            // Points on both sides of the corner, where a wrong damping shows even if the corner
            // level happens to fit. The deepest, order 4 at a ratio of 4, is about -48 dB and
            // stays well above the floor.
            for (const double x : {0.25, 0.5, 0.8, 1.25, 2.0, 4.0}) {
                SCOPED_TRACE("order " + std::to_string(order) + (highPass ? " HP" : " LP") +
                             " x=" + std::to_string(x));
                // A high-pass mirrors the low-pass about the corner, so its ratio is inverted. At
                // x = 2 and order 2 the low-pass expects -10·log10(17) = -12.30 dB, the high-pass
                // -10·log10(1 + 1/16) = -0.26 dB.
                const double ratio = highPass ? 1.0 / x : x;
                const double expected = -10.0 * std::log10(1.0 + std::pow(ratio, 2 * order));
                EXPECT_NEAR(filters.MagnitudeDb(1000.0 * x), expected, 0.01);
            }
        }
    }
}

// ---- Slopes -----------------------------------------------------------------------

struct SlopeRow {
    CrossoverFamily family;
    CrossoverSlope slope;
    int order;  // the stop band falls 20·log10(2) ≈ 6.02 dB per octave per order
};

const SlopeRow kSlopeRows[] = {
    {F::Butterworth, S::Db6, 1},  {F::Butterworth, S::Db12, 2},   {F::Butterworth, S::Db18, 3},
    {F::Butterworth, S::Db24, 4}, {F::LinkwitzRiley, S::Db12, 2}, {F::LinkwitzRiley, S::Db24, 4},
    {F::Bessel, S::Db6, 1},       {F::Bessel, S::Db12, 2},        {F::Bessel, S::Db18, 3},
    {F::Bessel, S::Db24, 4},
};

// The drop over one octave, two decades into the stop band.
TEST(ResponseCrossoverTest, StopBandFallsAtTheSlopeOfTheMode) {
    for (const SlopeRow& row : kSlopeRows) {
        for (const bool highPass : {false, true}) {
            SCOPED_TRACE(std::string(FamilyName(row.family)) + " " +
                         std::to_string(SlopeDb(row.slope)) + (highPass ? " HP" : " LP"));
            // Corners near opposite ends of the band leave room for two decades of stop band: a
            // high-pass at 10000 Hz is measured at 100 and 50 Hz, a low-pass at 100 Hz at 10000
            // and 20000 Hz.
            const std::uint16_t fc = highPass ? 10000 : 100;
            const ChannelFilters filters(OneSection(row.family, row.slope, highPass, fc), 1, false,
                                         false);
            // near is 100 times away from the corner and far one octave further. That deep the
            // highest power dominates, so even the Bessel damping changes the drop by less than
            // the tolerance.
            const double near = highPass ? 100.0 : 10000.0;
            const double far = highPass ? 50.0 : 20000.0;
            // For order 4 the expected drop is 4 · 6.0206 = 24.08 dB.
            EXPECT_NEAR(RawDb(filters, near) - RawDb(filters, far),
                        row.order * 20.0 * std::log10(2.0), 0.05);
            // The pass band two decades the other way is flat.
            EXPECT_NEAR(filters.MagnitudeDb(highPass ? 1.0e6 : 1.0), 0.0, 0.05);
        }
    }
}

// ---- Linkwitz-Riley summing ---------------------------------------------------------

class ResponseLinkwitzRileySumTest : public ::testing::TestWithParam<std::uint16_t> {
  protected:
    // Both sides take their frequency from the test parameter, so they share one corner; the sums
    // depend on that.
    ChannelFilters Side(CrossoverSlope slope, bool highPass) const {
        return ChannelFilters(OneSection(F::LinkwitzRiley, slope, highPass, GetParam()), 1, false,
                              false);
    }
};

// 24 dB Linkwitz-Riley low- and high-pass at one frequency add up to an all-pass: flat
// in magnitude when summed with their phases.
TEST_P(ResponseLinkwitzRileySumTest, TwentyFourDbSidesSumFlat) {
    // At the crossover each side has magnitude 0.5, and their phases, -180 and +180 degrees, are a
    // full turn apart. They therefore add to magnitude 1, which is 0 dB.
    const ChannelFilters lowPass = Side(S::Db24, false);
    const ChannelFilters highPass = Side(S::Db24, true);
    // The grid has 100 steps per decade, so a ripple around the crossover would show and not only
    // an error at the corner.
    for (const double hz : LogFrequencies(20, 20000, 301)) {
        SCOPED_TRACE(hz);
        EXPECT_NEAR(MagnitudeDb(lowPass.Response(hz) + highPass.Response(hz)), 0.0, 0.05);
    }
}

// The 12 dB sides are in antiphase at the crossover: summed they notch, and only with
// the high-pass inverted do they sum flat. A magnitude-only sum would miss both.
TEST_P(ResponseLinkwitzRileySumTest, TwelveDbSidesSumFlatOnlyWithTheHighPassInverted) {
    // At the crossover the low-pass is -0.5j and the high-pass +0.5j: the sum cancels, while the
    // difference has magnitude 1.
    const ChannelFilters lowPass = Side(S::Db12, false);
    const ChannelFilters highPass = Side(S::Db12, true);
    for (const double hz : LogFrequencies(20, 20000, 301)) {
        SCOPED_TRACE(hz);
        EXPECT_NEAR(MagnitudeDb(lowPass.Response(hz) - highPass.Response(hz)), 0.0, 0.05);
    }
    // The notch is narrow: an offset of 0.1 percent from the corner already lifts the sum to about
    // -60 dB. It is therefore probed at the frequency as sent, not at the nominal one.
    const double fc = SentFrequencyHz(GetParam());
    EXPECT_LT(MagnitudeDb(lowPass.Response(fc) + highPass.Response(fc)), -60.0);
}

// One low, one middle and one high crossover, so the sums are not tied to a single position in the
// band.
INSTANTIATE_TEST_SUITE_P(CrossoverFrequencies, ResponseLinkwitzRileySumTest,
                         ::testing::Values(80, 1000, 5000));

// ---- Sections switched off and pass-through stages ------------------------------------

TEST(ResponseCrossoverTest, SwitchedOffSectionsAreFlat) {
    for (const F family : {F::Butterworth, F::LinkwitzRiley, F::Bessel}) {
        for (const S slope : {S::Db6, S::Db12, S::Db18, S::Db24}) {
            for (const bool highPass : {false, true}) {
                for (const int channel : {1, 5}) {
                    SCOPED_TRACE(std::string(FamilyName(family)) + " " +
                                 std::to_string(SlopeDb(slope)) + (highPass ? " HP" : " LP") +
                                 " CH" + std::to_string(channel));
                    // The off bit goes only into the first mode field of the section, while the
                    // second still holds a running mode. The section must count as off all the
                    // same.
                    ChannelSettings settings = OneSection(family, slope, highPass, 1000);
                    (highPass ? settings.HP_Mode_B3 : settings.LP_Mode_B1) |= kModeOff;
                    const ChannelFilters filters(settings, channel, false, false);
                    // An empty list is stronger than a flat curve: the switched-off section must
                    // add no filter at all.
                    EXPECT_TRUE(filters.Filters().empty());
                    for (const double hz : {20.0, 1000.0, 20000.0}) {
                        EXPECT_NEAR(filters.MagnitudeDb(hz), 0.0, 1e-9);
                    }
                }
            }
        }
    }
}

TEST(ResponseCrossoverTest, StagesWithTheOffOrPassThroughBitsPassUnchanged) {
    struct Row {
        // Damping and frequency are the same for each row, so the type word alone decides the
        // outcome.
        std::uint32_t type;
        bool passes;
    };
    const Row rows[] = {
        {kTypeLowPass2, false},
        {kTypeHighPass1, false},
        {kTypePassThrough | kTypeLowPass2, true},
        {kTypePassThrough | kTypeHighPass2, true},
        {kTypePassThrough | kTypeHighPass1, true},
        {kTypeOffBit | kTypeLowPass1, true},
        {kTypeOffBit | kTypeHighPass2, true},
        {0x400001, true},    // pass-through marker alone
        {0xFFFFFFFF, true},  // a failed read
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        // StageFilter reports a stage that passes its signal unchanged by returning no value.
        EXPECT_EQ(!StageFilter(row.type, 0x5A827A, 1000.0).has_value(), row.passes);
    }
}

TEST(ResponseCrossoverTest, StageKindAndQComeFromTheWords) {
    struct Row {
        std::uint32_t type;
        std::uint32_t damping;
        FilterKind kind;
        double q;
    };
    // Q is 1/(2·damping), with the damping word read as a fraction of 2^23. 0x400000 is 0.5 and
    // gives Q 1.0; 0x7FFFFF is just under 1 and gives 0.5. The first-order rows carry a Q from
    // their word as well.
    const Row rows[] = {
        {kTypeLowPass2, 0x5A827A, FilterKind::LowPass2, 0.70711},
        {kTypeLowPass1, 0x7FFFFF, FilterKind::LowPass1, 0.5},
        {kTypeHighPass2, 0x30FBC5, FilterKind::HighPass2, 1.30656},
        {kTypeHighPass1, 0x7FFFFF, FilterKind::HighPass1, 0.5},
        {kTypeLowPass2, 0x400000, FilterKind::LowPass2, 1.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        const auto stage = StageFilter(row.type, row.damping, 250.0);
        ASSERT_TRUE(stage.has_value());
        EXPECT_EQ(stage->Kind, row.kind);
        EXPECT_NEAR(stage->Q, row.q, 1e-5);
        // The frequency comes back exactly as passed in; rounding to the sent grid is not done at
        // this level.
        EXPECT_EQ(stage->Hz, 250.0);
    }
    // An undamped word still gives a finite curve.
    const auto undamped = StageFilter(kTypeLowPass2, 0, 1000.0);
    ASSERT_TRUE(undamped.has_value());
    // With zero damping, 1/(2·damping) has no finite value, and at the section frequency Q alone
    // sets the level. This is the point where an infinity would appear.
    EXPECT_TRUE(std::isfinite(std::abs(FilterResponse(*undamped, 1000.0))));
}

// ---- Frequencies as sent -------------------------------------------------------------

TEST(ResponseFrequencyTest, SentFrequencyIsTheValueOfTheFrequencyWord) {
    struct Row {
        std::uint32_t hz;
        double sentHz;
    };
    // The word is the frequency times 262.144 with the fraction dropped: 100 Hz gives 26214.4,
    // sent as 26214, or about 99.998 Hz. 1000 Hz gives exactly 262144. Values between grid points
    // take the lower one, so 105 is sent as 100, and values outside the range take the nearer end.
    const Row rows[] = {
        {1000, 1000.0},
        {20000, 5242804 / 262.144},
        {100, 26214 / 262.144},
        {105, 26214 / 262.144},      // between grid points: the point below
        {1050, 1000.0},              //
        {0, 5242 / 262.144},         // below the range: 20 Hz
        {50000, 5242804 / 262.144},  // above: 20 kHz
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.hz);
        EXPECT_NEAR(SentFrequencyHz(row.hz), row.sentHz, 1e-9);
    }
}

TEST(ResponseFrequencyTest, CrossoverRunsAtTheSentFrequency) {
    const ChannelFilters between(OneSection(F::Butterworth, S::Db12, false, 1050), 1, false, false);
    const ChannelFilters onGrid(OneSection(F::Butterworth, S::Db12, false, 1000), 1, false, false);
    EXPECT_NEAR(between.MagnitudeDb(1000.0), -3.0103, 0.002);
    for (const double hz : {200.0, 1000.0, 1050.0, 3000.0}) {
        // Both settings reduce to the same sent frequency, so the curves must agree to within
        // rounding of doubles, including at the 1050 Hz that was asked for.
        EXPECT_DOUBLE_EQ(between.MagnitudeDb(hz), onGrid.MagnitudeDb(hz));
    }
    // A section never given a frequency runs at 20 Hz, not at 0.
    const ChannelFilters unset(OneSection(F::Butterworth, S::Db24, true, 0), 1, false, false);
    // The corner is looked up at the sent value of 20 Hz, about 19.995 Hz, since that is where the
    // stages run.
    EXPECT_NEAR(unset.MagnitudeDb(SentFrequencyHz(20)), -3.0103, 0.002);
    EXPECT_NEAR(unset.MagnitudeDb(1000.0), 0.0, 0.001);
}

// ---- Grid and floor --------------------------------------------------------------------

TEST(ResponseGridTest, LogFrequenciesAreEvenlySpacedOnALogAxis) {
    // Three steps over three decades give a ratio of 10 per step. The tolerance scales with the
    // value, as an absolute one would be far tighter at 20 kHz than at 20 Hz.
    const std::vector<double> four = LogFrequencies(20, 20000, 4);
    ASSERT_EQ(four.size(), 4u);
    const double expected[] = {20, 200, 2000, 20000};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(four[i], expected[i], 1e-9 * expected[i]);
    }
    const std::vector<double> many = LogFrequencies(20, 20000, 31);
    ASSERT_EQ(many.size(), 31u);
    // The ends are compared exactly, so accumulated rounding must not shift the last point off 20
    // kHz.
    EXPECT_EQ(many.front(), 20.0);
    EXPECT_EQ(many.back(), 20000.0);
    for (std::size_t i = 1; i < many.size(); ++i) {
        // 30 steps span 3 decades, so neighbours differ by a factor of 10^(3/30) = 10^0.1, about
        // 1.2589.
        EXPECT_NEAR(many[i] / many[i - 1], std::pow(10.0, 0.1), 1e-12);
    }
}

TEST(ResponseGridTest, DegenerateGrids) {
    struct Row {
        double low;
        double high;
        int points;
        std::vector<double> expected;
    };
    // A single point yields the low end, and equal limits repeat it for the full count. A count of
    // zero or less, a low limit that has no logarithm, or reversed limits give an empty grid.
    const Row rows[] = {
        {20, 20000, 1, {20}}, {20, 20000, 0, {}},  {20, 20000, -5, {}},       {0, 20000, 10, {}},
        {-20, 20000, 10, {}}, {20000, 20, 10, {}}, {50, 50, 3, {50, 50, 50}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.low) + ".." + std::to_string(row.high) + " x" +
                     std::to_string(row.points));
        EXPECT_EQ(LogFrequencies(row.low, row.high, row.points), row.expected);
    }
}

TEST(ResponseGridTest, MagnitudeIsFlooredForDrawing) {
    // Silence would be minus infinity in dB and could not be plotted; the floor replaces it.
    EXPECT_DOUBLE_EQ(MagnitudeDb(0.0), kResponseFloorDb);
    // 1e-9 is -180 dB, a finite level that is still cut off at the floor.
    EXPECT_DOUBLE_EQ(MagnitudeDb(1e-9), kResponseFloorDb);
    EXPECT_NEAR(MagnitudeDb(std::complex<double>(0.0, -1.0)), 0.0, 1e-12);
    // There is no matching ceiling: a gain of 10 comes through as +20 dB.
    EXPECT_NEAR(MagnitudeDb(10.0), 20.0, 1e-12);
    // -100 dB lies above the floor and must come through unchanged.
    EXPECT_NEAR(MagnitudeDb(1e-5), -100.0, 1e-9);
}

}  // namespace
}  // namespace orvan
