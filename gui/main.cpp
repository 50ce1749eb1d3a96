#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/gui_clock.h"
#include "gui/launch_options.h"
#include "gui/main_window.h"
#include "gui/message_boxes.h"
#include "gui/offline_start.h"
#include "gui/panel_labels.h"
#include "gui/panel_surface.h"
#include "model/amp_model.h"
#include "sim/device_list.h"

namespace {

// The options the window takes but does not act on yet say so, rather than being
// silently ignored.
void NoteUnusedOptions(const orvan::LaunchOptions& options) {
    if (options.Simulate || options.SimState || options.VirtualTime || options.Trace) {
        std::fputs(
            "orvan: note: the window does not use --simulate, --sim-state, --virtual-time "
            "or --trace yet; it starts without a device\n",
            stderr);
    }
}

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
    if (options.Simulate) {
        const orvan::ParsedDeviceList devices = orvan::ParseDeviceList(*options.Simulate);
        if (!devices.devices) {
            std::fprintf(stderr, "orvan: --simulate: %s\n", devices.error.c_str());
            return 1;
        }
    }
    if (!orvan::DisplayAvailable(options, [](const char* name) { return std::getenv(name); })) {
        std::fprintf(stderr, "%s\n", std::string(orvan::kNoDisplayMessage).c_str());
        return 1;
    }
    NoteUnusedOptions(options);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvan"));

    orvan::AmpModel model;
    orvan::PrepareOfflineModel(model);
    orvan::MessageBoxQuestions questions;
    orvan::GuiClock clock;
    orvan::MainWindow window(questions);
    window.WatchClock(&clock);
    window.Surface().SetFaces(orvan::PanelFaces(model, orvan::PanelState{}));
    window.show();

    const int status = app.exec();
    return status != 0 ? status : window.ExitStatus();
}
