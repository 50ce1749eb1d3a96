#pragma once

#include <QUrl>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace orvan {
class Questions;
}

// The Help menu: the manual, the home page, the update page and the About box. None of
// them touches the amplifiers; each opens its document and returns at once. Opening goes
// through an Opener so that the window uses the desktop and the tests see what would
// have been opened.
namespace orvan {

// Hands an address or a file to the desktop; false when nothing could open it.
using Opener = std::function<bool(const QUrl&)>;

// The desktop's own handler for the address (a browser, a help viewer).
Opener DesktopOpener();

// The compiled help file, looked for in the current directory, where an earlier file
// dialog may have taken it.
inline constexpr std::string_view kCompiledManualName = "Orvan.chm";

// The HTML manual as installed, relative to the folder of the running program.
inline constexpr std::string_view kInstalledManual = "../share/orvan/manual/index.html";

// The HTML manuals in the order they are tried: the installed one beside `programDir`,
// then the one in the source tree this program was built from.
std::vector<std::filesystem::path> ManualLocations(const std::filesystem::path& programDir);

// The source tree's manual (index.html); its folder holds the pictures too.
std::filesystem::path SourceManual();

// What "Manual" opens: Orvan.chm in `currentDir` when it is there, else the first of
// `manualLocations` that exists; nothing when there is no manual at all.
std::optional<std::filesystem::path> ManualTarget(
    const std::filesystem::path& currentDir,
    const std::vector<std::filesystem::path>& manualLocations);

// Every manual that exists, in the order ManualTarget prefers them; the window falls
// back to the next one when the desktop cannot open a file (no viewer for .chm).
std::vector<std::filesystem::path> ManualCandidates(
    const std::filesystem::path& currentDir,
    const std::vector<std::filesystem::path>& manualLocations);

// The host of the home page and the update page, fixed when the program is built.
std::string_view WebHost();
// The pages on a given host: "http://HOST/" and "http://HOST/orvanupdate.htm".
QUrl WebAddressOn(std::string_view host);
QUrl UpdateAddressOn(std::string_view host);
// The pages on the built-in host.
QUrl WebAddress();
QUrl UpdateAddress();

// Whether `commandId` is one of the four Help commands.
bool IsHelpCommand(int commandId);

// What Manual tells when no program could open the manual: where it is (the first of
// `manuals`), or where it is installed when there is none at all.
std::string ManualNotOpenedText(const std::vector<std::filesystem::path>& manuals);

// Runs a Help command: Manual, ZOV on the Web and Software Update open their document
// with `open`; About shows the About box over `parent` until it is closed. When no manual
// could be opened, `questions` (if given) tells where it is; a web page that cannot be
// opened is passed over silently. Returns false for an id that is no Help command
// (nothing is done).
bool RunHelpCommand(int commandId, QWidget* parent, const Opener& open = DesktopOpener(),
                    Questions* questions = nullptr);

}  // namespace orvan
