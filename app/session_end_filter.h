#pragma once
// Log-off and shutdown on Windows. The system asks every top-level window with
// WM_QUERYENDSESSION whether the session may end, then tells it with WM_ENDSESSION; a program
// that has returned from WM_ENDSESSION can be ended at any moment.
//
// While no write runs, the session may end: on WM_ENDSESSION the window's `ending` runs at once
// (port closed, settings saved). While a write runs, the answer is "wait" (with the reason given
// to ShutdownBlockReasonCreate shown to the user), the write stops at its next chunk boundary,
// and `ending` runs once it has returned, which ends the program and so lets the session go on.
#include <QAbstractNativeEventFilter>
#include <QString>
#include <functional>

class QWidget;

namespace zorv {

class SessionEndFilter : public QAbstractNativeEventFilter {
 public:
  SessionEndFilter(QWidget* window, std::function<void()> ending);
  ~SessionEndFilter() override;
  SessionEndFilter(const SessionEndFilter&) = delete;
  SessionEndFilter& operator=(const SessionEndFilter&) = delete;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  // True once the session is to end. A write asks between chunks, with its event loop blocked:
  // this lets in a message another thread or process has sent the window meanwhile.
  bool Requested();
  void Hold(const QString& reason);
  void Release();

 private:
  void End();

  QWidget* window_;
  std::function<void()> ending_;
  bool holding_ = false;
  bool requested_ = false;
  bool ended_ = false;
};

}  // namespace zorv
