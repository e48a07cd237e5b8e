// Every device action opens the selected port itself and closes it on each of its exits; no
// connection lasts between actions.
#include "app/Unit1.h"
#include "link/device_names.h"
#include "link/port_errors.h"

bool TForm1::OpenPort(std::uint8_t index) {
  const std::string settingsPath = SettingsFile();
  const zorv::DiscoveryRoots roots = platform_.PortRoots();
  const zorv::ComEntry entry = ports_.Entry(index, settingsPath);
  const std::string device = entry.device;
  // The console or a getty's line by default only: nobody chose it, so nothing is sent there.
  const std::string refusal = zorv::EntryRefusal(index, entry, settingsPath);
  if (!refusal.empty()) {
    Timer1->SetEnabled(false);
    platform_.MessageBox(this, QStringLiteral("Unable to open COM port"), QStringLiteral("Error"),
                         zorv::BoxIcon::Information, zorv::BoxButtons::Ok,
                         QString::fromStdString("Device: " + device + "\nReason: " + refusal));
    return false;
  }
  zorv::PortOpenError error;
  session_.Open(device, &error, roots);
  ComHandle = session_.port();
  if (ComHandle != zorv::kNoPort) {
    portDevice_ = device;
    return true;
  }
  Timer1->SetEnabled(false);
  const std::string details = zorv::PortOpenDetails(device, error, {settingsPath, index, roots});
  platform_.MessageBox(this, QStringLiteral("Unable to open COM port"), QStringLiteral("Error"),
                       zorv::BoxIcon::Information, zorv::BoxButtons::Ok, QString::fromStdString(details));
  return false;
}

void TForm1::ClosePort() {
  session_.Close();
  ComHandle = zorv::kNoPort;
}
