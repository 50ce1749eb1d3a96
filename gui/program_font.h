#pragma once

#include <QFont>

namespace orvan {

// The font the manual's pictures, the tests and the benches draw menus, dialogs and message
// boxes in, so that they come out the same on every machine. The program itself leaves
// those to the desktop's font; the skin has its own (LabelFont). DejaVu Sans is installed
// with the program's packages.
QFont ProgramFont();

// Makes ProgramFont() the application's font, menus and menu bar included. Call once,
// right after the QApplication is made.
void UseProgramFont();

}  // namespace orvan
