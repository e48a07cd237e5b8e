#include "app/Unit2.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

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
  postep = new QProgressBar(this);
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
  // QProgressBar::setValue paints at once whenever the bar grows by a pixel; keep that for the
  // paints due, and leave the rest to the next paint.
  postep->setUpdatesEnabled(false);
  postep->setValue(position);
  postep->setUpdatesEnabled(true);
  if (!painted_.isValid() || painted_.elapsed() >= 40 || position >= postep->maximum()) {
    postep->repaint();
    painted_.start();
  }
}
