// The ZORV 9000 service tool.
#include <QApplication>
#include <QMessageBox>
#include <exception>

#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/pictures.h"
#include "protocol/int_conversion.h"

namespace {

// Whatever no handler caught ends up here, in the application's default error box.
class ZorvApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const zorv::EConvertError& error) {
      QMessageBox::critical(activeWindow(), applicationDisplayName(), error.message());
    } catch (const std::exception& error) {
      QMessageBox::critical(activeWindow(), applicationDisplayName(), QString::fromLocal8Bit(error.what()));
    }
    return false;
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  ZorvApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("zorv9000"));
  QApplication::setApplicationDisplayName(QStringLiteral("ZORV 9000"));
  QApplication::setWindowIcon(zorv::ApplicationIcon());

  zorv::DesktopPlatform platform;
  TForm1 form(platform);
  TForm2 progress;
  Form2 = &progress;
  form.show();
  const int result = app.exec();
  Form2 = nullptr;
  return result;
}
