#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#ifdef ZORV_HAVE_LIBUDEV
#include <libudev.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "link/port_discovery.h"
#include "link/sys_folder.h"
#include "link/terminal_ports.h"

namespace fs = std::filesystem;

namespace zorv {
namespace {

// The first line of a sysfs attribute, without its line end and trailing blanks.
std::string ReadLine(const fs::path& file) {
  std::string line;
  ReadLineAt(AT_FDCWD, file.string(), &line);
  return line;
}

// fs::canonical in three calls whatever the depth: the kernel walks the path once when it is
// opened, and /proc names what it found. A port's sysfs folder lies a dozen folders deep, and
// resolving it a folder at a time was most of the cost of a look. O_PATH only finds the file: a
// device node is not opened, its driver never called. Without /proc, fs::canonical.
bool Canonical(const fs::path& path, fs::path* out) {
  const std::string found = SysFolder(path.string()).Path(path.string());
  *out = found;
  return !found.empty();
}

std::uint16_t HexId(const std::string& text) {
  return text.empty() ? 0 : static_cast<std::uint16_t>(std::strtoul(text.c_str(), nullptr, 16));
}

std::uint16_t ReadHexId(const fs::path& file) { return HexId(ReadLine(file)); }

// A symbolic link's target as written; false when it is none. One call, where
// fs::read_symlink makes two.
bool ReadLink(const fs::path& link, std::string* target) {
  return ReadLinkAt(AT_FDCWD, link.string(), target);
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
int UartType(const SysFolder& classDir, const std::string& name, const std::string& node) {
  const std::string attribute = classDir.Line(name + "/type");
  if (!attribute.empty()) return std::atoi(attribute.c_str());
  const int fd = open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return PORT_UNKNOWN;  // a placeholder refuses the open with EIO
  serial_struct info{};
  const int r = ioctl(fd, TIOCGSERIAL, &info);
  close(fd);
  return r == 0 ? info.type : -1;
}

// Whether a device's folder lies below a USB bus: every USB device hangs off a root hub the
// kernel names "usb" and the bus number (/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2), so
// a device with no such folder above it has no USB device to find.
bool BelowUsbBus(const std::string& deviceDir, const std::string& top) {
  std::size_t at = deviceDir.compare(0, top.size(), top) == 0 ? top.size() : 0;
  while ((at = deviceDir.find("/usb", at)) != std::string::npos) {
    at += 4;
    std::size_t digits = at;
    while (digits < deviceDir.size() && deviceDir[digits] >= '0' && deviceDir[digits] <= '9') ++digits;
    if (digits > at && (digits == deviceDir.size() || deviceDir[digits] == '/')) return true;
  }
  return false;
}

// A link's text that only climbs folders and then names a file: "../../ttyUSB0", "ttyUSB0".
bool ClimbsThenNames(const std::string& text) {
  std::size_t at = 0;
  while (text.compare(at, 3, "../") == 0) at += 3;
  const std::string name = text.substr(at);
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::string Property(const UdevEntries& properties, const char* key) {
  for (const auto& [k, v] : properties)
    if (k == key) return v;
  return {};
}

// The names in a folder, without "." and "..".
std::vector<std::string> FolderNames(const std::string& dir) {
  std::vector<std::string> names;
  DIR* listing = opendir(dir.c_str());
  if (!listing) return names;
  while (const dirent* entry = readdir(listing))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  closedir(listing);
  return names;
}

// Threads of one process share one table of open files, and every open and close takes its
// lock: with eight threads describing entries, a fifth of their time went to waiting for it. A
// helper that opens and closes only its own files may have a table of its own (a copy of the
// shared one, dropped when the thread ends). ThreadSanitizer follows files by their numbers,
// which two such tables hand out alike, and would see races that are none: not there.
#if defined(__SANITIZE_THREAD__)  // GCC
#define ZORV_THREAD_SANITIZER 1
#elif defined(__has_feature)  // Clang
#if __has_feature(thread_sanitizer)
#define ZORV_THREAD_SANITIZER 1
#endif
#endif

void OwnDescriptorTable() {
#ifndef ZORV_THREAD_SANITIZER
  unshare(CLONE_FILES);  // when refused, the shared table only costs time
#endif
}

// Runs work(i) for every i below count: on several threads when there are enough entries to pay
// for them. Describing an entry is some thirty lookups of small kernel files, and on a machine
// with hundreds of entries those lookups are the whole cost of a look; they go on side by side.
// Each result has its own slot, so the outcome is that of one thread.
void ForEachEntry(std::size_t count, const std::function<void(std::size_t)>& work) {
  constexpr std::size_t kEntriesPerThread = 64;
  constexpr std::size_t kMaxThreads = 8;
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads = std::min({kMaxThreads, cores, count / kEntriesPerThread});
  std::atomic<std::size_t> next{0};
  const auto run = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i);
  };
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back([&run] {
        OwnDescriptorTable();
        run();
      });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones there (and this one) do the rest
    }
  }
  run();
  for (std::thread& helper : helpers) helper.join();
}

