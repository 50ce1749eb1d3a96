/*
 * Gives ParseMeasurement text in the shapes that measurement programs export, and checks that it
 * yields either the points or an error, which names the line when one line is at fault. A line is
 * passed over as a header or comment, read as frequency, level and optional phase, or refused; the
 * points must also rise in frequency and be numerous enough. DataLines() and kRewExport supply
 * valid text, and several refusal cases join a bad line to it. ReadMeasurementFile is tried on
 * files that the MeasurementFile fixture writes, where the path leads the error.
 */
#include "files/measurement_import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace orvan {
namespace {

namespace fs = std::filesystem;

// Ten lines of data, "frequency level phase", each ending in `end`; frequencies 20, 40, 80 …
std::string DataLines(const std::string& separator = " ", const std::string& end = "\n") {
    std::string text;
    double hz = 20.0;
    for (int i = 0; i < 10; ++i, hz *= 2.0) {
        text +=
            std::to_string(hz) + separator + std::to_string(70.0 + i) + separator + "-12.5" + end;
    }
    return text;
}

// As a measurement program writes its text export: a block of '*' comments, then the data.
const std::string kRewExport =
    "* Measurement data measured by REW V5.20\n"
    "* Source: Line 1/2 (measurement microphone), Left\n"
    "* Format: 48kHz, 24-bit\n"
    "* Dated: 12-Mar-2026 10:15:02\n"
    "* REW Settings:\n"
    "*  C-weighting compensation: Off\n"
    "*  Target level: 75.0 dB\n"
    "* Note: driver's door, head rest\n"
    "* Measurement: Front L\n"
    "* Smoothing: None\n"
    "* Frequency Step: 0.0120 octaves\n"
    "*\n"
    "* Freq(Hz) SPL(dB) Phase(degrees)\n"
    "2.000000 61.512 -154.3126\n"
    "2.016699 61.600 -153.8812\n"
    "2.033537 61.713 -153.4481\n"
    "20.00000 74.021 21.5000\n"
    "100.0000 79.410 -40.125\n"
    "1000.000 81.250 12.0\n"
    "4000.000 78.800 80.5\n"
    "10000.00 76.100 -120.75\n"
    "20000.00 70.010 3.25\n"
    "24000.00 64.900 -1.0\n";

TEST(MeasurementImport, ReadsTheCommonExports) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t points;
        double firstHz;
        double firstDb;
        double lastHz;
        double lastDb;
    };
    // Fields may be separated by blanks, tabs, commas or semicolons, yet a line that starts with a
    // semicolon and goes on in words is passed over. So are rules of dashes, and words after a
    // sign, both before and after the data. The last line needs no line end. The byte-order mark
    // is a literal of its own because the F of 'Freq' would otherwise be read as a further hex
    // digit of \xBF.
    const Case cases[] = {
        {"text export with comments", kRewExport, 10, 2.0, 61.512, 24000.0, 64.9},
        {"FRD with tabs", DataLines("\t"), 10, 20.0, 70.0, 10240.0, 79.0},
        {"CSV with a header", "Frequency,SPL,Phase\n" + DataLines(","), 10, 20.0, 70.0, 10240.0,
         79.0},
        {"CSV with blanks after the commas", DataLines(", "), 10, 20.0, 70.0, 10240.0, 79.0},
        {"semicolons", "# freq;level\n" + DataLines(";"), 10, 20.0, 70.0, 10240.0, 79.0},
        {"CRLF and a byte-order mark",
         "\xEF\xBB\xBF"
         "Freq SPL\r\n" +
             DataLines(" ", "\r\n"),
         10, 20.0, 70.0, 10240.0, 79.0},
        {"lone CR", DataLines(" ", "\r"), 10, 20.0, 70.0, 10240.0, 79.0},
        {"no phase, blank lines, comments between",
         "; from the analyser\n\n20 70\n40 71\n# half way\n80 72\n160 73\n   \n320 74\n640 75\n"
         "1280 76\n2560 77\n5120 78\n10240 79",
         10, 20.0, 70.0, 10240.0, 79.0},
        {"signs, exponents and points",
         "+2e1 -3.5\n4e1 .5\n80. +1\n1.6E2 -0.25\n320 0\n640 0\n"
         "1280 0\n2560 0\n5120 0\n1.024e+4 -1e-1\n",
         10, 20.0, -3.5, 10240.0, -0.1},
        {"rules and dashes between the header and the data",
         "Frequency Level\n---------------\n- measured at the driver's seat -\n+ smoothed\n"
         "...\n" +
             DataLines() + "--\n",
         10, 20.0, 70.0, 10240.0, 79.0},
        {"dBFS levels below zero",
         "20 -40\n40 -41\n80 -42\n160 -43\n320 -44\n640 -45\n1280 -46\n"
         "2560 -47\n5120 -48\n10240 -49\n",
         10, 20.0, -40.0, 10240.0, -49.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImportedMeasurement imported = ParseMeasurement(c.text);
        ASSERT_TRUE(imported.measurement) << imported.error;
        const Measurement& m = *imported.measurement;
        ASSERT_EQ(m.Hz.size(), c.points);
        ASSERT_EQ(m.Db.size(), c.points);
        // Values are compared at the two ends alone; the counts above catch a point lost or added
        // in between.
        EXPECT_DOUBLE_EQ(m.Hz.front(), c.firstHz);
        EXPECT_DOUBLE_EQ(m.Db.front(), c.firstDb);
        EXPECT_DOUBLE_EQ(m.Hz.back(), c.lastHz);
        EXPECT_DOUBLE_EQ(m.Db.back(), c.lastDb);
        EXPECT_EQ(imported.error, "");
    }
}

