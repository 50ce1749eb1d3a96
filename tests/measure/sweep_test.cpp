/*
 * Tests the measuring chain on recordings computed in software, so that the right answer is known
 * beforehand. A sweep is made, sent through a simulated system such as a delay, a filter, an echo
 * or added noise, and deconvolved into an impulse response. The arrival, polarity and noise
 * figures come from that impulse, and the onset they give places the windows for the frequency
 * response. AnalyseSweep is tested as the whole chain in one call, including its refusals. Random
 * noise uses fixed seeds, so runs repeat.
 */
#include "measure/sweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

#include "measure/analysis.h"
#include "measure/fft.h"
#include "measure/impulse.h"
#include "measure/response.h"

namespace orvan {
namespace {

// The settings do not take this constant, so it has to agree with their own rate; the 48000
// samples expected of a one-second sweep below confirm that. One millisecond is 48 samples.
constexpr double kRate = 48000.0;

SweepSettings ShortSweep() {
    SweepSettings s;
    s.Seconds = 1.0;
    s.LevelDbfs = -6.0;
    return s;
}

// What a system does to the sweep, as the microphone would record it: `before` samples of
// silence, then the sweep through `system`, then a second of room for the tail.
std::vector<float> Recorded(
    const SweepSettings& s, std::size_t before,
    const std::function<std::vector<float>(const std::vector<float>&)>& system) {
    // The silence in front passes through the system too, so it acts as a delay of `before`
    // samples. Without the second at the end, an echo or a ringing filter would be cut off with
    // the sweep. With 240 samples in front of a one-second sweep the result has 96240 samples.
    std::vector<float> played(before, 0.0f);
    const std::vector<float> sweep = MakeSweep(s);
    played.insert(played.end(), sweep.begin(), sweep.end());
    played.resize(played.size() + static_cast<std::size_t>(kRate), 0.0f);
    return system(played);
}

// An RBJ peaking filter and its magnitude, as the closed form a deconvolution must find.
struct Peaking {
    // The coefficients are stored already divided by a0, which is why a0 is not kept.
    double b0, b1, b2, a1, a2;

    Peaking(double hz, double q, double db) {
        // The divisor is 40, not 20, because the gain at the centre is a squared: for 6 dB a is
        // 1.4125 and a * a is 1.995, which is 6 dB again.
        const double a = std::pow(10.0, db / 40.0);
        const double w = 2.0 * std::numbers::pi * hz / kRate;
        const double alpha = std::sin(w) / (2.0 * q);
        const double a0 = 1.0 + alpha / a;
        b0 = (1.0 + alpha * a) / a0;
        b1 = -2.0 * std::cos(w) / a0;
        b2 = (1.0 - alpha * a) / a0;
        a1 = b1;
        a2 = (1.0 - alpha / a) / a0;
    }
    // The history is local, so each call starts from rest and one filter can be used repeatedly.
    // Feedback uses the double `out`, not the rounded float. The older sample must be shifted
    // before the newer one overwrites it.
    std::vector<float> operator()(const std::vector<float>& x) const {
        std::vector<float> y(x.size());
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double out = b0 * x[i] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x[i];
            y2 = y1;
            y1 = out;
            y[i] = static_cast<float>(out);
        }
        return y;
    }
    double Db(double hz) const {
        // This is z to the power -1, a delay of one sample, so the polynomials below use its plain
        // powers. At the centre frequency the result is the `db` given to the constructor.
        const std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * hz / kRate);
        const std::complex<double> h = (b0 + b1 * z + b2 * z * z) / (1.0 + a1 * z + a2 * z * z);
        return 20.0 * std::log10(std::abs(h));
    }
};

