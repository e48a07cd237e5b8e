// Windows: whether a port is there now. stat() knows no device names, and an open would take the
// port from whoever has it (or raise DTR on a real line); the DOS device names are what Windows
// adds when a port's driver starts and removes when its adapter is pulled.
#include <windows.h>

#include "link/com_ports.h"
#include "link/device_names.h"
#include "settings/windows_text.h"

namespace zorv {

bool DevicePresent(const std::string& device) {
  std::string name = device;
  constexpr char kDevicePrefix[] = "\\\\.\\";
  const bool devicePath = name.rfind(kDevicePrefix, 0) == 0;
  if (devicePath) name.erase(0, sizeof kDevicePrefix - 1);
  if (!devicePath && !name.empty() && name.back() == ':') name.pop_back();
  if (!devicePath && !IsComName(name))
    return GetFileAttributesW(WidePath(device).c_str()) != INVALID_FILE_ATTRIBUTES;
  if (name.empty()) return false;
  wchar_t target[1024];
  if (QueryDosDeviceW(WidePath(name).c_str(), target, sizeof target / sizeof target[0]) != 0) return true;
  // A name that leads to more targets than the buffer holds is there all the same.
  return GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

}  // namespace zorv
