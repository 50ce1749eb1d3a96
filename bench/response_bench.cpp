// How fast the frequency-response window redraws. Run by hand:
//   build/bin/response_bench [iterations]
// A slider being dragged changes a value on every move and the window follows each
// change, so one redraw must stay well inside a frame. Two figures per iteration, on a
// five-channel amplifier with every curve shaped by a crossover and equaliser bands:
//   paint    the chart with 5 curves of 500 points into an image of the plot's default
//            size (what every repaint costs);
//   follow   the curves worked out again after a crossover frequency moved, plus the
//            paint (what one slider step costs).
// Each as wall time and as the thread's CPU time; the exit status says whether the p99
// CPU times stay under 5 ms.

#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gui/program_font.h"
#include "gui/response_plot.h"
#include "gui/response_window.h"
#include "model/amp_model.h"
#include "model/crossover_mode.h"

namespace {

constexpr double kTargetMs = 5.0;

// The thread's own CPU time: on a busy machine the wall time also counts the waits for a
// core, which the redraw itself does not cause.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Summary {
    double Median = 0.0;
    double P99 = 0.0;
    double Max = 0.0;
};

Summary Summarise(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    auto at = [&ms](double fraction) {
        return ms[static_cast<std::size_t>(fraction * static_cast<double>(ms.size() - 1))];
    };
    return {at(0.5), at(0.99), ms.back()};
}

void Print(const char* label, const Summary& s) {
    std::printf("%-12s median %.3f ms   p99 %.3f ms   max %.3f ms   %s\n", label, s.Median, s.P99,
                s.Max, s.P99 < kTargetMs ? "ok" : "OVER 5 ms");
}

// A five-channel amplifier at address 1 whose channels all have a crossover and a few
// equaliser bands, so every curve has detail over the whole axis.
orvan::AmpModel ShapedModel() {
    using namespace orvan;
    AmpModel model;
    model.AmpTable[1] = 0x0341;
    model.AddressMask = 1;
    model.CurrentAddress = 1;
    model.ResetRecord(1);
    model.LoadWorking(1, true);
    model.AvailableChannels = kAllChannels;
    model.ChannelMask = kChannelsOneTwo;
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        ChannelSettings& settings = model.Working.Channel(channel);
        settings.HP_Mode_B3 =
            MakeMode(CrossoverFamily::LinkwitzRiley, CrossoverSlope::Db24, true, false);
        settings.LP_Mode_B1 =
            MakeMode(CrossoverFamily::Butterworth, CrossoverSlope::Db18, false, false);
        settings.HP_Freq_B3 = static_cast<std::uint16_t>(40 * channel);
        settings.LP_Freq_B1 = static_cast<std::uint16_t>(3000 * channel);
        settings.EQ_Status = 0xFF;
        for (int band = 1; band <= kEqBandCount; ++band) {
            EqBand& eq = settings.Band(band);
            eq.EQ_Gain = static_cast<std::uint8_t>(band % 2 == 0 ? 35 : 24);
            eq.EQ_Freq = static_cast<std::uint16_t>(60 * band * band);
            eq.EQ_Q = 100;
        }
        model.Working.EqBypass[static_cast<std::size_t>(channel - 1)] = false;
    }
    return model;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    orvan::UseProgramFont();
    const int iterations = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;

    orvan::AmpModel model = ShapedModel();
    orvan::ResponseWindow window(model);
    window.show();
    QImage image(orvan::ResponsePlot::kDefaultSize, QImage::Format_ARGB32_Premultiplied);
    if (window.Curves().size() != 5 || window.Frequencies().size() != 500) {
        std::fprintf(stderr, "expected 5 curves of 500 points, got %zu of %zu\n",
                     window.Curves().size(), window.Frequencies().size());
        return 1;
    }
    std::printf("%d iterations, 5 curves x 500 points, image %dx%d\n", iterations, image.width(),
                image.height());

    // Warm the glyph cache and the allocator, as a window that has been shown once is.
    for (int i = 0; i < 20; ++i) {
        window.PaintInto(image);
    }
    std::vector<double> paint;
    std::vector<double> follow;
    std::vector<double> paintCpu;
    std::vector<double> followCpu;
    QElapsedTimer timer;
    for (int i = 0; i < iterations; ++i) {
        double cpu = ThreadCpuMs();
        timer.start();
        window.PaintInto(image);
        paint.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        paintCpu.push_back(ThreadCpuMs() - cpu);

        // The next slider step: the channel 1 low-pass moves along.
        model.Working.Channel(1).LP_Freq_B1 = static_cast<std::uint16_t>(500 + (i % 400) * 40);
        cpu = ThreadCpuMs();
        timer.start();
        window.Refresh();
        window.PaintInto(image);
        follow.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        followCpu.push_back(ThreadCpuMs() - cpu);
    }
    const Summary paintCpuSummary = Summarise(paintCpu);
    const Summary followCpuSummary = Summarise(followCpu);
    Print("paint wall", Summarise(paint));
    Print("paint cpu", paintCpuSummary);
    Print("follow wall", Summarise(follow));
    Print("follow cpu", followCpuSummary);
    // Judged by the work itself; read the wall figures on an otherwise idle machine.
    return paintCpuSummary.P99 < kTargetMs && followCpuSummary.P99 < kTargetMs ? 0 : 1;
}
