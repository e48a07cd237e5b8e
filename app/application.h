#pragma once
// The application object of the service tool.
#include <QApplication>
#include <QIcon>
#include <QString>
#include <QThread>
#include <memory>

#include "app/platform.h"

namespace zorv {

// The application title; also the caption of the default error box.
inline const QString kApplicationTitle = QStringLiteral("ZORV 9000");

// Sets the program's name and icon. No display name is set: on X11 Qt would append it to every
// window title that differs, and each box and window must carry exactly its own caption.
// Whatever no handler caught ends up in the default error box, shown through the same platform
// seam as every other box.
//
// The icon's fitted texts cost a font engine (a fontconfig match) for every pixel size they try,
// so the icon is drawn on a worker thread from construction on, while the main window makes its
// controls; InstallIcon() waits for it and makes it the application's icon.
class Application : public QApplication {
 public:
  Application(int& argc, char** argv, Platform& platform);
  ~Application() override;
  // Called by the main window before it is first shown; later calls do nothing.
  void InstallIcon();
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  void LastChance(const QString& text);
  Platform& platform_;
  std::unique_ptr<QThread> iconDrawing_;
  QIcon icon_;
};

}  // namespace zorv
