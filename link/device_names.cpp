#include "link/device_names.h"

#include "app/profile_file.h"

namespace zorv {

std::string DeviceForIndex(int index, const QString& settingsPath) {
  QString device;
  const QString key = QStringLiteral("COM%1").arg(index + 1);
  if (ReadProfileString(settingsPath, QStringLiteral("DEVICES"), key, &device) && !device.isEmpty())
    return device.toStdString();
  return QStringLiteral("/dev/ttyS%1").arg(index).toStdString();
}

}  // namespace zorv