TEST(MeasurementImport, RefusesBadInputNamingTheLine) {
    const std::string good = DataLines();  // lines 1..10
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"empty", "", "no measurement points in it (lines of 'frequency level [phase]' expected)"},
        {"headers only", "* Freq(Hz) SPL(dB)\n# nothing measured\nFrequency Level\n",
         "no measurement points in it (lines of 'frequency level [phase]' expected)"},
        {"a picture", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
         "line 2: binary data, not a text export"},
        {"a NUL in the data", good + std::string("20480 80\0 1\n", 12),
         "line 11: binary data, not a text export"},
        {"nan level", "20 70\n40 nan\n", "line 2: 'nan' is not a finite number"},
        {"NaN frequency", "NaN 70\n", "line 1: 'NaN' is not a finite number"},
        {"infinite level", "20 70\n40 -inf 3\n", "line 2: '-inf' is not a finite number"},
        {"infinite frequency", "inf 70\n", "line 1: 'inf' is not a finite number"},
        {"frequencies falling", "20 70\n40 70\n30 70\n",
         "line 3: frequency 30 Hz is not above the 40 Hz of line 2"},
        {"a frequency twice", "20 70\n# note\n40 70\n40 71\n",
         "line 4: frequency 40 Hz is not above the 40 Hz of line 3"},
        {"below 1 Hz", "0.5 70\n", "line 1: frequency 0.5 Hz is outside 1 Hz..100 kHz"},
        {"zero", "0 70\n", "line 1: frequency 0 Hz is outside 1 Hz..100 kHz"},
        {"negative", "-20 70\n", "line 1: frequency -20 Hz is outside 1 Hz..100 kHz"},
        {"above 100 kHz", good + "200000 70\n",
         "line 11: frequency 200000 Hz is outside 1 Hz..100 kHz"},
        {"a frequency alone", "20 70\n40\n",
         "line 2: a frequency without a level (a line of data is 'frequency level [phase]')"},
        {"units glued on", "20Hz 70dB\n",
         "line 1: '20Hz' is not a number (a line of data is 'frequency level [phase]')"},
        {"units after the numbers", "20 70 dB\n",
         "line 1: 'dB' is not a number (a line of data is 'frequency level [phase]')"},
        {"decimal commas and semicolons", "20,0;70,5\n",
         "line 1: '20,0' has a decimal comma; export with a decimal point"},
        {"decimal commas and tabs", "Freq\tSPL\n20,000\t70,512\n",
         "line 2: '20,000' has a decimal comma; export with a decimal point"},
        {"a level beyond reason", "20 70\n40 900\n", "line 2: level 900 dB is beyond -500..500 dB"},
        {"nine points", "20 1\n40 1\n80 1\n160 1\n320 1\n640 1\n1280 1\n2560 1\n5120 1\n",
         "only 9 points; at least 10 are needed"},
        {"number too large to read", "1e999 70\n",
         "line 1: '1e999' is not a number (a line of data is 'frequency level [phase]')"},
    };
    for (const Case& c : cases) {
        const ImportedMeasurement imported = ParseMeasurement(c.text);
        // The points before the bad line are not handed over either; one bad line costs the whole
        // measurement.
        EXPECT_FALSE(imported.measurement) << c.name;
        EXPECT_EQ(imported.error, c.error) << c.name;
    }
}

// A line that starts like a number but is none is neither data nor a comment: passed over,
// it would lose a point unseen. The error gives its number and its text.
TEST(MeasurementImport, ALineOfNeitherDataNorCommentIsRefusedWithItsText) {
    const std::string good = DataLines();  // lines 1..10
    const std::string shape = " (a line of data is 'frequency level [phase]')";
    struct Case {
        std::string text;
        std::string error;
    };
    // What decides is a digit after the leading signs and points: '---' and '- measured at' pass
    // as remarks in the test of good exports, while '--5 70' does not. Good lines before or after
    // do not save the text. The message quotes the line without its outer blanks, then its first
    // field, which ends at the comma in '+-1,000'. In the last case the quoted line is cut to 60
    // characters (2 signs and 58 digits) plus '...', but the field is given whole.
    const Case cases[] = {
        {"20 70\n+-1000 80\n",
         "line 2: '+-1000 80' is neither data nor a comment: '+-1000' is not a number" + shape},
        {good + "--5 70\n",
         "line 11: '--5 70' is neither data nor a comment: '--5' is not a number" + shape},
        {"Freq SPL\n-+20\t70\n" + good,
         "line 2: '-+20\t70' is neither data nor a comment: '-+20' is not a number" + shape},
        {"..5 70\n",
         "line 1: '..5 70' is neither data nor a comment: '..5' is not a number" + shape},
        {"  +.-5, 70  \r\n" + good,
         "line 1: '+.-5, 70' is neither data nor a comment: '+.-5' is not a number" + shape},
        {"+-1,000 80\n",
         "line 1: '+-1,000 80' is neither data nor a comment: '+-1' is not a number" + shape},
        {"-+" + std::string(100, '1') + " 70\n",
         "line 1: '-+" + std::string(58, '1') + "...' is neither data nor a comment: '-+" +
             std::string(100, '1') + "' is not a number" + shape},
    };
    for (const Case& c : cases) {
        const ImportedMeasurement imported = ParseMeasurement(c.text);
        EXPECT_FALSE(imported.measurement) << c.text;
        EXPECT_EQ(imported.error, c.error) << c.text;
    }
}

