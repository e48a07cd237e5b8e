#include "app/controls.h"

#include <QPainter>

#include "protocol/encodings.h"

namespace zorv {

Lamp::Lamp(QWidget* parent) : QWidget(parent), color_(clGray) {}

void Lamp::setBrushColor(const QColor& color) {
  color_ = color;
  for (const auto& [c, words] : words_) {
    if (c != color) continue;
    setAccessibleDescription(words);
    setToolTip(words);
  }
  update();
}

void Lamp::describe(const QColor& color, const QString& words) {
  words_.append({color, words});
  if (color == color_) setBrushColor(color);
}

void Lamp::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(color_);
  p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

QValidator::State InfoTextValidator::validate(QString& input, int&) const {
  return InfoTextEncodable(input) ? Acceptable : Invalid;
}

}  // namespace zorv
