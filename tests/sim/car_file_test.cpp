/*
 * The tests cover a car description from JSON text to the sound at the microphone. One valid
 * document is parsed and checked field by field, then broken in one place at a time to check the
 * exact error. Reading from disk and the built-in default car are checked next. The last tests
 * parse the same document again, strip the car down to one or two effects, and compare
 * SpeakerToMicrophone with hand calculations, so a change to the numbers in that document affects
 * them too.
 */
#include "sim/car_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <numbers>
#include <string>

#include "tests/support/sim_car.h"
#include "tests/support/temp_folder.h"

namespace orvan {
namespace {

// A car with everything a document may hold, for the refusals to break one thing at a time.
const std::string kGoodCar = R"({
  "format": "orvan-sim-car", "version": 1, "name": "test",
  "positions": ["driver", "passenger"],
  "speakers": [
    { "address": 1, "channel": 1, "kind": "tweeter",
      "sections": [ { "type": "highpass2", "hz": 2000, "q": 0.7 } ],
      "sensitivity_db": -4, "input": 2, "distances_cm": [80, 120],
      "reflection": { "extra_cm": 30, "level_db": -6 } }
  ],
  "cabin": { "gain": { "corner_hz": 60, "db": 12 },
             "modes": [ { "hz": 50, "q": 5, "gain_db": [3, -3] } ] },
  "microphone": { "sections": [ { "type": "highshelf", "hz": 9000, "db": 2 } ],
                  "sensitivity_db": -1, "noise_dbfs": -90, "seed": 4 },
  "interface": { "inputs": 2, "offset_samples": 512, "block_frames": 256, "lost_blocks": [7] }
})";

// Changes the first match and no other, so `from` has to be long enough to hit the intended spot.
// The text is taken by value, leaving kGoodCar intact for the next case.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string. The text then goes back unchanged.
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(CarFile, ADocumentReadsIntoTheCar) {
    const ParsedCarModel parsed = ParseCarModel(kGoodCar);
    // Stops before the empty optional is dereferenced and prints the parser's reason.
    ASSERT_TRUE(parsed.car) << parsed.error;
    const CarModel& car = *parsed.car;
    EXPECT_EQ(car.Positions, (std::vector<std::string>{"driver", "passenger"}));
    ASSERT_EQ(car.Speakers.size(), 1u);
    const CarSpeaker& tweeter = car.Speakers[0];
    EXPECT_EQ(tweeter.Kind, "tweeter");
    EXPECT_EQ(tweeter.Input, 2);
    // The document gives no polarity, which must mean normal.
    EXPECT_FALSE(tweeter.Inverted);
    EXPECT_EQ(tweeter.DistancesCm, (std::vector<double>{80.0, 120.0}));
    ASSERT_EQ(tweeter.Sections.size(), 1u);
    EXPECT_EQ(tweeter.Sections[0].Kind, FilterKind::HighPass2);
    EXPECT_DOUBLE_EQ(tweeter.Sections[0].Q, 0.7);
    EXPECT_DOUBLE_EQ(tweeter.ReflectionExtraCm, 30.0);
    ASSERT_EQ(car.Modes.size(), 1u);
    EXPECT_EQ(car.Modes[0].GainDb, (std::vector<double>{3.0, -3.0}));
    EXPECT_DOUBLE_EQ(car.CabinGainDb, 12.0);
    // The file gives decibels but the filter holds a linear factor: 2 dB is 10^(2/20) = 10^0.1,
    // about 1.259.
    EXPECT_NEAR(car.Microphone.Sections.at(0).Gain, std::pow(10.0, 0.1), 1e-12);
    EXPECT_EQ(car.Microphone.Seed, 4u);
    EXPECT_EQ(car.Interface.OffsetSamples, 512u);
    EXPECT_EQ(car.Interface.BlockFrames, 256u);
    EXPECT_EQ(car.Interface.LostBlocks, (std::vector<std::size_t>{7}));
    // Compares addresses, so the result must point into the car itself and not at a copy.
    EXPECT_EQ(FindSpeaker(car, 1, 1), &car.Speakers[0]);
    EXPECT_EQ(FindSpeaker(car, 1, 2), nullptr);
}

