#pragma once
// Which device stands behind "COM 1" to "COM 4".
#include <QString>
#include <string>

namespace zorv {

// /dev/ttyS0 to /dev/ttyS3, unless the settings file names another device in section "DEVICES",
// keys "COM1" to "COM4" (e.g. COM1=/dev/ttyUSB0). Only read, never written.
std::string DeviceForIndex(int index, const QString& settingsPath);

}  // namespace zorv
