#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#ifdef ZORV_HAVE_LIBUDEV
#include <libudev.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

#include "link/port_discovery.h"
#include "link/terminal_ports.h"

namespace fs = std::filesystem;

namespace zorv {
namespace {

// The first line of a sysfs attribute, without its line end and trailing blanks.
std::string ReadLine(const fs::path& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {};
  std::string line;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    const char* end = static_cast<const char*>(std::memchr(buffer, '\n', static_cast<std::size_t>(n)));
    line.append(buffer, end ? static_cast<std::size_t>(end - buffer) : static_cast<std::size_t>(n));
    if (end || line.size() > 65536) break;
  }
  close(fd);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// fs::canonical in three calls whatever the depth: the kernel walks the path once when it is
// opened, and /proc names what it found. A port's sysfs folder lies a dozen folders deep, and
// resolving it a folder at a time was most of the cost of a look. O_PATH only finds the file: a
// device node is not opened, its driver never called. Without /proc, fs::canonical.
bool Canonical(const fs::path& path, fs::path* out) {
  const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return false;
  char target[4096];
  const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
  close(fd);
  if (n > 0 && target[0] == '/') {
    *out = std::string(target, static_cast<std::size_t>(n));
    return true;
  }
  std::error_code ec;
  *out = fs::canonical(path, ec);
  return !ec;
}

std::uint16_t ReadHexId(const fs::path& file) {
  const std::string text = ReadLine(file);
  if (text.empty()) return 0;
  return static_cast<std::uint16_t>(std::strtoul(text.c_str(), nullptr, 16));
}

// A symbolic link's target as written; false when it is none. One call, where
// fs::read_symlink makes two.
bool ReadLink(const fs::path& link, std::string* target) {
  char text[4096];
  const ssize_t n = readlink(link.c_str(), text, sizeof text);
  if (n < 0 || static_cast<std::size_t>(n) == sizeof text) return false;
  target->assign(text, static_cast<std::size_t>(n));
  return true;
}

std::string LinkName(const fs::path& link) {
  std::string target;
  return ReadLink(link, &target) ? fs::path(target).filename().string() : std::string();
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

// A udev link (by-id, by-path) is relative to its own folder: ../../ttyUSB0. Its name as
// written, made absolute, without touching the file system.
fs::path LexicalTarget(const fs::path& link, bool* ok) {
  std::string text;
  *ok = ReadLink(link, &text);
  if (!*ok) return {};
  fs::path target(text);
  if (target.is_relative()) target = link.parent_path() / target;
  return target.lexically_normal();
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
    fs::path top;
    Canonical(roots_.sys, &top);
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
    fs::path deviceDir;
    if (!Canonical(ttyDir / "device", &deviceDir)) return false;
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
    for (std::string subsystem = port->subsystem; subsystem == "serial-base" && hardware.has_parent_path();
         subsystem = LinkName(hardware / "subsystem"))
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
    // An adapter without strings of its own gets the names of udev's hardware database.
    if (port->usb && port->manufacturer.empty())
      port->manufacturer = UdevProperty(roots_.udev, port->devNumber, "ID_VENDOR_FROM_DATABASE");
    if (port->usb && port->product.empty())
      port->product = UdevProperty(roots_.udev, port->devNumber, "ID_MODEL_FROM_DATABASE");
    port->modemManagerIgnored = UdevFlag(roots_.udev, port->devNumber, "ID_MM_DEVICE_IGNORE");
    return true;
  }

  // A link names a port when its target, as written or resolved, is the port's node. Each link
  // and each node is resolved once and looked up by path, so the look stays linear in the
  // number of entries; the first port (in the order found) still takes a link, and the first
  // link (in name order) a port, as when every pair was compared.
  void AddStableNames(std::vector<PortInfo>* ports) {
    std::multimap<fs::path, std::size_t> byNode, byResolved;
    for (std::size_t i = 0; i < ports->size(); ++i) {
      const fs::path node = fs::path((*ports)[i].device);
      byNode.emplace(node.lexically_normal(), i);
      fs::path resolved;
      if (Canonical(node, &resolved)) byResolved.emplace(resolved, i);
    }
    for (const char* kind : {"by-id", "by-path"}) {
      std::error_code ec;
      const fs::path dir = fs::path(roots_.dev) / "serial" / kind;
      std::vector<fs::path> links;
      for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) links.push_back(entry.path());
      std::sort(links.begin(), links.end());  // the first of two names for one node wins, always the same
      for (const fs::path& link : links) {
        bool isLink = false;
        const fs::path target = LexicalTarget(link, &isLink);
        if (!isLink) continue;
        std::vector<std::size_t> candidates;
        for (auto [at, end] = byNode.equal_range(target); at != end; ++at) candidates.push_back(at->second);
        fs::path resolved;
        if (Canonical(link, &resolved))
          for (auto [at, end] = byResolved.equal_range(resolved); at != end; ++at)
            candidates.push_back(at->second);
        std::sort(candidates.begin(), candidates.end());
        for (std::size_t i : candidates) {
          std::string& name = kind[3] == 'i' ? (*ports)[i].byId : (*ports)[i].byPath;
          if (!name.empty()) continue;
          name = link.string();
          break;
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

std::string UdevProperty(const std::string& udevRoot, const std::string& devNumber, const std::string& key) {
  if (devNumber.empty()) return {};
#ifdef ZORV_HAVE_LIBUDEV
  // The machine's own database through libudev, whose file layout udev does not promise to keep;
  // a tree of a test's making is read as the files it wrote.
  if (udevRoot == DiscoveryRoots().udev) {
    unsigned major = 0, minor = 0;
    if (std::sscanf(devNumber.c_str(), "%u:%u", &major, &minor) != 2) return {};
    udev* context = udev_new();
    if (!context) return {};
    std::string value;
    if (udev_device* device = udev_device_new_from_devnum(context, 'c', makedev(major, minor))) {
      if (const char* v = udev_device_get_property_value(device, key.c_str())) value = v;
      udev_device_unref(device);
    }
    udev_unref(context);
    return value;
  }
#endif
  std::ifstream in(fs::path(udevRoot) / "data" / ("c" + devNumber));
  const std::string prefix = "E:" + key + "=";
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  return {};
}

bool UdevFlag(const std::string& udevRoot, const std::string& devNumber, const std::string& key) {
  return UdevProperty(udevRoot, devNumber, key) == "1";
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
