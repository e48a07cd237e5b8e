#pragma once
// Windows port discovery, the parts that need no machine: what a device's instance id and
// friendly name say, and how SetupAPI's ports and the registry's list go together.
#include <string>
#include <vector>

#include "link/port_discovery.h"

namespace zorv {

// What SetupAPI tells of one device of the Ports class.
struct SetupPort {
  std::string portName;      // "COM3", from the device's registry key
  std::string friendlyName;  // "USB Serial Port (COM3)"
  std::string manufacturer;  // "FTDI"
  std::string service;       // the driver's service: "FTDIBUS", "usbser", "Serial"
  std::string instanceId;    // "FTDIBUS\VID_0403+PID_6001+A1B2C3A\0000", "USB\VID_1A86&PID_7523\5&1A2B&0&2"
};

// The port as PortInfo: USB vendor and product from "VID_xxxx" and "PID_xxxx" in the instance id
// (the USB bus's and FTDI's own forms), the adapter's serial number where the id carries one, the
// friendly name without its "(COMn)" as the product.
PortInfo PortFromSetup(const SetupPort& setup);

// The ports in the order of their COM numbers: every one SetupAPI knows, and every name of the
// registry's list (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM) that SetupAPI does not, by its name alone.
std::vector<PortInfo> MergePorts(const std::vector<SetupPort>& setup,
                                 const std::vector<std::string>& registry);

}  // namespace zorv
