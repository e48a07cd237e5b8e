#pragma once
// Two small controls the window needs that Qt has no exact match for.
#include <QColor>
#include <QList>
#include <QPair>
#include <QTimer>
#include <QValidator>
#include <QWidget>

namespace zorv {

// The classic system palette's named colours that the window uses.
inline const QColor clGray{128, 128, 128};
inline const QColor clYellow{255, 255, 0};
inline const QColor clGreen{0, 128, 0};
inline const QColor clRed{255, 0, 0};

// The link lamp: a filled circle whose brush colour tells the state.
class Lamp : public QWidget {
  Q_OBJECT
 public:
  explicit Lamp(QWidget* parent = nullptr);
  QColor brushColor() const { return color_; }
  void setBrushColor(const QColor& color);
  // What a colour means, in words: for screen readers and the tool tip, not colour alone.
  void describe(const QColor& color, const QString& words);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor color_;
  QList<QPair<QColor, QString>> words_;
};

// Admits only characters that travel as one byte of the instrument's code page: nothing may
// ever go out as a substitute character.
class InfoTextValidator : public QValidator {
  Q_OBJECT
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override;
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
