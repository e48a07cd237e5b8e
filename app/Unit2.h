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
  // Sets the bar while the event loop is blocked. Painting costs more than an acknowledged byte
  // takes on the line, so the bar is painted some 25 times a second, and at its end.
  void ShowPosition(int position);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  bool placed_ = false;
  QElapsedTimer painted_;
};

extern TForm2* Form2;
