#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/link_options.h"

// The window program's command line. Its own options are long ones (--name); anything
// starting with a single dash belongs to the toolkit (-platform offscreen, -style ...)
// and is left for it.
namespace orvan {

struct LaunchOptions {
    bool Help = false;
    bool Version = false;  // --version: print "orvan" and the version, and end
    // The link options, read and checked as the command line program reads and checks them.
    LinkOptions Link;
    // A settings file to open once the panel is up (from the file manager).
    std::optional<std::string> File;
    bool PlatformGiven = false;  // -platform was passed to the toolkit
    // Not in the usage text: once the window is up, write its picture to this file and
    // end. For checking the real program on a virtual display.
    std::optional<std::string> Screenshot;
    // Not in the usage text: print how long after the process started the window was
    // first painted, and end. For the start-up benchmark.
    bool StartupReport = false;
};

struct ParsedLaunch {
    std::optional<LaunchOptions> Options;
    std::string Error;  // one line, empty on success
};

// Reads the command line. The link options are checked together (CheckLinkOptions) unless
// --help or --version was asked for: those answer whatever else the line says.
ParsedLaunch ParseLaunchOptions(const std::vector<std::string>& arguments);

std::string UsageText();

// Whether a window can be shown: a desktop session (X11 or Wayland) or a toolkit
// platform chosen by environment or -platform. `getenv` looks up a variable.
bool DisplayAvailable(const LaunchOptions& options,
                      const std::function<const char*(const char*)>& getenv);

// The one line shown when there is no display to show the window on.
inline constexpr std::string_view kNoDisplayMessage =
    "orvan: no display to show the window on; run it in a desktop session, or set "
    "QT_QPA_PLATFORM=offscreen to run it without one";

}  // namespace orvan
