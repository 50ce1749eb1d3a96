// How long the window's event loop can go without turning while a long operation runs.
// Run by hand:
//   build/bin/responsiveness_bench
// The tuning program is built on the simulated `demo` bus with the real steady clock, as
// `orvan --simulate demo` runs, on Qt's offscreen platform. A 1 ms precise timer probes
// the event loop: the largest gap between its ticks is the longest stall the user would
// see. Two phases are probed, each from the moment the operation starts until a short
// settling time after it returned (so the repaint it leaves behind counts too):
//   discovery   the program's start-up (every address asked, four amplifiers read back)
//   apply       File > Open File with a settings file written beforehand, answered yes
//   measure     Tools > Measure channels… over the five channels of AMP-1, 1 s sweeps into
//               the simulated car (every other channel muted and put back for each)
// Exit status 1 when a phase stalls longer than the target or did not do its work.

#include <fcntl.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/link_options.h"
#include "bench/bench_support.h"
#include "files/zov_file.h"
#include "gui/main_menu.h"
#include "gui/measure_channels.h"
#include "gui/measure_dialog.h"
#include "gui/program_font.h"
#include "gui/response_window.h"
#include "gui/tuning_program.h"
#include "link/register_map.h"
#include "sim/simulated_bus.h"

namespace {

using namespace orvan;

constexpr double kMaxStallMs = 50.0;
constexpr int kProbeMs = 1;
// After the operation returned, the probe keeps running this long.
constexpr int kSettleMs = 200;
// The longest gaps of a phase shown with where their time went.
constexpr std::size_t kListedGaps = 5;
// Amplifiers on the demo bus.
constexpr int kDemoAmplifiers = 4;

using Steady = std::chrono::steady_clock;

double MsBetween(Steady::time_point from, Steady::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Every question answered yes, counted; messages printed, since a benchmark that was
// told something went wrong must not pass quietly.
class YesQuestions : public Questions {
  public:
    Answer Ask(std::string_view, std::string_view, Buttons) override {
        ++Asked;
        return Answer::Yes;
    }
    void Inform(std::string_view caption, std::string_view text) override {
        ++Informed;
        std::fprintf(stderr, "message: %.*s: %.*s\n", static_cast<int>(caption.size()),
                     caption.data(), static_cast<int>(text.size()), text.data());
    }
    int Asked = 0;
    int Informed = 0;
};

// Where the main thread's time went, from the kernel's scheduler statistics: time on a
// CPU and time runnable but waiting for one. Whatever is left of a gap was spent asleep
// or blocked. All zero where the kernel keeps no such statistics.
class ThreadTimes {
  public:
    ThreadTimes() : fd_(open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
    ~ThreadTimes() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    ThreadTimes(const ThreadTimes&) = delete;
    ThreadTimes& operator=(const ThreadTimes&) = delete;

    struct Sample {
        double cpuMs = 0;
        double queuedMs = 0;
    };
    Sample Now() const {
        char text[96] = {};
        if (fd_ < 0 || pread(fd_, text, sizeof text - 1, 0) <= 0) {
            return {};
        }
        unsigned long long cpuNs = 0;
        unsigned long long queuedNs = 0;
        if (std::sscanf(text, "%llu %llu", &cpuNs, &queuedNs) != 2) {
            return {};
        }
        return {static_cast<double>(cpuNs) / 1e6, static_cast<double>(queuedNs) / 1e6};
    }

  private:
    int fd_;
};

// One gap between probe ticks.
struct Gap {
    double atMs = 0;  // where it began, after Start
    double ms = 0;
    double cpuMs = 0;     // the thread was running
    double queuedMs = 0;  // the thread was ready but had no CPU
};

// Ticks every millisecond and keeps the gaps between ticks. Start and Stop count as
// ticks, so time spent before the first or after the last tick is a gap like any other.
class StallProbe {
  public:
    StallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kProbeMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Mark(); });
    }
    void Start() {
        gaps_.clear();
        begin_ = last_ = Steady::now();
        lastTimes_ = times_.Now();
        timer_.start();
    }
    void Stop() {
        Mark();
        timer_.stop();
    }

    const std::vector<Gap>& Gaps() const { return gaps_; }

