/*
 * Plays sweeps through a simulated car, hands the resulting curves and arrivals to the tuning
 * code, and compares the answers with the distances, wiring and response the car model holds.
 * Record is the common path: it takes a bus of amplifier registers and a car model, silences the
 * channels not asked for, records one position and returns a curve with its arrival. The alignment
 * tests then write the delays they were given back into the bus and record again, so a result
 * counts only if the car itself improves. Registers must therefore be set before the recording
 * they are meant to affect. Bus and car are passed in as values or const references, so cases do
 * not disturb one another.
 */
#include "tuning/car_alignment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <utility>
#include <vector>

#include "audio/simulated_car_audio.h"
#include "link/register_map.h"
#include "link/virtual_clock.h"
#include "measure/analysis.h"
#include "model/crossover_mode.h"
#include "model/device_words.h"
#include "sim/car_file.h"
#include "tests/support/sim_car.h"
#include "tuning/crossover_alignment.h"
#include "tuning/seat_sum.h"
#include "tuning/seats.h"

// The car as a whole on the simulated car: delays from measured arrivals, polarity, the sum
// of channels at the seat, the crossover search and several microphone positions, each fed
// by the simulated car's recordings and checked against the car's own model.
namespace orvan {
namespace {

using testing::PutRegister;
using testing::PutSection;

// Samples the recording runs on after the sweep ends, so that the sound still travelling or
// decaying in the cabin is not cut off.
constexpr std::size_t kTail = 24000;

// Filled by position in the tables below, address first: {3, 1} is channel 1 of the amplifier at
// address 3.
struct AmpChannel {
    int Address;
    int Channel;
};

// The addresses are fixed because the case tables and the expected advice texts name them. Each
// call builds a new bus, so settings from one case do not reach the next. The checks are EXPECT
// because gtest's ASSERT cannot be used in a function that returns a value.
SimulatedBus DemoBus() {
    SimulatedBus bus;
    EXPECT_TRUE(bus.AddAmplifier(1, AmpKind::FiveChannel));
    EXPECT_TRUE(bus.AddAmplifier(2, AmpKind::FourChannel));
    EXPECT_TRUE(bus.AddAmplifier(3, AmpKind::TwoChannel));
    EXPECT_TRUE(bus.AddAmplifier(4, AmpKind::Subwoofer));
    return bus;
}

// What the microphone at `position` records with only `playing` unmuted, analysed as the
// measurement does.
struct Recorded {
    SeatMeasurement Seat;
    // ArrivalMs here counts from time zero, with the lead already taken off, so it can be negative
    // if a sound is found before time zero.
    ImpulseFigures Figures;
};

// Time zero lies this far into the impulse the analysis reads.
constexpr std::size_t kLead = 480;

// Measures by muting: the same sweep goes to all playback channels, and the levels in the
// amplifiers alone decide which speakers are heard. With two channels in `playing`, the result is
// their real sum at the microphone.
Recorded Record(const SimulatedBus& bus, const CarModel& car, int position,
                const std::vector<AmpChannel>& playing, const ResponseWindow& window = {}) {
    // Muting is done on a copy, so the delays, phases and crossovers the test has set stay in
    // force while the caller's bus keeps its levels for the next recording.
    SimulatedBus alone = bus;
    for (const int a : alone.AmplifierAddresses()) {
        for (const int c : ChannelsOf(alone.AmplifierAt(a)->Kind())) {
            if (std::ranges::none_of(playing, [&](const AmpChannel& p) {
                    return p.Address == a && p.Channel == c;
                })) {
                // A channel that is not listed gets level 0; a listed one keeps the level it has.
                PutRegister(alone, a, reg::Level(c), LevelWord(0));
            }
        }
    }
    VirtualClock clock;
    SimulatedCarAudio audio(alone, car, clock, position);
    EXPECT_TRUE(audio.Open()) << audio.LastErrorText();
    const SweepSettings sweep;
    const std::vector<std::vector<float>> playback(audio.PlaybackChannels(), MakeSweep(sweep));
    const DuplexRecording recording = audio.PlayAndRecord(playback, kTail);
    // Reading starts kLead samples before time zero, so that the window finds the stretch ahead of
    // the impulse that it takes in. The offset must be at least kLead, since the subtraction is
    // unsigned.
    const SweepAnalysis analysis = AnalyseSweep(
        sweep, recording.Channels.at(0), recording.OffsetSamples - kLead, window, 20.0, 20000.0);
    EXPECT_FALSE(analysis.refusal) << analysis.refusal.value_or("");
    Recorded recorded;
    recorded.Figures = analysis.figures;
    // Takes the lead off again: at 48000 samples a second, 480 / 48000 * 1000 = 10 ms, so an
    // impulse found at 13.5 ms arrived at 3.5 ms.
    recorded.Figures.ArrivalMs -= static_cast<double>(kLead) / sweep.SampleRate * 1000.0;
    // Built after the correction above, because the seat carries the arrival too and must agree
    // with the figures.
    recorded.Seat = {analysis.response.Hz, analysis.response.Db, analysis.response.PhaseDeg,
                     recorded.Figures.ArrivalMs};
    return recorded;
}

// ---- Delays from measured arrivals --------------------------------------------------------

TEST(CarAlignment, DelaysFromArrivalsAreTheCarsDistancesAndLineTheArrivalsUp) {
    // The expected delays come from the model's distances, while the code under test sees only
    // recorded arrivals, so the two ways to the answer are independent.
    const CarModel& car = DefaultCarModel();
    const struct {
        const char* name;
        // Counts from 1, as Record takes it; the model's distance list is indexed with one less.
        int position;
        std::vector<AmpChannel> channels;
        std::vector<std::pair<AmpChannel, int>> delaysBefore;  // set when measuring
    } cases[] = {
        {"front stage from the driver's seat",
         1,
         {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {3, 1}, {3, 2}, {2, 3}},
         {}},
        {"front stage measured with delays already set",
         1,
         {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {3, 1}, {3, 2}},
         {{{1, 2}, 40}, {{3, 1}, 12}, {{1, 3}, 7}}},
        {"the whole car from the rear left seat", 3, {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {2, 3}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedBus bus = DemoBus();
        for (const auto& [where, cm] : c.delaysBefore) {
            // Set before the first recording, so these delays are contained in the arrivals
            // measured below.
            PutRegister(bus, where.Address, reg::Delay(where.Channel), DelayByte(cm));
        }
        std::vector<MeasuredArrival> arrivals;
        double farthest = 0.0;
        for (const AmpChannel& ch : c.channels) {
            const Recorded r = Record(bus, car, c.position, {ch});
            // The delay in force while measuring is handed over with the arrival. Without it, a
            // channel already held back 40 cm would look 40 cm farther away than its speaker is.
            double delay = 0.0;
            for (const auto& [where, cm] : c.delaysBefore) {
                if (where.Address == ch.Address && where.Channel == ch.Channel) {
                    delay = cm;
                }
            }
            arrivals.push_back(
                {ch.Address, ch.Channel, r.Figures.ArrivalMs, delay, 0.0, r.Figures.Inverted});
            const CarSpeaker* speaker = FindSpeaker(car, ch.Address, ch.Channel);
            // The farthest speaker of the case sets the reference; the others have to wait for it.
            farthest = std::max(farthest, speaker->DistancesCm[c.position - 1]);
        }
        const ArrivalAlignmentOutcome aligned = AlignByArrival(arrivals);
        ASSERT_TRUE(aligned.Result) << aligned.Error;
        // Start values beyond any real arrival, so that the first recording replaces both.
        double first = 1e9;
        double last = -1e9;
        for (const ArrivalDelay& d : aligned.Result->Delays) {
            const CarSpeaker* speaker = FindSpeaker(car, d.Address, d.Channel);
            // The farthest speaker needs no delay and a nearer one needs the difference: with 130
            // cm as the farthest, a speaker at 120 cm needs 10.
            const double needed = farthest - speaker->DistancesCm[c.position - 1];
            ASSERT_TRUE(d.DelayCode);
            EXPECT_NEAR(*d.DelayCode, needed, 1.0) << AmpChannelName(d.Address, d.Channel);
            // Overwrites the delay set before measuring; the new code is the whole delay and not
            // an addition to the old one.
            PutRegister(bus, d.Address, reg::Delay(d.Channel), DelayByte(*d.DelayCode));
        }
        // Measured again with the delays sent, every direct sound arrives together.
        for (const AmpChannel& ch : c.channels) {
            const double arrival = Record(bus, car, c.position, {ch}).Figures.ArrivalMs;
            first = std::min(first, arrival);
            last = std::max(last, arrival);
        }
        // 0.05 ms is about 1.7 cm of sound travel, which leaves room for delays that are sent in
        // whole centimetres.
        EXPECT_LE(last - first, 0.05);
    }
}

TEST(CarAlignment, ASpeakerPushingTheOtherWayIsFlaggedWithItsRemedy) {
    // Each entry gives address, channel, distance and, where present, true for a speaker wired the
    // wrong way round. Here that is AMP-1 CH5 alone.
    const CarModel plain = testing::PlainCar(
        {{1, 1, {120.0}}, {1, 2, {130.0}}, {1, 5, {200.0}, true}, {4, 5, {210.0}}});
    const struct {
        const char* name;
        const CarModel* car;
        std::vector<AmpChannel> channels;
        // Used twice for each case: written to the amplifier, and reported with the arrival as the
        // phase in force.
        int phaseOfAmp4 = 0;
        std::vector<std::string> advice;
    } cases[] = {
        {"the demo car's rear right coaxial, wired the wrong way round",
         &DefaultCarModel(),
         {{2, 1}, {2, 2}, {2, 3}, {1, 1}},
         0,
         {"AMP-2 CH2 pushes the other way from the others: CH1 to CH4 have no polarity control; "
          "swap the wires (+ and -) of its speaker"}},
        {"a subwoofer wired the wrong way round: its phase turns it over",
         &plain,
         {{1, 1}, {1, 2}, {1, 5}, {4, 5}},
         0,
         {"AMP-1 CH5 pushes the other way from the others: set its phase to 180 degrees"}},
        {"a subwoofer at phase 180 among upright speakers: back to 0",
         &plain,
         {{1, 1}, {4, 5}},
         180,
         {"AMP-4 CH5 pushes the other way from the others: set its phase to 0 degrees"}},
        {"all upright", &plain, {{1, 1}, {1, 2}, {4, 5}}, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedBus bus = DemoBus();
        // The five-channel amplifier's subwoofer starts at 180 degrees; here it is upright.
        PutRegister(bus, 1, reg::kPhase, PhaseWord(0));
        // At 180 an upright subwoofer is recorded as inverted, which is how the third case gets
        // its flag without any wrong wiring.
        PutRegister(bus, 4, reg::kPhase, PhaseWord(c.phaseOfAmp4));
        std::vector<MeasuredArrival> arrivals;
        for (const AmpChannel& ch : c.channels) {
            const Recorded r = Record(bus, *c.car, 1, {ch});
            // The advice depends on this value: an inverted subwoofer measured at 0 is to go to
            // 180, and one measured at 180 is to go back to 0.
            const double phase = ch.Address == 4 ? c.phaseOfAmp4 : 0.0;
            arrivals.push_back(
                {ch.Address, ch.Channel, r.Figures.ArrivalMs, 0.0, phase, r.Figures.Inverted});
        }
        const ArrivalAlignmentOutcome aligned = AlignByArrival(arrivals);
        ASSERT_TRUE(aligned.Result) << aligned.Error;
        std::vector<std::string> advice;
        for (const PolarityFlag& flag : aligned.Result->Inverted) {
            advice.push_back(flag.Advice);
        }
        // Compares the whole list, so a missing flag, an extra one or a different order fails, and
        // the upright case must give no advice at all.
        EXPECT_EQ(advice, c.advice);
    }
}

// ---- The sum at the seat ------------------------------------------------------------------

// The largest difference between two curves in dB, where `reference` is within 25 dB of its
// peak over lowHz..highHz (below that the noise has its say).
double LargestDifference(const std::vector<double>& frequencies, const std::vector<double>& db,
                         const std::vector<double>& reference, double lowHz, double highHz) {
    // The peak needs a pass of its own, because the limit for the comparison depends on it. All
    // three vectors must share one frequency grid.
    double peak = -300.0;
    for (std::size_t i = 0; i < frequencies.size(); ++i) {
        if (frequencies[i] >= lowHz && frequencies[i] <= highHz) {
            peak = std::max(peak, reference[i]);
        }
    }
    double largest = 0.0;
    for (std::size_t i = 0; i < frequencies.size(); ++i) {
        // With a peak of -10 dB, only points where the reference is above -35 dB are compared.
        // Deep notches drop out, where a tiny error in level or phase would show as many dB.
        if (frequencies[i] >= lowHz && frequencies[i] <= highHz && reference[i] > peak - 25.0) {
            largest = std::max(largest, std::fabs(db[i] - reference[i]));
        }
    }
    return largest;
}

// The onset of two speakers playing together is that of the louder; a window that fades in
// over the millisecond before it would take the start off an earlier one. This one starts
// well before either.
constexpr ResponseWindow kBoth{8.0, 5.0, 300.0, 500.0};

TEST(SeatSum, TheSumOfChannelsMeasuredAloneIsTheRecordingOfThemPlayingTogether) {
    // Summing has to respect phase: two equal channels in step give 6 dB more than one, and in
    // opposition they cancel. The pairs therefore overlap in the band that is compared.
    const CarModel& car = DefaultCarModel();
    const struct {
        const char* name;
        AmpChannel a;
        AmpChannel b;
        int position;
        double lowHz;
        double highHz;
    } cases[] = {
        {"front left midbass and A-pillar midrange, driver", {1, 3}, {3, 1}, 1, 100.0, 8000.0},
        {"front left tweeter and midrange across amplifiers, passenger",
         {1, 1},
         {3, 1},
         2,
         500.0,
         16000.0},
        {"both subwoofers, rear right", {1, 5}, {4, 5}, 4, 25.0, 300.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SimulatedBus bus = DemoBus();
        // The three recordings use the same window. Otherwise the separate curves and the joint
        // one would hold different parts of the cabin's sound, and would differ even with a
        // correct sum.
        const SeatMeasurement alone[] = {Record(bus, car, c.position, {c.a}, kBoth).Seat,
                                         Record(bus, car, c.position, {c.b}, kBoth).Seat};
        const Recorded together = Record(bus, car, c.position, {c.a, c.b}, kBoth);
        const std::vector<double>& hz = together.Seat.Hz;
        // Both curves are brought to the frequencies of the joint recording, so that they can be
        // added and compared point by point.
        const ComplexCurve curves[] = {MeasuredCurve(alone[0], hz), MeasuredCurve(alone[1], hz)};
        const std::vector<double> predicted = CurveDb(SeatSum(curves));
        const double largest =
            LargestDifference(hz, predicted, together.Seat.Db, c.lowHz, c.highHz);
        EXPECT_LE(largest, 0.5);
        std::printf(
            "%s: the sum of the two measured alone differs from the recording of both "
            "by %.3f dB at most over %.0f..%.0f Hz\n",
            c.name, largest, c.lowHz, c.highHz);
    }
}

TEST(SeatSum, NewSettingsPredictTheSumTheCarThenMakes) {
    const CarModel& car = DefaultCarModel();
    SimulatedBus bus = DemoBus();
    // Recorded before the registers change below; these curves still contain the old settings,
    // which the prediction has to replace.
    const SeatMeasurement measured[] = {Record(bus, car, 1, {{1, 1}}, kBoth).Seat,
                                        Record(bus, car, 1, {{3, 1}}, kBoth).Seat};
    // Then: a crossover at 3 kHz, the tweeter held back 25 cm and the midrange turned over
    // on its wires (as the model sees it: its polarity).
    const std::uint8_t lr24 =
        MakeMode(CrossoverFamily::LinkwitzRiley, CrossoverSlope::Db24, true, false);
    PutSection(bus, 1, 1, reg::Pass::HighPass, lr24, 3000);
    PutSection(bus, 3, 1, reg::Pass::LowPass, lr24, 3000);
    PutRegister(bus, 1, reg::Delay(1), DelayByte(25));
    const Recorded together = Record(bus, car, 1, {{1, 1}, {3, 1}}, kBoth);
    const std::vector<double>& hz = together.Seat.Hz;

    AmpRecord record;
    ApplyRecordDefaults(record);
    // Stands for the settings in force during the two recordings. Both channels start from the
    // same defaults.
    const ChannelSettings before = record.Channel(1);
    ChannelSettings tweeter = before;
    tweeter.HP_Mode_B3 = lr24;
    tweeter.HP_Freq_B3 = 3000;
    tweeter.Delay_Time = 25;
    ChannelSettings midrange = before;
    midrange.LP_Mode_B1 = lr24;
    midrange.LP_Freq_B1 = 3000;
    // Turns a measured curve into the one expected under new settings by multiplying with the
    // ratio of new to old electrical response. Speaker and cabin stay as measured, and whatever is
    // equal in both settings cancels. For the tweeter, the ratio holds the 3 kHz high-pass and the
    // turn of phase from 25 cm, roughly 0.7 ms.
    const auto retuned = [&](const SeatMeasurement& m, const ChannelSettings& now) {
        ComplexCurve curve = MeasuredCurve(m, hz);
        const ComplexCurve then = PredictedCurve(before, 1, false, 0.0, hz);
        const ComplexCurve next = PredictedCurve(now, 1, false, 0.0, hz);
        for (std::size_t i = 0; i < curve.size(); ++i) {
            curve[i] *= next[i] / then[i];
        }
        return curve;
    };
    const ComplexCurve curves[] = {retuned(measured[0], tweeter), retuned(measured[1], midrange)};
    const std::vector<double> predicted = CurveDb(SeatSum(curves));
    EXPECT_LE(LargestDifference(hz, predicted, together.Seat.Db, 300.0, 16000.0), 0.5);
}

// ---- The crossover search -----------------------------------------------------------------

// The car's own response of a channel as the amplifier plays it, at the measured frequencies.
SeatMeasurement ModelSeat(const SimulatedBus& bus, const CarModel& car, AmpChannel ch, int position,
                          const std::vector<double>& hz) {
    SeatMeasurement seat;
    for (const double f : hz) {
        // A channel the model gives no response for counts as silence instead of failing here.
        const std::complex<double> h =
            CarChannelResponse(bus, car, ch.Address, ch.Channel, position, f).value_or(0.0);
        seat.Hz.push_back(f);
        seat.Db.push_back(MagnitudeDb(h));
        // std::arg gives radians from -pi to pi, so the phase is wrapped to -180..180 degrees and
        // does not run on with the travel time.
        seat.PhaseDeg.push_back(std::arg(h) * 180.0 / std::numbers::pi);
    }
    return seat;
}

TEST(CrossoverAlignment, TheSearchFindsTheModelsBestDelayAndRaisesTheSum) {
    // The search runs twice, once on recorded curves and once on curves computed from the model,
    // and the second answer is the yardstick for the first.
    const CarModel& car = DefaultCarModel();
    const std::uint8_t lr24 =
        MakeMode(CrossoverFamily::LinkwitzRiley, CrossoverSlope::Db24, true, false);
    const std::uint8_t bw12 =
        MakeMode(CrossoverFamily::Butterworth, CrossoverSlope::Db12, true, false);
    const struct {
        const char* name;
        AmpChannel a;  // the upper channel: high-passed
        AmpChannel b;  // the lower: low-passed
        std::uint8_t mode;
        std::uint32_t hz;
        int delayA;  // when measured
        int delayB;
    } cases[] = {
        {"tweeter over midrange at 3 kHz, the tweeter held back 30 cm too long",
         {1, 1},
         {3, 1},
         lr24,
         3000,
         30,
         0},
        {"midrange over midbass at 400 Hz, 12 dB Butterworth", {3, 1}, {1, 3}, bw12, 400, 0, 45},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedBus bus = DemoBus();
        // Both sides get the same filter type and corner, and the delays below start out wrong on
        // purpose, so that there is something to find.
        PutSection(bus, c.a.Address, c.a.Channel, reg::Pass::HighPass, c.mode, c.hz);
        PutSection(bus, c.b.Address, c.b.Channel, reg::Pass::LowPass, c.mode, c.hz);
        PutRegister(bus, c.a.Address, reg::Delay(c.a.Channel), DelayByte(c.delayA));
        PutRegister(bus, c.b.Address, reg::Delay(c.b.Channel), DelayByte(c.delayB));
        // The upper channel goes in as A, the lower as B. The delays that were in force are passed
        // along, because the recorded curves already contain them.
        CrossoverRequest measured{{c.a.Address, c.a.Channel, Record(bus, car, 1, {c.a}).Seat,
                                   static_cast<double>(c.delayA), 0.0},
                                  {c.b.Address, c.b.Channel, Record(bus, car, 1, {c.b}).Seat,
                                   static_cast<double>(c.delayB), 0.0},
                                  static_cast<double>(c.hz)};
        const CrossoverOutcome found = AlignCrossover(measured);
        ASSERT_TRUE(found.Result) << found.Error;
        // Keeps delays and crossover frequency and swaps the curves only, on the same frequencies,
        // so a different answer can come only from the measuring.
        CrossoverRequest model = measured;
        model.A.Measured = ModelSeat(bus, car, c.a, 1, measured.A.Measured.Hz);
        model.B.Measured = ModelSeat(bus, car, c.b, 1, measured.B.Measured.Hz);
        const CrossoverOutcome best = AlignCrossover(model);
        ASSERT_TRUE(best.Result) << best.Error;
        const CrossoverAlignment& f = *found.Result;
        const CrossoverAlignment& m = *best.Result;
        // The delays are optional, so they are checked before the lines below read them.
        ASSERT_TRUE(f.DelayA && f.DelayB && m.DelayA && m.DelayB);
        // Only the difference between the two delays shapes the sum: 10/0 cm and 15/5 cm move both
        // sounds together and sound alike. The single values are therefore not compared.
        EXPECT_NEAR(*f.DelayA - *f.DelayB, *m.DelayA - *m.DelayB, 2.0);
        EXPECT_EQ(f.TurnOver, m.TurnOver);
        EXPECT_GT(f.After.Score(), f.Before.Score() + 1.0);

        // Sent, B's speaker rewired when it is to be turned over, and measured again: the two
        // together are louder over the region, as the search said.
        const auto region = [&](const SimulatedBus& now, const CarModel& wired) {
            // Judges a joint recording over the region the search chose, so that its figures can
            // be set beside the search's own Before and After.
            const SeatMeasurement both = Record(now, wired, 1, {c.a, c.b}, kBoth).Seat;
            return FiguresOf(MeasuredCurve(both, both.Hz), both.Hz, f.LowHz, f.HighHz);
        };
        // Has to be taken before the new delays are written, since the bus itself is changed
        // further down.
        const SumFigures before = region(bus, car);
        CarModel rewired = car;
        for (CarSpeaker& speaker : rewired.Speakers) {
            // Flips the wiring of B and leaves A alone; turning both over would leave their sum as
            // loud as it was. The flag is toggled, so a speaker already inverted becomes upright.
            if (f.TurnOver && speaker.Address == c.b.Address && speaker.Channel == c.b.Channel) {
                speaker.Inverted = !speaker.Inverted;
            }
        }
        PutRegister(bus, c.a.Address, reg::Delay(c.a.Channel), DelayByte(*f.DelayA));
        PutRegister(bus, c.b.Address, reg::Delay(c.b.Channel), DelayByte(*f.DelayB));
        const SumFigures after = region(bus, rewired);
        EXPECT_GT(after.MeanDb, before.MeanDb + 0.5);
        // The gain must be not only real but also foretold: the recorded means have to match the
        // search's figures before and after within 0.3 dB.
        EXPECT_NEAR(after.MeanDb, f.After.MeanDb, 0.3);
        EXPECT_NEAR(before.MeanDb, f.Before.MeanDb, 0.3);
        std::printf(
            "%s: crossover %.0f Hz, region %.0f..%.0f Hz: delays %d/%d cm -> %d/%d cm%s "
            "(model: %d/%d cm); sum mean %.2f dB, deviation %.2f dB -> mean %.2f dB, "
            "deviation %.2f dB\n",
            c.name, f.CrossoverHz, f.LowHz, f.HighHz, c.delayA, c.delayB, *f.DelayA, *f.DelayB,
            f.TurnOver ? ", one turned over" : "", *m.DelayA, *m.DelayB, f.Before.MeanDb,
            f.Before.DeviationDb, f.After.MeanDb, f.After.DeviationDb);
    }
}

// ---- Several microphone positions --------------------------------------------------------

// The demo car with five microphone positions around the driver's head instead of its four
// seats: the centre, 10 cm to the left and right, 8 cm forward and back. Each speaker's
// distance changes with the side it is on (and with it the comb of its reflection); the
// cabin's modes, metres long, change only a little over so short a way.
CarModel AroundTheDriversHead() {
    CarModel car = DefaultCarModel();
    // This order fixes the columns of the distances and the mode gains set below.
    car.Positions = {"centre", "left", "right", "forward", "back"};
    for (CarSpeaker& speaker : car.Speakers) {
        // Copied out before the list is replaced. The first distance, that of position 1, serves
        // as the centre of the head.
        const double centre = speaker.DistancesCm.front();
        // Left of the car: nearer to the left ear; the front stage nearer when leaning forward.
        const bool left = speaker.Name.find("left") != std::string::npos;
        const bool front = speaker.Name.find("front") != std::string::npos ||
                           speaker.Name.find("centre") != std::string::npos;
        // A speaker without "left" in its name is handled as standing on the right, a centre
        // speaker included.
        const double side = left ? -10.0 : 10.0;
        const double ahead = front ? -8.0 : 8.0;
        // For a front left speaker at 120 cm this gives 120, 110, 130, 112 and 128: nearer on the
        // left and forward, farther on the right and back.
        speaker.DistancesCm = {centre, centre + side, centre - side, centre + ahead,
                               centre - ahead};
    }
    // One row for each cabin mode and one column for each position, so a new position needs a
    // further value in the rows.
    const std::vector<std::vector<double>> modes = {
        {5, 5.5, 4.5, 5.2, 4.8}, {-6, -5.4, -6.6, -5.7, -6.3}, {3, 2, 4, 2.4, 3.6}};
    for (std::size_t m = 0; m < car.Modes.size() && m < modes.size(); ++m) {
        car.Modes[m].GainDb = modes[m];
    }
    return car;
}

TEST(Seats, AveragingPositionsMakesTheFittedEqSteadierThanOnePosition) {
    const CarModel car = AroundTheDriversHead();
    const SimulatedBus bus = DemoBus();
    const struct {
        const char* name;
        AmpChannel channel;
        double lowHz;
        double highHz;
    } cases[] = {
        {"front left midbass", {1, 3}, 40.0, 2000.0},
        {"centre", {2, 3}, 100.0, 8000.0},
        {"front left tweeter", {1, 1}, 2000.0, 16000.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Measurement> positions;
        // The car above has five positions, so kDefaultSeatPositions must not exceed that.
        for (int position = 1; position <= kDefaultSeatPositions; ++position) {
            const SeatMeasurement seat = Record(bus, car, position, {c.channel}).Seat;
            positions.push_back({seat.Hz, seat.Db});
        }
        const SeatAverage average = PowerAverage(positions);
        // The loop below uses one index for the average and the single positions, which holds only
        // if they share the same frequencies.
        ASSERT_EQ(average.Average.Hz, positions.front().Hz);
        // A few centimetres move the reflections' combs: the levels differ between the spots,
        // and the average lies between them.
        double widest = 0.0;
        for (std::size_t i = 0; i < average.Average.Hz.size(); ++i) {
            const double hz = average.Average.Hz[i];
            if (hz < c.lowHz || hz > c.highHz) {
                continue;
            }
            widest = std::max(widest, average.SpreadDb[i]);
            double loudest = -300.0;
            for (const Measurement& position : positions) {
                loudest = std::max(loudest, position.Db[i]);
            }
            // An average of powers can be neither louder than the loudest position nor quieter
            // than the quietest, which is the loudest less the spread. Levels of -10 and -14 dB
            // average to about -11.6 dB. The 1e-9 absorbs rounding.
            EXPECT_LE(average.Average.Db[i], loudest + 1e-9);
            EXPECT_GE(average.Average.Db[i], loudest - average.SpreadDb[i] - 1e-9);
        }
        // Makes sure the positions really differ; with equal curves the comparison of steadiness
        // below would prove nothing.
        EXPECT_GT(widest, 1.0);
        FitRequest request;
        AmpRecord record;
        ApplyRecordDefaults(record);
        // The fit starts from the default settings, the same ones for each case, and is limited to
        // the band the speaker is used in.
        request.Current = record.Channel(c.channel.Channel);
        request.Channel = c.channel.Channel;
        request.LowHz = c.lowHz;
        request.HighHz = c.highHz;
        const auto held = HeldOutCheck(positions, request);
        ASSERT_TRUE(held);
        // Both figures tell how much the fitted EQ changes with the choice of positions, so
        // smaller is steadier. Averaging must win by more than 15 percent: if single positions
        // differ by 2.0 dB, the averaged figure has to stay below 1.7 dB.
        EXPECT_LT(held->AveragedDb, 0.85 * held->SingleDb);
        std::printf(
            "%s, %.0f..%.0f Hz: the fitted EQ changes by %.2f dB RMS when one of %d "
            "positions is left out of the average, by %.2f dB when the one position "
            "fitted to is another\n",
            c.name, c.lowHz, c.highHz, held->AveragedDb, kDefaultSeatPositions, held->SingleDb);
    }
}

}  // namespace
}  // namespace orvan