TEST(CarFile, BadDocumentsAreRefusedWithWhereAndWhy) {
    // Errors start with the path to the faulty value, with list indexes counted from 0. Some
    // limits come from elsewhere in the document: input 3 is refused because the interface has 2
    // inputs, and the lists need 2 values because there are 2 positions. Emptying the positions
    // also makes those lists the wrong length, yet the positions must be the fault reported. The
    // last row closes the first speaker early and opens a second on the same channel, which then
    // takes over the original reflection.
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"[1, 2]", "not a JSON object"},
        {"{\"format\": ", "not a JSON object"},
        {Replaced(kGoodCar, "orvan-sim-car", "orvan-sim-state"),
         "format 'orvan-sim-state' is not orvan-sim-car"},
        {Replaced(kGoodCar, "\"version\": 1", "\"version\": 2"),
         "version 2 is not one this program reads (1)"},
        {Replaced(kGoodCar, "[\"driver\", \"passenger\"]", "[]"),
         "positions must name at least one microphone position"},
        {Replaced(kGoodCar, "\"address\": 1", "\"address\": 11"),
         "speakers[0].address must be a whole number from 1 to 10"},
        {Replaced(kGoodCar, "\"channel\": 1", "\"channel\": 0"),
         "speakers[0].channel must be a whole number from 1 to 5"},
        {Replaced(kGoodCar, "\"kind\": \"tweeter\"", "\"kind\": \"horn\""),
         "speakers[0].kind 'horn' is not one of tweeter, midrange, midbass, woofer, subwoofer, "
         "fullrange"},
        {Replaced(kGoodCar, "\"highpass2\"", "\"bandpass\""),
         "speakers[0].sections[0].type 'bandpass' is not one of lowpass1, highpass1, lowpass2, "
         "highpass2, peaking, lowshelf, highshelf"},
        {Replaced(kGoodCar, "\"hz\": 2000, \"q\": 0.7", "\"hz\": 2000"),
         "speakers[0].sections[0].q is missing"},
        {Replaced(kGoodCar, "\"hz\": 2000", "\"hz\": 0"),
         "speakers[0].sections[0].hz must be a number from 1 to 100000"},
        {Replaced(kGoodCar, "[80, 120]", "[80]"),
         "speakers[0].distances_cm must hold 2 distances (one per position)"},
        {Replaced(kGoodCar, "[80, 120]", "[80, -1]"),
         "speakers[0].distances_cm must hold numbers from 1 to 2000"},
        {Replaced(kGoodCar, "\"input\": 2", "\"input\": 3"),
         "speakers[0].input must be a whole number from 1 to 2"},
        {Replaced(kGoodCar, "\"sensitivity_db\": -4,",
                  "\"sensitivity_db\": -4, \"polarity\": "
                  "\"backwards\","),
         "speakers[0].polarity 'backwards' is not normal or inverted"},
        {Replaced(kGoodCar, "\"level_db\": -6", "\"level_db\": 3"),
         "speakers[0].reflection.level_db must be a number from -120 to 0"},
        {Replaced(kGoodCar, "[3, -3]", "[3]"),
         "cabin.modes[0].gain_db must hold 2 gains (one per position)"},
        {Replaced(kGoodCar, "\"noise_dbfs\": -90", "\"noise_dbfs\": 6"),
         "microphone.noise_dbfs must be a number from -200 to 0"},
        {Replaced(kGoodCar, "\"lost_blocks\": [7]", "\"lost_blocks\": [-7]"),
         "interface.lost_blocks must hold block numbers from 0 to 1000000"},
        {Replaced(kGoodCar, "\"distances_cm\": [80, 120],",
                  "\"distances_cm\": [80, 120] }, { \"address\": 1, \"channel\": 1, \"kind\": "
                  "\"woofer\", \"sensitivity_db\": 0, \"distances_cm\": [1, 2],"),
         "speakers[1] is on AMP-1 CH1 as speakers[0] is"},
    };
    for (const auto& c : cases) {
        const ParsedCarModel parsed = ParseCarModel(c.text);
        EXPECT_FALSE(parsed.car);
        EXPECT_EQ(parsed.error, c.error);
    }
}

// A suite name of its own is needed, since GoogleTest does not let TEST and TEST_F share one.
class CarFileOnDisk : public testing::TempFolder {};

