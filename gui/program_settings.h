#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>
#include <optional>

namespace orvan {

// What the window remembers from one run to the next: the folder the file dialogs were
// last in, the files last opened or saved, and where the windows were. Kept in
// orvan/orvan.conf under the desktop's configuration folder ($XDG_CONFIG_HOME, else
// ~/.config), read afresh on every call, so that two windows of the program never keep
// stale copies.
class ProgramSettings {
  public:
    // File -> Open Recent holds this many files.
    static constexpr int kRecentCount = 8;

    // The settings file, as the configuration folder is now.
    static QString FilePath();

    // The folder of the last file chosen in Open or Save as; nothing before the first.
    std::optional<QString> LastFolder() const;
    void SetLastFolder(const QString& folder);

    // The files last opened or saved, the most recent first, at most kRecentCount.
    QStringList RecentFiles() const;
    // Puts `file` first (once).
    void AddRecentFile(const QString& file);
    void RemoveRecentFile(const QString& file);

    // Where the window called `name` was last; nothing before it was ever closed.
    std::optional<QPoint> WindowPosition(const QString& name) const;
    void SetWindowPosition(const QString& name, QPoint position);
};

}  // namespace orvan
