#include "cli/port_identity.h"

#include <cstdlib>

namespace zorv::ctl {

namespace {

const char kUsbPrefix[] = "usb:";
const char kSerialPrefix[] = "usb-serial:";

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Four hex digits, as lsusb and udev write an id.
bool HexId(const std::string& text, std::uint16_t* id) {
  if (text.size() != 4 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  *id = static_cast<std::uint16_t>(std::strtoul(text.c_str(), nullptr, 16));
  return true;
}

std::string Listed(const std::vector<const DetectedPort*>& ports) {
  std::string text;
  for (const DetectedPort* p : ports) text += "\n  " + p->device + "  " + p->summary;
  return text;
}

}  // namespace

bool IsUsbIdentity(const std::string& text) {
  return StartsWith(text, kUsbPrefix) || StartsWith(text, kSerialPrefix);
}

IdentityMatch ResolveUsbIdentity(const std::string& identity, const std::vector<DetectedPort>& ports,
                                 std::string* device, std::string* why) {
  bool bySerial = StartsWith(identity, kSerialPrefix);
  std::uint16_t vendorId = 0, productId = 0;
  std::string serial;
  if (bySerial) {
    serial = identity.substr(sizeof kSerialPrefix - 1);
    if (serial.empty()) {
      *why = identity + " names no serial number: usb-serial:SERIAL, e.g. usb-serial:A50285BI";
      return IdentityMatch::Malformed;
    }
  } else {
    const std::string ids = identity.substr(sizeof kUsbPrefix - 1);
    const std::size_t colon = ids.find(':');
    if (colon == std::string::npos || !HexId(ids.substr(0, colon), &vendorId) ||
        !HexId(ids.substr(colon + 1), &productId)) {
      *why = identity + " is no USB identity: usb:VID:PID takes four hex digits each, e.g. usb:0403:6001";
      return IdentityMatch::Malformed;
    }
  }
  std::vector<const DetectedPort*> matches, usbPorts;
  for (const DetectedPort& p : ports) {
    if (!p.info.usb) continue;
    usbPorts.push_back(&p);
    const bool match =
        bySerial ? p.info.serial == serial : p.info.vendorId == vendorId && p.info.productId == productId;
    if (match) matches.push_back(&p);
  }
  if (matches.size() == 1) {
    *device = matches.front()->device;
    return IdentityMatch::One;
  }
  if (matches.empty()) {
    *why = "no detected adapter is " + identity +
           (usbPorts.empty() ? std::string("; no USB serial adapter is detected")
                             : "; the detected USB serial adapters:" + Listed(usbPorts));
    return IdentityMatch::None;
  }
  *why = std::to_string(matches.size()) + " detected adapters are " + identity + ":" + Listed(matches) +
         "\nname one by its serial number (usb-serial:SERIAL) or its device";
  return IdentityMatch::Several;
}

}  // namespace zorv::ctl
