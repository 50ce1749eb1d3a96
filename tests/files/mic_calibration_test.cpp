/*
 * Runs ParseMicCalibration over texts it must accept and texts it must refuse, then applies a
 * parsed curve to measured levels with ApplyCalibration. A parse gives either a calibration or an
 * error text, so the tests assert the calibration before they dereference it and print the error
 * when it is absent.
 */
#include "files/mic_calibration.h"

#include <gtest/gtest.h>

#include <string>

#include "measure/response.h"

namespace orvan {
namespace {

TEST(MicCalibrationTest, ReadsTheCurveAndTheSensitivity) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t points;
        double sensitivity;
    };
    // Points count lines, not numbers: the first text mixes lines of two and three numbers and
    // still gives 3. Without a sensitivity header the result is 0 dB.
    const Case cases[] = {
        {"with a sensitivity header",
         "\"Sens Factor =-1.378dB, SERNO: 7012345\"\r\n20.0 -0.80 0\r\n1000 0.0\r\n20000 2.5 "
         "-3\r\n",
         3, -1.378},
        {"spaces and a plus sign", "* Sens Factor = +0.5 dB\n10 1\n20000 -1\n", 2, 0.5},
        {"no header at all", "20 1.5\n200 0.2\n2000 0\n", 3, 0.0},
        {"comments among the lines", "* mic\n20 1\n; note\n40 0.5\n", 2, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImportedCalibration parsed = ParseMicCalibration(c.text);
        ASSERT_TRUE(parsed.calibration) << parsed.error;
        EXPECT_EQ(parsed.calibration->Hz.size(), c.points);
        EXPECT_DOUBLE_EQ(parsed.calibration->SensitivityDb, c.sensitivity);
    }
}

TEST(MicCalibrationTest, RefusesWhatIsNoCalibration) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Line numbers in the messages start at 1 and count header lines too. "Sens Factor = -1.2" is
    // refused although its number is readable, because the unit dB is absent.
    const Case cases[] = {
        {"Sens Factor =abc\n20 1\n40 2\n", "line 1: 'Sens Factor =abc' has no sensitivity in dB"},
        {"Sens Factor = -1.2\n20 1\n40 2\n",
         "line 1: 'Sens Factor = -1.2' has no sensitivity in dB"},
        {"20 1\n", "only 1 point; at least 2 are needed"},
        {"20 1\n10 2\n", "line 2: frequency 10 Hz is not above the 20 Hz of line 1"},
        {"20 1\n+-40 2\n", nullptr},  // refused with the importer's own words
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ImportedCalibration parsed = ParseMicCalibration(c.text);
        EXPECT_FALSE(parsed.calibration);
        if (c.error != nullptr) {
            EXPECT_EQ(parsed.error, c.error);
        } else {
            // Only the line number is pinned here; the rest of the wording may change.
            EXPECT_NE(parsed.error.find("line 2:"), std::string::npos) << parsed.error;
        }
    }
}

// The microphone's deviation and sensitivity come off the measured levels.
TEST(MicCalibrationTest, IsTakenOffTheResponse) {
    const ImportedCalibration parsed =
        ParseMicCalibration("Sens Factor =-2dB\n100 1\n1000 0\n10000 3\n");
    ASSERT_TRUE(parsed.calibration) << parsed.error;
    MeasuredResponse response{{50, 100, 1000, 10000, 20000}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}};
    ApplyCalibration(response, *parsed.calibration);
    // The result is the level minus the curve minus the sensitivity: at 100 Hz, 0 - 1 - (-2) = 1.
    // Outside the curve its end points hold, so 50 Hz takes the 1 dB of 100 Hz and 20000 Hz the 3
    // dB of 10000 Hz.
    const double expected[] = {-1 + 2, -1 + 2, 0 + 2, -3 + 2, -3 + 2};
    for (std::size_t i = 0; i < response.Db.size(); ++i) {
        EXPECT_NEAR(response.Db[i], expected[i], 1e-9) << response.Hz[i];
    }
}

}  // namespace
}  // namespace orvan
