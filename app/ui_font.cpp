#include "app/ui_font.h"

#include <QFontInfo>
#include <QStringList>

namespace zorv {

namespace {
constexpr int kCharacterHeight = 11;  // "MS Sans Serif" 8 pt on a 96 dpi screen

// The first family of the list that the system really draws at the window's character height:
// the window's places and sizes are made for it. Wine's "MS Sans Serif" is a bitmap font with
// 13, 16 and 20 pixels only, whose 13-pixel captions overrun their labels and buttons.
QString WindowFamily() {
  static const QString family = [] {
    const QStringList families = {QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                                  QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"),
                                  QStringLiteral("DejaVu Sans")};
    for (const QString& candidate : families) {
      QFont font(candidate);
      font.setPixelSize(kCharacterHeight);
      const QFontInfo info(font);
      if (info.family().compare(candidate, Qt::CaseInsensitive) == 0 && info.pixelSize() == kCharacterHeight)
        return candidate;
    }
    return QStringLiteral("Sans Serif");
  }();
  return family;
}
}  // namespace

QFont UiFont(bool bold) {
  QFont font;
  font.setFamilies({WindowFamily(), QStringLiteral("Sans Serif")});
  font.setPixelSize(kCharacterHeight);
  font.setBold(bold);
  return font;
}

}  // namespace zorv
