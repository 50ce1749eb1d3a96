#pragma once

#include <QImage>
#include <QString>
#include <optional>
#include <string>

class QWidget;

// The files the frequency-response window exports: the chart as a picture (PNG, SVG) or its
// values (CSV), asked for with a save dialog and written whole or not at all.
namespace orvan {

enum class ResponseFileKind { Png, Svg, Csv };

// The export button's text ("Save PNG…"), and what the failure message calls what the file
// holds ("picture", "values").
QString ResponseFileButtonText(ResponseFileKind kind);
QString ResponseFileWhat(ResponseFileKind kind);

// The save dialog for a kind over `parent`, suggesting "response-amplifier-<address>.<suffix>";
// the suffix is added when none was typed. Nothing when the user cancelled.
std::optional<QString> AskResponseFile(QWidget* parent, ResponseFileKind kind, int address);

// Write `image` as PNG, or `text`, to `path`; false with `error` saying why ("Could not write
// PATH: REASON"), `error` cleared on success.
bool WritePngFile(const QString& path, const QImage& image, QString& error);
bool WriteTextFile(const QString& path, const std::string& text, QString& error);

}  // namespace orvan
