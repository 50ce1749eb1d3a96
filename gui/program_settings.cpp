/*
 * Remembers a few values between runs in one INI file. Every getter and setter opens its own
 * temporary QSettings, which writes pending changes out when it is destroyed, so the object itself
 * holds no state. Changes to the recent list go through the cleaned list that the getter returns
 * and store it whole.
 */
#include "gui/program_settings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace orvan {
namespace {

constexpr const char* kLastFolderKey = "files/lastFolder";
constexpr const char* kRecentKey = "files/recent";

// QSettings cannot be copied; this returns by value because the unnamed result is built directly
// in the caller. A named local would not compile.
QSettings Open() {
    return QSettings(ProgramSettings::FilePath(), QSettings::IniFormat);
}

QString WindowKey(const QString& name) {
    return QStringLiteral("windows/") + name;
}

}  // namespace

QString ProgramSettings::FilePath() {
    // An explicit file rather than QSettings' own default, whose folder is taken once per
    // process: the folder is looked up on every use, as the environment says it now.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/orvan/orvan.conf");
}

std::optional<QString> ProgramSettings::LastFolder() const {
    const QString folder = Open().value(QLatin1String(kLastFolderKey)).toString();
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    return folder;
}

void ProgramSettings::SetLastFolder(const QString& folder) {
    Open().setValue(QLatin1String(kLastFolderKey), folder);
}

QStringList ProgramSettings::RecentFiles() const {
    QStringList files = Open().value(QLatin1String(kRecentKey)).toStringList();
    // Blanks and repeats go before the cut, so they use up no places: nine entries with one repeat
    // keep all eight different files.
    files.removeAll(QString());
    files.removeDuplicates();
    while (files.size() > kRecentCount) {
        files.removeLast();
    }
    return files;
}

void ProgramSettings::AddRecentFile(const QString& file) {
    QStringList files = RecentFiles();
    // Removing first makes a known file move up: A, B, C becomes C, A, B when C is added. Paths
    // match by exact text.
    files.removeAll(file);
    files.prepend(file);
    while (files.size() > kRecentCount) {
        files.removeLast();
    }
    Open().setValue(QLatin1String(kRecentKey), files);
}

void ProgramSettings::RemoveRecentFile(const QString& file) {
    QStringList files = RecentFiles();
    files.removeAll(file);
    Open().setValue(QLatin1String(kRecentKey), files);
}

std::optional<QPoint> ProgramSettings::WindowPosition(const QString& name) const {
    const QVariant position = Open().value(WindowKey(name));
    // A missing value would convert to (0, 0), itself a possible position, so validity is tested
    // first.
    if (!position.isValid()) {
        return std::nullopt;
    }
    return position.toPoint();
}

void ProgramSettings::SetWindowPosition(const QString& name, QPoint position) {
    Open().setValue(WindowKey(name), position);
}

}  // namespace orvan
