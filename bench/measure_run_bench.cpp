// How long a whole measurement run takes on the simulated car under virtual time: the five
// channels of the five-channel amplifier of the demo bus measured one after the other, each
// as orvan-cli measure does it (the levels read, every other channel of the four amplifiers
// muted, a 2 s sweep played and recorded, every level put back and checked, the recording
// analysed). Run by hand:
//   build/bin/measure_run_bench [runs]
// Discovery is done once before and not counted. Virtual time makes the protocol's waits
// and the sweeps free, so what is left is the program's own work: the simulated car's
// convolution, the analysis, the frames. The exit status says whether the median run of
// five channels stays under 1 s, so that a whole car is measured in the time the sweeps
// take.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/link_session.h"
#include "app/measure_run.h"
#include "audio/simulated_car_audio.h"
#include "bench/bench_support.h"
#include "link/operation_ui.h"

namespace {

constexpr double kTargetSeconds = 1.0;
constexpr int kChannels = 5;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    using namespace orvan;
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    LinkOptions options;
    options.Simulate = "demo";
    options.VirtualTime = true;
    LinkSession::Created created = LinkSession::Create(options);
    if (!created.session) {
        std::printf("no session: %s\n", created.error.c_str());
        return 1;
    }
    LinkSession& session = *created.session;
    SilentStatusWindow status;
    if (!session.StartUp(status)) {
        std::printf("the simulated link did not open\n");
        return 1;
    }
    SimulatedCarAudio audio(*session.Bus(), session.Car(), session.Time(), 1);
    if (!audio.Open()) {
        std::printf("audio: %s\n", audio.LastErrorText().c_str());
        return 1;
    }

    std::vector<double> wall;
    std::vector<double> cpu;
    std::vector<MeasureResult> last(kChannels);
    double virtualMs = 0.0;
    std::size_t frames = 0;
    for (int run = 0; run < runs; ++run) {
        const double virtualStart = session.Time().Now();
        const std::size_t framesStart = session.Link().FramesWritten();
        const double w0 = bench::SecondsOf(CLOCK_MONOTONIC);
        const double c0 = bench::SecondsOf(CLOCK_PROCESS_CPUTIME_ID);
        for (int channel = 1; channel <= kChannels; ++channel) {
            MeasureRequest request;
            request.Address = 1;
            request.Channel = channel;
            last[static_cast<std::size_t>(channel - 1)] =
                MeasureChannel(session.Link(), audio, request);
        }
        cpu.push_back(bench::SecondsOf(CLOCK_PROCESS_CPUTIME_ID) - c0);
        wall.push_back(bench::SecondsOf(CLOCK_MONOTONIC) - w0);
        virtualMs = session.Time().Now() - virtualStart;
        frames = session.Link().FramesWritten() - framesStart;
    }
    bool measured = true;
    for (int channel = 1; channel <= kChannels; ++channel) {
        const MeasureResult& r = last[static_cast<std::size_t>(channel - 1)];
        if (r.Problem) {
            std::printf("AMP-1 CH%d: %s\n", channel, r.Problem->c_str());
            measured = false;
            continue;
        }
        std::printf(
            "AMP-1 CH%d: arrival %.3f ms (%.1f cm), %s, %.1f dB above the noise, %zu points "
            "from %.0f Hz, %zu channels muted and put back\n",
            channel, r.Figures.ArrivalMs, r.Figures.DistanceCm,
            r.Figures.Inverted ? "inverted" : "normal", r.Figures.PeakToNoiseDb,
            r.Response.Hz.size(), r.Played.StartHz, r.Muted);
    }
    const double median = Median(wall);
    std::printf(
        "a run of %d channels (%d runs, load %.2f): median %.3f s wall, %.3f s cpu; max %.3f s "
        "wall; per channel %.0f ms\n",
        kChannels, runs, bench::LoadAverage(), median, Median(cpu),
        *std::max_element(wall.begin(), wall.end()), median / kChannels * 1000.0);
    std::printf("each run: %.1f s on the virtual clock (sweeps and protocol waits), %zu frames\n",
                virtualMs / 1000.0, frames);
    const bool pass = measured && median < kTargetSeconds;
    std::printf("%s (target: every channel measured, median run under %.0f s)\n",
                pass ? "PASS" : "FAIL", kTargetSeconds);
    session.Finish();
    return pass ? 0 : 1;
}
