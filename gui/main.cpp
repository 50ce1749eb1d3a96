#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/launch_options.h"
#include "gui/message_boxes.h"
#include "gui/tuning_program.h"

namespace {

// Long enough for the window manager to place the window and the first paints to land.
constexpr int kScreenshotDelayMs = 700;

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const orvan::ParsedLaunch parsed = orvan::ParseLaunchOptions(arguments);
    if (!parsed.Options) {
        std::fprintf(stderr, "orvan: %s\n", parsed.Error.c_str());
        return 1;
    }
    const orvan::LaunchOptions& options = *parsed.Options;
    if (options.Help) {
        std::fputs(orvan::UsageText().c_str(), stdout);
        return 0;
    }
    orvan::LinkOptions linkOptions;
    linkOptions.Simulate = options.Simulate;
    linkOptions.SimState = options.SimState;
    linkOptions.VirtualTime = options.VirtualTime;
    linkOptions.Trace = options.Trace;
    linkOptions.SimFaults = options.SimFaults;
    if (auto problem = orvan::CheckLinkOptions(linkOptions)) {
        std::fprintf(stderr, "orvan: %s\n", problem->c_str());
        return 1;
    }
    if (!orvan::DisplayAvailable(options, [](const char* name) { return std::getenv(name); })) {
        std::fprintf(stderr, "%s\n", std::string(orvan::kNoDisplayMessage).c_str());
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvan"));

    orvan::MessageBoxQuestions questions;
    orvan::TuningProgram::Created created = orvan::TuningProgram::Create(linkOptions, questions);
    if (!created.program) {
        std::fprintf(stderr, "orvan: %s\n", created.error.c_str());
        return 1;
    }
    orvan::TuningProgram& program = *created.program;
    program.StartUp();
    program.Window().show();
    if (options.Screenshot) {
        const QString file = QString::fromStdString(*options.Screenshot);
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

    const int status = app.exec();
    const int exitStatus = program.Window().ExitStatus();
    created.program.reset();  // closes the link and keeps the simulated devices
    return status != 0 ? status : exitStatus;
}
