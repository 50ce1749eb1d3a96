/*
 * One table turns an export kind into its button text, dialog strings and suffix, and the
 * functions below read it through InfoOf. A path from AskResponseFile can go straight to a writer,
 * and both writers report alike: a bool plus an error text that is emptied on success. No state is
 * kept between calls.
 */
#include "gui/response_files.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

namespace orvan {

namespace {

struct FileInfo {
    const char* Button;
    const char* DialogTitle;
    const char* Filter;
    const char* Suffix;
    const char* What;  // for the failure message
};

const FileInfo& InfoOf(ResponseFileKind kind) {
    // Indexed by the enum's value, so the rows must stay in the order Png, Svg, Csv.
    static const FileInfo kInfo[] = {
        {"Save PNG…", "Save the response picture as PNG", "PNG image (*.png)", "png", "picture"},
        {"Save SVG…", "Save the response picture as SVG", "SVG image (*.svg)", "svg", "picture"},
        {"Save CSV…", "Save the response values as CSV", "CSV table (*.csv)", "csv", "values"},
    };
    return kInfo[static_cast<int>(kind)];
}

}  // namespace

QString ResponseFileButtonText(ResponseFileKind kind) {
    // The button texts contain an ellipsis character, which Latin-1 lacks; the other columns are
    // plain ASCII.
    return QString::fromUtf8(InfoOf(kind).Button);
}

QString ResponseFileWhat(ResponseFileKind kind) {
    return QString::fromLatin1(InfoOf(kind).What);
}

std::optional<QString> AskResponseFile(QWidget* parent, ResponseFileKind kind, int address) {
    const FileInfo& info = InfoOf(kind);
    const QString suggested = QStringLiteral("response-amplifier-%1.%2")
                                  .arg(address)
                                  .arg(QString::fromLatin1(info.Suffix));
    QString path = QFileDialog::getSaveFileName(parent, QString::fromLatin1(info.DialogTitle),
                                                suggested, QString::fromLatin1(info.Filter));
    if (path.isEmpty()) {
        return std::nullopt;
    }
    // Only a missing suffix is filled in: for PNG, "chart" becomes "chart.png" while "chart.txt"
    // stays as typed.
    if (QFileInfo(path).suffix().isEmpty()) {
        path += QStringLiteral(".") + QString::fromLatin1(info.Suffix);
    }
    return path;
}

bool WritePngFile(const QString& path, const QImage& image, QString& error) {
    QImageWriter writer(path, "png");
    if (!writer.write(image)) {
        error = QStringLiteral("Could not write %1: %2").arg(path, writer.errorString());
        return false;
    }
    error.clear();
    return true;
}

// Through a temporary file that replaces the target only when everything was written, so
// a failed export never leaves half a file in place of a good one.
bool WriteTextFile(const QString& path, const std::string& text, QString& error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
        return false;
    }
    const auto size = static_cast<qint64>(text.size());
    // A short write counts as a failure and skips commit(), the step that puts the new file in
    // place.
    if (file.write(text.data(), size) != size || !file.commit()) {
        error = QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
        file.cancelWriting();
        return false;
    }
    error.clear();
    return true;
}

}  // namespace orvan
