#pragma once
// The small controls the window needs that Qt has no exact match for: the lamp, the info text's
// validator, the spin edit, the combo box's row height, the block progress bar, Enter on a
// button, and the timer with a tag.
#include <QColor>
#include <QList>
#include <QPair>
#include <QProgressBar>
#include <QSpinBox>
#include <QStyledItemDelegate>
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

// An integer edit with up and down arrows that lets the user type any number, as the classic
// spin edit does: the bounds apply when the focus leaves it. Changed() follows every change of
// its text, typed or set, once per change; QSpinBox's own signals skip texts out of bounds.
class SpinEdit : public QSpinBox {
  Q_OBJECT
 public:
  explicit SpinEdit(QWidget* parent = nullptr);

 signals:
  void Changed();

 protected:
  QValidator::State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;

 private:
  void NoteText();
  QString noted_;
};

// List items of one fixed height, as a list box's ItemHeight gives them.
class FixedHeightDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  FixedHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
  }

 private:
  int height_;
};

// The classic progress bar: a sunken panel filled with blocks from the left, as far as the
// position goes. Qt's own styles draw one continuous bar.
class BlockProgressBar : public QProgressBar {
  Q_OBJECT
 public:
  using QProgressBar::QProgressBar;
  static constexpr int kGap = 2;  // between two blocks

 protected:
  void paintEvent(QPaintEvent*) override;
};

// Enter or Return on a focused button presses it, as on the classic desktop; Qt's buttons take
// only the space bar outside dialogs.
class EnterPresses : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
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