// The cases start from the default settings and change just what they name, so numbers in the
// messages such as the 20 Hz start and the 0.005 s fade are defaults. The texts are compared in
// full; nullptr stands for accepted settings.
TEST(SweepSettingsTest, RefusesWhatMakesNoSweep) {
    struct Case {
        const char* name;
        void (*change)(SweepSettings&);
        const char* problem;
    };
    const Case cases[] = {
        {"default", [](SweepSettings&) {}, nullptr},
        {"start 0", [](SweepSettings& s) { s.StartHz = 0; },
         "the sweep must start above 0 Hz (it starts at 0 Hz)"},
        {"end below start", [](SweepSettings& s) { s.EndHz = 10; },
         "the sweep must end above its start (20..10 Hz)"},
        {"end above Nyquist", [](SweepSettings& s) { s.EndHz = 30000; },
         "the sweep must end at or below 24000 Hz, half the sample rate (it ends at 30000 Hz)"},
        {"too long", [](SweepSettings& s) { s.Seconds = 100; },
         "the sweep must last 0.1..60 s (not 100 s)"},
        {"not a number", [](SweepSettings& s) { s.Seconds = std::nan(""); },
         "the sweep must last 0.1..60 s (not nan s)"},
        {"above full scale", [](SweepSettings& s) { s.LevelDbfs = 3; },
         "the sweep level must be -80..0 dBFS (not 3 dBFS)"},
        {"fades too long", [](SweepSettings& s) { s.Seconds = 0.1, s.FadeInSeconds = 0.1; },
         "the fades must fit in the sweep (0.1 s + 0.005 s of a 0.1 s sweep)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SweepSettings s;
        c.change(s);
        const auto problem = SweepProblem(s);
        if (c.problem == nullptr) {
            EXPECT_EQ(problem, std::nullopt);
        } else {
            EXPECT_EQ(problem, std::optional<std::string>(c.problem));
        }
    }
}

// A level of -6 dBFS means a peak of about 0.501. A sweep at 0 dBFS already counts as clipped,
// because its peak reaches full scale.
TEST(SweepTest, HasItsLengthLevelAndFades) {
    const SweepSettings s = ShortSweep();
    const std::vector<float> sweep = MakeSweep(s);
    ASSERT_EQ(sweep.size(), 48000u);
    float peak = 0.0f;
    for (float x : sweep) {
        peak = std::max(peak, std::fabs(x));
    }
    EXPECT_NEAR(20.0 * std::log10(peak), -6.0, 0.01);
    EXPECT_EQ(sweep.front(), 0.0f) << "faded in from silence";
    EXPECT_LT(std::fabs(sweep.back()), 1e-3f) << "faded out";
    EXPECT_FALSE(Clipped(sweep));
    SweepSettings full = s;
    full.LevelDbfs = 0.0;
    EXPECT_TRUE(Clipped(MakeSweep(full)));
}

// A pure delay: the impulse is one sample at the delay, the response flat, the arrival the
// delay, the polarity normal — and reversed, inverted.
TEST(DeconvolutionTest, APureDelayIsOneImpulseAtItsTimeWithAFlatResponse) {
    const SweepSettings s = ShortSweep();
    for (const double sign : {1.0, -1.0}) {
        SCOPED_TRACE(sign);
        const std::size_t delay = 240;  // 5 ms
        const std::vector<float> recorded = Recorded(s, delay, [sign](const std::vector<float>& x) {
            std::vector<float> y = x;
            for (float& v : y) {
                // Halving gives the response a known level, 20 log10(0.5) = -6.02 dB. The sign
                // must show in Inverted alone and leave that level unchanged.
                v = static_cast<float>(v * sign * 0.5);
            }
            return y;
        });
        const std::vector<float> impulse = Deconvolve(s, recorded);
        const ImpulseFigures figures = AnalyseImpulse(impulse, kRate);
        EXPECT_EQ(figures.PeakIndex, delay);
        EXPECT_NEAR(figures.OnsetIndex, delay, 1.0);
        // The tolerance is one sample, about 0.021 ms. At 343 m/s, 5 ms are 171.5 cm and one
        // sample is about 0.7 cm, which fits in the 1 cm allowed below.
        EXPECT_NEAR(figures.ArrivalMs, 5.0, 1000.0 / kRate);
        EXPECT_NEAR(figures.DistanceCm, 171.5, 1.0);
        EXPECT_EQ(figures.Inverted, sign < 0);
        EXPECT_GT(figures.PeakToNoiseDb, 60.0);
        const MeasuredResponse response =
            FrequencyResponse(impulse, kRate, figures.OnsetIndex, ResponseWindow{}, 30, 16000);
        // Without this check an empty response would pass, since the loop would compare nothing.
        ASSERT_FALSE(response.Hz.empty());
        for (std::size_t i = 0; i < response.Hz.size(); ++i) {
            EXPECT_NEAR(response.Db[i], 20.0 * std::log10(0.5), 0.1) << response.Hz[i] << " Hz";
        }
    }
}

// A known filter between output and microphone is found as its closed form says.
TEST(DeconvolutionTest, AKnownFilterIsFoundAsItsClosedForm) {
    const SweepSettings s = ShortSweep();
    // Boosts and a cut, narrow and wide. The 120 Hz cut rings longest: its poles have a Q of about
    // 4 * 0.596 = 2.4, which gives a decay time constant of about 6 ms.
    const Peaking filters[] = {{1000.0, 1.0, 6.0}, {120.0, 4.0, -9.0}, {6000.0, 0.7, 3.0}};
    for (const Peaking& filter : filters) {
        const std::vector<float> recorded = Recorded(s, 96, filter);
        const std::vector<float> impulse = Deconvolve(s, recorded);
        const ImpulseFigures figures = AnalyseImpulse(impulse, kRate);
        ResponseWindow whole;
        whole.CrossoverHz = 0.0;  // one long window: the filter rings longer than 5 ms
        const MeasuredResponse response =
            FrequencyResponse(impulse, kRate, figures.OnsetIndex, whole, 40, 16000);
        for (std::size_t i = 0; i < response.Hz.size(); ++i) {
            EXPECT_NEAR(response.Db[i], filter.Db(response.Hz[i]), 0.2) << response.Hz[i] << " Hz";
        }
    }
}

// A reflection 20 ms late combs the response; the short window above the crossover leaves
// the direct sound alone there, the long window below keeps the cabin.
TEST(ResponseWindowTest, TheShortWindowLeavesAReflectionOutAboveTheCrossover) {
    const SweepSettings s = ShortSweep();
    const std::size_t echo = 960;
    const std::vector<float> recorded = Recorded(s, 48, [echo](const std::vector<float>& x) {
        std::vector<float> y = x;
        // Starting at `echo` keeps the unsigned i - echo from wrapping round. Reading from x
        // rather than y gives a single reflection instead of a series of them. 960 samples are 20
        // ms.
        for (std::size_t i = echo; i < x.size(); ++i) {
            y[i] += 0.5f * x[i - echo];
        }
        return y;
    });
    const std::vector<float> impulse = Deconvolve(s, recorded);
    const ImpulseFigures figures = AnalyseImpulse(impulse, kRate);
    const MeasuredResponse response =
        FrequencyResponse(impulse, kRate, figures.OnsetIndex, ResponseWindow{}, 30, 16000);
    double lowRipple = 0.0;
    for (std::size_t i = 0; i < response.Hz.size(); ++i) {
        // Frequencies from 200 to 1000 Hz are not judged, which leaves room around the crossover
        // between the two windows.
        if (response.Hz[i] > 1000.0) {
            EXPECT_NEAR(response.Db[i], 0.0, 0.5) << response.Hz[i] << " Hz";
        } else if (response.Hz[i] < 200.0) {
            lowRipple = std::max(lowRipple, std::fabs(response.Db[i]));
        }
    }
    // 1 + 0.5 e^-jwT swings from +3.5 dB to -6 dB: the cabin is there below.
    EXPECT_GT(lowRipple, 3.0);
}

// Noise at the microphone lowers the peak-to-noise figure by what it adds.
TEST(ImpulseTest, PeakToNoiseFollowsTheNoiseAtTheMicrophone) {
    const SweepSettings s = ShortSweep();
    // The start value lets the first level pass; after that each figure must be lower than the one
    // before, so the noise levels have to be listed from quiet to loud.
    double previous = 1e9;
    for (const double noiseDb : {-90.0, -70.0, -50.0}) {
        // Seeding anew for each level repeats the same noise at another strength, so the level is
        // all that changes between passes.
        std::mt19937 random(7);
        std::normal_distribution<double> gauss(0.0, std::pow(10.0, noiseDb / 20.0));
        const std::vector<float> recorded = Recorded(s, 100, [&](const std::vector<float>& x) {
            std::vector<float> y = x;
            for (float& v : y) {
                v += static_cast<float>(gauss(random));
            }
            return y;
        });
        const ImpulseFigures figures = AnalyseImpulse(Deconvolve(s, recorded), kRate);
        EXPECT_LT(figures.PeakToNoiseDb, previous) << noiseDb;
        EXPECT_EQ(figures.PeakIndex, 100u) << noiseDb;
        previous = figures.PeakToNoiseDb;
    }
    EXPECT_GT(previous, 20.0) << "even 44 dB under the sweep the impulse stands out";
}

// A recording that clipped, one cut short, or one drowned in noise is refused, never read;
// a good one is read with the session's fixed offset taken off.
TEST(SweepAnalysisTest, RefusesWhatCannotBeReadAndTakesTheOffsetOff) {
    const SweepSettings s = ShortSweep();
    const std::size_t offset = 1024;  // a duplex session's fixed delay
    // Builds a system that only changes the gain. The inner lambda captures gain by value because
    // it outlives the call that made it.
    const auto scaled = [](double gain) {
        return [gain](const std::vector<float>& x) {
            std::vector<float> y = x;
            for (float& v : y) {
                v = static_cast<float>(v * gain);
            }
            return y;
        };
    };
    // The sweep starts after 1024 + 480 = 1504 samples, or 31.3 ms; with the offset taken off, 480
    // samples or 10 ms remain.
    const SweepAnalysis good = AnalyseSweep(s, Recorded(s, offset + 480, scaled(1.0)), offset,
                                            ResponseWindow{}, 30, 16000);
    ASSERT_EQ(good.refusal, std::nullopt);
    EXPECT_NEAR(good.figures.ArrivalMs, 10.0, 0.05) << "480 samples after the offset";
    EXPECT_FALSE(good.response.Hz.empty());

    // Three times a peak of 0.501 is about 1.5. The float samples keep that value, and it lies
    // beyond full scale.
    const SweepAnalysis clipped =
        AnalyseSweep(s, Recorded(s, offset, scaled(3.0)), offset, ResponseWindow{}, 30, 16000);
    EXPECT_EQ(clipped.refusal,
              std::optional<std::string>("the recording clipped: lower the sweep level or the "
                                         "microphone's gain"));
    EXPECT_TRUE(clipped.response.Hz.empty());

    std::vector<float> cut = Recorded(s, offset, scaled(1.0));
    // Only 1000 samples are left after the offset, against the 48000 of the sweep.
    cut.resize(offset + 1000);
    EXPECT_EQ(AnalyseSweep(s, cut, offset, ResponseWindow{}, 30, 16000).refusal,
              std::optional<std::string>("the recording is shorter than the sweep it should hold"));

    std::mt19937 random(3);
    std::normal_distribution<double> gauss(0.0, 0.3);
    const SweepAnalysis noisy =
        AnalyseSweep(s,
                     Recorded(s, offset,
                              [&](const std::vector<float>& x) {
                                  std::vector<float> y = x;
                                  for (float& v : y) {
                                      // The sweep's peak falls to about 0.0005, while the noise
                                      // has a deviation of 0.3 * 0.1 = 0.03, some 35 dB above it
                                      // and still far from full scale. The refusal must therefore
                                      // come from the noise, not from clipping.
                                      v = static_cast<float>(v * 1e-3 + gauss(random) * 1e-1);
                                  }
                                  return y;
                              }),
                     offset, ResponseWindow{}, 30, 16000);
    // An ASSERT, because the next check dereferences the refusal. Only the end of the message is
    // matched, as the figure in front of it depends on the noise.
    ASSERT_TRUE(noisy.refusal.has_value());
    EXPECT_NE(noisy.refusal->find("dB above the noise (at least 20 dB are needed)"),
              std::string::npos)
        << *noisy.refusal;
}

// The round trip also fixes the scaling: without the division by 1024 somewhere in the pair, the
// result would be 1024 times too large. The sine does not fit a whole number of cycles and the
// ramp adds an offset, so many bins carry signal. SizeFor rounds up to a power of two and keeps a
// size that is one already.
TEST(FftTest, InverseOfForwardIsTheSignal) {
    const Fft fft(1024);
    std::vector<float> x(1024);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = static_cast<float>(std::sin(0.1 * static_cast<double>(i)) + 0.01 * i);
    }
    const std::vector<float> back = fft.Inverse(fft.Forward(x));
    for (std::size_t i = 0; i < x.size(); ++i) {
        EXPECT_NEAR(back[i], x[i], 1e-4) << i;
    }
    EXPECT_EQ(Fft::SizeFor(1025), 2048u);
    EXPECT_EQ(Fft::SizeFor(1024), 1024u);
}

}  // namespace
}  // namespace orvan
