/*
 * Parses the command line into LaunchOptions, or stops at the first problem with a text for the
 * user. ParseLaunchOptions walks the arguments with one index that its helpers share and advance:
 * the link parser sees each argument first, then come help and version, then the window's own long
 * options, toolkit options and the settings file. Link options are checked as a set after the
 * walk. DisplayAvailable later uses the parsed result to judge whether a window can be shown.
 */
#include "gui/launch_options.h"

#include <algorithm>
#include <array>

namespace orvan {
namespace {

// Toolkit options that take the next argument as their value.
constexpr std::array<std::string_view, 13> kToolkitOptionsWithValue{
    "-platform",        "-platformpluginpath",
    "-platformtheme",   "-plugin",
    "-qwindowgeometry", "-qwindowtitle",
    "-qwindowicon",     "-style",
    "-stylesheet",      "-session",
    "-display",         "-name",
    "-geometry"};

// Compares the whole argument: "-style" claims the argument after it, while "-style=fusion"
// carries its value itself and claims none.
bool TakesValue(std::string_view option) {
    return std::find(kToolkitOptionsWithValue.begin(), kToolkitOptionsWithValue.end(), option) !=
           kToolkitOptionsWithValue.end();
}

// Splits "--name=value" into name and value.
std::pair<std::string, std::optional<std::string>> SplitLong(const std::string& argument) {
    // Splits at the first '=', so a value may contain more of them: "--screenshot=a=b.png" gives
    // "a=b.png". "--screenshot=" gives an empty value, which differs from no value at all.
    const std::size_t equals = argument.find('=');
    if (equals == std::string::npos) {
        return {argument, std::nullopt};
    }
    return {argument.substr(0, equals), argument.substr(equals + 1)};
}

using Problem = std::optional<std::string>;

// An argument without "--": a toolkit option (with its value, when it takes one), or the
// settings file to open.
Problem TakeShortOrFile(const std::string& argument, std::size_t& i, LaunchOptions& options) {
    // Single-dash options are accepted without checking their names, since they belong to the
    // toolkit. The size test lets a lone "-" fall through to the error below.
    if (argument.size() > 1 && argument[0] == '-') {
        options.PlatformGiven = options.PlatformGiven || argument == "-platform";
        if (TakesValue(argument)) {
            // The index already stands past the option. When the option ends the line, this moves
            // it one beyond the end, which the caller's `<` test tolerates.
            ++i;  // the toolkit's value, not ours
        }
        return std::nullopt;
    }
    if (argument.empty() || argument == "-") {
        // There is no standard input to read settings from.
        return "unexpected argument '" + argument + "' (see --help)";
    }
    if (options.File) {
        return "unexpected argument '" + argument +
               "': only one settings file can be opened (see --help)";
    }
    options.File = argument;
    return std::nullopt;
}

// The window's own long options, --startup-report and --screenshot FILE (or =FILE).
Problem TakeLong(const std::string& argument, const std::vector<std::string>& arguments,
                 std::size_t& i, LaunchOptions& options) {
    auto [name, value] = SplitLong(argument);
    if (name == "--startup-report") {
        // Tests that a value is present, not that it has text, so "--startup-report=" is refused
        // as well.
        if (value) {
            return "--startup-report takes no value";
        }
        options.StartupReport = true;
        return std::nullopt;
    }
    if (name != "--screenshot") {
        return "unknown option '" + name + "' (see --help)";
    }
    if (!value) {
        if (i >= arguments.size()) {
            return name + " needs a value";
        }
        // Takes the next argument as it stands, even one that starts with a dash, and moves the
        // index past it so that the main loop does not read it again.
        value = arguments[i++];
    }
    // Covers both spellings: "--screenshot=" and an empty argument after "--screenshot".
    if (value->empty()) {
        return name + " needs a value";
    }
    options.Screenshot = *value;
    return std::nullopt;
}

}  // namespace

ParsedLaunch ParseLaunchOptions(const std::vector<std::string>& arguments) {
    LaunchOptions options;
    std::size_t i = 0;
    while (i < arguments.size()) {
        std::string linkError;
        // Must advance `i` itself when it answers Taken: the loop goes straight round again, and
        // an index left in place would never end it.
        const LinkOptionStep step = TakeLinkOption(arguments, i, options.Link, linkError);
        if (step == LinkOptionStep::Failed) {
            return {std::nullopt, linkError};
        }
        if (step == LinkOptionStep::Taken) {
            continue;
        }
        // Steps past the argument before the helpers run, so for them `i` is the position of a
        // possible value.
        const std::string& argument = arguments[i++];
        if (argument == "-h" || argument == "--help") {
            options.Help = true;
            continue;
        }
        if (argument == "--version") {
            options.Version = true;
            continue;
        }
        // True when "--" is not at the very start; rfind with position 0 looks nowhere else. A
        // bare "--" goes to TakeLong and is reported as unknown.
        const Problem problem = argument.rfind("--", 0) != 0
                                    ? TakeShortOrFile(argument, i, options)
                                    : TakeLong(argument, arguments, i, options);
        if (problem) {
            return {std::nullopt, *problem};
        }
    }
    // Asking for the help or the version gets them, whatever the rest of the line says.
    if (!options.Help && !options.Version) {
        // Runs after the whole line is read, so the order in which the link options were given
        // does not matter to it.
        if (auto problem = CheckLinkOptions(options.Link)) {
            return {std::nullopt, *problem};
        }
    }
    return {options, {}};
}

// The link options described here are matched by TakeLinkOption, so this text has to be kept in
// step with it by hand.
std::string UsageText() {
    return "Usage: orvan [--simulate DEVICES] [--sim-state FILE] [--virtual-time] [--trace FILE]\n"
           "             [--sim-faults LIST] [FILE.zov]\n"
           "\n"
           "The tuning window for the amplifiers on the USB link. With FILE.zov, the window\n"
           "offers to open that settings file once it is up.\n"
           "\n"
           "  --simulate DEVICES  use simulated devices instead of the USB link: a comma-\n"
           "                      separated list of ADDRESS=KIND (ADDRESS 1..10, KIND 5ch,\n"
           "                      4ch, 2ch or sub) and 'remote', or 'demo'\n"
           "  --sim-state FILE    load the simulated devices from FILE and save them back\n"
           "                      when the program ends\n"
           "  --virtual-time      run the protocol's waits on a virtual clock (with\n"
           "                      --simulate)\n"
           "  --trace FILE        write every transfer on the link to FILE\n"
           "  --sim-faults LIST   inject faults on the simulated link: drop=F, corrupt=F,\n"
           "                      length=F, late=F (fractions of the replies), unplug=N\n"
           "                      (after N frames), remote-silent, seed=S\n"
           "  --version           print the program's version\n"
           "  -h, --help          show this help\n"
           "\n"
           "Without a desktop session, set QT_QPA_PLATFORM=offscreen.\n";
}

// The environment lookup is a parameter, so a caller can supply its own variables. A hit means
// only that a variable is set, not that a display server answers.
bool DisplayAvailable(const LaunchOptions& options,
                      const std::function<const char*(const char*)>& getenv) {
    if (options.PlatformGiven) {
        return true;
    }
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = getenv(name);
        // A variable set to an empty text counts as unset, and the next name is tried.
        if (value != nullptr && value[0] != '\0') {
            return true;
        }
    }
    return false;
}

}  // namespace orvan
