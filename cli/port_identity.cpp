/*
 * Turns a USB identity into the one detected port that bears it, or into the reason why there is
 * no single one. MatchUsbIdentity decides, and its results are then traced back to the
 * DetectedPort entries, which hold the device names and summaries needed for the answer. Only a
 * single match sets *device; the other outcomes set *why.
 */
#include "cli/port_identity.h"

namespace zorv::ctl {

namespace {

// Each entry brings its own leading newline, so the list follows directly on a colon.
std::string Listed(const std::vector<const DetectedPort*>& ports) {
  std::string text;
  for (const DetectedPort* p : ports) text += "\n  " + p->device + "  " + p->summary;
  return text;
}

}  // namespace

IdentityMatch ResolveUsbIdentity(const std::string& identity, const std::vector<DetectedPort>& ports,
                                 std::string* device, std::string* why) {
  std::vector<PortInfo> infos;
  // Kept in the order of `ports` and complete before the match: `found` points into this vector,
  // and growing it later would leave those pointers dangling.
  for (const DetectedPort& p : ports) infos.push_back(p.info);
  std::vector<const PortInfo*> found;
  const IdentityMatch match = MatchUsbIdentity(identity, infos, &found);
  std::vector<const DetectedPort*> matches, usbPorts;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (!ports[i].info.usb) continue;
    usbPorts.push_back(&ports[i]);
    // Compared by address, not by content, so two adapters with equal ids remain two matches.
    for (const PortInfo* f : found)
      if (f == &infos[i]) matches.push_back(&ports[i]);
  }
  switch (match) {
    case IdentityMatch::One:
      *device = matches.front()->device;
      break;
    case IdentityMatch::Malformed:
      *why =
          identity.rfind("usb-serial:", 0) == 0
              ? identity + " names no serial number: usb-serial:SERIAL, e.g. usb-serial:A50285BI"
              : identity + " is no USB identity: usb:VID:PID takes four hex digits each, e.g. usb:0403:6001";
      break;
    case IdentityMatch::None:
      *why = "no detected adapter is " + identity +
             (usbPorts.empty() ? std::string("; no USB serial adapter is detected")
                               : "; the detected USB serial adapters:" + Listed(usbPorts));
      break;
    case IdentityMatch::Several:
      *why = std::to_string(matches.size()) + " detected adapters are " + identity + ":" + Listed(matches) +
             "\nname one by its serial number (usb-serial:SERIAL) or its device";
      break;
  }
  return match;
}

}  // namespace zorv::ctl
