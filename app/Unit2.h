#pragma once
// The transfer progress window: shown, advanced and hidden by the write transaction.
#include <QProgressBar>
#include <QWidget>

class TForm2 : public QWidget {
  Q_OBJECT
 public:
  explicit TForm2(QWidget* parent = nullptr);

  QProgressBar* postep;

  // Shows the window and lets it be painted once before the caller blocks the event loop.
  void ShowNow();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  bool placed_ = false;
};

extern TForm2* Form2;
