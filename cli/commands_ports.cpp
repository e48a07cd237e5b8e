// ports: the machine's serial ports and the four "COM n" entries, with whether this user may
// open each.
#include <nlohmann/json.hpp>

#include <iostream>

#include "cli/system.h"
#include "cli/zorvctl.h"

namespace zorv::ctl {

// Both lists are taken before the output form is chosen, so the JSON and the text report work from
// the same kind of snapshot. It is a plain report: a machine without ports, or a port this user
// may not open, still ends in kExitDone.
int RunPorts(const GlobalOptions& options) {
  const std::vector<DetectedPort> ports = DetectedPorts();
  const std::vector<ComEntryInfo> entries = ComEntries();
  if (options.json) {
    using ojson = nlohmann::ordered_json;
    // Both arrays are created up front, so a machine without ports prints "ports": [] and not a
    // missing key.
    ojson doc = {{"ports", ojson::array()}, {"entries", ojson::array()}};
    for (const DetectedPort& p : ports) {
      std::string why;
      const bool may = MayOpen(p.device, &why);
      doc["ports"].push_back(
          ojson{{"device", p.device}, {"summary", p.summary}, {"mayOpen", may}, {"why", why}});
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
      std::string why;
      const bool may = MayOpen(entries[i].device, &why);
      // Entries are numbered from 1 for the reader: index 0 is printed as COM1, here and in the
      // text form.
      doc["entries"].push_back(ojson{{"entry", "COM" + std::to_string(i + 1)},
                                     {"device", entries[i].device},
                                     {"source", entries[i].source},
                                     {"mayOpen", may},
                                     {"why", why}});
    }
    std::cout << doc.dump(2) << std::endl;
    return kExitDone;
  }
  auto access = [](const std::string& device) {
    std::string why;
    // The condition is evaluated before either branch, so `why` is already filled when it is
    // appended.
    return MayOpen(device, &why) ? std::string("may open") : "may not open: " + why;
  };
  std::cout << "Serial ports of this machine:\n";
  for (const DetectedPort& p : ports) std::cout << "  " << p.summary << "  [" << access(p.device) << "]\n";
  if (ports.empty()) std::cout << "  none detected\n";
  std::cout << "COM entries (settings file " << SettingsFilePath() << "):\n";
  for (std::size_t i = 0; i < entries.size(); ++i)
    std::cout << "  COM" << i + 1 << "  " << entries[i].device << "  (" << entries[i].source << ")  ["
              << access(entries[i].device) << "]\n";
  std::cout << std::flush;
  return kExitDone;
}

}  // namespace zorv::ctl
