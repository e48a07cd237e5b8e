#pragma once
// The transfer progress window: shown, advanced and hidden by the write transaction.
#include <QElapsedTimer>
#include <QProgressBar>
#include <QWidget>

class TForm2 : public QWidget {
  Q_OBJECT
 public:
  explicit TForm2(QWidget* parent = nullptr);

  QProgressBar* postep;

  // Shows the window and lets it be painted once before the caller blocks the event loop.
  void ShowNow();
  // Sets the bar's position while the event loop is blocked, without painting it, except for
  // its end, which is painted at once.
  void ShowPosition(int position);
  // Paints the position set last if a frame is due (some 25 a second). Called while bytes are on
  // the line, so the painting hides in the time the instrument takes to answer.
  void PaintDue();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Paint();

  bool placed_ = false;
  QElapsedTimer painted_;
};

extern TForm2* Form2;
