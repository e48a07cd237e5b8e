#include "app/controls.h"

#include <QPainter>

namespace zorv {

Lamp::Lamp(QWidget* parent) : QWidget(parent), color_(128, 128, 128) {}

void Lamp::setBrushColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
}

void Lamp::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(color_);
  p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace zorv
