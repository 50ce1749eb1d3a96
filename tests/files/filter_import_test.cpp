/*
 * Feeds filter-settings text to ImportFilters, together with a channel's present settings and a
 * channel number, and checks the new settings and the report that come back. Peaking filters
 * become EQ bands in the order of the file, low and high shelves become the bass and treble tone
 * settings, and values that the amplifier's steps or limits cannot hold are snapped or clamped.
 * Channel() supplies a starting state in which leftovers show, and Texts() and Outcomes() reduce a
 * report to lists that one comparison can check. ReadFilterFile is tried on files in a temporary
 * folder, where the path must lead the error text.
 */
#include "files/filter_import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tuning/eq_grid.h"

namespace orvan {
namespace {

namespace fs = std::filesystem;

// A channel with a setting in every band and shelf, so that whatever the import leaves
// alone, and whatever it changes, shows.
ChannelSettings Channel() {
    ChannelSettings settings;
    for (int band = 1; band <= kEqBandCount; ++band) {
        // The three values are the frequency in Hz, the width code in hundredths of an octave and
        // the gain code, which is the gain in dB plus 30. Band 3 thus starts at 600 Hz, 0.50
        // octave and -3 dB (27 - 30). The cast is needed because an int that is not a constant may
        // not be narrowed inside braces.
        settings.Band(band) = {static_cast<std::uint16_t>(200 * band), 50, 27};
    }
    // Bit 0 stands for band 1. With the upper four bits clear, an import that fills eight bands
    // has to set them itself.
    settings.EQ_Status = 0x0F;  // bands 5..8 off
    // Bass frequency and gain code, then the same pair for treble. A shelf's gain code is the gain
    // in dB plus 16, so 16 is flat and 19 would be +3 dB. Flat shelves also keep the report free
    // of the closing lines about shelves that stay.
    settings.Tone = {1000, 16, 1000, 16};
    settings.Gain = 28;
    settings.Delay_Time = 12;
    return settings;
}

// Keeps the order of the report, so one comparison of lists checks the wording, the order and the
// number of entries; a missing or an extra entry fails it too.
std::vector<std::string> Texts(const ImportedFilters& imported) {
    std::vector<std::string> texts;
    for (const FilterReport& report : imported.Report) {
        texts.push_back(report.Text);
    }
    return texts;
}

// Same order as Texts(), so the n-th outcome belongs to the n-th text. Comparing it separately
// catches a report whose wording and Outcome disagree.
std::vector<FilterOutcome> Outcomes(const ImportedFilters& imported) {
    std::vector<FilterOutcome> outcomes;
    for (const FilterReport& report : imported.Report) {
        outcomes.push_back(report.Outcome);
    }
    return outcomes;
}

using O = FilterOutcome;

// ---- Whole files -----------------------------------------------------------------------

// A filter-settings export as a measurement program writes it, with the Q of each band.
const std::string kRewWithQ =
    "Filter Settings file\n"
    "\n"
    "Room EQ V5.20\n"
    "Dated: 12-Mar-2026 10:40:11\n"
    "\n"
    "Notes:driver's door\n"
    "\n"
    "Equaliser: Generic\n"
    "Front L\n"
    "Filter  1: ON  PK       Fc   63.0 Hz  Gain  -5.0 dB  Q  4.00\n"
    "Filter  2: ON  PK       Fc    125 Hz  Gain  -8.5 dB  Q  2.10\n"
    "Filter  3: ON  PK       Fc   1000 Hz  Gain   2.0 dB  Q  1.41\n"
    "Filter  4: ON  LS       Fc   80.0 Hz  Gain   3.0 dB\n"
    "Filter  5: ON  HS       Fc   8000 Hz  Gain  -2.5 dB\n"
    "Filter  6: OFF PK       Fc    300 Hz  Gain  -3.0 dB  Q  5.00\n"
    "Filter  7: ON  None\n"
    "Filter  8: ON  HP       Fc   40.0 Hz\n"
    "Filter  9: ON  PK       Fc   2500 Hz  Gain -35.0 dB  Q  0.30\n";

TEST(FilterImport, RewExportWithQ) {
    const ImportedFilters imported = ImportFilters(kRewWithQ, Channel(), 2);
    // Settings is dereferenced below, so the test has to stop here when the import refused the
    // text; Error then tells the reason.
    ASSERT_TRUE(imported.Settings) << imported.Error;
    // A Q becomes a bandwidth in octaves by 2/ln 2 * asinh(1/(2Q)). Q 4 gives 0.36, and the
    // nearest step is 0.35, hence -0.01; Q 2.1 gives 0.68 and goes up to 0.70; Q 0.3 gives 3.70,
    // beyond the widest band. Q 1.41 gives 1.003, a difference too small to count, so filter 3 is
    // Taken. Half decibels round away from zero: -8.5 becomes -9 and -2.5 becomes -3.
    EXPECT_EQ(
        Texts(imported),
        (std::vector<std::string>{
            "line 10, filter 1 (PK 63 Hz -5 dB Q 4): snapped into band 1 (63 Hz, -5 dB, 0.35 "
            "oct): bandwidth by -0.01 oct",
            "line 11, filter 2 (PK 125 Hz -8.5 dB Q 2.1): snapped into band 2 (130 Hz, -9 dB, "
            "0.70 oct): frequency by +5.0 Hz, bandwidth by +0.02 oct, gain by -0.5 dB",
            "line 12, filter 3 (PK 1000 Hz 2 dB Q 1.41): taken as band 3 (1000 Hz, +2 dB, 1.00 "
            "oct)",
            "line 13, filter 4 (LS 80 Hz 3 dB): taken as the bass shelf (80 Hz, +3 dB, first "
            "order)",
            "line 14, filter 5 (HS 8000 Hz -2.5 dB): snapped into the treble shelf (8000 Hz, -3 "
            "dB, first order): gain by -0.5 dB",
            "line 15, filter 6 (OFF PK 300 Hz -3 dB Q 5): dropped: switched off",
            "line 16, filter 7 (None): dropped: empty",
            "line 17, filter 8 (HP 40 Hz): dropped: a HP filter is neither an EQ band nor a shelf "
            "(crossovers are set on the panel)",
            "line 18, filter 9 (PK 2500 Hz -35 dB Q 0.3): clamped into band 4 (2500 Hz, -30 dB, "
            "2.50 oct): bandwidth 3.70 oct held at 2.50 oct, gain -35 dB held at -30 dB",
        }));
    EXPECT_EQ(Outcomes(imported),
              (std::vector<O>{O::Snapped, O::Snapped, O::Taken, O::Taken, O::Snapped, O::Dropped,
                              O::Dropped, O::Dropped, O::Clamped}));
    // Built from Channel() so that the fields the import must leave alone, such as Gain and
    // Delay_Time, take part in the comparison at the end.
    ChannelSettings expected = Channel();
    // 63 Hz, width code 35 for 0.35 octave, and gain code 25 for -5 dB (-5 + 30).
    expected.Band(1) = {63, 35, 25};
    expected.Band(2) = {130, 70, 21};
    expected.Band(3) = {1000, 100, 32};
    // Both limits at once: 250 is the widest band, 2.50 octaves, and gain code 0 is -30 dB, where
    // the file's -35 dB is held.
    expected.Band(4) = {2500, 250, 0};
    for (int band = 5; band <= kEqBandCount; ++band) {
        // The gain alone goes flat. The frequency and width of an unused band keep what the
        // channel had, so band 5 stays at 1000 Hz with width code 50.
        expected.Band(band).EQ_Gain = kFlatEqGainCode;  // the file's EQ has four bands
    }
    expected.EQ_Status = 0x0F;
    // Bass at 80 Hz and +3 dB (16 + 3), treble at 8000 Hz and -3 dB (16 - 3), which is the file's
    // -2.5 dB after rounding.
    expected.Tone = {80, 19, 8000, 13};
    EXPECT_EQ(*imported.Settings, expected);
}

TEST(FilterImport, RewExportWithBandwidthInOctaves) {
    const std::string text =
        "Filter Settings file\n\n"
        "Filter  1: ON  PK       Fc   63.0 Hz  Gain  -5.0 dB  BW Oct 0.360\n"
        "Filter  2: ON  PK       Fc   4000 Hz  Gain   1.0 dB  BW Oct 2.000\n";
    const ImportedFilters imported = ImportFilters(text, Channel(), 1);
    ASSERT_TRUE(imported.Settings) << imported.Error;
    EXPECT_EQ(Texts(imported),
              (std::vector<std::string>{
                  "line 3, filter 1 (PK 63 Hz -5 dB BW 0.36 oct): snapped into band 1 (63 Hz, -5 "
                  "dB, 0.35 oct): bandwidth by -0.01 oct",
                  "line 4, filter 2 (PK 4000 Hz 1 dB BW 2 oct): taken as band 2 (4000 Hz, +1 dB, "
                  "2.00 oct)",
              }));
    EXPECT_EQ(imported.Settings->Band(1), (EqBand{63, 35, 25}));
    EXPECT_EQ(imported.Settings->Band(2), (EqBand{4000, 200, 31}));
}

TEST(FilterImport, EqualizerApoConfiguration) {
    const std::string text =
        "# car, front left\n"
        "Preamp: -6.5 dB\n"
        "Channel: L\n"
        "Filter: ON PK Fc 63 Hz Gain -5 dB Q 4\n"
        "Filter: ON PEQ Fc 440 Hz Gain 3.4 dB Q 0.7071\n"
        "Filter: ON LSC Fc 105 Hz Gain 4 dB Q 0.71\n"
        "GraphicEQ: 20 0; 40 -2\n";
    // The filters go to channel 3 although the text says 'Channel: L': the argument decides, and
    // the report says so.
    const ImportedFilters imported = ImportFilters(text, Channel(), 3);
    ASSERT_TRUE(imported.Settings) << imported.Error;
    EXPECT_EQ(Texts(imported),
              (std::vector<std::string>{
                  "line 2 (Preamp -6.5 dB): not taken; the channel's level stays as it is",
                  "line 3 (Channel: L): not taken; every filter goes to CH3 and only Filter lines "
                  "are read",
                  "line 4 (PK 63 Hz -5 dB Q 4): snapped into band 1 (63 Hz, -5 dB, 0.35 oct): "
                  "bandwidth by -0.01 oct",
                  "line 5 (PEQ 440 Hz 3.4 dB Q 0.7071): snapped into band 2 (440 Hz, +3 dB, 1.90 "
                  "oct): gain by -0.4 dB",
                  "line 6 (LSC 105 Hz 4 dB Q 0.71): snapped into the bass shelf (110 Hz, +4 dB, "
                  "first order): frequency by +5.0 Hz",
                  "line 7 (GraphicEQ: 20 0; 40 -2): not taken; every filter goes to CH3 and only "
                  "Filter lines are read",
              }));
    // The file's preamp of -6.5 dB must not reach the channel's level.
    EXPECT_EQ(imported.Settings->Gain, Channel().Gain);
    EXPECT_EQ(imported.Settings->Tone.Bass_Freq, 110);
    // The shelf's +4 dB as a code, 4 + 16.
    EXPECT_EQ(imported.Settings->Tone.Bass_Gain, 20);
    EXPECT_EQ(imported.Settings->Tone.Treble_Gain, 16);  // no high shelf in the file
}

// Choosing and placing are separate matters. The size of the gain, sign ignored, decides which
// filters stay, and the order of the file decides their bands. Filters 5 (-1 dB) and 8 (2 dB) go,
// so filter 6 moves up to band 5 and filter 10 to band 8.
TEST(FilterImport, MoreThanEightPeaksKeepTheLargestGains) {
    // Ten peaking filters; the two smallest gains (either way) go. Of the two at 2 dB the
    // earlier one stays.
    std::string text;
    const double gains[] = {-3, 2, -12, 4, -1, 6, -7, 2, -9, 5};
    for (int i = 0; i < 10; ++i) {
        // Q 1.41 is one octave and the frequencies are steps as they stand, so nothing is snapped
        // and a Dropped outcome can come from the choice alone. std::to_string writes -1 as
        // -1.000000, which the report shows as -1.
        text += "Filter " + std::to_string(i + 1) + ": ON PK Fc " + std::to_string(100 * (i + 1)) +
                " Hz Gain " + std::to_string(gains[i]) + " dB Q 1.41\n";
    }
    const ImportedFilters imported = ImportFilters(text, Channel(), 1);
    ASSERT_TRUE(imported.Settings) << imported.Error;
    EXPECT_EQ(Outcomes(imported),
              (std::vector<O>{O::Taken, O::Taken, O::Taken, O::Taken, O::Dropped, O::Taken,
                              O::Taken, O::Dropped, O::Taken, O::Taken}));
    EXPECT_EQ(imported.Report[4].Text,
              "line 5, filter 5 (PK 500 Hz -1 dB Q 1.41): dropped: only 8 bands, and eight "
              "filters have larger gains");
    // Filter n sits at n * 100 Hz, so the absent 500 and 800 are the two dropped filters. The
    // rising order shows that the bands are not sorted by gain.
    const std::uint16_t kept[] = {100, 200, 300, 400, 600, 700, 900, 1000};
    for (int band = 1; band <= kEqBandCount; ++band) {
        EXPECT_EQ(imported.Settings->Band(band).EQ_Freq, kept[band - 1]) << "band " << band;
    }
    // Channel() starts with 0x0F, so the import itself has to switch on bands 5..8.
    EXPECT_EQ(imported.Settings->EQ_Status, 0xFF);
}

// 504 Hz lies above the 500 Hz limit and is still taken, since it snaps to 500. 1000 Hz is
// dropped, not held at the limit: a frequency out of range loses the filter, whereas a gain or
// width out of range is clamped.
TEST(FilterImport, ChannelFiveTakesBandsUpTo500HzAndNoShelves) {
    const std::string text =
        "Filter 1: ON PK Fc 45 Hz Gain -6 dB Q 5\n"
        "Filter 2: ON PK Fc 504 Hz Gain -3 dB Q 2\n"
        "Filter 3: ON PK Fc 1000 Hz Gain -3 dB Q 2\n"
        "Filter 4: ON LS Fc 60 Hz Gain 4 dB\n";
    const ImportedFilters imported = ImportFilters(text, Channel(), 5);
    ASSERT_TRUE(imported.Settings) << imported.Error;
    EXPECT_EQ(Outcomes(imported), (std::vector<O>{O::Snapped, O::Snapped, O::Dropped, O::Dropped}));
    EXPECT_EQ(imported.Report[2].Text,
              "line 3, filter 3 (PK 1000 Hz -3 dB Q 2): dropped: 1000 Hz is outside CH5's "
              "20..500 Hz");
    EXPECT_EQ(imported.Report[3].Text,
              "line 4, filter 4 (LS 60 Hz 4 dB): dropped: CH5 has no bass or treble shelf");
    EXPECT_EQ(imported.Settings->Band(2).EQ_Freq, 500);
    // With its low shelf dropped, the file must leave the tone settings untouched, frequencies
    // included.
    EXPECT_EQ(imported.Settings->Tone, Channel().Tone);
}

// ---- One filter at a time --------------------------------------------------------------

TEST(FilterImport, FiltersThatCannotBeTakenAreDroppedWithTheReason) {
    struct Case {
        const char* line;
        const char* report;  // after the line's description
    };
    // In the first four cases the filter cannot be read, and the report repeats the text after the
    // colon, ON included. In the others it was read, and the report gives its own description: 'Fc
    // 63 Hz Gain -5 dB' becomes '63 Hz -5 dB', and a value that is absent is left out. Gains of
    // 0.3 and 0.4 dB round to 0 dB, which would leave the band or shelf flat.
    const Case cases[] = {
        {"Filter 1: ON PK Fc abc Hz Gain -5 dB Q 4",
         "(ON PK Fc abc Hz Gain -5 dB Q 4): dropped: Fc: 'abc' is not a number"},
        {"Filter 1: ON PK Fc 63 Hz Gain -5 dB Q",
         "(ON PK Fc 63 Hz Gain -5 dB Q): dropped: Q without a value"},
        {"Filter 1: ON PK Fc 63 Hz Gain nan dB Q 4",
         "(ON PK Fc 63 Hz Gain nan dB Q 4): dropped: Gain: 'nan' is not a number"},
        {"Filter 1: PK Fc 63 Hz Gain -5 dB Q 4",
         "(PK Fc 63 Hz Gain -5 dB Q 4): dropped: no ON or OFF after the filter's name"},
        {"Filter 1: ON PK Fc 63 Hz Gain -5 dB",
         "(PK 63 Hz -5 dB): dropped: it needs Fc, Gain and Q or BW"},
        {"Filter 1: ON PK Gain -5 dB Q 4",
         "(PK -5 dB Q 4): dropped: it needs Fc, Gain and Q or BW"},
        {"Filter 1: ON PK Fc 63 Hz Gain -5 dB Q 0",
         "(PK 63 Hz -5 dB Q 0): dropped: Q 0 is not above 0"},
        {"Filter 1: ON PK Fc 63 Hz Gain -5 dB Q -2",
         "(PK 63 Hz -5 dB Q -2): dropped: Q -2 is not above 0"},
        {"Filter 1: ON PK Fc 63 Hz Gain -5 dB BW Oct 0",
         "(PK 63 Hz -5 dB BW 0 oct): dropped: bandwidth 0 oct is not above 0"},
        {"Filter 1: ON PK Fc 10 Hz Gain -5 dB Q 4",
         "(PK 10 Hz -5 dB Q 4): dropped: 10 Hz is outside CH1's 20..20000 Hz"},
        {"Filter 1: ON PK Fc 30000 Hz Gain -5 dB Q 4",
         "(PK 30000 Hz -5 dB Q 4): dropped: 30000 Hz is outside CH1's 20..20000 Hz"},
        {"Filter 1: ON PK Fc 63 Hz Gain 0.3 dB Q 4",
         "(PK 63 Hz 0.3 dB Q 4): dropped: a gain of 0.3 dB rounds to 0 dB"},
        {"Filter 1: ON LS Fc 80 Hz", "(LS 80 Hz): dropped: it needs Fc and Gain"},
        {"Filter 1: ON LS Fc 80 Hz Gain 0.4 dB",
         "(LS 80 Hz 0.4 dB): dropped: a gain of 0.4 dB rounds to 0 dB"},
        {"Filter 1: ON BP Fc 80 Hz Q 2",
         "(BP 80 Hz Q 2): dropped: a BP filter is neither an EQ band nor a shelf (crossovers are "
         "set on the panel)"},
    };
    for (const Case& c : cases) {
        const ImportedFilters imported = ImportFilters(c.line, Channel(), 1);
        // A text whose one filter is dropped is still accepted: Settings is present and the report
        // holds the reason. A refusal concerns the text as a whole or the channel number.
        ASSERT_TRUE(imported.Settings) << c.line << ": " << imported.Error;
        ASSERT_EQ(imported.Report.size(), 1u) << c.line;
        EXPECT_EQ(imported.Report[0].Text, std::string("line 1, filter 1 ") + c.report);
        EXPECT_EQ(imported.Report[0].Outcome, O::Dropped) << c.line;
        // Nothing taken: the bands the file does not use are flat.
        EXPECT_EQ(imported.Settings->Band(1).EQ_Gain, kFlatEqGainCode) << c.line;
        EXPECT_EQ(imported.Settings->Tone, Channel().Tone) << c.line;
    }
}

// The smaller the Q, the wider the band; however small a Q a file holds, it stands for a
// band wider than the amplifier's widest, subnormal ones included, and is held there.
TEST(FilterImport, TheTiniestQsBecomeTheWidestBand) {
    struct Case {
        const char* q;
        FilterOutcome outcome;
        int widthCode;       // the band's Q box code, when it is taken
        // The shared part of the text stops right after 'Q ', so this begins with the Q as the
        // report prints it, in up to six significant digits: 2.2250738585072014e-308 shows as
        // 2.22507e-308.
        const char* report;  // after "line 1, filter 1 (PK 1000 Hz -6 dB Q "
    };
    // For a tiny q, asinh(1/(2q)) is practically ln(1/q). With q = 1e-301 that is 693.08, and
    // times 2/ln 2, about 2.8854, it makes 1999.80 octaves. The width has to come out finite
    // because the report prints it before holding it at 2.50. 4.9e-324 reads as the smallest
    // double above zero and so gives the largest width a positive Q can have, 2148.00. Minus zero
    // compares equal to zero and is dropped, its sign kept in the text.
    const Case cases[] = {
        {"1e-301", O::Clamped, kBandwidthCodeMax,
         "1e-301): clamped into band 1 (1000 Hz, -6 dB, 2.50 oct): bandwidth 1999.80 oct held "
         "at 2.50 oct"},
        {"2.2250738585072014e-308", O::Clamped, kBandwidthCodeMax,
         "2.22507e-308): clamped into band 1 (1000 Hz, -6 dB, 2.50 oct): bandwidth 2044.00 oct "
         "held at 2.50 oct"},
        // Subnormal: 1/(2q) is past the largest double; ln(1/q) is 713.8, so 2/ln 2 times
        // that.
        {"1e-310", O::Clamped, kBandwidthCodeMax,
         "1e-310): clamped into band 1 (1000 Hz, -6 dB, 2.50 oct): bandwidth 2059.60 oct held "
         "at 2.50 oct"},
        {"4.9e-324", O::Clamped, kBandwidthCodeMax,
         "4.94066e-324): clamped into band 1 (1000 Hz, -6 dB, 2.50 oct): bandwidth 2148.00 oct "
         "held at 2.50 oct"},
        {"0.3", O::Clamped, kBandwidthCodeMax,
         "0.3): clamped into band 1 (1000 Hz, -6 dB, 2.50 oct): bandwidth 3.70 oct held at "
         "2.50 oct"},
        // Ordinary Qs keep the step nearest their bandwidth.
        {"0.7071", O::Taken, 190, "0.7071): taken as band 1 (1000 Hz, -6 dB, 1.90 oct)"},
        {"1.41421356", O::Taken, 100, "1.41421): taken as band 1 (1000 Hz, -6 dB, 1.00 oct)"},
        {"4", O::Snapped, 35,
         "4): snapped into band 1 (1000 Hz, -6 dB, 0.35 oct): bandwidth by -0.01 oct"},
        // A huge Q is the narrowest band there is: code 0, which runs 0.01 octave.
        {"1e300", O::Clamped, 0,
         "1e+300): clamped into band 1 (1000 Hz, -6 dB, 0.00 oct): bandwidth 0.00 oct held at "
         "0.01 oct"},
        // No Q at all is no band.
        {"0", O::Dropped, -1, "0): dropped: Q 0 is not above 0"},
        {"-0", O::Dropped, -1, "-0): dropped: Q -0 is not above 0"},
        {"-1e-310", O::Dropped, -1, "-1e-310): dropped: Q -1e-310 is not above 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.q);
        // The Q goes in as text, because std::to_string would turn 1e-301 into 0.000000.
        const std::string line = std::string("Filter 1: ON PK Fc 1000 Hz Gain -6 dB Q ") + c.q;
        const ImportedFilters imported = ImportFilters(line, Channel(), 1);
        ASSERT_TRUE(imported.Settings) << imported.Error;
        ASSERT_EQ(imported.Report.size(), 1u);
        EXPECT_EQ(imported.Report[0].Outcome, c.outcome);
        EXPECT_EQ(imported.Report[0].Text,
                  std::string("line 1, filter 1 (PK 1000 Hz -6 dB Q ") + c.report);
        // A dropped filter leaves band 1 flat, and its widthCode of -1 is not compared. A taken
        // one must still sit at 1000 Hz, whatever was done to its width.
        if (c.outcome == O::Dropped) {
            EXPECT_EQ(imported.Settings->Band(1).EQ_Gain, kFlatEqGainCode);
        } else {
            EXPECT_EQ(imported.Settings->Band(1).EQ_Q, c.widthCode);
            EXPECT_EQ(imported.Settings->Band(1).EQ_Freq, 1000);
        }
    }
}

// Between shelves of one kind the position decides, not the gain: the second low shelf goes
// although its 5 dB exceed the first one's 3 dB, unlike peaking filters, where the larger gain
// wins. The '12dB' after LS is not mistaken for the gain, which is reported as 5 dB.
TEST(FilterImport, OnlyTheFirstShelfOfEachKindIsTaken) {
    const std::string text =
        "Filter 1: ON LS Fc 80 Hz Gain 3 dB\n"
        "Filter 2: ON LS 12dB Fc 120 Hz Gain 5 dB\n"
        "Filter 3: ON HS Fc 20000 Hz Gain 12 dB\n";
    const ImportedFilters imported = ImportFilters(text, Channel(), 4);
    ASSERT_TRUE(imported.Settings);
    EXPECT_EQ(Texts(imported),
              (std::vector<std::string>{
                  "line 1, filter 1 (LS 80 Hz 3 dB): taken as the bass shelf (80 Hz, +3 dB, first "
                  "order)",
                  "line 2, filter 2 (LS 120 Hz 5 dB): dropped: a second low shelf; the one of line "
                  "1 is taken",
                  "line 3, filter 3 (HS 20000 Hz 12 dB): clamped into the treble shelf (20000 Hz, "
                  "+8 dB, first order): gain 12 dB held at 8 dB",
              }));
    // Gain code 24 is 8 + 16, the +8 dB at which the file's 12 dB was held.
    EXPECT_EQ(imported.Settings->Tone, (ToneSettings{80, 19, 20000, 24}));
}

// A later file without shelves replaces the bands an earlier import set, not its shelves:
// the report ends by saying which shelf stays, and how it is set. A flat shelf, a shelf the
// new file sets, and channel 5 (no shelves) need no word.
TEST(FilterImport, ShelvesAnEarlierImportSetAreToldToStay) {
    // Gives the channel two shelves that are not flat, which is what makes a later import speak of
    // them. The imports below start from this result, with Channel() used again where flat shelves
    // are wanted.
    const ImportedFilters first = ImportFilters(
        "Filter 1: ON LS Fc 80 Hz Gain 3 dB\nFilter 2: ON HS Fc 8000 Hz Gain -4 dB\n"
        "Filter 3: ON PK Fc 63 Hz Gain -5 dB Q 4\n",
        Channel(), 2);
    ASSERT_TRUE(first.Settings);
    const ToneSettings earlier = first.Settings->Tone;
    // Treble code 12 is -4 dB (16 - 4). The texts expected further down quote these values, so
    // there is no point in going on without them.
    ASSERT_EQ(earlier, (ToneSettings{80, 19, 8000, 12}));

    const std::string bandsOnly = "Filter 1: ON PK Fc 250 Hz Gain -3 dB Q 2\n";
    const ImportedFilters second = ImportFilters(bandsOnly, *first.Settings, 2);
    ASSERT_TRUE(second.Settings);
    EXPECT_EQ(Texts(second),
              (std::vector<std::string>{
                  "line 1, filter 1 (PK 250 Hz -3 dB Q 2): snapped into band 1 (250 Hz, -3 dB, "
                  "0.70 oct): bandwidth by -0.01 oct",
                  "no low shelf in the file: the bass shelf (80 Hz, +3 dB, first order) stays as "
                  "it is; set its level to 0 dB on the panel for the file's filters alone",
                  "no high shelf in the file: the treble shelf (8000 Hz, -4 dB, first order) "
                  "stays as it is; set its level to 0 dB on the panel for the file's filters "
                  "alone",
              }));
    EXPECT_EQ(Outcomes(second), (std::vector<FilterOutcome>{O::Snapped, O::Kept, O::Kept}));
    EXPECT_EQ(second.Report[1].Line, 0u);
    EXPECT_EQ(second.Settings->Tone, earlier) << "what the report says stays, stays";
    EXPECT_EQ(second.Settings->Band(2).EQ_Gain, kFlatEqGainCode) << "the bands are replaced";

    // The new file's own low shelf: only the treble shelf is told.
    const ImportedFilters withBass =
        ImportFilters(bandsOnly + "Filter 2: ON LS Fc 100 Hz Gain 2 dB\n", *first.Settings, 2);
    ASSERT_TRUE(withBass.Settings);
    EXPECT_EQ(Outcomes(withBass), (std::vector<FilterOutcome>{O::Snapped, O::Taken, O::Kept}));
    // With a start position of 0, rfind can match at the beginning of the text alone, so this
    // checks how the entry starts.
    EXPECT_EQ(withBass.Report.back().Text.rfind("no high shelf in the file: ", 0), 0u);
    // Flat shelves, and channel 5, have nothing to tell.
    EXPECT_EQ(Outcomes(ImportFilters(bandsOnly, Channel(), 2)),
              std::vector<FilterOutcome>{O::Snapped});
    // The copy has both shelves away from flat, so the lack of Kept entries comes from the channel
    // being 5.
    ChannelSettings five = *first.Settings;
    EXPECT_EQ(Outcomes(ImportFilters("Filter 1: ON PK Fc 100 Hz Gain -3 dB Q 2\n", five, 5)),
              std::vector<FilterOutcome>{O::Snapped});
}

// A refusal leaves Settings empty and puts one message into Error. A preamp line gets a report
// entry beside real filters, but alone it does not make a filter file.
TEST(FilterImport, RefusesWhatIsNoFilterFile) {
    struct Case {
        const char* name;
        std::string text;
        int channel;
        const char* error;
    };
    const Case cases[] = {
        {"empty", "", 1,
         "no filters in it (lines such as 'Filter 1: ON PK Fc 63 Hz Gain -5 dB Q 4' expected)"},
        {"a measurement", "20 70\n40 71\n", 1,
         "no filters in it (lines such as 'Filter 1: ON PK Fc 63 Hz Gain -5 dB Q 4' expected)"},
        {"the title only", "Filter Settings file\n", 1,
         "no filters in it (lines such as 'Filter 1: ON PK Fc 63 Hz Gain -5 dB Q 4' expected)"},
        {"a preamp only", "Preamp: -3 dB\n", 1,
         "no filters in it (lines such as 'Filter 1: ON PK Fc 63 Hz Gain -5 dB Q 4' expected)"},
        {"binary", std::string("Filter 1: ON PK Fc 63 Hz Gain -5 dB Q 4\n\0\x01\x02", 43), 1,
         "line 2: binary data, not a filter file"},
        {"channel 0", kRewWithQ, 0, "channel 0: must be 1..5"},
        {"channel 6", kRewWithQ, 6, "channel 6: must be 1..5"},
    };
    for (const Case& c : cases) {
        const ImportedFilters imported = ImportFilters(c.text, Channel(), c.channel);
        EXPECT_FALSE(imported.Settings) << c.name;
        EXPECT_EQ(imported.Error, c.error) << c.name;
    }
}

class FilterFile : public testing::TempFolder {};

TEST_F(FilterFile, ReadsAFileAndNamesItInEveryError) {
    const fs::path path = Path("front-left.txt");
    // The stream is a temporary that closes at the end of this statement, so the text is on file
    // before ReadFilterFile opens it. Binary mode keeps the line ends as written.
    std::ofstream(path, std::ios::binary) << kRewWithQ;
    const ImportedFilters imported = ReadFilterFile(path, Channel(), 1);
    ASSERT_TRUE(imported.Settings) << imported.Error;
    // Nine filter lines give nine entries. The file sets both shelves, so no closing line about a
    // shelf that stays is added.
    EXPECT_EQ(imported.Report.size(), 9u);

    EXPECT_EQ(ReadFilterFile(Path("missing.txt"), Channel(), 1).Error,
              Path("missing.txt").string() + ": no such file");
    const fs::path empty = Path("empty.txt");
    std::ofstream(empty, std::ios::binary) << "";
    // The same message that ImportFilters gives for an empty text, with the path and a colon in
    // front.
    EXPECT_EQ(ReadFilterFile(empty, Channel(), 1).Error,
              empty.string() +
                  ": no filters in it (lines such as 'Filter 1: ON PK Fc 63 Hz Gain -5 dB Q 4' "
                  "expected)");
    const fs::path huge = Path("huge.txt");
    std::ofstream(huge, std::ios::binary) << kRewWithQ;
    // Growing the file pads it with zero bytes, which would count as binary data if they were
    // parsed. The message about the size shows that the size is checked first.
    fs::resize_file(huge, 2u * 1024u * 1024u);
    EXPECT_EQ(ReadFilterFile(huge, Channel(), 1).Error,
              huge.string() + ": larger than 1 MB, too large for filter settings");
}

}  // namespace
}  // namespace orvan
