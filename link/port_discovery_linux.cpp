#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "link/port_discovery.h"
#include "link/terminal_ports.h"

namespace fs = std::filesystem;

namespace zorv {
namespace {

std::string ReadLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

std::uint16_t ReadHexId(const fs::path& file) {
  const std::string text = ReadLine(file);
  if (text.empty()) return 0;
  return static_cast<std::uint16_t>(std::strtoul(text.c_str(), nullptr, 16));
}

std::string LinkName(const fs::path& link) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(link, ec);
  return ec ? std::string() : target.filename().string();
}

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// The driver's answer to "which UART is this": the sysfs attribute `type` of a serial-core port
// (the value TIOCGSERIAL reports), else TIOCGSERIAL itself. 0 is PORT_UNKNOWN: a placeholder
// with no chip behind it. -1: the driver has no notion of a UART type.
int UartType(const fs::path& ttyDir, const std::string& node) {
  const std::string attribute = ReadLine(ttyDir / "type");
  if (!attribute.empty()) return std::atoi(attribute.c_str());
  const int fd = open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return PORT_UNKNOWN;  // a placeholder refuses the open with EIO
  serial_struct info{};
  const int r = ioctl(fd, TIOCGSERIAL, &info);
  close(fd);
  return r == 0 ? info.type : -1;
}

// A udev link (by-id, by-path) is relative to its own folder: ../../ttyUSB0.
bool LinkNames(const fs::path& link, const std::string& node) {
  std::error_code ec;
  fs::path target = fs::read_symlink(link, ec);
  if (ec) return false;
  if (target.is_relative()) target = link.parent_path() / target;
  if (target.lexically_normal() == fs::path(node).lexically_normal()) return true;
  const fs::path a = fs::canonical(link, ec);
  if (ec) return false;
  const fs::path b = fs::canonical(node, ec);
  return !ec && a == b;
}

// ttyS2 before ttyS10.
std::tuple<std::string, long, std::string> NaturalKey(const std::string& name) {
  std::size_t digits = name.size();
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
  const long number = digits < name.size() ? std::atol(name.c_str() + digits) : -1;
  return {name.substr(0, digits), number, name};
}

class LinuxPortDiscovery : public PortDiscovery {
 public:
  explicit LinuxPortDiscovery(const DiscoveryRoots& roots) : roots_(roots) {}

  std::vector<PortInfo> Ports() override {
    std::vector<PortInfo> ports;
    std::error_code ec;
    const fs::path classDir = fs::path(roots_.sys) / "class" / "tty";
    // Where the climb from a port's device towards its USB device ends, resolved once per look.
    const fs::path top = fs::canonical(roots_.sys, ec);
    for (const fs::directory_entry& entry : fs::directory_iterator(classDir, ec)) {
      PortInfo port;
      if (Describe(entry.path(), top, &port)) ports.push_back(std::move(port));
    }
    AddStableNames(&ports);
    MarkTerminals(roots_, &ports);
    std::stable_sort(ports.begin(), ports.end(), [](const PortInfo& a, const PortInfo& b) {
      const auto key = [](const PortInfo& p) {
        const int group = p.usb ? (p.byId.empty() ? 1 : 0) : 2;
        return std::make_tuple(group, p.byId, NaturalKey(p.name));
      };
      return key(a) < key(b);
    });
    return ports;
  }

  std::string TerminalUse(const std::string& device) override { return zorv::TerminalUse(device, roots_); }

  std::vector<UsbAdapterInfo> AdaptersWithoutTty() override {
    std::vector<UsbAdapterInfo> found;
    std::error_code ec;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(fs::path(roots_.sys) / "bus" / "usb" / "devices", ec)) {
      const fs::path dir = fs::canonical(entry.path(), ec);
      if (ec || !Exists(dir / "idVendor")) continue;
      UsbAdapterInfo adapter;
      adapter.vendorId = ReadHexId(dir / "idVendor");
      adapter.productId = ReadHexId(dir / "idProduct");
      adapter.chip = KnownSerialChip(adapter.vendorId, adapter.productId);
      if (adapter.chip.empty() || HasTty(dir)) continue;
      adapter.product = ReadLine(dir / "product");
      for (const fs::directory_entry& sub : fs::directory_iterator(dir, ec)) {
        if (sub.path().filename().string().find(':') == std::string::npos) continue;
        adapter.interfaceDriver = LinkName(sub.path() / "driver");
        break;
      }
      found.push_back(adapter);
    }
    std::sort(found.begin(), found.end(), [](const UsbAdapterInfo& a, const UsbAdapterInfo& b) {
      return std::tie(a.vendorId, a.productId, a.product) < std::tie(b.vendorId, b.productId, b.product);
    });
    return found;
  }