  private:
    void Mark() {
        const Steady::time_point now = Steady::now();
        const ThreadTimes::Sample times = times_.Now();
        gaps_.push_back({MsBetween(begin_, last_), MsBetween(last_, now),
                         times.cpuMs - lastTimes_.cpuMs, times.queuedMs - lastTimes_.queuedMs});
        last_ = now;
        lastTimes_ = times;
    }

    QTimer timer_;
    ThreadTimes times_;
    std::vector<Gap> gaps_;
    Steady::time_point begin_;
    Steady::time_point last_;
    ThreadTimes::Sample lastTimes_;
};

// Lets the event loop run for a while, as it would after a command returned.
void Settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Phase {
    double operationMs = 0;
    double probedMs = 0;
    double p99Ms = 0;
    std::vector<Gap> largest;  // the longest gaps, longest first
    std::size_t ticks = 0;
};

template <typename Operation>
Phase Probe(StallProbe& probe, Operation operation) {
    Phase phase;
    const Steady::time_point start = Steady::now();
    probe.Start();
    operation();
    phase.operationMs = MsBetween(start, Steady::now());
    Settle(kSettleMs);
    probe.Stop();
    phase.probedMs = MsBetween(start, Steady::now());
    std::vector<Gap> gaps = probe.Gaps();
    std::sort(gaps.begin(), gaps.end(), [](const Gap& a, const Gap& b) { return a.ms > b.ms; });
    phase.p99Ms = gaps[static_cast<std::size_t>(0.01 * static_cast<double>(gaps.size() - 1))].ms;
    gaps.resize(std::min(gaps.size(), kListedGaps));
    phase.largest = std::move(gaps);
    phase.ticks = probe.Gaps().size();
    return phase;
}

bool Report(const char* name, const Phase& phase, bool didItsWork, const char* work) {
    const double worst = phase.largest.front().ms;
    const bool met = worst <= kMaxStallMs && didItsWork;
    std::printf(
        "%-10s operation %9.1f ms   probed %9.1f ms   ticks %6zu   gap p99 %6.3f ms   "
        "largest %7.3f ms   %s   %s\n",
        name, phase.operationMs, phase.probedMs, phase.ticks, phase.p99Ms, worst, work,
        met ? "PASS" : "FAIL");
    // Where the longest gaps went. On the CPU: the program worked without returning to the
    // event loop. Waiting for a CPU: the machine was busy. Asleep: the thread was waiting
    // for the probe's timer (or blocked); the program's own blocking sleeps are under 2 ms,
    // so a long one is a wake-up the system delivered late. In a virtual machine, time the
    // host takes the whole machine away is counted as either CPU or sleep.
    for (const Gap& gap : phase.largest) {
        const double asleep = std::max(0.0, gap.ms - gap.cpuMs - gap.queuedMs);
        const char* cause = gap.cpuMs >= std::max(gap.queuedMs, asleep) ? "on the cpu"
                            : gap.queuedMs >= asleep                    ? "machine busy"
                                                                        : "late wake-up";
        std::printf(
            "    gap %7.3f ms at %9.1f ms: on cpu %7.3f, waiting for a cpu %7.3f, asleep "
            "%7.3f   (%s)\n",
            gap.ms, gap.atMs, gap.cpuMs, gap.queuedMs, asleep, cause);
    }
    return met;
}

// A level register an apply rewrites: channel 1's, or channel 5's on a subwoofer.
struct LevelRegister {
    int address = 0;
    SimProcessor processor = SimProcessor::Main;
    int reg = 0;
    std::uint32_t word = 0;  // what it held before the bench changed it
};

std::vector<LevelRegister> LevelRegisters(SimulatedBus& bus, const AmpModel& model) {
    std::vector<LevelRegister> found;
    for (int address : bus.AmplifierAddresses()) {
        LevelRegister level{address, SimProcessor::Main, reg::kLevelRegister[1]};
        if (!HasChannelsOneTwo(model.KindOf(address))) {
            level.processor = SimProcessor::Channel5;
            level.reg = reg::kCh5Level;
        }
        if (const auto word = bus.Register(address, level.processor, level.reg)) {
            level.word = *word;
            found.push_back(level);
        }
    }
    return found;
}

// As the program starts: discovery, then the window shown.
bool ProbeDiscovery(TuningProgram& program, StallProbe& probe) {
    const Phase discovery = Probe(probe, [&] {
        program.StartUp();
        program.Window().show();
    });
    const int found = program.Session().AmplifierCount();
    return Report("discovery", discovery, found == kDemoAmplifiers,
                  found == kDemoAmplifiers ? "4 amplifiers" : "AMPLIFIERS MISSING");
}

