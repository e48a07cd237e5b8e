#include "app/ui_font.h"

#include <QStringList>

namespace zorv {

QFont UiFont(bool bold) {
  QFont font;
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                    QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"),
                    QStringLiteral("Sans Serif")});
  font.setPixelSize(11);
  font.setBold(bold);
  return font;
}

}  // namespace zorv
