#include "link/device_names.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <string>
#include <unordered_map>

#include "link/port_identity.h"
#include "settings/profile_file.h"

#ifndef _WIN32
#include "link/port_watch.h"
#endif

namespace zorv {

std::string ConfiguredDevice(int index, const std::string& settingsPath) {
  std::string device;
  if (!ReadProfileString(settingsPath, "DEVICES", "COM" + std::to_string(index + 1), &device)) return {};
  return device;
}

ComEntry MapComEntry(int index, const std::string& configured, const std::vector<PortInfo>& detected,
                     const std::string& devRoot) {
  ComEntry entry;
  if (!configured.empty()) {
    entry.source = ComEntry::Source::Settings;
    entry.device = configured;
    // An adapter named by its USB identity is the one detected port of it; with none or several
    // the entry keeps the text, which opens as no device and says so.
    std::vector<const PortInfo*> matches;
    if (IsUsbIdentity(configured) && MatchUsbIdentity(configured, detected, &matches) == IdentityMatch::One) {
      entry.port = *matches.front();
      entry.device = entry.port.StableName();
    }
#ifdef _WIN32
  } else {
    // On Windows the entries are the COM ports themselves, whatever the registry lists.
    (void)detected;
    (void)devRoot;
    entry.source = ComEntry::Source::Fallback;
    entry.device = "COM" + std::to_string(index + 1);
  }
#else
  } else if (index >= 0 && static_cast<std::size_t>(index) < detected.size()) {
    entry.source = ComEntry::Source::Detected;
    entry.port = detected[static_cast<std::size_t>(index)];
    entry.device = entry.port.StableName();
  } else {
    entry.source = ComEntry::Source::Fallback;
    entry.device = devRoot + "/ttyS" + std::to_string(index);
  }
#endif
  return entry;
}

std::string DeviceForIndex(int index, const std::string& settingsPath, const std::vector<PortInfo>& detected,
                           const std::string& devRoot) {
  return MapComEntry(index, ConfiguredDevice(index, settingsPath), detected, devRoot).device;
}

#ifdef _WIN32
ComPorts::ComPorts(const DiscoveryRoots& roots) : ComPorts(MakePortDiscovery(roots), roots.dev) {}
#else
// A program that keeps its entries looks at the machine again only when a port came or went.
ComPorts::ComPorts(const DiscoveryRoots& roots)
    : ComPorts(std::make_unique<WatchedPortDiscovery>(MakePortDiscovery(roots), roots), roots.dev) {}
#endif

ComPorts::ComPorts(std::unique_ptr<PortDiscovery> discovery, std::string devRoot)
    : discovery_(std::move(discovery)), devRoot_(std::move(devRoot)) {}

void ComPorts::Refresh() {
  std::vector<PortInfo> now = discovery_->Ports();
  // The ports that may take an entry, by stable name, each name's in the order found: a port
  // keeps the entry it had, the first of two with one name taking it. Linear in the ports, as
  // the window refreshes on every search tick.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::unordered_map<std::string, std::size_t> firstNamed;
  std::vector<std::size_t> nextNamed(now.size(), kNone);
  for (std::size_t i = now.size(); i-- > 0;) {
    if (!now[i].terminal.empty()) continue;
    std::size_t& first = firstNamed.emplace(now[i].StableName(), kNone).first->second;
    nextNamed[i] = first;
    first = i;
  }
  std::vector<bool> placed(now.size(), false);
  for (std::size_t s = 0; s < slots_.size(); ++s) {
    present_[s] = false;
    const auto it = firstNamed.find(slots_[s].StableName());
    if (it == firstNamed.end() || it->second == kNone) continue;
    const std::size_t i = it->second;
    it->second = nextNamed[i];
    slots_[s] = std::move(now[i]);  // placed: not looked at again
    present_[s] = placed[i] = true;
  }
  std::size_t s = 0;  // every entry before s holds a port present now
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (placed[i] || !now[i].terminal.empty()) continue;
    while (s < slots_.size() && present_[s]) ++s;
    if (s == slots_.size()) {
      slots_.push_back(std::move(now[i]));
      present_.push_back(true);
    } else {
      slots_[s] = std::move(now[i]);
      present_[s] = true;
    }
  }
}

ComEntry ComPorts::Entry(int index, const std::string& settingsPath) {
  // An entry the settings file names needs no look at the machine's ports: the walk through
  // sysfs costs about a millisecond, more than a whole exchange with the instrument.
  const std::string configured = ConfiguredDevice(index, settingsPath);
  if (configured.empty() || IsUsbIdentity(configured)) Refresh();
  return Mapped(index, configured);
}

std::vector<ComEntry> ComPorts::Entries(const std::string& settingsPath) {
  Refresh();
  std::vector<ComEntry> entries;
  for (int i = 0; i < kComEntries; ++i) entries.push_back(Mapped(i, ConfiguredDevice(i, settingsPath)));
  return entries;
}

ComEntry ComPorts::Mapped(int index, const std::string& configured) const {
  ComEntry entry = MapComEntry(index, configured, slots_, devRoot_);
  if (entry.source == ComEntry::Source::Detected) entry.present = present_[static_cast<std::size_t>(index)];
  if (entry.source == ComEntry::Source::Fallback) entry.terminal = discovery_->TerminalUse(entry.device);
  return entry;
}

std::vector<PortInfo> ComPorts::Detected() const {
  std::vector<PortInfo> ports;
  for (std::size_t s = 0; s < slots_.size(); ++s)
    if (present_[s]) ports.push_back(slots_[s]);
  return ports;
}

std::string EntryRefusal(int index, const ComEntry& entry, const std::string& settingsPath) {
  if (entry.terminal.empty() || entry.source == ComEntry::Source::Settings) return {};
  const std::string key = "COM" + std::to_string(index + 1);
  return entry.device + " is " + entry.terminal +
         ": bytes sent there would not reach an instrument, so it is never chosen by itself.\n\nTo use it "
         "all "
         "the same, name it in the [DEVICES] key " +
         key + " of\n  " + settingsPath;
}

#ifndef _WIN32
bool DevicePresent(const std::string& device) {
  struct stat st {};
  return stat(device.c_str(), &st) == 0;
}
#endif

std::string ComEntryText(int index, const ComEntry& entry) {
  std::string text = "COM " + std::to_string(index + 1) + ": " + entry.device;
  const std::string resolved = ResolvedLink(entry.device);
  if (!resolved.empty()) text += " -> " + resolved;
  switch (entry.source) {
    case ComEntry::Source::Settings:
      text += "\nnamed in the settings file, section [DEVICES], key COM" + std::to_string(index + 1);
      if (!DevicePresent(entry.device)) text += " (not there now)";
      break;
    case ComEntry::Source::Detected:
      text += "\n" + PortSummary(entry.port);
      if (!entry.present) text += " (unplugged)";
      break;
    case ComEntry::Source::Fallback:
      text += "\nno port detected for this entry";
      if (!entry.terminal.empty())
        text += "; " + entry.device + " is " + entry.terminal + " and is not opened";
      break;
  }
  return text;
}

}  // namespace zorv