// ttyS2 before ttyS10: a name's letters, and its closing number (-1 when it has none).
struct NaturalName {
  std::string_view letters;
  long number;
};

NaturalName NaturalKey(const std::string& name) {
  std::size_t digits = name.size();
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
  const long number = digits < name.size() ? std::atol(name.c_str() + digits) : -1;
  return {std::string_view(name).substr(0, digits), number};
}

// The nodes' folder (/dev): a port's node by its kernel name, as a normal path and resolved.
class Nodes {
 public:
  explicit Nodes(const std::string& dev)
      : dev_(dev),
        folder_(dev),
        resolvedFolder_(folder_.Path(dev)),
        normal_(fs::path(dev).lexically_normal().string()) {}

  // fs::path(dev / name).lexically_normal(), for a name that is one plain part ("ttyUSB0").
  std::string Lexical(const std::string& name) const {
    if (normal_.empty() || normal_ == ".") return name;
    return normal_.back() == '/' ? normal_ + name : normal_ + "/" + name;
  }

  // What the node resolves to, or empty when it does not. A node that is no link is itself in
  // the folder as resolved: one lstat, not a walk of the whole path.
  std::string Resolved(const std::string& name) const {
    struct stat st {};
    if (!resolvedFolder_.empty() && fstatat(folder_.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISLNK(st.st_mode))
      return (fs::path(resolvedFolder_) / name).string();
    fs::path resolved;
    return Canonical(fs::path(dev_) / name, &resolved) ? resolved.string() : std::string();
  }

 private:
  std::string dev_;
  SysFolder folder_;
  std::string resolvedFolder_;
  std::string normal_;
};

// A link of /dev/serial/by-id or by-path as read: its path, its target as a normal path, and
// what it resolves to. udev's links climb out of their folder to the node ("../../ttyUSB0");
// when no folder on the way is a link, such a link resolves to what its node resolves to, which
// the look knows already: resolvesAsItsNode, and no call of its own.
struct StableLink {
  std::string path;
  std::string target;
  std::string resolved;
  bool resolvesAsItsNode = false;
};

// The links of one folder in name order (the first of two names for one node wins, always the
// same).
std::vector<StableLink> ReadStableLinks(const std::string& dir) {
  std::error_code ec;
  const SysFolder folder(dir);
  fs::path dirResolved;
  const bool plainFolder =
      Canonical(dir, &dirResolved) && dirResolved == fs::absolute(dir, ec).lexically_normal();
  std::vector<std::string> names = FolderNames(dir);
  std::sort(names.begin(), names.end());
  // A link's text up to its last name -> the folder it names, worked out once.
  std::unordered_map<std::string, std::string> folders;
  std::vector<StableLink> links;
  links.reserve(names.size());
  for (const std::string& entry : names) {
    std::string text;
    if (!folder.ReadLink(entry, &text)) continue;
    StableLink link;
    link.path = dir + "/" + entry;
    const bool climbs = ClimbsThenNames(text);
    const std::size_t nameAt = climbs ? text.rfind('/') + 1 : 0;  // npos + 1 is 0
    const auto base = climbs ? folders.find(text.substr(0, nameAt)) : folders.end();
    if (base != folders.end()) {
      link.target = base->second + text.substr(nameAt);
    } else {
      fs::path targetPath(text);
      if (targetPath.is_relative()) targetPath = fs::path(link.path).parent_path() / targetPath;
      link.target = targetPath.lexically_normal().string();
      if (climbs)
        folders.emplace(text.substr(0, nameAt),
                        link.target.substr(0, link.target.size() - (text.size() - nameAt)));
    }
    link.resolvesAsItsNode = plainFolder && climbs;
    fs::path canonical;
    if (!link.resolvesAsItsNode && Canonical(link.path, &canonical)) link.resolved = canonical.string();
    links.push_back(std::move(link));
  }
  return links;
}

// The ports of one look by their node's path, as a normal string and as resolved.
class NodeIndex {
 public:
  NodeIndex(const Nodes& nodes, const std::vector<PortInfo>& ports,
            const std::vector<std::string>& resolvedNodes) {
    for (std::size_t i = 0; i < ports.size(); ++i) {
      const std::string node = nodes.Lexical(ports[i].name);
      byNode_.emplace(node, i);
      if (resolvedNodes[i].empty()) continue;
      byResolved_.emplace(resolvedNodes[i], i);
      resolvedNode_.emplace(node, resolvedNodes[i]);
    }
  }