TEST_F(CarFileOnDisk, AFileIsReadAndItsFaultsNamedAfterIt) {
    const std::filesystem::path good = Path("car.json");
    testing::WriteWhole(good, kGoodCar);
    const ParsedCarModel read = ReadCarModelFile(good);
    ASSERT_TRUE(read.car) << read.error;
    EXPECT_EQ(read.car->Name, "test");
    const std::filesystem::path missing = Path("none.json");
    // For files, the path is put in front of the message, both when the file cannot be found and
    // when its contents are refused.
    EXPECT_EQ(ReadCarModelFile(missing).error, missing.string() + ": no such file");
    const std::filesystem::path bad = Path("bad.json");
    // An empty object is valid JSON, so it gets past the first check and fails on the first
    // missing key.
    testing::WriteWhole(bad, "{}");
    EXPECT_EQ(ReadCarModelFile(bad).error, bad.string() + ": document.format is missing");
}

TEST(CarFile, TheShippedCarIsTheOneBuiltIn) {
    const ParsedCarModel shipped = ReadCarModelFile(ORVAN_DEFAULT_CAR_FILE);
    ASSERT_TRUE(shipped.car) << shipped.error;
    const CarModel& builtIn = DefaultCarModel();
    // Must hold before the loop, which indexes both lists with the same `i`.
    ASSERT_EQ(builtIn.Speakers.size(), shipped.car->Speakers.size());
    EXPECT_EQ(builtIn.Positions, shipped.car->Positions);
    for (std::size_t i = 0; i < builtIn.Speakers.size(); ++i) {
        EXPECT_EQ(builtIn.Speakers[i].Name, shipped.car->Speakers[i].Name);
        EXPECT_EQ(builtIn.Speakers[i].DistancesCm, shipped.car->Speakers[i].DistancesCm);
    }
    // It fits the demo bus (1=5ch, 2=4ch, 3=2ch, 4=sub): every speaker sits on a channel the
    // amplifier at its address has.
    const std::vector<std::vector<int>> demo = {{}, {1, 2, 3, 4, 5}, {1, 2, 3, 4}, {1, 2}, {5}};
    for (const CarSpeaker& speaker : builtIn.Speakers) {
        // Keeps the lookup below within the five entries.
        ASSERT_LT(speaker.Address, 5) << speaker.Name;
        const std::vector<int>& channels = demo[static_cast<std::size_t>(speaker.Address)];
        EXPECT_NE(std::ranges::find(channels, speaker.Channel), channels.end()) << speaker.Name;
    }
}

