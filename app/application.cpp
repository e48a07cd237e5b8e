#include "app/application.h"

#include <exception>

#include "app/pictures.h"
#include "protocol/int_conversion.h"

namespace zorv {

Application::Application(int& argc, char** argv, Platform& platform)
    : QApplication(argc, argv), platform_(platform) {
  setApplicationName(QStringLiteral("zorv9000"));
  // Fonts and, where the platform has threaded pixmaps (xcb and offscreen do), pixmaps may be
  // used outside the main thread; the icon is handed over only once the thread has finished.
  iconDrawing_.reset(QThread::create([this] { icon_ = ApplicationIcon(); }));
  iconDrawing_->start();
}

Application::~Application() {
  if (iconDrawing_) iconDrawing_->wait();
}

void Application::InstallIcon() {
  if (!iconDrawing_) return;
  iconDrawing_->wait();
  iconDrawing_.reset();
  // Without threaded pixmaps the worker's pixmaps are null: the icon is drawn here instead.
  setWindowIcon(icon_.isNull() ? ApplicationIcon() : icon_);
}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const EConvertError& error) {
    LastChance(QString::fromStdString(error.message()));
  } catch (const std::exception& error) {
    LastChance(QString::fromLocal8Bit(error.what()));
  }
  return false;
}

void Application::LastChance(const QString& text) {
  platform_.MessageBox(activeWindow(), text, kApplicationTitle, BoxIcon::Error, BoxButtons::Ok);
}

}  // namespace zorv
