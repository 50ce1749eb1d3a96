/*
 * Turns a Help command id into a manual file, a web address or the About box. RunHelpCommand is
 * the entry: for the manual it gathers the files that exist, in order of preference, and offers
 * them to the opener until one is accepted; the two web commands build their address from the host
 * fixed at build time. Documents go out through the Opener passed in, so the path and address
 * logic can run without a desktop. No state is kept between calls.
 */
#include "gui/help_commands.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <system_error>

#include "gui/about_window.h"
#include "gui/main_menu.h"
#include "link/operation_ui.h"

// Both come from gui/CMakeLists.txt: the host is the ORVAN_WEB_HOST cache setting, the
// source manual lies in the tree the program was configured from. The fallbacks only keep
// this file compiling on its own.
#ifndef ORVAN_WEB_HOST
#define ORVAN_WEB_HOST "www.zovarra.example"
#endif
#ifndef ORVAN_SOURCE_MANUAL
#define ORVAN_SOURCE_MANUAL ""
#endif

namespace orvan {
namespace {

// The error_code overload makes a path that cannot be examined count as absent instead of
// throwing. A directory is refused too.
bool IsFile(const std::filesystem::path& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

// Joins the two parts as they are, so `path` has to bring its leading slash. The sizes are passed
// because a string_view need not end in a null character.
QUrl AddressOn(std::string_view host, std::string_view path) {
    return QUrl(QStringLiteral("http://") + QString::fromUtf8(host.data(), host.size()) +
                QString::fromUtf8(path.data(), path.size()));
}

std::filesystem::path ToPath(const QString& text) {
    return std::filesystem::path(text.toStdString());
}

// Tries the manuals in turn: a .chm needs a viewer that a Linux desktop seldom has, and
// the HTML manual is the better answer than nothing.
void OpenManual(const Opener& open, Questions* questions) {
    // Collected anew for each command, because both the current directory and the files on disk
    // may have changed since the last one.
    const std::vector<std::filesystem::path> candidates =
        ManualCandidates(ToPath(QDir::currentPath()),
                         ManualLocations(ToPath(QCoreApplication::applicationDirPath())));
    for (const std::filesystem::path& manual : candidates) {
        if (open(QUrl::fromLocalFile(QString::fromStdString(manual.string())))) {
            return;
        }
    }
    // Reached when there was no candidate or each one was refused; ManualNotOpenedText tells the
    // two cases apart by whether the list is empty.
    if (questions != nullptr) {
        questions->Inform("Orvan", ManualNotOpenedText(candidates));
    }
}

void ShowAbout(QWidget* parent) {
    AboutWindow about(parent);
    about.exec();
}

}  // namespace

Opener DesktopOpener() {
    return [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

std::vector<std::filesystem::path> ManualLocations(const std::filesystem::path& programDir) {
    std::vector<std::filesystem::path> locations;
    // Without this test an empty folder would leave a relative path, which would be looked up from
    // the current directory.
    if (!programDir.empty()) {
        // Folds the ".." by text alone, without reading the disk: "/usr/bin" gives
        // "/usr/share/orvan/manual/index.html". The user may see this path in a message.
        locations.push_back((programDir / kInstalledManual).lexically_normal());
    }
    const std::filesystem::path source = SourceManual();
    if (!source.empty()) {
        locations.push_back(source);
    }
    return locations;
}

std::filesystem::path SourceManual() {
    return std::filesystem::path(ORVAN_SOURCE_MANUAL);
}

std::vector<std::filesystem::path> ManualCandidates(
    const std::filesystem::path& currentDir,
    const std::vector<std::filesystem::path>& manualLocations) {
    std::vector<std::filesystem::path> candidates;
    const std::filesystem::path compiled = currentDir / kCompiledManualName;
    if (IsFile(compiled)) {
        candidates.push_back(compiled);
    }
    for (const std::filesystem::path& manual : manualLocations) {
        if (IsFile(manual)) {
            candidates.push_back(manual);
        }
    }
    return candidates;
}

// Tells only which file comes first; whether the desktop can open it shows when OpenManual tries.
std::optional<std::filesystem::path> ManualTarget(
    const std::filesystem::path& currentDir,
    const std::vector<std::filesystem::path>& manualLocations) {
    const std::vector<std::filesystem::path> candidates =
        ManualCandidates(currentDir, manualLocations);
    if (candidates.empty()) {
        return std::nullopt;
    }
    return candidates.front();
}

std::string_view WebHost() {
    return ORVAN_WEB_HOST;
}

QUrl WebAddressOn(std::string_view host) {
    return AddressOn(host, "/");
}

QUrl UpdateAddressOn(std::string_view host) {
    return AddressOn(host, "/orvanupdate.htm");
}

QUrl WebAddress() {
    return WebAddressOn(WebHost());
}

QUrl UpdateAddress() {
    return UpdateAddressOn(WebHost());
}

// Has to list the same ids as the switch in RunHelpCommand: a new Help command goes into both.
bool IsHelpCommand(int commandId) {
    return commandId == command::kManual || commandId == command::kWeb ||
           commandId == command::kSoftwareUpdate || commandId == command::kAbout;
}

std::string ManualNotOpenedText(const std::vector<std::filesystem::path>& manuals) {
    // The HTML manual opens in any web browser; a .chm needs a viewer of its own.
    for (const std::filesystem::path& manual : manuals) {
        // An HTML manual is named even when it is not first: for Orvan.chm followed by index.html
        // the text points to index.html.
        if (manual.extension() == ".html") {
            return "No program on this desktop opened the manual. It is " + manual.string() +
                   ": open it in a web browser.";
        }
    }
    if (!manuals.empty()) {
        return "No program on this desktop opened the manual " + manuals.front().string() + ".";
    }
    return "The manual was not found. It is installed with Orvan as "
           "/usr/share/orvan/manual/index.html; it is also docs/manual/index.html in the "
           "source tree.";
}

bool RunHelpCommand(int commandId, QWidget* parent, const Opener& open, Questions* questions) {
    switch (commandId) {
        case command::kManual:
            OpenManual(open, questions);
            return true;
        case command::kWeb:
            // Whether a browser came up is not ours to report.
            open(WebAddress());
            return true;
        case command::kSoftwareUpdate:
            open(UpdateAddress());
            return true;
        case command::kAbout:
            ShowAbout(parent);
            return true;
        // The result says whether the id was a Help command, not whether anything opened.
        default:
            return false;
    }
}

}  // namespace orvan
