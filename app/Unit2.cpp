#include "app/Unit2.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "app/controls.h"
#include "app/ui_font.h"

TForm2* Form2 = nullptr;

TForm2::TForm2(QWidget* parent)
    // No border icons at all: the user cannot close it while a write runs.
    : QWidget(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint) {
  setWindowTitle(QStringLiteral("Przesyłanie danych"));
  setFont(zorv::UiFont());
  setFixedSize(352, 40);
  setAttribute(Qt::WA_QuitOnClose, false);
  // The main window keeps the focus: the field in error gets it back after a failed write.
  setAttribute(Qt::WA_ShowWithoutActivating, true);
  postep = new zorv::BlockProgressBar(this);
  postep->setObjectName(QStringLiteral("postep"));
  postep->setGeometry(8, 8, 337, 25);
  postep->setRange(0, 100);
  postep->setValue(0);
  postep->setTextVisible(false);
  postep->setAccessibleName(QStringLiteral("Transfer progress"));
}

void TForm2::showEvent(QShowEvent* event) {
  // Centred the first time; afterwards it comes back where it was.
  if (!placed_) {
    placed_ = true;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
      move(screen->availableGeometry().center() - rect().center());
  }
  QWidget::showEvent(event);
}

void TForm2::closeEvent(QCloseEvent* event) { event->ignore(); }

void TForm2::ShowNow() {
  show();
  raise();
  // Until the window system has mapped it, nothing painted would reach the screen. User input
  // stays queued meanwhile, and no search tick runs while a write is possible.
  const QDeadlineTimer deadline(200);
  while (!deadline.hasExpired() && !(windowHandle() && windowHandle()->isExposed()))
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
  repaint();
  painted_.start();
}

void TForm2::ShowPosition(int position) {
  if (position == postep->value()) return;
  // QProgressBar::setValue paints at once whenever the bar grows by a pixel; the paint is left
  // to PaintDue, which the write calls while the next chunk is on the line.
  postep->setUpdatesEnabled(false);
  postep->setValue(position);
  postep->setUpdatesEnabled(true);
  // Nothing follows the last acknowledgement to hide the paint behind.
  if (position >= postep->maximum()) Paint();
}

void TForm2::PaintDue() {
  if (!painted_.isValid() || painted_.elapsed() >= 40) Paint();
}

void TForm2::Paint() {
  postep->repaint();
  painted_.start();
}
