// Windows: a refused open in the words of Windows' own error codes. There are no lock files and
// no /proc: Windows itself gives a COM port to one program at a time.
#include <windows.h>

#include "link/com_ports.h"
#include "link/port_errors.h"

namespace zorv {
namespace {

// Both results begin with a line break, so a caller can append them straight after a sentence.
// With COM3 and COM7 listed, the text ends in ": COM3 COM7".
std::string RegistryPortsText() {
  const std::vector<std::string> ports = ComPortsFromRegistry();
  if (ports.empty())
    return "\nNo COM port is listed in the registry (HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM).";
  std::string text = "\nCOM ports of this computer:";
  for (const std::string& port : ports) text += " " + port;
  return text;
}

}  // namespace

// *lock is left untouched, so a caller may read it only after a true result.
bool FindUucpLock(const std::string&, const DiscoveryRoots&, UucpLock*) { return false; }

std::vector<PortHolder> PortHolders(const std::string&, const DiscoveryRoots&) { return {}; }

// No check runs ahead of the open: the refusal comes from PortOpen, which asks for share mode 0,
// and *error is filled there.
PortHandle PortOpenChecked(const std::string& device, const DiscoveryRoots&, PortOpenError* error) {
  return PortOpen(device, error);
}

std::string PortOpenDetails(const std::string& device, const PortOpenError& error, const PortContext&) {
  std::string text = "Device: " + device + "\nReason: " + error.reason;
  // The code is the GetLastError() value of the step that failed in PortOpen, so the cases are
  // Win32 codes, not errno values.
  switch (error.code) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      text +=
          "\n\nAnother program is using this port: Windows lets one program at a time open a COM port. "
          "Close it and try again.";
      break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
      text += "\n\nThere is no such COM port on this computer." + RegistryPortsText() +
              "\nA USB adapter gets its number when it is plugged in; the device manager shows it under "
              "\"Ports (COM & LPT)\".";
      break;
    case ERROR_INVALID_FUNCTION:
    case ERROR_GEN_FAILURE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_NOT_READY:
    case ERROR_INVALID_HANDLE:
      text +=
          "\n\nThis name leads to no working serial port: the adapter behind it is gone, or it is no serial "
          "port at all. Is the adapter plugged in?" +
          RegistryPortsText();
      break;
    // Any other code, such as the ERROR_INVALID_PARAMETER that PortOpen reports when the driver
    // did not keep the settings, leaves just the device and the reason.
    default:
      break;
  }
  return text;
}

}  // namespace zorv
