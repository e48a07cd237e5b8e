#pragma once

#include <QIcon>
#include <QPixmap>

namespace zorv {

// Button pictures in the style of classic 16-colour toolbar bitmaps. Each is drawn at its
// logical size times devicePixelRatio, so it stays sharp on high-density screens.
QPixmap ReadParametersPicture(qreal devicePixelRatio = 1.0);   // red arrow into a sheet, 16x16
QPixmap LoadReferencePicture(qreal devicePixelRatio = 1.0);    // floppy disk, 16x16
QPixmap DisconnectPicture(qreal devicePixelRatio = 1.0);       // padlock, 16x16
QPixmap WriteParametersPicture(qreal devicePixelRatio = 1.0);  // red arrow out of a sheet, 16x16
QPixmap CloseDoorPicture(qreal devicePixelRatio = 1.0);        // open door, green lamp, 18x18
QPixmap ResetRangesPicture(qreal devicePixelRatio = 1.0);      // slanted pen, 16x16

// "ZORV" in red above "9000" in green on black, at 16, 22, 24, 32, 48, 64, 128 and 256 pixels.
QIcon ApplicationIcon();

}  // namespace zorv
