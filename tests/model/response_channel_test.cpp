#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "model/amp_record.h"
#include "model/crossover_mode.h"
#include "model/response.h"
#include "model/working_settings.h"

namespace orvan {
namespace {

// A channel that is flat everywhere: both sections off, every band switched on at 0 dB,
// tone flat, full level.
ChannelSettings FlatChannel() {
    ChannelSettings settings;
    settings.LP_Mode_B1 = settings.LP_Mode_B2 = 0x81;
    settings.HP_Mode_B3 = settings.HP_Mode_B4 = 0x85;
    settings.LP_Freq_B1 = settings.LP_Freq_B2 = 20000;
    settings.HP_Freq_B3 = settings.HP_Freq_B4 = 20;
    settings.Tone = {1000, 16, 1000, 16};
    for (int band = 1; band <= kEqBandCount; ++band) {
        settings.Band(band) = {static_cast<std::uint16_t>(100 * band), 100, 30};
    }
    settings.EQ_Status = 0xFF;
    settings.Gain = 30;
    return settings;
}

double Db(const ChannelSettings& settings, double hz, bool eqBypassed = false, bool muted = false,
          ResponseParts parts = {}) {
    return ChannelMagnitudeDb(settings, 1, eqBypassed, muted, hz, parts);
}

// The frequency between `inside` and `outside` where the level crosses `targetDb`,
// found by halving the interval on a log axis.
double Crossing(const ChannelSettings& settings, double inside, double outside, double targetDb) {
    const bool insideAbove = Db(settings, inside) > targetDb;
    for (int i = 0; i < 200; ++i) {
        const double middle = std::sqrt(inside * outside);
        if ((Db(settings, middle) > targetDb) == insideAbove) {
            inside = middle;
        } else {
            outside = middle;
        }
    }
    return std::sqrt(inside * outside);
}

// ---- Equaliser bands ------------------------------------------------------------------

struct BandRow {
    std::uint8_t gainCode;
    std::uint8_t qCode;
    std::uint16_t hz;
    double octaves;  // bandwidth the device word stands for
};

const BandRow kBandRows[] = {
    {36, 100, 1000, 1.00},  // +6 dB, one octave
    {24, 100, 1000, 1.00},  // −6 dB: a cut is as wide as the boost
    {0, 200, 500, 2.00},    // −30 dB
    {33, 50, 4000, 0.50},   //
    {31, 250, 200, 2.50},   // the widest
    {36, 7, 1000, 0.05},    // taken in fives: sent as 0.05
    {36, 170, 1000, 1.72},  // the device's own word for 1.70
    {36, 0, 1000, 0.01},    // the narrowest band the device is sent
};

// The band reaches its gain at the centre; the points where it reaches half its gain in
// dB lie one bandwidth apart, evenly around the centre on a log axis.
TEST(ResponseEqTest, PeakingBandHasItsGainAndBandwidth) {
    for (const BandRow& row : kBandRows) {
        SCOPED_TRACE("gain code " + std::to_string(row.gainCode) + " Q code " +
                     std::to_string(row.qCode) + " at " + std::to_string(row.hz));
        ChannelSettings settings = FlatChannel();
        settings.Band(3) = {row.hz, row.qCode, row.gainCode};
        const double gainDb = row.gainCode - 30.0;
        const double centre = SentFrequencyHz(row.hz);
        EXPECT_NEAR(Db(settings, centre), gainDb, 0.001);

        const double upper = Crossing(settings, centre, centre * 64.0, gainDb / 2.0);
        const double lower = Crossing(settings, centre, centre / 64.0, gainDb / 2.0);
        EXPECT_NEAR(std::log2(upper / lower), row.octaves, 0.001);
        EXPECT_NEAR(std::sqrt(upper * lower) / centre, 1.0, 1e-6);
    }
}

// Q code 0 is sent as a 0.01-octave band, so the amplifier runs a narrow spike at full
// gain rather than nothing; a tenth of an octave away it is gone.
TEST(ResponseEqTest, BandwidthCodeZeroIsANarrowSpike) {
    ChannelSettings settings = FlatChannel();
    settings.Band(1) = {1000, 0, 36};
    EXPECT_NEAR(Db(settings, 1000.0), 6.0, 0.01);
    EXPECT_NEAR(Db(settings, 1000.0 * std::pow(2.0, 0.1)), 0.0, 0.05);
    EXPECT_NEAR(Db(settings, 1000.0 / std::pow(2.0, 0.1)), 0.0, 0.05);
}

TEST(ResponseEqTest, BandsSwitchedOffOrBypassedAreFlat) {
    ChannelSettings settings = FlatChannel();
    settings.Band(2) = {1000, 50, 36};  // +6 dB
    settings.Band(5) = {8000, 50, 24};  // −6 dB
    struct Row {
        const char* name;
        std::uint16_t status;
        bool bypassed;
        double at1k;
        double at8k;
    };
    const Row rows[] = {
        {"both on", 0xFF, false, 6.0, -6.0},   {"band 2 off", 0xFD, false, 0.0, -6.0},
        {"band 5 off", 0xEF, false, 6.0, 0.0}, {"only bands 2 and 5 on", 0x12, false, 6.0, -6.0},
        {"all off", 0x00, false, 0.0, 0.0},    {"bypassed", 0xFF, true, 0.0, 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        settings.EQ_Status = row.status;
        EXPECT_NEAR(Db(settings, 1000.0, row.bypassed), row.at1k, 0.05);
        EXPECT_NEAR(Db(settings, 8000.0, row.bypassed), row.at8k, 0.05);
    }
}

TEST(ResponseEqTest, BandAtZeroDbAddsNoFilter) {
    ChannelSettings settings = FlatChannel();
    EXPECT_TRUE(ChannelFilters(settings, 1, false, false).Filters().empty());
    settings.Band(4).EQ_Gain = 31;
    EXPECT_EQ(ChannelFilters(settings, 1, false, false).Filters().size(), 1u);
}

// ---- Bass and treble ------------------------------------------------------------------

struct ShelfRow {
    const char* name;
    bool treble;
    std::uint16_t hz;
    std::uint8_t code;
    double cornerHz;  // where the shelf runs
    double gainDb;    // reached far from the corner
};

const ShelfRow kShelfRows[] = {
    {"bass +8", false, 100, 24, 100, 8.0},
    {"bass -12", false, 300, 4, 300, -12.0},
    {"treble +4", true, 8000, 20, 8000, 4.0},
    {"treble -6", true, 2000, 10, 2000, -6.0},
    // Code 0 is sent the -15 dB word of code 1.
    {"bass code 0", false, 100, 0, 100, -15.0},
    {"treble code 0", true, 5000, 0, 5000, -15.0},
    // Codes above the panel's range, as read back from an amplifier.
    {"treble code 28", true, 5000, 28, 5000, 12.0},
    {"bass code 31 (flat word)", false, 100, 31, 100, 0.0},
    // Between scale points: 105 Hz is sent as 110 Hz, 1234 Hz as 1200 Hz.
    {"bass 105 Hz", false, 105, 22, 110, 6.0},
    {"treble 1234 Hz", true, 1234, 22, 1200, 6.0},
};

// First-order shelves split the gain evenly between zero and pole: the full gain far from
// the corner, half of it (in dB) at the corner, nothing far on the other side.
TEST(ResponseToneTest, ShelvesReachTheirGainAndHalfOfItAtTheCorner) {
    for (const ShelfRow& row : kShelfRows) {
        SCOPED_TRACE(row.name);
        ChannelSettings settings = FlatChannel();
        (row.treble ? settings.Tone.Treble_Freq : settings.Tone.Bass_Freq) = row.hz;
        (row.treble ? settings.Tone.Treble_Gain : settings.Tone.Bass_Gain) = row.code;
        const double shelfSide = row.treble ? row.cornerHz * 1000.0 : row.cornerHz / 1000.0;
        const double otherSide = row.treble ? row.cornerHz / 1000.0 : row.cornerHz * 1000.0;
        EXPECT_NEAR(Db(settings, shelfSide), row.gainDb, 0.05);
        EXPECT_NEAR(Db(settings, row.cornerHz), row.gainDb / 2.0, 0.005);
        EXPECT_NEAR(Db(settings, otherSide), 0.0, 0.05);
    }
}

// ---- Level and mute -------------------------------------------------------------------

TEST(ResponseLevelTest, LevelOffsetsTheWholeCurve) {
    struct Row {
        int code;
        double db;
    };
    const Row rows[] = {{30, 0.0}, {29, -1.0}, {20, -10.0}, {1, -29.0}, {0, -30.0}, {45, 0.0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        ChannelSettings settings = FlatChannel();
        settings.Gain = static_cast<std::uint8_t>(row.code);
        for (const double hz : {20.0, 1000.0, 20000.0}) {
            EXPECT_NEAR(Db(settings, hz), row.db, 1e-9);
        }
    }
}

TEST(ResponseLevelTest, MutedChannelIsSilentUnlessTheLevelIsLeftOut) {
    ChannelSettings settings = FlatChannel();
    settings.Gain = 25;
    EXPECT_EQ(ChannelResponse(settings, 1, false, true, 1000.0), std::complex<double>(0.0));
    EXPECT_DOUBLE_EQ(Db(settings, 1000.0, false, true), kResponseFloorDb);
    ResponseParts noLevel;
    noLevel.Level = false;
    EXPECT_NEAR(Db(settings, 1000.0, false, true, noLevel), 0.0, 1e-9);
}

// ---- The parts of a channel --------------------------------------------------------------

ChannelSettings BusyChannel() {
    ChannelSettings settings = FlatChannel();
    settings.LP_Mode_B1 =
        MakeMode(CrossoverFamily::Butterworth, CrossoverSlope::Db24, false, false);
    settings.LP_Freq_B1 = 5000;
    settings.HP_Mode_B3 =
        MakeMode(CrossoverFamily::LinkwitzRiley, CrossoverSlope::Db24, true, false);
    settings.HP_Freq_B3 = 80;
    settings.Band(2) = {250, 100, 34};
    settings.Band(6) = {3000, 40, 22};
    settings.Tone = {120, 20, 10000, 12};
    settings.Gain = 24;
    return settings;
}

// The channel is the product of its parts, and each part flag takes in exactly its own
// filters: the levels of the parts taken one at a time add up to the whole.
TEST(ResponsePartsTest, WholeChannelIsTheSumOfItsPartsInDb) {
    const ChannelSettings settings = BusyChannel();
    ResponseParts none;
    none.Crossover = none.Eq = none.Tone = none.Level = false;
    ResponseParts crossover = none, eq = none, tone = none, level = none;
    crossover.Crossover = true;
    eq.Eq = true;
    tone.Tone = true;
    level.Level = true;
    for (const double hz : LogFrequencies(20, 20000, 61)) {
        SCOPED_TRACE(hz);
        const double parts =
            Db(settings, hz, false, false, crossover) + Db(settings, hz, false, false, eq) +
            Db(settings, hz, false, false, tone) + Db(settings, hz, false, false, level);
        EXPECT_NEAR(20.0 * std::log10(std::abs(ChannelResponse(settings, 1, false, false, hz))),
                    parts, 1e-6);
        EXPECT_NEAR(Db(settings, hz, false, false, none), 0.0, 1e-12);
    }
    // Each part on its own does something here, so none of the flags can be ignored.
    EXPECT_LT(Db(settings, 20.0, false, false, crossover), -6.0);
    EXPECT_NEAR(Db(settings, 250.0, false, false, eq), 4.0, 0.1);
    EXPECT_GT(Db(settings, 20.0, false, false, tone), 3.0);
    EXPECT_LT(Db(settings, 20000.0, false, false, tone), -2.5);
    EXPECT_NEAR(Db(settings, 1000.0, false, false, level), -6.0, 1e-9);
}

// ---- Channels of the working set and of records -------------------------------------------

TEST(ResponseSetTest, WorkingSetUsesTheLiveBypassAndMuteFlags) {
    WorkingSettings working;
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        working.Channel(channel) = FlatChannel();
    }
    working.Channel(2).Band(1) = {1000, 100, 36};
    working.Channel(2).EqBypass = false;  // the flag as loaded
    working.EqBypass[1] = true;           // the live flag
    working.Channel(3).Gain = 20;

    EXPECT_NEAR(WorkingChannelFilters(working, 2)->MagnitudeDb(1000.0), 0.0, 1e-9);
    working.EqBypass[1] = false;
    working.Channel(2).EqBypass = true;
    EXPECT_NEAR(WorkingChannelFilters(working, 2)->MagnitudeDb(1000.0), 6.0, 0.01);

    EXPECT_NEAR(WorkingChannelFilters(working, 3)->MagnitudeDb(1000.0), -10.0, 1e-9);
    working.Muted[2] = true;
    EXPECT_DOUBLE_EQ(WorkingChannelFilters(working, 3)->MagnitudeDb(1000.0), kResponseFloorDb);
    EXPECT_NEAR(WorkingChannelFilters(working, 4)->MagnitudeDb(1000.0), 0.0, 1e-9);
}

TEST(ResponseSetTest, RecordUsesItsBypassCopyAndChannelFiveSubsonicWords) {
    AmpRecord record;
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        ChannelSettings& settings = record.Channel(channel);
        settings = FlatChannel();
        settings.Band(1) = {1000, 100, 36};
        settings.HP_Mode_B3 = MakeMode(CrossoverFamily::Bessel, CrossoverSlope::Db12, true, false);
        settings.HP_Freq_B3 = 100;
    }
    record.Channel(4).EqBypass = true;
    // Channel 5's subsonic filter has its own Bessel 12 dB words.
    EXPECT_NEAR(RecordChannelFilters(record, 1, {true, false, false, false})->MagnitudeDb(100.0),
                -3.0103, 0.002);
    EXPECT_NEAR(RecordChannelFilters(record, 5, {true, false, false, false})->MagnitudeDb(100.0),
                -4.7712, 0.002);
    EXPECT_NEAR(RecordChannelFilters(record, 1)->MagnitudeDb(1000.0), 6.0, 0.01);
    EXPECT_NEAR(RecordChannelFilters(record, 4)->MagnitudeDb(1000.0), 0.0, 0.01);
}

TEST(ResponseSetTest, ChannelsOutOfRangeGiveNothing) {
    const WorkingSettings working;
    const AmpRecord record;
    for (const int channel : {0, -1, 6, 99}) {
        SCOPED_TRACE(channel);
        EXPECT_FALSE(WorkingChannelFilters(working, channel).has_value());
        EXPECT_FALSE(RecordChannelFilters(record, channel).has_value());
    }
}

}  // namespace
}  // namespace orvan
