#pragma once
// Which device stands behind "COM 1" to "COM 4". Standard C++ only, shared by the window and
// zorvctl.
#include <memory>
#include <string>
#include <vector>

#include "link/port_discovery.h"
#include "settings/port_setting.h"

namespace zorv {

struct ComEntry {
  enum class Source { Settings, Detected, Fallback };
  Source source = Source::Fallback;
  std::string device;   // the name that is opened
  PortInfo port;        // Detected: the port behind the entry
  bool present = true;  // Detected: false while that adapter is unplugged
  // Fallback: why the device serves as a terminal (the system console, a getty's line), or
  // empty. Such an entry is never opened: nobody chose that port.
  std::string terminal;
};

// Key "COM<index + 1>" of section "DEVICES" of the settings file, or empty. The tool reads these
// keys and never writes them.
std::string ConfiguredDevice(int index, const std::string& settingsPath);

// The rule: a device named in the settings file wins; else the n-th detected port, by its stable
// name (ports that serve as a terminal left out); else <devRoot>/ttyS<index>.
ComEntry MapComEntry(int index, const std::string& configured, const std::vector<PortInfo>& detected,
                     const std::string& devRoot = "/dev");

// The device of entry `index` (0 to 3) by the rule above, with the settings file read afresh.
std::string DeviceForIndex(int index, const std::string& settingsPath, const std::vector<PortInfo>& detected,
                           const std::string& devRoot = "/dev");

// The four entries over a program's run. Ports are detected afresh at every look (on Linux made
// again only when a port's folders changed, see port_watch.h); a port that serves as a terminal
// (the system console, a getty's line) takes no entry. A port that
// goes away keeps its entry, so that a search on an unplugged adapter waits for it to come back
// instead of moving on to whatever port now comes n-th; a newly plugged port takes the first
// such vacant entry.
class ComPorts {
 public:
  explicit ComPorts(const DiscoveryRoots& roots = {});
  ComPorts(std::unique_ptr<PortDiscovery> discovery, std::string devRoot);

  ComEntry Entry(int index, const std::string& settingsPath);
  std::vector<ComEntry> Entries(const std::string& settingsPath);  // all four, from one look
  // The ports detected at the last look, in entry order, vacant entries left out.
  std::vector<PortInfo> Detected() const;
  PortDiscovery& Discovery() { return *discovery_; }

 private:
  void Refresh();
  // The entry by the rule, from the slots of the last look.
  ComEntry Mapped(int index, const std::string& configured) const;

  std::unique_ptr<PortDiscovery> discovery_;
  std::string devRoot_;
  std::vector<PortInfo> slots_;
  std::vector<bool> present_;
};

// The reason an entry may not be opened, for the details of a refused open: "Reason: ..." and
// what to do. Empty when it may.
std::string EntryRefusal(int index, const ComEntry& entry, const std::string& settingsPath);

// Whether the name leads to something now (a link is followed); false for an unplugged adapter.
// On Windows a COM name ("COM3", "com3:", "\\.\COM3") or another device name is asked of the
// system's device names, which lose a USB adapter's port when it is pulled; any other name is a
// path. Nothing is opened.
bool DevicePresent(const std::string& device);

// For the entry's tool tip: "COM 1: /dev/serial/by-id/usb-… -> /dev/ttyUSB0" and a line saying
// what it is and where the name comes from.
std::string ComEntryText(int index, const ComEntry& entry);

}  // namespace zorv
