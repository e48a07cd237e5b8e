#pragma once
// Why a port could not be opened, in words a technician can act on.
#include <QString>

#include "link/serial_port.h"

namespace zorv {

// The device path and the system's reason, with a hint for the usual causes: no permission
// (the dialout group), no such device (the DEVICES keys of the settings file), a port in use.
QString PortOpenDetails(const QString& device, const PortOpenError& error, const QString& settingsPath,
                        int index);

}  // namespace zorv