 private:
  bool Describe(const fs::path& ttyDir, const fs::path& top, PortInfo* port) {
    std::error_code ec;
    // Virtual terminals, ptys and the console have no device behind them.
    if (!fs::is_symlink(ttyDir / "device", ec)) return false;
    const fs::path deviceDir = fs::canonical(ttyDir / "device", ec);
    if (ec) return false;
    // A device with no driver bound is no port one can open.
    if (!Exists(deviceDir / "driver")) return false;
    port->name = ttyDir.filename().string();
    port->device = (fs::path(roots_.dev) / port->name).string();
    port->sysDir = ttyDir.string();
    port->driver = LinkName(deviceDir / "driver");
    port->subsystem = LinkName(deviceDir / "subsystem");
    port->devNumber = ReadLine(ttyDir / "dev");
    // Since Linux 6.5 a UART's tty hangs off "serial-base" port and controller devices; the
    // driver worth naming (serial, serial8250, a PCI card's) is on the device above them.
    fs::path hardware = deviceDir;
    while (LinkName(hardware / "subsystem") == "serial-base" && hardware.has_parent_path())
      hardware = hardware.parent_path();
    if (hardware != deviceDir && Exists(hardware / "driver")) {
      port->driver = LinkName(hardware / "driver");
      port->subsystem = LinkName(hardware / "subsystem");
    }

    for (fs::path dir = deviceDir; !dir.empty() && dir != top && dir != dir.parent_path();
         dir = dir.parent_path()) {
      if (port->interfaceNumber.empty()) port->interfaceNumber = ReadLine(dir / "bInterfaceNumber");
      if (!Exists(dir / "idVendor")) continue;
      port->usb = true;
      port->vendorId = ReadHexId(dir / "idVendor");
      port->productId = ReadHexId(dir / "idProduct");
      port->manufacturer = ReadLine(dir / "manufacturer");
      port->product = ReadLine(dir / "product");
      port->serial = ReadLine(dir / "serial");
      break;
    }
    if (!port->usb && UartType(ttyDir, port->device) == PORT_UNKNOWN) return false;
    port->modemManagerIgnored = UdevFlag(roots_.udev, port->devNumber, "ID_MM_DEVICE_IGNORE");
    return true;
  }

  void AddStableNames(std::vector<PortInfo>* ports) {
    for (const char* kind : {"by-id", "by-path"}) {
      std::error_code ec;
      const fs::path dir = fs::path(roots_.dev) / "serial" / kind;
      std::vector<fs::path> links;
      for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) links.push_back(entry.path());
      std::sort(links.begin(), links.end());  // the first of two names for one node wins, always the same
      for (const fs::path& link : links) {
        for (PortInfo& port : *ports) {
          std::string& name = kind[3] == 'i' ? port.byId : port.byPath;
          if (name.empty() && LinkNames(link, port.device)) {
            name = link.string();
            break;
          }
        }
      }
    }
  }

  static bool HasTty(const fs::path& usbDevice) {
    std::error_code ec;
    fs::recursive_directory_iterator it(usbDevice, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it.depth() > 3) {
        it.disable_recursion_pending();
        continue;
      }
      if (it->is_symlink(ec)) continue;
      if (it->path().filename().string().rfind("tty", 0) == 0) return true;
    }
    return false;
  }

  DiscoveryRoots roots_;
};

struct KnownChip {
  std::uint16_t vendorId;
  std::uint16_t productId;
  const char* chip;
};

// The chips of most USB serial adapters; brltty's own list claims several of them.
constexpr KnownChip kKnownChips[] = {
    {0x0403, 0x6001, "FTDI FT232R"}, {0x0403, 0x6010, "FTDI FT2232"},  {0x0403, 0x6011, "FTDI FT4232"},
    {0x0403, 0x6014, "FTDI FT232H"}, {0x0403, 0x6015, "FTDI FT-X"},    {0x10c4, 0xea60, "CP210x"},
    {0x10c4, 0xea70, "CP2105"},      {0x10c4, 0xea71, "CP2108"},       {0x1a86, 0x7523, "CH340"},
    {0x1a86, 0x5523, "CH341"},       {0x1a86, 0x55d4, "CH9102"},       {0x067b, 0x2303, "PL2303"},
    {0x067b, 0x23a3, "PL2303GC"},    {0x0557, 0x2008, "ATEN UC-232A"},
};

}  // namespace

std::unique_ptr<PortDiscovery> MakePortDiscovery(const DiscoveryRoots& roots) {
  return std::make_unique<LinuxPortDiscovery>(roots);
}

std::string KnownSerialChip(std::uint16_t vendorId, std::uint16_t productId) {
  for (const KnownChip& c : kKnownChips)
    if (c.vendorId == vendorId && c.productId == productId) return c.chip;
  return {};
}

bool UdevFlag(const std::string& udevRoot, const std::string& devNumber, const std::string& key) {
  if (devNumber.empty()) return false;
  std::ifstream in(fs::path(udevRoot) / "data" / ("c" + devNumber));
  const std::string wanted = "E:" + key + "=1";
  for (std::string line; std::getline(in, line);)
    if (line == wanted) return true;
  return false;
}

std::string ResolvedLink(const std::string& path) {
  std::error_code ec;
  if (!fs::is_symlink(path, ec)) return {};
  const fs::path target = fs::canonical(path, ec);
  return ec ? std::string() : target.string();
}

std::string PortSummary(const PortInfo& port) {
  std::string text = port.device + "  ";
  if (port.usb) {
    std::string what = port.manufacturer;
    if (!port.product.empty()) what += (what.empty() ? "" : " ") + port.product;
    if (what.empty()) what = "USB serial adapter";
    text += what + " (" + UsbIdText(port.vendorId, port.productId);
    if (!port.serial.empty()) text += ", serial " + port.serial;
    text += ")";
  } else {
    text += "built-in serial port (" + (port.driver.empty() ? port.subsystem : port.driver) + ")";
  }
  return text;
}

}  // namespace zorv
