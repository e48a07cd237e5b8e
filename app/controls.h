#pragma once
// Two small controls the window needs that Qt has no exact match for.
#include <QColor>
#include <QTimer>
#include <QWidget>

namespace zorv {

// The link lamp: a filled circle whose brush colour tells the state.
class Lamp : public QWidget {
  Q_OBJECT
 public:
  explicit Lamp(QWidget* parent = nullptr);
  QColor brushColor() const { return color_; }
  void setBrushColor(const QColor& color);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor color_;
};

// A timer with a Tag, the search's re-entry guard.
class TagTimer : public QTimer {
  Q_OBJECT
 public:
  using QTimer::QTimer;
  int Tag = 0;
  bool Enabled() const { return isActive(); }
  void SetEnabled(bool on) { on ? start() : stop(); }
};

}  // namespace zorv
