#include "app/session_end_filter.h"

#include <windows.h>

#include <QCoreApplication>
#include <QWidget>

namespace zorv {
namespace {
HWND WindowOf(QWidget* window) { return reinterpret_cast<HWND>(window->winId()); }
}  // namespace

SessionEndFilter::SessionEndFilter(QWidget* window, std::function<void()> ending)
    : window_(window), ending_(std::move(ending)) {
  QCoreApplication::instance()->installNativeEventFilter(this);
}

SessionEndFilter::~SessionEndFilter() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
  Release();
}

bool SessionEndFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) {
  if (eventType != "windows_generic_MSG") return false;
  const MSG* msg = static_cast<const MSG*>(message);
  // Every top-level window of the program is asked, the hidden ones too; the first question
  // decides for all of them.
  switch (msg->message) {
    case WM_QUERYENDSESSION:
      if (holding_ && !requested_) {
        requested_ = true;
        // Runs once the write has stopped and its handler has returned to the event loop.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [this] { End(); }, Qt::QueuedConnection);
      }
      *result = holding_ ? FALSE : TRUE;
      return true;
    case WM_ENDSESSION:
      if (msg->wParam) {
        requested_ = true;
        // Inside a write only the settings can be saved now; the write closes the port as it stops.
        End();
      }
      *result = 0;
      return true;
    default:
      return false;
  }
}

bool SessionEndFilter::Requested() {
  MSG pending;
  PeekMessageW(&pending, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  return requested_;
}

void SessionEndFilter::Hold(const QString& reason) {
  holding_ = true;
  ShutdownBlockReasonCreate(WindowOf(window_), reinterpret_cast<LPCWSTR>(reason.utf16()));
}

void SessionEndFilter::Release() {
  if (!holding_) return;
  holding_ = false;
  ShutdownBlockReasonDestroy(WindowOf(window_));
}

void SessionEndFilter::End() {
  if (ended_) return;
  ended_ = true;
  ending_();
}

}  // namespace zorv
