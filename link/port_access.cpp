// Every device action opens the selected port itself and closes it on each of its exits; no
// connection lasts between actions.
#include "app/Unit1.h"
#include "link/device_names.h"
#include "link/port_errors.h"
#include "protocol/commands.h"

bool TForm1::OpenPort(std::uint8_t index) {
  const std::string device = zorv::DeviceForIndex(index, platform_.SettingsPath());
  zorv::PortOpenError error;
  ComHandle = zorv::PortOpen(device, &error);
  if (ComHandle != zorv::kNoPort) return true;
  Timer1->SetEnabled(false);
  platform_.MessageBox(
      this, QStringLiteral("Unable to open COM port"), QStringLiteral("Error"), zorv::BoxIcon::Information,
      zorv::BoxButtons::Ok,
      zorv::PortOpenDetails(QString::fromStdString(device), error, platform_.SettingsPath(), index));
  return false;
}

void TForm1::ClosePort() {
  if (ComHandle != zorv::kNoPort) zorv::PortClose(ComHandle);
  ComHandle = zorv::kNoPort;
}

bool TForm1::ReadAck() {
  std::uint8_t byte = 0;
  return zorv::PortRead(ComHandle, &byte, 1) == 1 && byte == zorv::kAck;
}
