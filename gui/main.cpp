#include <unistd.h>
#include <QApplication>

#include <QEvent>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "app/version.h"
#include "gui/launch_options.h"
#include "gui/message_boxes.h"
#include "gui/tuning_program.h"

namespace {

// Reports the first paint of the main window for the start-up measurement, then ends
// the program: how long after the process started (the kernel's start time, so the
// loading of the program and its libraries counts too) the window was first painted.
class FirstPaintReporter : public QObject {
  public:
    explicit FirstPaintReporter(orvan::TuningProgram& program) : program_(program) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!reported_ && event->type() == QEvent::Paint) {
            reported_ = true;
            QTimer::singleShot(0, this, [this] { Report(); });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    void Report() {
        const std::optional<double> ms = MillisecondsSinceProcessStart();
        if (ms) {
            std::printf("first paint %.1f ms after process start\n", *ms);
        } else {
            std::printf("first paint (process start time unknown)\n");
        }
        std::fflush(stdout);
        program_.Window().SetExitQuestion([] { return orvan::Answer::No; });
        program_.Window().close();
    }

    // The process start time from /proc/self/stat (clock ticks since boot) against the
    // time since boot now.
    static std::optional<double> MillisecondsSinceProcessStart() {
        std::FILE* stat = std::fopen("/proc/self/stat", "r");
        if (stat == nullptr) {
            return std::nullopt;
        }
        char buffer[1024] = {};
        const std::size_t length = std::fread(buffer, 1, sizeof buffer - 1, stat);
        std::fclose(stat);
        // The command name may hold blanks and parentheses: fields count from the last ')'.
        const char* field = std::strrchr(buffer, ')');
        if (length == 0 || field == nullptr) {
            return std::nullopt;
        }
        unsigned long long startTicks = 0;
        // After ')' come the state (field 3) ... starttime is field 22.
        int number = 2;
        for (const char* p = field + 1; *p != '\0'; ++p) {
            if (*p == ' ' && ++number == 22) {
                startTicks = std::strtoull(p + 1, nullptr, 10);
                break;
            }
        }
        timespec now{};
        if (number != 22 || clock_gettime(CLOCK_BOOTTIME, &now) != 0) {
            return std::nullopt;
        }
        const double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
        const double startMs = 1000.0 * static_cast<double>(startTicks) / ticksPerSecond;
        const double nowMs = 1000.0 * static_cast<double>(now.tv_sec) + now.tv_nsec / 1e6;
        return nowMs - startMs;
    }

    orvan::TuningProgram& program_;
    bool reported_ = false;
};

// The transport prints nothing; an interface unplugged while the program ran is told on
// stderr here, once: after the start-up (discovery may have lost it) and at the end.
void TellLinkLoss(orvan::LinkSession& session) {
    if (const std::optional<std::string> lost = session.TakeLinkLossReport()) {
        std::fprintf(stderr, "orvan: %s\n", lost->c_str());
    }
}

// Long enough for the window manager to place the window and the first paints to land.
constexpr int kScreenshotDelayMs = 700;

// What the command line asks that needs no window: a line that cannot be read, the help,
// the version, or no display to show a window on. The exit status then; nothing when the
// window is to be shown.
std::optional<int> AnswerWithoutWindow(const orvan::ParsedLaunch& parsed) {
    if (!parsed.Options) {
        std::fprintf(stderr, "orvan: %s\n", parsed.Error.c_str());
        return 1;
    }
    const orvan::LaunchOptions& options = *parsed.Options;
    if (options.Help) {
        std::fputs(orvan::UsageText().c_str(), stdout);
        return 0;
    }
    if (options.Version) {
        std::printf("orvan %s\n", orvan::kVersion);
        return 0;
    }
    if (!orvan::DisplayAvailable(options, [](const char* name) { return std::getenv(name); })) {
        std::fprintf(stderr, "%s\n", std::string(orvan::kNoDisplayMessage).c_str());
        return 1;
    }
    return std::nullopt;
}

// Once the window is up, its picture goes to `file` and the program ends.
void ScreenshotWhenUp(orvan::TuningProgram& program, const std::string& path) {
    const QString file = QString::fromStdString(path);
    QTimer::singleShot(kScreenshotDelayMs, &program.Window(), [&program, file] {
        const bool saved = program.Window().grab().save(file);
        if (!saved) {
            std::fprintf(stderr, "orvan: --screenshot: cannot write %s\n",
                         file.toLocal8Bit().constData());
        }
        // Nothing was edited; the window ends without its question.
        program.Window().SetExitQuestion([] { return orvan::Answer::No; });
        program.Window().close();
    });
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const orvan::ParsedLaunch parsed = orvan::ParseLaunchOptions(arguments);
    if (const std::optional<int> status = AnswerWithoutWindow(parsed)) {
        return *status;
    }
    const orvan::LaunchOptions& options = *parsed.Options;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvan"));
    QApplication::setDesktopFileName(QStringLiteral(ORVAN_DESKTOP_ID));
    // Menus and dialogs in the desktop's font, as the user set it up; only the skin draws
    // in its own fixed font (LabelFont), which the panel's layout is made for.

    orvan::MessageBoxQuestions questions;
    orvan::TuningProgram::Created created = orvan::TuningProgram::Create(options.Link, questions);
    if (!created.program) {
        std::fprintf(stderr, "orvan: %s\n", created.error.c_str());
        return 1;
    }
    orvan::TuningProgram& program = *created.program;
    FirstPaintReporter reporter(program);
    if (options.StartupReport) {
        program.Window().installEventFilter(&reporter);
    }
    program.StartUp();
    TellLinkLoss(program.Session());
    program.Window().show();
    if (options.File) {
        program.OpenFileWhenReady(*options.File);
    }
    if (options.Screenshot) {
        ScreenshotWhenUp(program, *options.Screenshot);
    }

    const int status = app.exec();
    // A loss in the last operation before the window closed had no tick after it.
    TellLinkLoss(program.Session());
    const int exitStatus = program.Window().ExitStatus();
    // Closes the link and keeps the simulated devices, if the window's end did not; a state
    // or trace that could not be written fails the run, as it does in orvan-cli.
    const bool ended = program.EndSession();
    created.program.reset();
    if (status != 0) {
        return status;
    }
    return exitStatus != 0 ? exitStatus : (ended ? 0 : 1);
}
