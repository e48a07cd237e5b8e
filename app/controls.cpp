/*
 * Draws and filters input for the window's small widgets. The lamp and the block bar paint from
 * their current state, so a change only has to request a repaint. The validator and the spin edit
 * judge text with the protocol layer's own conversions. The spin edit lets an out-of-range number
 * stand while it is typed, reports each new text once, and brings the number within bounds in
 * fixup().
 */
#include "app/controls.h"

#include <qdrawutil.h>
#include <QPainter>
#include <algorithm>

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLineEdit>

#include "protocol/encodings.h"
#include "protocol/int_conversion.h"

namespace zorv {

Lamp::Lamp(QWidget* parent) : QWidget(parent), color_(clGray) {}

void Lamp::setBrushColor(const QColor& color) {
  color_ = color;
  // No break here: if a colour was described twice, the later words win.
  for (const auto& [c, words] : words_) {
    if (c != color) continue;
    setAccessibleDescription(words);
    setToolTip(words);
  }
  update();
}

void Lamp::describe(const QColor& color, const QString& words) {
  words_.append({color, words});
  // The lamp may already show this colour, so it is set again to bring the new words up at once.
  if (color == color_) setBrushColor(color);
}

void Lamp::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(color_);
  // The half-pixel inset keeps the outline inside the widget: at 16 pixels wide the ellipse runs
  // from 0.5 to 15.5, and the pen covers 0 to 16.
  p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

QValidator::State InfoTextValidator::validate(QString& input, int&) const {
  return InfoTextEncodable(input.toStdString()) ? Acceptable : Invalid;
}

bool EnterPresses::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  auto* button = qobject_cast<QAbstractButton*>(watched);
  // The keypad's Enter carries KeypadModifier, so that one is masked out. Auto-repeat is passed
  // over, or a held key would click again and again.
  if (!button || key->isAutoRepeat() || key->modifiers() & ~Qt::KeypadModifier ||
      (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter))
    return false;
  // The key is consumed even when the button is disabled.
  if (button->isEnabled()) button->click();
  return true;
}

void BlockProgressBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  qDrawWinPanel(&p, rect(), palette(), true, &palette().brush(QPalette::Window));
  const QRect inner = rect().adjusted(2, 2, -2, -2);
  // 64 bits, because the distance between two int bounds can exceed an int. A span of zero must
  // return before the division below.
  const qint64 span = qint64(maximum()) - minimum();
  if (span <= 0 || value() <= minimum() || inner.isEmpty()) return;
  const int filled = int(qint64(inner.width()) * (qint64(value()) - minimum()) / span);
  // Blocks two thirds of the bar's height wide; the last one may reach past the position.
  const int block = std::max(2, inner.height() * 2 / 3);
  p.setClipRect(inner);
  // With a width of 200, a height of 18 and a value of 25 in 0 to 100, filled is 50 and block is
  // 12: blocks start at 0, 14, 28 and 42, the last ending at 54.
  for (int x = inner.left(); x < inner.left() + filled; x += block + kGap)
    p.fillRect(QRect(x, inner.top(), block, inner.height()), palette().brush(QPalette::Highlight));
}

SpinEdit::SpinEdit(QWidget* parent) : QSpinBox(parent) {
  // Typing goes through the line edit; arrows and setValue() update it with its signals blocked.
  connect(lineEdit(), &QLineEdit::textChanged, this, &SpinEdit::NoteText);
  connect(this, &QSpinBox::textChanged, this, &SpinEdit::NoteText);
}

void SpinEdit::NoteText() {
  const QString text = lineEdit()->text();
  // Both signals can report the same edit; comparing with the last text noted lets only the first
  // through.
  if (text == noted_) return;
  noted_ = text;
  emit Changed();
}

QValidator::State SpinEdit::validate(QString& input, int&) const {
  // Digits after an optional sign; a number within the bounds is a value, anything else is kept
  // as typed until the focus leaves.
  static constexpr int kMaxChars = 11;
  // Eleven characters hold a sign and ten digits, as in -2147483648.
  if (input.size() > kMaxChars) return QValidator::Invalid;
  for (int i = 0; i < input.size(); ++i) {
    const QChar c = input[i];
    const bool sign = i == 0 && (c == QLatin1Char('-') || c == QLatin1Char('+'));
    if (!sign && !(c >= QLatin1Char('0') && c <= QLatin1Char('9'))) return QValidator::Invalid;
  }
  std::int32_t v = 0;
  return TryStrToInt(input.toStdString(), &v) && v >= minimum() && v <= maximum() ? QValidator::Acceptable
                                                                                  : QValidator::Intermediate;
}

void SpinEdit::fixup(QString& input) const {
  // A text that is no number counts as the minimum.
  std::int32_t v = minimum();
  // Set again on failure, so the result does not depend on what a failed conversion leaves in v.
  if (!TryStrToInt(input.toStdString(), &v)) v = minimum();
  // With bounds 0 to 100, "250" becomes "100".
  input = QString::number(std::clamp(v, minimum(), maximum()));
}

}  // namespace zorv