// File > Open File with what discovery read back. The bus is put off the file first, so
// that only a complete apply puts it right again.
bool ProbeApply(TuningProgram& program, StallProbe& probe, YesQuestions& questions) {
    SimulatedBus& bus = *program.Session().Bus();
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("orvan-responsiveness-" + std::to_string(::getpid()) + ".zov");
    const bool saved = SaveSettingsFile(program.Session().Model(), file);
    const std::vector<LevelRegister> levels = LevelRegisters(bus, program.Session().Model());
    for (const LevelRegister& level : levels) {
        bus.SetRegister(level.address, level.processor, level.reg, level.word ^ 0x1u);
    }
    int chosen = 0;
    program.SetFileChooser([&](bool save) -> std::optional<std::filesystem::path> {
        ++chosen;
        return save ? std::nullopt : std::optional(file);
    });
    const int askedBefore = questions.Asked;
    const Phase apply =
        Probe(probe, [&] { program.Window().Action(command::kOpenFile)->trigger(); });
    std::filesystem::remove(file);
    bool applied = saved && chosen == 1 && questions.Asked == askedBefore + 1 &&
                   levels.size() == kDemoAmplifiers;
    for (const LevelRegister& level : levels) {
        applied = applied && bus.Register(level.address, level.processor, level.reg) == level.word;
    }
    return Report("apply", apply, applied, applied ? "file applied" : "FILE NOT APPLIED");
}

// Tools > Measure channels… on the five channels of AMP-1, as the dialog's Measure button
// starts it; the phase lasts until the run is over.
bool ProbeMeasure(TuningProgram& program, StallProbe& probe) {
    MeasureDialog* dialog = program.MeasureTool().Open();
    if (dialog == nullptr) {
        std::printf("measure    no dialog   FAIL\n");
        return false;
    }
    dialog->Check({{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}});
    dialog->SetSweep(1.0, -20.0);
    const Phase measure = Probe(probe, [&] {
        dialog->MeasureButton()->click();
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!program.MeasureTool().Running()) {
                loop.quit();
            }
        });
        poll.start(5);
        loop.exec();
    });
    const ResponseWindow* response = program.Response();
    const bool measured = program.MeasureTool().Problems().empty() && response != nullptr &&
                          response->MeasuredChannel() != 0;
    for (const std::string& problem : program.MeasureTool().Problems()) {
        std::fprintf(stderr, "measure: %s\n", problem.c_str());
    }
    return Report("measure", measure, measured,
                  measured ? "5 channels measured" : "CHANNELS NOT MEASURED");
}

// The offscreen platform says on every raise() and the like that it cannot do it; those
// notices would bury the figures. Everything else still goes to stderr.
void QuietPlatformNotices(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.startsWith(QStringLiteral("This plugin does not support"))) {
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

}  // namespace

int main(int argc, char** argv) {
    // Measured without a display server, the same way on every machine.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QuietPlatformNotices);
    QApplication app(argc, argv);
    orvan::UseProgramFont();

    LinkOptions options;
    options.Simulate = "demo";
    YesQuestions questions;
    TuningProgram::Created created = TuningProgram::Create(options, questions);
    if (!created.program) {
        std::fprintf(stderr, "responsiveness_bench: %s\n", created.error.c_str());
        return 1;
    }
    TuningProgram& program = *created.program;
    std::printf(
        "offscreen platform, steady clock, demo bus; target: largest gap <= %.0f ms; "
        "load average (1 min) %.2f\n",
        kMaxStallMs, orvan::bench::LoadAverage());

    StallProbe probe;
    const bool discoveryMet = ProbeDiscovery(program, probe);
    const bool applyMet = ProbeApply(program, probe, questions);
    const bool measureMet = ProbeMeasure(program, probe);
    const bool met = discoveryMet && applyMet && measureMet && questions.Informed == 0;
    std::printf("overall %s; load average (1 min) %.2f\n", met ? "PASS" : "FAIL",
                orvan::bench::LoadAverage());

    // Nothing was edited; the window ends without its question.
    program.Window().SetExitQuestion([] { return Answer::No; });
    program.Window().close();
    created.program.reset();
    return met ? 0 : 1;
}
