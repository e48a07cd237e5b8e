/*
 * Tells a USB identity from a device name and picks the detected ports that carry it.
 * MatchUsbIdentity parses the text first, as a serial number or as two hex ids, and scans the
 * ports only if that worked. No state is kept between calls, and the matches point into the
 * caller's port list, which must outlive them unchanged.
 */
#include "link/port_identity.h"

#include <cstdlib>

namespace zorv {

namespace {

const char kUsbPrefix[] = "usb:";
const char kSerialPrefix[] = "usb-serial:";

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Four hex digits, as lsusb and udev write an id.
bool HexId(const std::string& text, std::uint16_t* id) {
  // Checked before strtoul, which would also take a sign, blanks or "0x12". Four digits always fit
  // in 16 bits.
  if (text.size() != 4 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  *id = static_cast<std::uint16_t>(std::strtoul(text.c_str(), nullptr, 16));
  return true;
}

}  // namespace

bool IsUsbIdentity(const std::string& text) {
  return StartsWith(text, kUsbPrefix) || StartsWith(text, kSerialPrefix);
}

IdentityMatch MatchUsbIdentity(const std::string& identity, const std::vector<PortInfo>& ports,
                               std::vector<const PortInfo*>* matches) {
  matches->clear();
  const bool bySerial = StartsWith(identity, kSerialPrefix);
  std::uint16_t vendorId = 0, productId = 0;
  std::string serial;
  if (bySerial) {
    // sizeof counts the closing zero byte, hence the - 1: 11 characters are cut here.
    serial = identity.substr(sizeof kSerialPrefix - 1);
    if (serial.empty()) return IdentityMatch::Malformed;
  } else {
    if (!StartsWith(identity, kUsbPrefix)) return IdentityMatch::Malformed;
    const std::string ids = identity.substr(sizeof kUsbPrefix - 1);
    // Splits at the first colon; in "0403:6001:1" the rest, "6001:1", then fails HexId.
    const std::size_t colon = ids.find(':');
    if (colon == std::string::npos || !HexId(ids.substr(0, colon), &vendorId) ||
        !HexId(ids.substr(colon + 1), &productId))
      return IdentityMatch::Malformed;
  }
  for (const PortInfo& p : ports) {
    if (!p.usb) continue;
    if (bySerial ? p.serial == serial : p.vendorId == vendorId && p.productId == productId)
      matches->push_back(&p);
  }
  return matches->empty()       ? IdentityMatch::None
         : matches->size() == 1 ? IdentityMatch::One
                                : IdentityMatch::Several;
}

}  // namespace zorv
