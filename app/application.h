#pragma once
// The application object of the service tool.
#include <QApplication>
#include <QString>

#include "app/platform.h"

namespace zorv {

// The application title; also the caption of the default error box.
inline const QString kApplicationTitle = QStringLiteral("ZORV 9000");

// Sets the program's name and icon. No display name is set: on X11 Qt would append it to every
// window title that differs, and each box and window must carry exactly its own caption.
// Whatever no handler caught ends up in the default error box, shown through the same platform
// seam as every other box.
class Application : public QApplication {
 public:
  Application(int& argc, char** argv, Platform& platform);
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  void LastChance(const QString& text);
  Platform& platform_;
};

}  // namespace zorv