TEST(CarModel, TheMicrophoneHearsTheDirectSoundAtItsDistanceAndTheReflectionAfterIt) {
    ParsedCarModel parsed = ParseCarModel(kGoodCar);
    ASSERT_TRUE(parsed.car);
    CarModel car = *parsed.car;
    // A reference into the copied car, so the edits below change the car as well as the speaker
    // passed on its own.
    CarSpeaker& speaker = car.Speakers[0];
    // With the filters, modes, cabin gain and reflection gone, what remains is distance, delay and
    // the two sensitivities.
    speaker.Sections.clear();
    car.Microphone.Sections.clear();
    car.Modes.clear();
    car.CabinGainDb = 0.0;
    speaker.ReflectionExtraCm = 0.0;
    // 200 cm: half the level of 1 m, -4 dB of the speaker and -1 dB of the microphone, and
    // 200 / 34300 s late.
    speaker.DistancesCm = {200.0, 50.0};
    for (const double hz : {100.0, 1234.0, 15000.0}) {
        const std::complex<double> h = SpeakerToMicrophone(car, speaker, 1, hz);
        // Level falls with distance from a reference of 100 cm: 100 / 200 = 0.5. The sensitivities
        // add up to -5 dB, a factor of about 0.562, so the result is about 0.281.
        EXPECT_NEAR(std::abs(h), 0.5 * std::pow(10.0, -5.0 / 20.0), 1e-12);
        const double lag = 2.0 * std::numbers::pi * hz * 200.0 / 34300.0;
        // The expected value borrows the measured magnitude, so this line tests the phase alone.
        EXPECT_NEAR(std::abs(h - std::polar(std::abs(h), -lag)), 0.0, 1e-9) << hz;
        // Positions count from 1. The second is at 50 cm, where 100 / 50 doubles the level, and
        // 10^-0.25 is the same -5 dB.
        EXPECT_NEAR(std::abs(SpeakerToMicrophone(car, speaker, 2, hz)), 2.0 * std::pow(10.0, -0.25),
                    1e-12);
    }
    // The reflection, 30 cm longer and 6 dB down, fills in and cancels in turn: at the
    // frequency it arrives half a period late, the two subtract.
    speaker.ReflectionExtraCm = 30.0;
    const double direct = 0.5;
    // The reflected path is 200 + 30 = 230 cm, so distance divides it by 2.3 on top of its -6 dB:
    // about 0.501 / 2.3 = 0.218.
    const double reflected = std::pow(10.0, -6.0 / 20.0) / 2.3;
    // 30 cm take about 0.875 ms, which is half a period at about 571.7 Hz. There the level is 0.5
    // - 0.218 = 0.282; at twice that frequency the reflection is a whole period late and the sum
    // is 0.718.
    const double halfPeriodHz = 34300.0 / (2.0 * 30.0);
    EXPECT_NEAR(
        std::abs(SpeakerToMicrophone(car, speaker, 1, halfPeriodHz)) / std::pow(10.0, -5.0 / 20.0),
        direct - reflected, 1e-9);
    EXPECT_NEAR(std::abs(SpeakerToMicrophone(car, speaker, 1, 2.0 * halfPeriodHz)) /
                    std::pow(10.0, -5.0 / 20.0),
                direct + reflected, 1e-9);
    // Turned round, everything is the other way.
    speaker.Inverted = true;
    // The normal and the inverted response must cancel completely. The lambda flips a copy, so
    // `speaker` stays inverted.
    EXPECT_NEAR(std::abs(SpeakerToMicrophone(car, speaker, 1, 440.0) +
                         [&] {
                             CarSpeaker normal = speaker;
                             normal.Inverted = false;
                             return SpeakerToMicrophone(car, normal, 1, 440.0);
                         }()),
                0.0, 1e-12);
    // The car has two positions, so a third hears nothing.
    EXPECT_EQ(SpeakerToMicrophone(car, speaker, 3, 440.0), std::complex<double>(0.0));
}

TEST(CarModel, TheCabinRisesBelowItsCornerAndItsModesDependOnThePosition) {
    ParsedCarModel parsed = ParseCarModel(kGoodCar);
    ASSERT_TRUE(parsed.car);
    CarModel car = *parsed.car;
    // A copy this time, so the edits to the speaker do not reach the car; the function is given
    // both.
    CarSpeaker speaker = car.Speakers[0];
    speaker.Sections.clear();
    car.Microphone.Sections.clear();
    speaker.ReflectionExtraCm = 0.0;
    // At 100 cm the distance factor is 1, which leaves the -5 dB of sensitivity for the helper
    // below to add back.
    speaker.DistancesCm = {100.0, 100.0};
    car.Modes.clear();
    // Captures by reference, so the modes restored further down take effect in later calls.
    const auto db = [&](int position, double hz) {
        return 20.0 * std::log10(std::abs(SpeakerToMicrophone(car, speaker, position, hz))) + 5.0;
    };
    EXPECT_NEAR(db(1, 5.0), 12.0, 0.1);      // all of the gain far below the corner
    EXPECT_NEAR(db(1, 60.0), 6.0, 1e-9);     // half of it at the corner
    EXPECT_NEAR(db(1, 20000.0), 0.0, 0.01);  // none far above it
    car.Modes = parsed.car->Modes;           // 50 Hz, +3 dB at the driver, -3 dB at the passenger
    // The expected cabin gain is two equal low shelves of 6 dB in a row, and doubling the decibels
    // of one gives the pair. Each contributes 3 dB at its 60 Hz corner, which agrees with the 6 dB
    // checked above.
    const double cabinAt50 =
        20.0 *
        std::log10(std::abs(
            FilterResponse({FilterKind::LowShelf, 60.0, 0.5, std::pow(10.0, 6.0 / 20.0)}, 50.0))) *
        2.0;
    // 50 Hz is the centre of the mode, where its full gain for the position is added to the
    // cabin's.
    EXPECT_NEAR(db(1, 50.0), cabinAt50 + 3.0, 1e-9);
    EXPECT_NEAR(db(2, 50.0), cabinAt50 - 3.0, 1e-9);
}

}  // namespace
}  // namespace orvan
