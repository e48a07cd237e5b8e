#pragma once
// The serial ports of this machine: what the kernel and udev know about them. Standard C++ only,
// shared by the window and zorvctl. Linux reads sysfs and udev's stable names; another platform
// (the Windows registry) can sit behind the same PortDiscovery interface.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zorv {

// Where the system's trees are. Tests point these at a fake tree in a temporary folder.
struct DiscoveryRoots {
  std::string sys = "/sys";
  std::string dev = "/dev";
  std::string proc = "/proc";      // holders of a port, from /proc/<pid>/fd
  std::string lock = "/var/lock";  // UUCP lock files LCK..<name> of other serial programs
  std::string udev = "/run/udev";  // udev's database: data/c<major>:<minor> with E:KEY=VALUE lines
};

struct PortInfo {
  std::string name;       // kernel name, e.g. ttyUSB0
  std::string device;     // the node, e.g. /dev/ttyUSB0
  std::string byId;       // /dev/serial/by-id/... pointing at the node, or empty
  std::string byPath;     // /dev/serial/by-path/..., or empty
  std::string driver;     // e.g. ftdi_sio, cp210x, cdc_acm, serial8250
  std::string subsystem;  // bus of the port's device: usb-serial, usb, pnp, platform, pci, ...
  std::string devNumber;  // "188:0", the node's major:minor
  bool usb = false;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::string manufacturer;
  std::string product;
  std::string serial;
  std::string interfaceNumber;       // "00" for the first interface of a multi-port adapter
  std::string sysDir;                // /sys/class/tty/<name>, for attributes such as latency_timer
  bool modemManagerIgnored = false;  // udev ID_MM_DEVICE_IGNORE=1
  // Set when the port serves as a terminal ("the system console", "the terminal of agetty (pid
  // 812)"): never chosen by itself (terminal_ports.h).
  std::string terminal;

  // The name to open and to keep in the settings file: the by-id name when there is one, which
  // follows the adapter across replugs and USB sockets.
  const std::string& StableName() const { return !byId.empty() ? byId : device; }
};

// A USB serial adapter whose chip is known but which has no tty: usually brltty has claimed it.
struct UsbAdapterInfo {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::string chip;             // "CH340", from the table of known chips
  std::string product;          // the adapter's own product string
  std::string interfaceDriver;  // what holds its interface: "usbfs" (a program), "" (nothing)
};

class PortDiscovery {
 public:
  virtual ~PortDiscovery() = default;
  // The ports that have hardware behind them, USB adapters first (ordered by their by-id names),
  // then the built-in ones in number order. The same machine gives the same order every time.
  virtual std::vector<PortInfo> Ports() = 0;
  // Known USB serial chips that are plugged in but have no tty.
  virtual std::vector<UsbAdapterInfo> AdaptersWithoutTty() = 0;
  // Why a device of this machine serves as a terminal, or empty (terminal_ports.h).
  virtual std::string TerminalUse(const std::string& device) {
    (void)device;
    return {};
  }
};

// Linux: sysfs under roots.sys, nodes and udev's links under roots.dev.
std::unique_ptr<PortDiscovery> MakePortDiscovery(const DiscoveryRoots& roots = {});

// The chip name of a USB serial adapter by its USB ids, or empty when it is not a known one.
std::string KnownSerialChip(std::uint16_t vendorId, std::uint16_t productId);

// The target a symbolic link finally names (absolute, links resolved), or empty when it is none
// or dangles. For naming a device beside its stable name.
std::string ResolvedLink(const std::string& path);

// Linux: whether udev's database has KEY=1 for the character device devNumber ("188:0"), as
// ID_MM_DEVICE_IGNORE=1 for a port ModemManager leaves alone.
bool UdevFlag(const std::string& udevRoot, const std::string& devNumber, const std::string& key);
// The value of KEY in udev's database for that device, or empty: through libudev for the
// machine's own /run/udev where it is built with it, else read from the data files.
std::string UdevProperty(const std::string& udevRoot, const std::string& devNumber, const std::string& key);
// Every KEY=VALUE udev's database has for that device, read once, in its order.
using UdevEntries = std::vector<std::pair<std::string, std::string>>;
UdevEntries UdevProperties(const std::string& udevRoot, const std::string& devNumber);

// "0403:6001".
inline std::string UsbIdText(std::uint16_t vendorId, std::uint16_t productId) {
  char text[10];
  std::snprintf(text, sizeof text, "%04x:%04x", vendorId, productId);
  return text;
}

// One line for a port: "/dev/ttyUSB0  FTDI FT232R USB UART (0403:6001, serial A1B2C3)".
std::string PortSummary(const PortInfo& port);

}  // namespace zorv
