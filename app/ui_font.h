#pragma once
#include <QFont>

namespace zorv {
// The window's font: "MS Sans Serif" 11 px where the system has it, else the nearest sans.
QFont UiFont(bool bold = false);
}  // namespace zorv
