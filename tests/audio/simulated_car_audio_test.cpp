/*
 * Checks the simulated car's audio interface against the model it is built from. A test puts
 * amplifiers on a simulated bus, writes their registers, usually mutes all but one channel, and
 * then plays a signal through the interface on a virtual clock. Some tests pass the recording
 * through the sweep analysis and compare level, arrival or polarity with what the car and the
 * registers call for. Others compare samples, elapsed time or error texts directly. Registers are
 * written before the interface is built, and it has to be opened before it can play.
 */
#include "audio/simulated_car_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "link/register_map.h"
#include "link/virtual_clock.h"
#include "measure/analysis.h"
#include "model/crossover_mode.h"
#include "model/device_words.h"
#include "sim/car_file.h"
#include "tests/support/sim_car.h"

namespace orvan {
namespace {

using testing::MuteAllBut;
using testing::PlainCar;
using testing::PlainSpeaker;
using testing::PutEqBand;
using testing::PutRegister;
using testing::PutSection;

constexpr std::size_t kTail = 24000;  // half a second after the sweep

// The window that takes in the whole cabin at every frequency: what the car's own curve is.
ResponseWindow WholeResponse() {
    ResponseWindow window;
    // With the crossover at 0 the analysis uses one long window throughout, so reflections and
    // cabin modes stay in the curve as they do in the model.
    window.CrossoverHz = 0.0;
    return window;
}

// The recording is kept beside its analysis because some tests also look at its timing flag.
struct Session {
    DuplexRecording recording;
    SweepAnalysis analysis;
};

// One sweep played on every input of the car and analysed, as the measurement does it.
Session Measure(const SimulatedBus& bus, const CarModel& car, int position, double lowHz,
                double highHz, const SweepSettings& sweep = {}) {
    // A fresh clock and interface for each call, so that no earlier session influences this one.
    VirtualClock clock;
    SimulatedCarAudio audio(bus, car, clock, position);
    // Expectations and not assertions here: a fatal assertion needs a function that returns void,
    // and this one returns a value.
    EXPECT_TRUE(audio.Open()) << audio.LastErrorText();
    const std::vector<float> signal = MakeSweep(sweep);
    // The same sweep goes to each input, so the channel under test gets it whichever input feeds
    // it. Which speakers are heard is settled by muting on the bus.
    const std::vector<std::vector<float>> playback(audio.PlaybackChannels(), signal);
    Session session;
    session.recording = audio.PlayAndRecord(playback, kTail);
    EXPECT_FALSE(RecordingProblem(session.recording));
    // Channel 0 is the microphone. The offset tells the analysis where the sweep starts in the
    // recording, without which the arrival would come out late.
    session.analysis =
        AnalyseSweep(sweep, session.recording.Channels.at(0), session.recording.OffsetSamples,
                     WholeResponse(), lowHz, highHz);
    EXPECT_FALSE(session.analysis.refusal) << session.analysis.refusal.value_or("");
    return session;
}

double ModelDb(const SimulatedBus& bus, const CarModel& car, int address, int channel, int position,
               double hz) {
    // A missing response fails the expectation and then counts as 0, whose level is minus infinity
    // dB. The comparison below skips such a point instead of crashing on it.
    const auto h = CarChannelResponse(bus, car, address, channel, position, hz);
    EXPECT_TRUE(h.has_value());
    return 20.0 * std::log10(std::abs(h.value_or(0.0)));
}

// ---- The recording is the car's own response -------------------------------------------

struct ResponseCase {
    const char* name;
    int address;
    AmpKind kind;
    int channel;
    int position;
    double lowHz;
    double highHz;
    std::function<void(SimulatedBus&)> settings;  // sent before the sweep
};

// Each case runs the same comparison on another channel, seat and set of registers, so a new
// setting is covered by adding a row to the list.
class RecordingFollowsTheModel : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(RecordingFollowsTheModel, WithinAFifthOfADecibel) {
    const ResponseCase& c = GetParam();
    SimulatedBus bus;
    ASSERT_TRUE(bus.AddAmplifier(c.address, c.kind));
    c.settings(bus);
    MuteAllBut(bus, c.address, c.channel);
    const CarModel& car = DefaultCarModel();
    const Session session = Measure(bus, car, c.position, c.lowHz, c.highHz);
    const MeasuredResponse& measured = session.analysis.response;
    ASSERT_FALSE(measured.Hz.empty());
    // The first pass finds the model's highest level over the measured frequencies, and the second
    // compares the points within 30 dB of it. With a peak of 80 dB, a point modelled at 49 dB is
    // passed over and one at 50 dB is checked.
    double peak = -300.0;
    for (double hz : measured.Hz) {
        peak = std::max(peak, ModelDb(bus, car, c.address, c.channel, c.position, hz));
    }
    // Down in a stop band the noise has its say; the curve an installer reads is the rest.
    std::size_t compared = 0;
    for (std::size_t i = 0; i < measured.Hz.size(); ++i) {
        const double model = ModelDb(bus, car, c.address, c.channel, c.position, measured.Hz[i]);
        if (model < peak - 30.0) {
            continue;
        }
        ++compared;
        EXPECT_NEAR(measured.Db[i], model, 0.2) << c.name << " at " << measured.Hz[i] << " Hz";
    }
    // Without this the test could pass with nearly all points skipped.
    EXPECT_GT(compared, measured.Hz.size() / 2) << c.name;
}

// Writes nothing, so the amplifier keeps the registers it was added with.
void Factory(SimulatedBus&) {}

INSTANTIATE_TEST_SUITE_P(
    DefaultCar, RecordingFollowsTheModel,
    ::testing::Values(
        ResponseCase{"front left tweeter, factory settings", 1, AmpKind::FiveChannel, 1, 1, 30.0,
                     16000.0, Factory},
        ResponseCase{"front right midbass from the passenger seat, low-pass 3 kHz, EQ -6 dB at "
                     "120 Hz, treble +4 dB, delay 40 cm",
                     1, AmpKind::FiveChannel, 4, 2, 30.0, 16000.0,
                     [](SimulatedBus& bus) {
                         // The same filter, band, tone and delay registers feed the model and the
                         // recording, so the test shows that both read them alike, not that a
                         // given word is right.
                         PutSection(bus, 1, 4, reg::Pass::LowPass,
                                    MakeMode(CrossoverFamily::Butterworth, CrossoverSlope::Db24,
                                             false, false),
                                    3000);
                         PutEqBand(bus, 1, 4, 2, 120, 100, 24);
                         PutRegister(bus, 1, reg::Tone(4, reg::ToneItem::TrebleGain),
                                     ToneGainWord(20));
                         PutRegister(bus, 1, reg::Delay(4), DelayByte(40));
                     }},
        ResponseCase{"subwoofer of the five-channel amplifier, factory", 1, AmpKind::FiveChannel, 5,
                     1, 25.0, 500.0, Factory},
        ResponseCase{"rear left coaxial from the rear left seat, high-pass 100 Hz, level -6 dB", 2,
                     AmpKind::FourChannel, 1, 3, 30.0, 16000.0,
                     [](SimulatedBus& bus) {
                         PutSection(bus, 2, 1, reg::Pass::HighPass,
                                    MakeMode(CrossoverFamily::LinkwitzRiley, CrossoverSlope::Db12,
                                             true, false),
                                    100);
                         PutRegister(bus, 2, reg::Level(1), LevelWord(24));
                     }},
        ResponseCase{"second subwoofer, phase 90 degrees", 4, AmpKind::Subwoofer, 5, 4, 25.0, 500.0,
                     [](SimulatedBus& bus) { PutRegister(bus, 4, reg::kPhase, PhaseWord(90)); }}));

// ---- Arrival and polarity -----------------------------------------------------------------

TEST(SimulatedCar, ArrivalIsTheDistancePlusTheChannelsDelay) {
    // Distances are listed by microphone position, in cm. The speakers stand in channel order,
    // which lets the loop below find one at index channel - 1.
    const CarModel car = PlainCar(
        {{1, 1, {95.0, 140.0, 212.5}}, {1, 2, {130.0, 88.0, 61.0}}, {1, 3, {303.0, 47.5, 170.0}}});
    SimulatedBus bus;
    ASSERT_TRUE(bus.AddAmplifier(1, AmpKind::FiveChannel));
    PutRegister(bus, 1, reg::Delay(2), DelayByte(35));
    PutRegister(bus, 1, reg::Delay(3), DelayByte(128));
    // The delays written here are repeated in the table below, and channel 1 keeps its 0.
    const struct {
        int channel;
        double delayCm;
    } channels[] = {{1, 0.0}, {2, 35.0}, {3, 128.0}};
    for (const auto& c : channels) {
        for (int position = 1; position <= 3; ++position) {
            // Muting changes the bus, so each measurement starts from a copy in which the three
            // channels still play.
            SimulatedBus alone = bus;
            MuteAllBut(alone, 1, c.channel);
            const Session session = Measure(alone, car, position, 100.0, 16000.0);
            // Channel 2 at position 3 stands 61 cm away and is delayed by 35 cm, so 96 cm are
            // expected. At 34.3 cm per ms that is an arrival of 2.80 ms.
            const double expected = car.Speakers[static_cast<std::size_t>(c.channel - 1)]
                                        .DistancesCm[static_cast<std::size_t>(position - 1)] +
                                    c.delayCm;
            EXPECT_NEAR(session.analysis.figures.DistanceCm, expected, 1.0)
                << "CH" << c.channel << " at position " << position;
            EXPECT_NEAR(session.analysis.figures.ArrivalMs, expected / 34.3, 1.0 / 34.3);
            EXPECT_TRUE(session.recording.AbsoluteTiming);
        }
    }
}

TEST(SimulatedCar, AReversedSpeakerOrAHalfTurnOfPhaseIsReportedInverted) {
    // The fourth value marks a speaker wired in reverse: CH2 of amplifier 1 and CH5 of amplifier
    // 4.
    const CarModel car =
        PlainCar({{1, 1, {120.0}}, {1, 2, {120.0}, true}, {1, 5, {120.0}}, {4, 5, {120.0}, true}});
    const struct {
        int address;
        AmpKind kind;
        int channel;
        int phase;  // CH5 only
        bool inverted;
    } cases[] = {
        {1, AmpKind::FiveChannel, 1, -1, false}, {1, AmpKind::FiveChannel, 2, -1, true},
        {1, AmpKind::FiveChannel, 5, 0, false},  {1, AmpKind::FiveChannel, 5, 180, true},
        {4, AmpKind::Subwoofer, 5, 0, true},     {4, AmpKind::Subwoofer, 5, 180, false},
    };
    for (const auto& c : cases) {
        SimulatedBus bus;
        ASSERT_TRUE(bus.AddAmplifier(c.address, c.kind));
        // A phase of -1 leaves the register alone, while 0 is written like any other value, so
        // those rows do not depend on the phase an amplifier starts with.
        if (c.phase >= 0) {
            PutRegister(bus, c.address, reg::kPhase, PhaseWord(c.phase));
        }
        MuteAllBut(bus, c.address, c.channel);
        const Session session = Measure(bus, car, 1, 100.0, 16000.0);
        EXPECT_EQ(session.analysis.figures.Inverted, c.inverted)
            << "AMP-" << c.address << " CH" << c.channel << " phase " << c.phase;
    }
}

TEST(SimulatedCar, TheDefaultCarsMiswiredRearSpeakerIsFound) {
    // Channel 1 is the control: it shows that the inversion belongs to one speaker and not to the
    // whole amplifier or seat.
    for (const auto& [channel, inverted] : {std::pair{1, false}, std::pair{2, true}}) {
        SimulatedBus bus;
        ASSERT_TRUE(bus.AddAmplifier(2, AmpKind::FourChannel));
        MuteAllBut(bus, 2, channel);
        const Session session = Measure(bus, DefaultCarModel(), 3, 100.0, 16000.0);
        EXPECT_EQ(session.analysis.figures.Inverted, inverted) << "CH" << channel;
    }
}

// ---- What plays -------------------------------------------------------------------------

// The recording without noise, so that what the channels add up to can be compared exactly.
std::vector<float> QuietRecording(const SimulatedBus& bus, CarModel car) {
    // The car is taken by value, so the caller's model keeps its noise. At -200 dBFS the noise is
    // about 1e-10 of full scale, below the 1e-9 that the silence check allows.
    car.Microphone.NoiseDbfs = -200.0;
    VirtualClock clock;
    SimulatedCarAudio audio(bus, car, clock, 1);
    EXPECT_TRUE(audio.Open());
    SweepSettings sweep;
    sweep.Seconds = 0.5;
    const std::vector<std::vector<float>> playback(audio.PlaybackChannels(), MakeSweep(sweep));
    return audio.PlayAndRecord(playback, kTail).Channels.at(0);
}

// Sums in double so that many small squares are not lost to rounding. The signal must not be
// empty, since the sum is divided by its length.
double Rms(const std::vector<float>& signal) {
    double sum = 0.0;
    for (float s : signal) {
        sum += static_cast<double>(s) * s;
    }
    return std::sqrt(sum / static_cast<double>(signal.size()));
}

TEST(SimulatedCar, WhatIsRecordedIsTheSumOfTheChannelsNotMuted) {
    SimulatedBus bus;
    ASSERT_TRUE(bus.AddAmplifier(1, AmpKind::FiveChannel));
    ASSERT_TRUE(bus.AddAmplifier(3, AmpKind::TwoChannel));
    // Four copies of one bus: one channel alone, another alone, both together and neither. Level
    // 30 has to be the level the second channel has when it plays alone, or the subtraction below
    // would leave a remainder.
    SimulatedBus one = bus;
    MuteAllBut(one, 1, 3);
    SimulatedBus other = bus;
    MuteAllBut(other, 3, 2);
    SimulatedBus both = one;
    PutRegister(both, 3, reg::Level(2), LevelWord(30));
    SimulatedBus none = one;
    PutRegister(none, 1, reg::Level(3), LevelWord(0));

    const std::vector<float> a = QuietRecording(one, DefaultCarModel());
    const std::vector<float> b = QuietRecording(other, DefaultCarModel());
    const std::vector<float> sum = QuietRecording(both, DefaultCarModel());
    ASSERT_EQ(a.size(), sum.size());
    std::vector<float> rest(sum.size());
    for (std::size_t i = 0; i < sum.size(); ++i) {
        // If the channels add up linearly, taking each one alone away from both together leaves
        // rounding and nothing else.
        rest[i] = sum[i] - a[i] - b[i];
    }
    // Both parts must be audible, because three silent recordings would pass the subtraction too.
    EXPECT_GT(Rms(a), 1e-3);
    EXPECT_GT(Rms(b), 1e-3);
    // A millionth of the sum is 120 dB below it.
    EXPECT_LT(Rms(rest), 1e-6 * Rms(sum));
    EXPECT_LT(Rms(QuietRecording(none, DefaultCarModel())), 1e-9);
}

TEST(SimulatedCar, TheLoopbackIsThePlayedSignalAtTheInterfacesOffset) {
    const CarModel car = PlainCar({{1, 1, {100.0}}}, R"({"inputs": 2, "offset_samples": 333})");
    SimulatedBus bus;
    ASSERT_TRUE(bus.AddAmplifier(1, AmpKind::FiveChannel));
    VirtualClock clock;
    // The inputs are named in reverse order on purpose: playback list 0 goes to input 2 and list 1
    // to input 1, so a mix-up of order and name shows.
    SimulatedCarAudio audio(bus, car, clock, 1,
                            {{"car:input_2", "car:input_1"}, "car:mic", "car:loopback_1"});
    ASSERT_TRUE(audio.Open()) << audio.LastErrorText();
    EXPECT_EQ(audio.PlaybackChannels(), 2u);
    EXPECT_EQ(audio.CaptureChannels(), 2u);
    std::vector<float> first(1000, 0.0f);
    std::vector<float> second(1000, 0.0f);
    first[10] = 0.5f;    // car:input_2
    second[20] = 0.25f;  // car:input_1, which the loopback returns
    const std::vector<std::vector<float>> playback{first, second};
    const DuplexRecording recording = audio.PlayAndRecord(playback, 100);
    ASSERT_EQ(recording.Channels.size(), 2u);
    EXPECT_EQ(recording.OffsetSamples, 333u);
    const std::vector<float>& loop = recording.Channels[1];
    // The recording holds the 1000 played samples, the tail of 100 and the offset of 333, which
    // makes 1433.
    ASSERT_EQ(loop.size(), 1000u + 100u + 333u);
    for (std::size_t i = 0; i < loop.size(); ++i) {
        // The pulse at sample 20 of the second list comes back at 20 + 333 = 353. The one at
        // sample 10 of the first list must not appear, as the loopback returns input 1.
        EXPECT_EQ(loop[i], i == 353 ? 0.25f : 0.0f) << i;
    }
}

TEST(SimulatedCar, TheSameRunRecordsTheSameAndEachSessionItsOwnNoise) {
    SimulatedBus bus;
    ASSERT_TRUE(bus.AddAmplifier(1, AmpKind::FiveChannel));
    const auto sessions = [&bus] {
        VirtualClock clock;
        SimulatedCarAudio audio(bus, DefaultCarModel(), clock, 2);
        EXPECT_TRUE(audio.Open());
        const std::vector<std::vector<float>> silence(2, std::vector<float>(4800, 0.0f));
        // Braces evaluate their items from left to right, so the first item is the earlier
        // session. Parentheses would leave that order open.
        return std::pair{audio.PlayAndRecord(silence, 0).Channels.at(0),
                         audio.PlayAndRecord(silence, 0).Channels.at(0)};
    };
    // Each call builds a new interface. The noise has to repeat for a session's place in the run
    // and differ between the two places; as silence is played, the recording is the noise alone.
    const auto [first, second] = sessions();
    const auto [again, secondAgain] = sessions();
    EXPECT_EQ(first, again);
    EXPECT_EQ(second, secondAgain);
    EXPECT_NE(first, second);
    // -85 dBFS of noise, the default car's microphone.
    EXPECT_NEAR(20.0 * std::log10(Rms(first)), -85.0, 0.3);
}

TEST(SimulatedCar, ASessionTakesItsLengthOnTheClock) {
    SimulatedBus bus;
    ASSERT_TRUE(bus.AddAmplifier(1, AmpKind::FiveChannel));
    VirtualClock clock;
    SimulatedCarAudio audio(bus, DefaultCarModel(), clock, 1);
    ASSERT_TRUE(audio.Open());
    // Read after opening, so the difference covers the session alone. The clock counts in
    // milliseconds.
    const double start = clock.Now();
    // 96000 + 24000 + 1024 frames: 2521.3 ms, waited as 2522.
    const std::vector<std::vector<float>> playback(2, std::vector<float>(96000, 0.0f));
    audio.PlayAndRecord(playback, kTail);
    EXPECT_DOUBLE_EQ(clock.Now() - start, 2522.0);
}

TEST(SimulatedCar, BlocksTheInterfaceDropsAreCountedAndTheRecordingRefused) {
    // Blocks 3 and 40 of 512 frames start at frames 1536 and 20480, inside the one-second sweep.
    const CarModel car =
        PlainCar({{1, 1, {100.0}}}, R"({"block_frames": 512, "lost_blocks": [3, 40, 1000000]})");
    SimulatedBus bus;
    ASSERT_TRUE(bus.AddAmplifier(1, AmpKind::FiveChannel));
    MuteAllBut(bus, 1, 1);
    VirtualClock clock;
    SimulatedCarAudio audio(bus, car, clock, 1);
    ASSERT_TRUE(audio.Open());
    SweepSettings sweep;
    sweep.Seconds = 1.0;
    const std::vector<std::vector<float>> playback{MakeSweep(sweep)};
    const DuplexRecording recording = audio.PlayAndRecord(playback, kTail);
    // Block 1000000 lies beyond the recording: only two were lost.
    EXPECT_EQ(recording.LostBlocks, 2u);
    // The recording is still returned with its count of lost blocks; it is this check that turns
    // the count into a refusal, and its text is compared whole.
    EXPECT_EQ(RecordingProblem(recording),
              "the audio system lost 2 blocks of the recording (xruns): the measurement is "
              "refused; measure again, with fewer programs running");
}

TEST(SimulatedCar, PortsAndPositionsItDoesNotHaveAreRefused) {
    const struct {
        int position;
        SimulatedCarPorts ports;
        const char* error;
    } cases[] = {
        {0, {}, "the simulated car has microphone positions 1..4, not 0"},
        {5, {}, "the simulated car has microphone positions 1..4, not 5"},
        {1,
         {{"car:input_3"}, "", std::nullopt},
         "the simulated car has no playback port 'car:input_3' (it has car:input_1, car:input_2)"},
        {1,
         {{"ci_sink:playback_FL"}, "", std::nullopt},
         "the simulated car has no playback port 'ci_sink:playback_FL' (it has car:input_1, "
         "car:input_2)"},
        {1,
         {{}, "car:mike", std::nullopt},
         "the simulated car has no capture port 'car:mike' (it has car:mic)"},
        {1,
         {{}, "", "car:loopback_0"},
         "the simulated car has no loopback port 'car:loopback_0' (it has car:loopback_1, "
         "car:loopback_2)"},
    };
    SimulatedBus bus;
    VirtualClock clock;
    for (const auto& c : cases) {
        SimulatedCarAudio audio(bus, DefaultCarModel(), clock, c.position, c.ports);
        EXPECT_FALSE(audio.Open());
        EXPECT_EQ(audio.LastErrorText(), c.error);
        // Playing after a failed opening has to give an error in the result, not a recording of
        // silence.
        const std::vector<std::vector<float>> playback{std::vector<float>(10, 0.0f)};
        EXPECT_EQ(audio.PlayAndRecord(playback, 0).Error,
                  "the simulated car's audio interface is not open");
    }
}

}  // namespace
}  // namespace orvan