  std::vector<std::size_t> ByNode(const std::string& node) const { return Find(byNode_, node); }
  std::vector<std::size_t> ByResolved(const std::string& path) const { return Find(byResolved_, path); }
  // What the node at that path resolves to, or empty when it is no port's node.
  std::string ResolvedNode(const std::string& node) const {
    const auto it = resolvedNode_.find(node);
    return it == resolvedNode_.end() ? std::string() : it->second;
  }

 private:
  using Index = std::unordered_multimap<std::string, std::size_t>;
  static std::vector<std::size_t> Find(const Index& index, const std::string& key) {
    std::vector<std::size_t> found;
    for (auto [at, end] = index.equal_range(key); at != end; ++at) found.push_back(at->second);
    return found;
  }

  // Paths as normal strings: compared whole, not part by part.
  Index byNode_, byResolved_;
  std::unordered_map<std::string, std::string> resolvedNode_;
};

// One entry of /sys/class/tty as described.
struct Found {
  bool port = false;
  PortInfo info;
  std::string resolvedNode;
};

// USB adapters first (by their by-id names; those without one after them), then the built-in
// ports, each group in number order (ttyS2 before ttyS10). Keys made once per port, of views
// into the ports' own names.
void SortPorts(std::vector<PortInfo>* ports) {
  struct Key {
    int group;
    std::string_view byId;
    NaturalName natural;
    std::string_view name;
    std::size_t index;
    auto Tied() const { return std::tie(group, byId, natural.letters, natural.number, name); }
  };
  std::vector<Key> keys;
  keys.reserve(ports->size());
  for (std::size_t i = 0; i < ports->size(); ++i) {
    const PortInfo& p = (*ports)[i];
    keys.push_back({p.usb ? (p.byId.empty() ? 1 : 0) : 2, p.byId, NaturalKey(p.name), p.name, i});
  }
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.Tied() < b.Tied(); });
  std::vector<PortInfo> sorted;
  sorted.reserve(ports->size());
  for (const Key& k : keys) sorted.push_back(std::move((*ports)[k.index]));
  *ports = std::move(sorted);
}

class LinuxPortDiscovery : public PortDiscovery {
 public:
  explicit LinuxPortDiscovery(const DiscoveryRoots& roots) : roots_(roots) {}