TEST(MeasurementImport, ATargetCurveMayHaveFewerPoints) {
    const std::string house = "20 6\n100 3\n1000 0\n20000 -4\n";
    // The second argument is the least number of points, 10 when left out, so the same four lines
    // pass here and fail in the last check. The message also switches to 'point' when there is
    // just one.
    const ImportedMeasurement imported = ParseMeasurement(house, 2);
    ASSERT_TRUE(imported.measurement) << imported.error;
    EXPECT_EQ(imported.measurement->Hz, (std::vector<double>{20, 100, 1000, 20000}));
    EXPECT_EQ(ParseMeasurement("20 6\n", 2).error, "only 1 point; at least 2 are needed");
    EXPECT_EQ(ParseMeasurement(house).error, "only 4 points; at least 10 are needed");
}

// In the second text one line of three has no phase. The other two phases are then discarded, as a
// shorter list would no longer match the points by index, but the measurement itself is accepted.
// The fourth column in the first text, 0.7, is passed over and does not disturb the phase.
TEST(MeasurementImport, ThePhaseIsKeptOnlyWhenEveryPointHasOne) {
    const struct {
        const char* text;
        std::vector<double> phases;
    } cases[] = {
        {"20 6 -10.5\n100 3 170\n1000 0 -179.9 0.7\n", {-10.5, 170, -179.9}},
        {"20 6 -10.5\n100 3\n1000 0 12\n", {}},
        {"20 6\n100 3\n1000 0\n", {}},
    };
    for (const auto& c : cases) {
        const ImportedMeasurement imported = ParseMeasurement(c.text, 2);
        ASSERT_TRUE(imported.measurement) << imported.error;
        EXPECT_EQ(imported.phaseDeg, c.phases) << c.text;
    }
}

class MeasurementFile : public testing::TempFolder {
  protected:
    fs::path Write(const std::string& name, const std::string& text) {
        const fs::path path = Path(name);
        // The stream is a temporary that closes at the end of this statement, so the caller can
        // read the file at once. Binary mode keeps the bytes as given, line ends included.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

TEST_F(MeasurementFile, ReadsAFileAndNamesItInEveryError) {
    const ImportedMeasurement good = ReadMeasurementFile(Write("front-left.txt", kRewExport));
    ASSERT_TRUE(good.measurement) << good.error;
    EXPECT_EQ(good.measurement->Hz.size(), 10u);

    // After the path comes the same message that ParseMeasurement gives for this text.
    const fs::path bad = Write("bad.txt", "20 70\n40 nan\n");
    EXPECT_EQ(ReadMeasurementFile(bad).error,
              bad.string() + ": line 2: 'nan' is not a finite number");
    EXPECT_EQ(ReadMeasurementFile(Path("missing.txt")).error,
              Path("missing.txt").string() + ": no such file");
    // A folder exists but cannot be read as a file, so its message differs from that of a missing
    // path.
    fs::create_directory(Path("folder"));
    EXPECT_EQ(ReadMeasurementFile(Path("folder")).error,
              Path("folder").string() + ": cannot be read");
}

TEST_F(MeasurementFile, RefusesAHugeFileWithoutReadingIt) {
    // 200 MB of nothing: the file system keeps it sparse, so it costs no disk; reading it
    // would still take seconds and 200 MB of memory.
    const fs::path huge = Write("huge.txt", "20 70\n");
    // Ten times the limit. The valid first line stays in front, so the refusal must come from the
    // size.
    fs::resize_file(huge, 200u * 1024u * 1024u);
    const ImportedMeasurement imported = ReadMeasurementFile(huge);
    EXPECT_FALSE(imported.measurement);
    EXPECT_EQ(imported.error,
              huge.string() + ": larger than 20 MB, too large for a measurement export");
    // Just at the limit, it is read (and refused for what is in it).
    fs::resize_file(huge, kMaxMeasurementBytes);
    EXPECT_EQ(ReadMeasurementFile(huge).error,
              huge.string() + ": line 2: binary data, not a text export");
}

}  // namespace
}  // namespace orvan
