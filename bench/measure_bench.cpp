// How long the analysis of one measured sweep takes. Run by hand:
//   build/bin/measure_bench [iterations]
// A 2 s sweep at 48 kHz recorded with a second of room after it, through a peaking filter
// and a reflection, then: deconvolution, impulse figures (onset, polarity, noise), and the
// windowed response at 48 points per octave over 20 Hz..20 kHz. The exit status says
// whether the median stays under 50 ms, the budget that keeps a measurement run responsive.

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "measure/analysis.h"

namespace {

constexpr double kTargetMs = 50.0;

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double WallMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    orvan::SweepSettings settings;  // 2 s, 20 Hz..20 kHz, 48 kHz
    const std::vector<float> sweep = orvan::MakeSweep(settings);
    std::vector<float> recorded(1024 + sweep.size() + 48000, 0.0f);
    const std::size_t delay = 1024 + 150;
    for (std::size_t i = 0; i < sweep.size(); ++i) {
        recorded[delay + i] += 0.5f * sweep[i];
        recorded[delay + 700 + i] += 0.2f * sweep[i];  // a reflection 14.6 ms later
    }
    std::vector<double> wall;
    std::vector<double> cpu;
    orvan::SweepAnalysis analysis;
    for (int i = 0; i < iterations; ++i) {
        const double w0 = WallMs();
        const double c0 = ThreadCpuMs();
        analysis =
            orvan::AnalyseSweep(settings, recorded, 1024, orvan::ResponseWindow{}, 20.0, 20000.0);
        cpu.push_back(ThreadCpuMs() - c0);
        wall.push_back(WallMs() - w0);
    }
    if (analysis.refusal) {
        std::printf("refused: %s\n", analysis.refusal->c_str());
        return 1;
    }
    const double medianCpu = Median(cpu);
    std::printf(
        "analysis of a 2 s sweep at 48 kHz (%d runs): median %.1f ms wall, %.1f ms cpu; "
        "max %.1f ms wall\n",
        iterations, Median(wall), medianCpu, *std::max_element(wall.begin(), wall.end()));
    std::printf("arrival %.3f ms (%.1f cm), %s, peak to noise %.1f dB, %zu response points\n",
                analysis.figures.ArrivalMs, analysis.figures.DistanceCm,
                analysis.figures.Inverted ? "inverted" : "normal", analysis.figures.PeakToNoiseDb,
                analysis.response.Hz.size());
    std::printf("%s (target: median under %.0f ms)\n", medianCpu < kTargetMs ? "PASS" : "FAIL",
                kTargetMs);
    return medianCpu < kTargetMs ? 0 : 1;
}
