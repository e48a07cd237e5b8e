#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "link/com_ports.h"

namespace zorv {
namespace {

// n for "COMn", 0 for any other name.
unsigned long ComNumber(const std::string& name) {
  return IsComName(name) ? std::strtoul(name.c_str() + 3, nullptr, 10) : 0;
}

}  // namespace

bool IsComName(const std::string& name) {
  return name.size() > 3 && _strnicmp(name.c_str(), "COM", 3) == 0 &&
         name.find_first_not_of("0123456789", 3) == std::string::npos;
}

std::vector<std::string> SortComPorts(std::vector<std::string> names) {
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const unsigned long na = ComNumber(a), nb = ComNumber(b);
    if ((na == 0) != (nb == 0)) return na != 0;
    return na != nb ? na < nb : a < b;
  });
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::vector<std::string> ComPortsFromRegistry() {
  std::vector<std::string> names;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS)
    return names;
  // Each value is one port: its name is the driver's device (\Device\Serial0), its data the COM name.
  for (DWORD i = 0;; ++i) {
    char valueName[256];
    DWORD valueNameSize = sizeof valueName;
    char data[256];
    DWORD dataSize = sizeof data - 1;
    DWORD type = 0;
    const LONG r = RegEnumValueA(key, i, valueName, &valueNameSize, nullptr, &type,
                                 reinterpret_cast<BYTE*>(data), &dataSize);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS || type != REG_SZ) continue;
    data[dataSize] = '\0';  // registry strings need not carry their terminating zero
    const std::string name(data);
    if (!name.empty()) names.push_back(name);
  }
  RegCloseKey(key);
  return SortComPorts(std::move(names));
}

}  // namespace zorv
