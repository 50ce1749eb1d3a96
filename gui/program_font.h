#pragma once

#include <QFont>

namespace orvan {

// The font of the window's menus, dialogs and message boxes. It is chosen here rather
// than taken from the desktop, so that the window looks the same on every machine and
// the manual's pictures match what the user sees. DejaVu Sans is installed with the
// program's packages.
QFont ProgramFont();

// Makes ProgramFont() the application's font, menus and menu bar included. Call once,
// right after the QApplication is made.
void UseProgramFont();

}  // namespace orvan
