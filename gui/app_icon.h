#pragma once

#include <QIcon>

namespace orvan {

// The program's icon, drawn from the panel's emblem at the usual icon sizes.
QIcon AppIcon();

}  // namespace orvan
