// Windows: the COM ports as SetupAPI knows the devices of the Ports class (the adapter's friendly
// name, maker and USB ids beside "COM3"), and the serial drivers' registry list for every port
// SetupAPI does not show (a virtual port driver, Wine).
#include "link/port_discovery_win32.h"

// clang-format off
#include <windows.h>
#include <devguid.h>
#include <setupapi.h>
// clang-format on

#include <cctype>
#include <cstdlib>

#include "link/com_ports.h"

namespace zorv {
namespace {

std::string Utf8(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string result(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), n, nullptr, nullptr);
  result.pop_back();
  return result;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The four hex digits after key ("VID_") in id, or false.
bool HexAfter(const std::string& id, const std::string& key, std::uint16_t* value) {
  const std::size_t at = Upper(id).find(key);
  if (at == std::string::npos || at + key.size() + 4 > id.size()) return false;
  const std::string digits = id.substr(at + key.size(), 4);
  if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  *value = static_cast<std::uint16_t>(std::strtoul(digits.c_str(), nullptr, 16));
  return true;
}

std::string Property(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property) {
  wchar_t buffer[512];
  DWORD type = 0;
  if (!SetupDiGetDeviceRegistryPropertyW(set, device, property, &type, reinterpret_cast<BYTE*>(buffer),
                                         sizeof buffer - sizeof(wchar_t), nullptr) ||
      type != REG_SZ)
    return {};
  buffer[sizeof buffer / sizeof buffer[0] - 1] = L'\0';
  return Utf8(buffer);
}

std::string PortNameOf(HDEVINFO set, SP_DEVINFO_DATA* device) {
  const HKEY key = SetupDiOpenDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
  if (key == INVALID_HANDLE_VALUE) return {};
  wchar_t name[64];
  DWORD size = sizeof name - sizeof(wchar_t);
  DWORD type = 0;
  std::string result;
  if (RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size) ==
          ERROR_SUCCESS &&
      type == REG_SZ) {
    name[size / sizeof(wchar_t)] = L'\0';
    result = Utf8(name);
  }
  RegCloseKey(key);
  return result;
}

// The present devices of the Ports class that have a COM name (printer ports have LPTn).
std::vector<SetupPort> SetupApiPorts() {
  std::vector<SetupPort> ports;
  const HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return ports;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
    SetupPort port;
    port.portName = PortNameOf(set, &device);
    if (!IsComName(port.portName)) continue;
    port.friendlyName = Property(set, &device, SPDRP_FRIENDLYNAME);
    port.manufacturer = Property(set, &device, SPDRP_MFG);
    port.service = Property(set, &device, SPDRP_SERVICE);
    wchar_t id[512];
    if (SetupDiGetDeviceInstanceIdW(set, &device, id, sizeof id / sizeof id[0], nullptr))
      port.instanceId = Utf8(id);
    ports.push_back(port);
  }
  SetupDiDestroyDeviceInfoList(set);
  return ports;
}

class WindowsPortDiscovery : public PortDiscovery {
 public:
  std::vector<PortInfo> Ports() override { return MergePorts(SetupApiPorts(), ComPortsFromRegistry()); }
  // A USB adapter without a driver has no COM name; Windows' device manager shows it.
  std::vector<UsbAdapterInfo> AdaptersWithoutTty() override { return {}; }
};

}  // namespace

PortInfo PortFromSetup(const SetupPort& setup) {
  PortInfo port;
  port.name = port.device = setup.portName;
  port.driver = setup.service;
  port.manufacturer = setup.manufacturer;
  port.product = setup.friendlyName;
  const std::string suffix = " (" + setup.portName + ")";
  if (port.product.size() > suffix.size() &&
      Upper(port.product.substr(port.product.size() - suffix.size())) == Upper(suffix))
    port.product.erase(port.product.size() - suffix.size());
  const std::string& id = setup.instanceId;
  port.subsystem = Upper(id.substr(0, id.find('\\')));
  port.usb = HexAfter(id, "VID_", &port.vendorId) && HexAfter(id, "PID_", &port.productId);
  if (port.usb) {
    const std::string upper = Upper(id);
    if (port.subsystem == "FTDIBUS") {
      // FTDIBUS\VID_0403+PID_6001+A1B2C3A\0000: the serial number with the port's letter (A).
      const std::size_t plus = id.find('+', upper.find("PID_"));
      const std::size_t slash = id.find('\\', plus == std::string::npos ? 0 : plus);
      if (plus != std::string::npos) port.serial = id.substr(plus + 1, slash - plus - 1);
    } else if (port.subsystem == "USB") {
      // USB\VID_0403&PID_6001\A1B2C3: the last part is the serial number, unless Windows made it
      // up (it then holds '&'), as for an adapter without one.
      const std::size_t slash = id.rfind('\\');
      const std::string last = id.substr(slash + 1);
      if (slash != std::string::npos && last.find('&') == std::string::npos &&
          upper.find("MI_") == std::string::npos)
        port.serial = last;
    }
  }
  return port;
}

std::vector<PortInfo> MergePorts(const std::vector<SetupPort>& setup,
                                 const std::vector<std::string>& registry) {
  std::vector<std::string> names = registry;
  for (const SetupPort& s : setup) names.push_back(s.portName);
  std::vector<PortInfo> ports;
  for (const std::string& name : SortComPorts(names)) {
    PortInfo port;
    bool found = false;
    for (const SetupPort& s : setup) {
      if (Upper(s.portName) != Upper(name)) continue;
      port = PortFromSetup(s);
      found = true;
      break;
    }
    if (!found) {
      port.name = port.device = name;
      port.subsystem = "registry";
    }
    // SortComPorts keeps names that differ only in case apart; Windows does not.
    if (!ports.empty() && Upper(ports.back().device) == Upper(port.device)) continue;
    ports.push_back(port);
  }
  return ports;
}

std::unique_ptr<PortDiscovery> MakePortDiscovery(const DiscoveryRoots&) {
  return std::make_unique<WindowsPortDiscovery>();
}

std::string KnownSerialChip(std::uint16_t, std::uint16_t) { return {}; }

// COM names are no links.
std::string ResolvedLink(const std::string&) { return {}; }

std::string PortSummary(const PortInfo& port) {
  if (port.subsystem == "registry")
    return port.device + "  serial port (HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM)";
  std::string what = port.product.empty() ? "serial port" : port.product;
  // "(Standard port types)" is Windows' word for no maker at all.
  if (!port.manufacturer.empty() && port.manufacturer.front() != '(' &&
      what.find(port.manufacturer) == std::string::npos)
    what += ", " + port.manufacturer;
  std::string text = port.device + "  " + what;
  if (port.usb) {
    text += " (" + UsbIdText(port.vendorId, port.productId);
    if (!port.serial.empty()) text += ", serial " + port.serial;
    text += ")";
  } else if (!port.driver.empty()) {
    text += " (" + port.driver + ")";
  }
  return text;
}

}  // namespace zorv
