#include "gui/program_font.h"

#include <QApplication>

namespace orvan {
namespace {

constexpr int kProgramPoints = 9;

}  // namespace

QFont ProgramFont() {
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans")});
    font.setPointSize(kProgramPoints);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void UseProgramFont() {
    const QFont font = ProgramFont();
    QApplication::setFont(font);
    // A desktop theme may give menus a font of their own; ours wins.
    for (const char* widgetClass : {"QMenu", "QMenuBar", "QMessageBox"}) {
        QApplication::setFont(font, widgetClass);
    }
}

}  // namespace orvan