  std::vector<PortInfo> Ports() override {
    const fs::path classPath = fs::path(roots_.sys) / "class" / "tty";
    const SysFolder classDir(classPath.string());
    // Where the climb from a port's device towards its USB device ends, resolved once per look.
    const std::string top = SysFolder(roots_.sys).Path(roots_.sys);
    const Nodes nodes(roots_.dev);
    const TerminalCheck terminals(roots_);
    const std::vector<std::string> names = FolderNames(classPath.string());
    // The two folders of udev's names are read beside the entries: tasks 0 and 1.
    constexpr const char* kNameFolders[] = {"by-id", "by-path"};
    constexpr std::size_t kFolders = std::size(kNameFolders);
    std::vector<StableLink> links[kFolders];
    std::vector<Found> found(names.size());
    ForEachEntry(kFolders + names.size(), [&](std::size_t task) {
      if (task < kFolders) {
        links[task] = ReadStableLinks((fs::path(roots_.dev) / "serial" / kNameFolders[task]).string());
        return;
      }
      Found& f = found[task - kFolders];
      f.port = Describe(classDir, classPath, names[task - kFolders], top, &f.info);
      if (!f.port) return;
      f.resolvedNode = nodes.Resolved(f.info.name);
      f.info.terminal = terminals.Use(f.info.device, f.info.name);
    });
    std::vector<PortInfo> ports;
    std::vector<std::string> resolvedNodes;
    ports.reserve(found.size());
    resolvedNodes.reserve(found.size());
    for (Found& f : found) {
      if (!f.port) continue;
      ports.push_back(std::move(f.info));
      resolvedNodes.push_back(std::move(f.resolvedNode));
    }
    const NodeIndex index(nodes, ports, resolvedNodes);
    AddStableNames(index, links[0], &PortInfo::byId, &ports);
    AddStableNames(index, links[1], &PortInfo::byPath, &ports);
    SortPorts(&ports);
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
  bool Describe(const SysFolder& classDir, const fs::path& classPath, const std::string& name,
                const std::string& top, PortInfo* port) {
    // Virtual terminals, ptys and the console have no device behind them.
    const SysFolder device(classDir.fd(), name + "/device");
    const std::string deviceDir = device.Path((classPath / name / "device").string());
    if (deviceDir.empty()) return false;
    // A device with no driver bound is no port one can open.
    std::string driver;
    if (!device.ReadLink("driver", &driver)) return false;
    port->name = name;
    port->device = (fs::path(roots_.dev) / name).string();
    port->sysDir = (classPath / name).string();
    port->driver = LastName(driver);
    port->subsystem = device.LinkName("subsystem");
    port->devNumber = classDir.Line(name + "/dev");
    // Since Linux 6.5 a UART's tty hangs off "serial-base" port and controller devices; the
    // driver worth naming (serial, serial8250, a PCI card's) is on the device above them.
    fs::path hardware = deviceDir;
    for (std::string subsystem = port->subsystem; subsystem == "serial-base" && hardware.has_parent_path();
         subsystem = LinkName(hardware / "subsystem"))
      hardware = hardware.parent_path();
    if (hardware != fs::path(deviceDir) && Exists(hardware / "driver")) {
      port->driver = LinkName(hardware / "driver");
      port->subsystem = LinkName(hardware / "subsystem");
    }

    // Up from the device to the USB device that carries the ids and strings, if any: each
    // level named from the device's folder ("../../idVendor"), which the kernel climbs as it
    // found the folders, not as the path would through a link. A usb-serial port's own folder
    // is neither interface nor device: the climb starts at its interface, above it.
    const auto parent = [](const std::string& dir) {
      return dir.substr(0, std::max<std::size_t>(dir.rfind('/'), 1));
    };
    std::string dir = BelowUsbBus(deviceDir, top) ? deviceDir : std::string();
    std::string up;
    if (port->subsystem == "usb-serial" && !dir.empty() && dir != top) {
      dir = parent(dir);
      up = "../";
    }
    for (; !dir.empty() && dir != top && dir != "/"; dir = parent(dir), up += "../") {
      if (port->interfaceNumber.empty()) {
        port->interfaceNumber = device.Line(up + "bInterfaceNumber");
        if (!port->interfaceNumber.empty()) continue;  // an interface: the ids are on its device above
      }
      std::string vendorId;
      if (!device.ReadLine(up + "idVendor", &vendorId)) continue;
      port->usb = true;
      port->vendorId = HexId(vendorId);
      port->productId = HexId(device.Line(up + "idProduct"));
      port->manufacturer = device.Line(up + "manufacturer");
      port->product = device.Line(up + "product");
      port->serial = device.Line(up + "serial");
      break;
    }
    if (!port->usb && UartType(classDir, name, port->device) == PORT_UNKNOWN) return false;
    const UdevEntries udev = UdevProperties(roots_.udev, port->devNumber);
    // An adapter without strings of its own gets the names of udev's hardware database.
    if (port->usb && port->manufacturer.empty())
      port->manufacturer = Property(udev, "ID_VENDOR_FROM_DATABASE");
    if (port->usb && port->product.empty()) port->product = Property(udev, "ID_MODEL_FROM_DATABASE");
    port->modemManagerIgnored = Property(udev, "ID_MM_DEVICE_IGNORE") == "1";
    return true;
  }

  // A link names a port when its target, as written or resolved, is the port's node. Each link
  // and each node is resolved once and looked up by path, so the look stays linear in the
  // number of entries; the first port (in the order found) still takes a link, and the first
  // link (in name order) a port, as when every pair was compared.
  static void AddStableNames(const NodeIndex& index, const std::vector<StableLink>& links,
                             std::string PortInfo::*name, std::vector<PortInfo>* ports) {
    for (const StableLink& link : links) {
      std::vector<std::size_t> candidates = index.ByNode(link.target);
      std::string resolved = link.resolved;
      fs::path canonical;
      if (link.resolvesAsItsNode) {
        resolved = index.ResolvedNode(link.target);
        if (resolved.empty() && Canonical(link.path, &canonical)) resolved = canonical.string();
      }
      if (!resolved.empty())
        for (std::size_t i : index.ByResolved(resolved)) candidates.push_back(i);
      std::sort(candidates.begin(), candidates.end());
      for (std::size_t i : candidates) {
        std::string& taken = (*ports)[i].*name;
        if (!taken.empty()) continue;
        taken = link.path;
        break;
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

UdevEntries UdevProperties(const std::string& udevRoot, const std::string& devNumber) {
  UdevEntries properties;
  if (devNumber.empty()) return properties;
#ifdef ZORV_HAVE_LIBUDEV
  // The machine's own database through libudev, whose file layout udev does not promise to keep;
  // a tree of a test's making is read as the files it wrote.
  if (udevRoot == DiscoveryRoots().udev) {
    unsigned major = 0, minor = 0;
    if (std::sscanf(devNumber.c_str(), "%u:%u", &major, &minor) != 2) return properties;
    udev* context = udev_new();
    if (!context) return properties;
    if (udev_device* device = udev_device_new_from_devnum(context, 'c', makedev(major, minor))) {
      for (udev_list_entry* e = udev_device_get_properties_list_entry(device); e;
           e = udev_list_entry_get_next(e))
        properties.emplace_back(udev_list_entry_get_name(e),
                                udev_list_entry_get_value(e) ? udev_list_entry_get_value(e) : "");
      udev_device_unref(device);
    }
    udev_unref(context);
    return properties;
  }
#endif
  std::string text;
  if (!ReadFileAt(AT_FDCWD, udevRoot + "/data/c" + devNumber, &text)) return properties;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + at, end - at);
    const std::size_t equals = line.find('=');
    if (line.substr(0, 2) == "E:" && equals != std::string_view::npos)
      properties.emplace_back(line.substr(2, equals - 2), line.substr(equals + 1));
    at = end + 1;
  }
  return properties;
}

std::string UdevProperty(const std::string& udevRoot, const std::string& devNumber, const std::string& key) {
  for (const auto& [k, v] : UdevProperties(udevRoot, devNumber))
    if (k == key) return v;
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
