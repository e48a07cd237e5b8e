#include "link/port_errors.h"

#include <QDir>
#include <cerrno>

namespace zorv {

QString PortOpenDetails(const QString& device, const PortOpenError& error, const QString& settingsPath,
                        int index) {
  QString text = QStringLiteral("Device: %1\nReason: %2").arg(device, QString::fromStdString(error.reason));
  const QString key = QStringLiteral("COM%1").arg(index + 1);
  switch (error.code) {
    case EACCES:
    case EPERM:
      text += QStringLiteral(
          "\n\nYour user may not use this port. Serial ports usually belong to the group \"dialout\": "
          "add yourself with\n  sudo usermod -aG dialout $USER\nthen log out and in again.");
      break;
    case ENOENT:
    case ENODEV:
    case ENXIO:
      text +=
          QStringLiteral(
              "\n\nThere is no such device. A USB serial adapter is usually /dev/ttyUSB0 or /dev/ttyACM0: "
              "name it in the settings file\n  %1\nin section [DEVICES], for example\n  %2=/dev/ttyUSB0")
              .arg(QDir::toNativeSeparators(settingsPath), key);
      break;
    case EBUSY:
    case EWOULDBLOCK:
      text += QStringLiteral("\n\nAnother program is using this port. Close it and try again.");
      break;
    case ENOTTY:
    case EINVAL:
      text += QStringLiteral("\n\nThis device is no serial port. Check the [DEVICES] key %1 in\n  %2")
                  .arg(key, QDir::toNativeSeparators(settingsPath));
      break;
    default:
      break;
  }
  return text;
}

}  // namespace zorv
