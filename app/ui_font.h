#pragma once
#include <QFont>

namespace zorv {
// The window's font: "MS Sans Serif" 11 px where the system draws it at that size, else the
// first of its look-alikes that does (Microsoft Sans Serif, Tahoma, Liberation Sans, DejaVu Sans).
QFont UiFont(bool bold = false);
}  // namespace zorv
